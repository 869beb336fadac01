// One POP3 account's session: a request per step, each answered by exactly
// one Finished or Failed. The check talks only to TPop3Client; the real
// session runs on QSslSocket.
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace outside {

enum class TPop3Security { Tls, StartTls, None };

// What went wrong with the last request.
struct TPop3Failure {
    enum Kind { None, Refused, Socket, Tls, Protocol };
    Kind kind = None;
    int code = 0;           // Winsock-style number for a socket fault
    std::string serverLine; // the "-ERR" line of a refusal
    std::string text;       // our own description
};

// A numbered line of a UIDL or LIST answer: "n uid" or "n size".
struct TPop3Item {
    int number = 0;
    std::string value;
};

class TPop3Client : public QObject {
    Q_OBJECT
public:
    // Connects, reads the greeting and the capabilities; with STARTTLS the
    // STLS step and the capabilities again.
    virtual void Connect(const std::string& host, quint16 port, TPop3Security security) = 0;
    // USER and PASS, the texts as UTF-8 bytes.
    virtual void Login(const QByteArray& user, const QByteArray& password) = 0;
    virtual void Uidl() = 0;
    virtual void List() = 0;
    virtual void Retr(int number) = 0;
    virtual void Dele(int number) = 0;
    virtual void Quit() = 0;
    // Drops the connection without QUIT, so no deletion is committed; no
    // signal follows.
    virtual void Abort() = 0;

    // After Uidl or List.
    virtual const std::vector<TPop3Item>& Items() const = 0;
    // After Retr: the message, dot-unstuffed, its lines ended by CR LF.
    virtual const QByteArray& Message() const = 0;
    virtual const TPop3Failure& Failure() const = 0;
    virtual const std::vector<std::string>& Capabilities() const = 0;
    // "C: " and "S: " lines, the password written as "****", no message text.
    virtual const std::vector<std::string>& Transcript() const = 0;

signals:
    void Finished();
    void Failed();
    // Bytes of the message received so far during Retr.
    void Progress(qint64 received);
};

// What one answer of the server may take. An answer past a bound ends the
// session without QUIT, so nothing is deleted, and the failure names it.
struct TPop3Limits {
    // A reply line must come this soon after its command, and a multi-line
    // answer may fall silent no longer than this.
    int replyTimeoutMs = 60000;
    // One whole answer however it trickles: 64 MB at about 1 Mbit/s.
    int answerDeadlineMs = 10 * 60000;
    // One message (RETR), the account's setting.
    qint64 maxMessageBytes = qint64(64) * 1024 * 1024;
    // Any other multi-line answer (CAPA, UIDL, LIST): ample for 200,000
    // messages.
    qint64 maxListBytes = qint64(64) * 1024 * 1024;
};

using TPop3ClientFactory = std::function<std::unique_ptr<TPop3Client>(const TPop3Limits&)>;

// The real session; replyTimeoutMs without a byte from the server fails the
// request with 10060.
std::unique_ptr<TPop3Client> NewPop3Client(int replyTimeoutMs);
std::unique_ptr<TPop3Client> NewPop3Client(const TPop3Limits& limits);

// "64 MB", or the bytes when they are no whole number of MB.
std::string Pop3SizeText(qint64 bytes);

} // namespace outside
