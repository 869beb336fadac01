#include "outside/pop3/Pop3SessionImpl.h"
#include "platform/Secrets.h"
#include "platform/SocketErrors.h"

#include <QSslConfiguration>

namespace outside {

namespace {

// Longer status lines than this come from no sane server (RFC 2449 §4
// allows 512 octets).
constexpr qsizetype kMaxStatusLine = 64 * 1024;

std::string Bytes(const QByteArray& bytes) { return std::string(bytes.constData(), size_t(bytes.size())); }

bool IsOk(const QByteArray& line) { return line.startsWith("+OK"); }

// A CR or LF inside a name would end the command early: "bob\r\nQUIT" would reach the server as
// two commands. NUL is refused as well.
bool HoldsLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

} // namespace

std::unique_ptr<TPop3Client> NewPop3Client(int replyTimeoutMs)
{
    TPop3Limits limits;
    limits.replyTimeoutMs = replyTimeoutMs;
    return std::make_unique<TPop3Session>(limits);
}

std::unique_ptr<TPop3Client> NewPop3Client(const TPop3Limits& limits) { return std::make_unique<TPop3Session>(limits); }

std::string Pop3SizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

TPop3Session::TPop3Session(const TPop3Limits& limits) : limits_(limits)
{
    timer_.setSingleShot(true);
    timer_.setInterval(limits_.replyTimeoutMs);
    connect(&timer_, &QTimer::timeout, this, &TPop3Session::OnTimeout);
    deadline_.setSingleShot(true);
    deadline_.setInterval(limits_.answerDeadlineMs);
    connect(&deadline_, &QTimer::timeout, this, &TPop3Session::OnDeadline);
    // What Qt may hold for us between two reads: the bounds are checked on
    // what we took, so a fast server cannot fill memory meanwhile.
    socket_.setReadBufferSize(1024 * 1024);
    connect(&socket_, &QSslSocket::readyRead, this, &TPop3Session::OnReadyRead);
    connect(&socket_, &QSslSocket::encrypted, this, &TPop3Session::OnEncrypted);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &TPop3Session::OnSocketError);
    connect(&socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Not ignored: the handshake fails and errorOccurred follows.
        for (const QSslError& e : errors)
            Log("*", "certificate: " + e.errorString().toUtf8());
    });
}

TPop3Session::~TPop3Session()
{
    // Signals are cut first, so that abort() cannot call back into a session being destroyed.
    socket_.disconnect(this);
    socket_.abort();
}

void TPop3Session::Connect(const std::string& host, quint16 port, TPop3Security security)
{
    socket_.abort();
    buffer_.clear();
    capabilities_.clear();
    failure_ = {};
    security_ = security;
    step_ = Step::Greeting;
    multiLine_ = false;
    inBody_ = false;
    busy_ = true;
    socket_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    const QString name = QString::fromStdString(host);
    Log("*", "connecting to " + name.toUtf8() + ":" + QByteArray::number(port));
    timer_.start();
    deadline_.start();
    if (security == TPop3Security::Tls)
        socket_.connectToHostEncrypted(name, port);
    else
        socket_.connectToHost(name, port);
}

// One request for two commands: the password waits in pendingPassword_ until the server has
// accepted USER. Both checks below fail before anything is written, and their Failed is emitted
// from inside this call.
void TPop3Session::Login(const QByteArray& user, const QByteArray& password)
{
    failure_ = {};
    busy_ = true;
    // A user name or password never goes over a connection the account wants
    // encrypted and that is not.
    if (security_ != TPop3Security::None && !socket_.isEncrypted())
        return Fail(TPop3Failure::Tls, "the connection is not encrypted");
    if (HoldsLineBreak(user) || HoldsLineBreak(password))
        return Fail(TPop3Failure::Protocol, "the user name or password holds a line break");
    pendingPassword_ = password;
    Send("USER " + user, Step::User, false);
}

void TPop3Session::Uidl() { Send("UIDL", Step::Uidl, true); }
void TPop3Session::List() { Send("LIST", Step::List, true); }
void TPop3Session::Retr(int number)
{
    retrNumber_ = number;
    Send("RETR " + QByteArray::number(number), Step::Retr, true);
}
void TPop3Session::Dele(int number) { Send("DELE " + QByteArray::number(number), Step::Dele, false); }
void TPop3Session::Quit() { Send("QUIT", Step::Quit, false); }

void TPop3Session::Abort()
{
    timer_.stop();
    deadline_.stop();
    busy_ = false;
    step_ = Step::Idle;
    buffer_.clear();
    platform::BurnString(pendingPassword_);
    socket_.abort();
}

