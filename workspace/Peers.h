// The network peers the workspace's windows talk to, with the waits and
// clocks around them: the real ones unless a test hands its own. The main
// window holds one set and passes each part to the window it opens.
#pragma once

#include "outside/internet/FtpCli.h"
#include "outside/internet/HttpCli.h"
#include "outside/internet/SmtpClient.h"

#include <QDateTime>

#include <functional>

namespace workspace {

class TSmtpForm;

// The send session's.
struct TSmtpPeer {
    outside::TSmtpClientFactory client = [](QObject* parent) { return outside::NewSmtpClient(parent); };
    // Names the stored transcript; empty: now.
    std::function<QDateTime()> logClock;
    // Runs first in each step; empty: nothing.
    std::function<void(TSmtpForm&)> beforeStep;
};

// The document tool's.
struct THttpPeer {
    outside::THttpClientFactory client = [] { return outside::NewHttpClient(); };
    // The tool's pauses (200 ms a chunk, 500 ms between documents, 1 s
    // before the automatic close); empty: other windows keep working meanwhile.
    std::function<void(int ms)> pause;
    // Local time as days since 1899-12-30, which says when the documents
    // are due; empty: now.
    std::function<double()> daysClock;
};

// The update wizard's transfers.
struct TFtpPeer {
    outside::TFtpClientFactory client = [](QObject* parent) { return outside::NewFtpClient(parent); };
    // The wait after "Cancel".
    int cancelPauseMs = 1000;
    // Seconds without data before a transfer times out.
    long stallSeconds = 30;
    // The wizard's own waits between its steps; negative: as each step
    // says (300 or 400 ms).
    int wizardPauseMs = -1;
};

// The mail check's: names its stored logs; empty: now.
struct TPop3Peer {
    std::function<QDateTime()> logClock;
};

struct TPeers {
    TSmtpPeer smtp;
    THttpPeer http;
    TFtpPeer ftp;
    TPop3Peer pop3;
};

} // namespace workspace
