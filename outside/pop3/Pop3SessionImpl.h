// The real POP3 session on QSslSocket (RFC 1939, CAPA of RFC 2449, STLS of
// RFC 2595).
#pragma once

#include "outside/pop3/Pop3Session.h"

#include <QSslSocket>
#include <QTimer>

namespace outside {

// There is one step_, one buffer_ and one body_ for the whole session, so only one request can be
// under way. Start the next only after Finished or Failed has come for the last.
class TPop3Session : public TPop3Client {
    Q_OBJECT
public:
    explicit TPop3Session(const TPop3Limits& limits);
    ~TPop3Session() override;

    void Connect(const std::string& host, quint16 port, TPop3Security security) override;
    void Login(const QByteArray& user, const QByteArray& password) override;
    void Uidl() override;
    void List() override;
    void Retr(int number) override;
    void Dele(int number) override;
    void Quit() override;
    void Abort() override;

    // This and the accessors below return references to the session's own members. A caller that
    // wants a list or a message after the session is destroyed must copy it first.
    const std::vector<TPop3Item>& Items() const override { return items_; }
    const QByteArray& Message() const override { return message_; }
    const TPop3Failure& Failure() const override { return failure_; }
    const std::vector<std::string>& Capabilities() const override { return capabilities_; }
    const std::vector<std::string>& Transcript() const override { return transcript_; }

private:
    // CapaAgain stands apart from Capa because a server may offer other capabilities once the
    // connection is encrypted.
    enum class Step { Idle, Greeting, Capa, Stls, Handshake, CapaAgain, User, Pass, Uidl, List, Retr, Dele, Quit };

    void Send(const QByteArray& command, Step step, bool multiLine, const char* shown = nullptr);
    void OnReadyRead();
    void OnStatusLine(const QByteArray& line);
    void OnBodyLine(QByteArray line);
    void OnBodyDone();
    void OnEncrypted();
    void OnSocketError(QAbstractSocket::SocketError error);
    void OnTimeout();
    void OnDeadline();
    bool OverBound(qsizetype pending);
    void Succeed();
    void Fail(TPop3Failure::Kind kind, const std::string& text, int code = 0, const std::string& serverLine = {});
    void Log(const char* who, const QByteArray& line);
    bool ParseItems();

    QSslSocket socket_;
    TPop3Limits limits_;
    // Two clocks are needed: with the default limits, a server sending a little every 50 s never
    // reaches the 60 s of silence, but the 10 minute deadline still ends its answer.
    QTimer timer_;    // silence
    QTimer deadline_; // one whole answer
    TPop3Security security_ = TPop3Security::Tls;
    Step step_ = Step::Idle;
    bool multiLine_ = false;
    // A multi-line command refused with -ERR has no body, so expecting a body and being inside one
    // are separate facts.
    bool inBody_ = false;
    bool busy_ = false;
    int retrNumber_ = 0;
    QByteArray buffer_;
    QByteArray pendingPassword_;
    QByteArray body_;
    QByteArray message_;
    std::vector<TPop3Item> items_;
    std::vector<std::string> capabilities_;
    std::vector<std::string> transcript_;
    TPop3Failure failure_;
};

} // namespace outside