void TPop3Session::Send(const QByteArray& command, Step step, bool multiLine, const char* shown)
{
    failure_ = {};
    busy_ = true;
    step_ = step;
    multiLine_ = multiLine;
    inBody_ = false;
    body_.clear();
    if (step == Step::Retr)
        message_.clear();
    if (step == Step::Uidl || step == Step::List)
        items_.clear();
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return Fail(TPop3Failure::Socket, platform::WinsockErrorText(platform::WSAECONNRESET), platform::WSAECONNRESET);
    Log("C", shown ? QByteArray(shown) : command);
    QByteArray wire = command + "\r\n";
    socket_.write(wire);
    // A command shown as something else holds a secret (the PASS line).
    if (shown)
        platform::BurnString(wire);
    timer_.start();
    deadline_.start();
}

void TPop3Session::OnReadyRead()
{
    buffer_ += socket_.readAll();
    if (!busy_) {
        buffer_.clear();
        return;
    }
    // Only a multi-line answer that moves on is given more time; a reply
    // line is due within the time-out of its command, and the whole answer
    // within its deadline, however slowly the bytes come.
    if (inBody_)
        timer_.start();
    // Lines are taken from an offset and the buffer cut once, so a large
    // message costs no copying per line.
    qsizetype at = 0;
    const qint64 before = message_.size();
    while (busy_ && !OverBound(0)) {
        const qsizetype end = buffer_.indexOf('\n', at);
        if (end < 0)
            break;
        QByteArray line = buffer_.mid(at, end - at);
        at = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (inBody_)
            OnBodyLine(std::move(line));
        else
            OnStatusLine(line);
    }
    if (buffer_.isEmpty())
        return; // a step above dropped the connection and the buffer
    buffer_.remove(0, std::min(at, buffer_.size()));
    if (busy_ && step_ == Step::Retr && message_.size() != before)
        emit Progress(message_.size());
    if (busy_ && !inBody_ && buffer_.size() > kMaxStatusLine)
        return Fail(TPop3Failure::Protocol, "the server's reply line is too long");
    OverBound(buffer_.size());
}

// True, with the session failed, when the answer so far and the pending
// bytes of its unended line pass the answer's bound.
bool TPop3Session::OverBound(qsizetype pending)
{
    if (!busy_ || !inBody_)
        return false;
    const bool retr = step_ == Step::Retr;
    const qint64 limit = retr ? limits_.maxMessageBytes : limits_.maxListBytes;
    if ((retr ? message_.size() : body_.size()) + pending <= limit)
        return false;
    // What came is no message: nothing of it is kept.
    message_.clear();
    body_.clear();
    if (retr)
        Fail(TPop3Failure::Protocol,
             "message " + std::to_string(retrNumber_) + " is larger than " + Pop3SizeText(limit) +
                 " (the limit) and stays on the server");
    else
        Fail(TPop3Failure::Protocol, "the server's answer is larger than " + Pop3SizeText(limit) + " (the limit)");
    return true;
}

void TPop3Session::OnStatusLine(const QByteArray& line)
{
    Log("S", line);
    const bool ok = IsOk(line);
    if (!ok && !line.startsWith("-ERR"))
        return Fail(TPop3Failure::Protocol, "the server's reply is not POP3: " + Bytes(line.left(80)));
    switch (step_) {
    case Step::Greeting:
        if (!ok)
            return Fail(TPop3Failure::Refused, "the server refused the connection", 0, Bytes(line));
        return Send("CAPA", Step::Capa, true);
    case Step::Capa:
    case Step::CapaAgain:
        if (ok) {
            inBody_ = true;
            return;
        }
        return OnBodyDone(); // RFC 2449 §5: an old server without CAPA
    case Step::Stls:
        if (!ok)
            return Fail(TPop3Failure::Tls, "the server refused STARTTLS", 0, Bytes(line));
        // RFC 2595 §4: nothing the server sent before the handshake counts.
        buffer_.clear();
        step_ = Step::Handshake;
        socket_.startClientEncryption();
        return;
    case Step::User:
        if (!ok)
            break;
        {
            QByteArray pass = "PASS " + pendingPassword_;
            Send(pass, Step::Pass, false, "PASS ****");
            platform::BurnString(pass);
            return;
        }
    case Step::Pass:
        platform::BurnString(pendingPassword_);
        if (!ok)
            break;
        return Succeed();
    case Step::Uidl:
    case Step::List:
    case Step::Retr:
        if (!ok)
            break;
        inBody_ = true;
        return;
    case Step::Dele:
        if (!ok)
            break;
        return Succeed();
    case Step::Quit:
        if (!ok)
            break;
        Succeed();
        socket_.disconnectFromHost();
        return;
    default: return;
    }
    Fail(TPop3Failure::Refused, "the server refused", 0, Bytes(line));
}

