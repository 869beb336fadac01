/*
 * Runs one POP3 request at a time as a state machine driven by the socket's signals. Send writes a
 * command and notes in step_ which answer is due; OnReadyRead cuts the incoming bytes into lines
 * and hands them to OnStatusLine or, inside a multi-line answer, to OnBodyLine. A step either
 * sends the next command itself, as PASS follows USER, or ends the request through Succeed or
 * Fail. The caller has to wait for Finished or Failed before the next request, since a new command
 * overwrites step_.
 */
#include "outside/pop3/Pop3SessionImpl.h"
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

std::unique_ptr<TPop3Client> NewPop3Session(int replyTimeoutMs)
{
    return std::make_unique<TPop3Session>(replyTimeoutMs);
}

TPop3Session::TPop3Session(int replyTimeoutMs)
{
    // One expiry per start; every start() while it runs begins the interval anew.
    timer_.setSingleShot(true);
    timer_.setInterval(replyTimeoutMs);
    connect(&timer_, &QTimer::timeout, this, &TPop3Session::OnTimeout);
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

// Finished comes only after the greeting and CAPA, and with STARTTLS also after STLS, the
// handshake and a second CAPA. The transcript is not cleared here, so it runs on across
// connections of the same object.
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
    // With TLS from the start the greeting arrives already encrypted; the other two modes begin in
    // the clear, and STARTTLS switches over in OnStatusLine.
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

// The result comes later through OnReadyRead, except on a closed socket, where Send emits Failed
// before the call returns. Uidl and List share items_, so the caller must copy the first answer
// before asking for the second.
void TPop3Session::Uidl() { Send("UIDL", Step::Uidl, true); }
void TPop3Session::List() { Send("LIST", Step::List, true); }
void TPop3Session::Retr(int number) { Send("RETR " + QByteArray::number(number), Step::Retr, true); }
void TPop3Session::Dele(int number) { Send("DELE " + QByteArray::number(number), Step::Dele, false); }
void TPop3Session::Quit() { Send("QUIT", Step::Quit, false); }

void TPop3Session::Abort()
{
    timer_.stop();
    // Cleared before the socket is aborted, so OnSocketError ignores whatever the abort raises and
    // no signal leaves the session.
    busy_ = false;
    step_ = Step::Idle;
    buffer_.clear();
    pendingPassword_.fill('\0');
    pendingPassword_.clear();
    socket_.abort();
}

// The start of every command. When shown is given, it goes to the transcript in place of the
// command; PASS uses this to keep the password out.
void TPop3Session::Send(const QByteArray& command, Step step, bool multiLine, const char* shown)
{
    failure_ = {};
    busy_ = true;
    step_ = step;
    multiLine_ = multiLine;
    inBody_ = false;
    body_.clear();
    // Message() and Items() keep their last content through other commands, so a message can still
    // be read after its DELE was sent.
    if (step == Step::Retr)
        message_.clear();
    if (step == Step::Uidl || step == Step::List)
        items_.clear();
    // Checked before logging, so the transcript holds no command that was never written. A server
    // that hung up between two requests is noticed here, because OnSocketError ignores errors
    // while idle.
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return Fail(TPop3Failure::Socket, platform::WinsockErrorText(platform::WSAECONNRESET), platform::WSAECONNRESET);
    Log("C", shown ? QByteArray(shown) : command);
    socket_.write(command + "\r\n");
    timer_.start();
}

void TPop3Session::OnReadyRead()
{
    buffer_ += socket_.readAll();
    // Bytes that arrive while no request is pending belong to no answer and must not be taken for
    // the next one's reply.
    if (!busy_) {
        buffer_.clear();
        return;
    }
    // Each arrival restarts the wait, so the timeout limits the server's silence and not the
    // length of a download.
    timer_.start();
    // Lines are taken from an offset and the buffer cut once, so a large
    // message costs no copying per line.
    qsizetype at = 0;
    const qint64 before = message_.size();
    // A line may end the request, and its Finished slot may start the next one at once; busy_ is
    // then true again and the loop goes on. With "+OK\r\n.\r" in the buffer the first line is
    // "+OK", at becomes 5, and ".\r" waits for its LF.
    while (busy_) {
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
    // At most one Progress per arrival, however many lines it brought.
    if (busy_ && step_ == Step::Retr && message_.size() != before)
        emit Progress(message_.size());
    // What is left here has no line end yet. Without the limit a server that never sends LF would
    // grow the buffer forever; message lines are exempt.
    if (busy_ && !inBody_ && buffer_.size() > kMaxStatusLine)
        Fail(TPop3Failure::Protocol, "the server's reply line is too long");
}

// Handles the first line of an answer, by the step that is waiting for it. A break in the switch
// means a plain refusal, which keeps the connection open.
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
        // body_ is still empty from Send, so the capability list ends up empty: enough for TLS and
        // None, while a first CAPA under STARTTLS then fails for want of STLS.
        return OnBodyDone(); // RFC 2449 §5: an old server without CAPA
    case Step::Stls:
        if (!ok)
            return Fail(TPop3Failure::Tls, "the server refused STARTTLS", 0, Bytes(line));
        // RFC 2595 §4: nothing the server sent before the handshake counts.
        buffer_.clear();
        // busy_ stays set and the timer keeps running during the handshake; OnEncrypted or
        // OnSocketError takes it from here.
        step_ = Step::Handshake;
        socket_.startClientEncryption();
        return;
    case Step::User:
        if (!ok)
            break;
        return Send("PASS " + pendingPassword_, Step::Pass, false, "PASS ****");
    case Step::Pass:
        // The password is dropped whatever the answer was, so another try needs a new Login.
        pendingPassword_.fill('\0');
        pendingPassword_.clear();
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
        // Ends the request before closing, so the disconnect that follows is not reported as a
        // failure.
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

// The state is settled before the signal, because the slot may start the next request directly.
// Code after the emit would run on top of that new request.
void TPop3Session::Succeed()
{
    timer_.stop();
    busy_ = false;
    emit Finished();
}

// failure_ is complete before Failed goes out, so the slot can read it. As in Succeed, the emit
// has to stay last.
void TPop3Session::Fail(TPop3Failure::Kind kind, const std::string& text, int code, const std::string& serverLine)
{
    timer_.stop();
    busy_ = false;
    inBody_ = false;
    pendingPassword_.fill('\0');
    pendingPassword_.clear();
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
