// The SMTP client the send session drives: one request per step (connect,
// HELO, MAIL FROM, RCPT TO for every recipient, DATA, QUIT), each ending in
// one RequestDone, and one SessionClosed per connection.
#pragma once

#include "platform/StringList.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace outside {

using platform::TStringList;

// Request kinds as RequestDone reports them.
enum SmtpRequest : int {
    SmtpConnect = 0,
    SmtpHelo = 1,
    SmtpMailFrom = 2,
    SmtpRcptTo = 4,
    SmtpData = 5,
    SmtpQuit = 6,
    SmtpRset = 7,
};

// The error of a command argument that holds CR, LF or NUL.
constexpr int kSmtpBadArgument = 501;
// The longest data line the source hands over; dot-stuffed it stays within
// the 1,000 octets a line may have.
constexpr int kSmtpMaxDataLine = 997;

// Where DATA takes the message from.
class TSmtpLineSource {
public:
    virtual ~TSmtpLineSource() = default;
    // The header lines about to be sent; the source may replace them.
    virtual void ProcessHeader(TStringList& header) = 0;
    // Body line n (from 1), at most max characters; false when none is left.
    virtual bool GetData(int n, std::string& line, int max) = 0;
};

class TSmtpClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void Connect(const std::string& host, int port) = 0;
    virtual void Helo(const std::string& signOn) = 0;
    virtual void MailFrom(const std::string& from) = 0;
    virtual void RcptTo(const TStringList& recipients) = 0;
    // Sends header, empty line and body; source must outlive the request.
    virtual void Data(const TStringList& header, TSmtpLineSource* source) = 0;
    virtual void Quit() = 0;
    // Drops the connection; a SessionClosed(0) follows when there was one.
    virtual void Abort() = 0;
    // The text of the last refusal or fault.
    virtual std::string ErrorMessage() const = 0;
    // The final "." of the data went out and no reply to it was read: the
    // server may hold the message (RFC 5321 §6.1). Kept after a fault or
    // an Abort until the next Connect.
    virtual bool FinalDotWritten() const = 0;

signals:
    // error 0 on success, the reply code of a refusal, a socket error number.
    void RequestDone(int kind, int error);
    // Protocol text: replies begin with '<', commands with '>'.
    void Display(const QByteArray& text);
    void SessionClosed(int error);
};

using TSmtpClientFactory = std::function<std::unique_ptr<TSmtpClient>(QObject* parent)>;

// The real client on QTcpSocket.
std::unique_ptr<TSmtpClient> NewSmtpClient(QObject* parent = nullptr);

// 25, or LW_SMTP_PORT when that names a port.
int SmtpPort();
// How long a reply may take: 120 s, or less when LW_SMTP_REPLY_TIMEOUT_MS
// names fewer milliseconds.
int SmtpReplyTimeoutMs();

} // namespace outside