// The order of the two tests matters: ".." is not the end mark, loses one dot and is kept as ".",
// while a lone "." closes the answer.
void TPop3Session::OnBodyLine(QByteArray line)
{
    // RFC 1939 §3: "." alone ends the answer; a leading "." was doubled.
    if (line == ".")
        return OnBodyDone();
    if (line.startsWith('.'))
        line.remove(0, 1);
    if (step_ == Step::Retr) {
        message_ += line;
        message_ += "\r\n";
    } else {
        body_ += line;
        body_ += '\n';
    }
}

void TPop3Session::OnBodyDone()
{
    inBody_ = false;
    switch (step_) {
    case Step::Capa:
    case Step::CapaAgain:
        capabilities_.clear();
        // Upper case makes the exact comparison with "STLS" below work for a server that writes
        // "stls".
        for (const QByteArray& line : body_.split('\n'))
            if (!line.trimmed().isEmpty())
                capabilities_.push_back(Bytes(line.trimmed().toUpper()));
        // Connect ends here, after the first CAPA for TLS and None and after the second one for
        // STARTTLS. Without the CapaAgain test a server that still lists STLS after the handshake
        // would be sent it again.
        if (step_ == Step::CapaAgain || security_ != TPop3Security::StartTls)
            return Succeed();
        for (const std::string& c : capabilities_)
            if (c == "STLS")
                return Send("STLS", Step::Stls, false);
        // There is no falling back to the clear when encryption was asked for.
        return Fail(TPop3Failure::Tls, "the server does not offer STARTTLS");
    case Step::Uidl:
    case Step::List:
        if (!ParseItems())
            return Fail(TPop3Failure::Protocol, "the server's message list is damaged");
        return Succeed();
    case Step::Retr: return Succeed();
    default: return;
    }
}

// Reads "2 120 more" as {2, "120"} and ignores the rest. One line without a positive number and a
// value rejects the whole answer. The value stays text, so a LIST size is not checked here.
bool TPop3Session::ParseItems()
{
    for (const QByteArray& line : body_.split('\n')) {
        // body_ ends in LF, so split() yields an empty last piece.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool ok = false;
        const int number = parts.value(0).toInt(&ok);
        if (!ok || number <= 0 || parts.size() < 2)
            return false;
        items_.push_back({number, Bytes(parts[1])});
    }
    return true;
}

void TPop3Session::OnEncrypted()
{
    // With TLS from the start this signal comes while step_ is Greeting, and nothing is sent: the
    // server speaks first.
    if (step_ == Step::Handshake)
        Send("CAPA", Step::CapaAgain, true); // RFC 2595 §4: ask again after STLS
}

void TPop3Session::OnSocketError(QAbstractSocket::SocketError error)
{
    // A server closing the connection between requests or after QUIT is no failure of a request.
    if (!busy_)
        return;
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        const QList<QSslError> errors = socket_.sslHandshakeErrors();
        QByteArray why = errors.isEmpty() ? socket_.errorString().toUtf8() : errors.first().errorString().toUtf8();
        return Fail(TPop3Failure::Tls, "the secure connection failed: " + Bytes(why));
    }
    const int code = platform::WinsockError(error);
    Fail(TPop3Failure::Socket, platform::WinsockErrorText(code), code);
}

void TPop3Session::OnTimeout()
{
    if (busy_)
        Fail(TPop3Failure::Socket, platform::WinsockErrorText(platform::WSAETIMEDOUT), platform::WSAETIMEDOUT);
}

void TPop3Session::OnDeadline()
{
    if (!busy_)
        return;
    const int ms = limits_.answerDeadlineMs;
    const std::string limit = ms % 60000 == 0 ? std::to_string(ms / 60000) + " minutes" : std::to_string(ms) + " ms";
    Fail(TPop3Failure::Socket, "the server took longer than " + limit + " for one answer (the limit)",
         platform::WSAETIMEDOUT);
}

void TPop3Session::Succeed()
{
    timer_.stop();
    deadline_.stop();
    busy_ = false;
    emit Finished();
}

void TPop3Session::Fail(TPop3Failure::Kind kind, const std::string& text, int code, const std::string& serverLine)
{
    timer_.stop();
    deadline_.stop();
    busy_ = false;
    inBody_ = false;
    platform::BurnString(pendingPassword_);
    failure_.kind = kind;
    failure_.code = code;
    failure_.text = text;
    failure_.serverLine = serverLine;
    Log("*", QByteArray::fromStdString(text));
    // After a refusal the session may go on; anything else ends it here,
    // without QUIT, so nothing marked is deleted.
    if (kind != TPop3Failure::Refused) {
        buffer_.clear();
        socket_.abort();
    }
    emit Failed();
}

void TPop3Session::Log(const char* who, const QByteArray& line)
{
    std::string text = std::string(who) + ": " + Bytes(line);
    // Keeps every entry on one line, whatever bytes the server sent.
    for (char& c : text)
        if (c == '\0' || c == '\r' || c == '\n')
            c = ' ';
    transcript_.push_back(std::move(text));
}

} // namespace outside
