// The peers, waits and clocks of the windows the main window opens: one set
// it holds and hands to each window, the real ones unless a test sets them.
#pragma once

#include "workspace/remailers/HttpDlg.h"
#include "workspace/send/SmtpDlg.h"
#include "workspace/setup/UPDFtpDlg.h"

#include <QDateTime>

#include <functional>

namespace workspace {

// The mail check's: names its stored logs; empty: now.
struct TPop3Peer {
    std::function<QDateTime()> logClock;
};

struct TPeers {
    TSmtpPeer smtp;
    THttpPeer http;
    TFtpPeer ftp;
    TPop3Peer pop3;
    // Local time as days since 1899-12-30, which says when the remailer
    // documents are due; empty: now.
    std::function<double()> daysClock;
};

} // namespace workspace
