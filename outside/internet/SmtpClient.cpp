#include "outside/internet/SmtpClient.h"

#include "platform/SocketErrors.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <cstdlib>

namespace internet {

namespace {

// A reply that takes longer than this counts as a timed-out connection.
constexpr int kReplyTimeoutMs = 120000;
// Lines are pulled only while less than this waits in the socket.
constexpr qint64 kWriteHigh = 64 * 1024;
// A reply line longer than this is no SMTP reply.
constexpr int kMaxReplyLine = 4096;
// RFC 5321 §4.2.1 sets no count for the lines of one reply; real servers
// send a few dozen. More than this is shown no further and ends the session.
constexpr int kMaxReplyLines = 1000;

bool SafeArgument(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

class TTcpSmtpClient final : public TSmtpClient {
public:
    explicit TTcpSmtpClient(QObject* parent) : TSmtpClient(parent)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Fail(platform::WSAETIMEDOUT, "Timed out"); });
    }
    ~TTcpSmtpClient() override { DropSocket(); }

    void Connect(const std::string& host, int port) override
    {
        error_.clear();
        if (!Begin(SmtpConnect) || !CheckArgument(host))
            return;
        DropSocket();
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::readyRead, this, &TTcpSmtpClient::OnRead);
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { Pump(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, &TTcpSmtpClient::OnSocketError);
        connect(socket_, &QTcpSocket::disconnected, this, &TTcpSmtpClient::OnDisconnected);
        open_ = true;
        quitDone_ = false;
        replyLines_ = 0;
        timer_.start(kReplyTimeoutMs);
        socket_->connectToHost(QString::fromLatin1(host.c_str()), quint16(port));
    }

    void Helo(const std::string& signOn) override { Command(SmtpHelo, "HELO " + signOn, signOn); }
    void MailFrom(const std::string& from) override { Command(SmtpMailFrom, "MAIL FROM:<" + from + ">", from); }

    void RcptTo(const TStringList& recipients) override
    {
        if (!Begin(SmtpRcptTo))
            return;
        recipients_ = recipients;
        for (int i = 0; i < recipients_.Count(); ++i)
            if (!CheckArgument(recipients_[i]))
                return;
        rcptIndex_ = 0;
        SendNextRcpt();
    }

    void Data(const TStringList& header, TSmtpLineSource* source) override
    {
        if (!Begin(SmtpData))
            return;
        header_ = header;
        source_ = source;
        phase_ = Phase::DataCommand;
        Send("DATA");
    }

    void Quit() override { Command(SmtpQuit, "QUIT", {}); }

    void Abort() override
    {
        ++generation_;
        request_ = -1;
        phase_ = Phase::Idle;
        source_ = nullptr;
        timer_.stop();
        if (!open_)
            return; // idle, or a close is on its way already
        open_ = false;
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
        CloseLater(0);
    }

    std::string ErrorMessage() const override { return error_; }

private:
    enum class Phase { Idle, Reply, DataCommand, Sending, DataEnd };

    bool Begin(int kind)
    {
        if (request_ >= 0 || (kind != SmtpConnect && !open_)) {
            error_ = "Not ready for the command";
            Finish(kind, platform::WSAECONNABORTED);
            return false;
        }
        request_ = kind;
        return true;
    }

    bool CheckArgument(const std::string& arg)
    {
        if (SafeArgument(arg))
            return true;
        error_ = "Refused: the command argument holds a line break or NUL";
        const int kind = request_;
        request_ = -1;
        Finish(kind, kSmtpBadArgument);
        return false;
    }

    void Command(int kind, const std::string& line, const std::string& arg)
    {
        if (!Begin(kind) || !CheckArgument(arg))
            return;
        phase_ = Phase::Reply;
        Send(line);
    }

    void SendNextRcpt()
    {
        if (rcptIndex_ >= recipients_.Count()) {
            Done(0);
            return;
        }
        phase_ = Phase::Reply;
        Send("RCPT TO:<" + recipients_[rcptIndex_] + ">");
    }

    void Send(const std::string& line)
    {
        emit Display("> " + Bytes(line));
        socket_->write(Bytes(line + "\r\n"));
        timer_.start(kReplyTimeoutMs);
    }

    // Hands the result over from the event loop, never from inside a call.
    void Finish(int kind, int error)
    {
        const unsigned generation = generation_;
        QTimer::singleShot(0, this, [this, kind, error, generation] {
            if (generation == generation_)
                emit RequestDone(kind, error);
        });
    }

    void Done(int error)
    {
        timer_.stop();
        const int kind = request_;
        request_ = -1;
        phase_ = Phase::Idle;
        if (kind >= 0)
            Finish(kind, error);
    }

    // Exactly one close per connection, from the event loop.
    void CloseLater(int error)
    {
        QTimer::singleShot(0, this, [this, error] { emit SessionClosed(error); });
    }

    // A socket fault: the request in progress fails with it and the
    // connection ends; the failed request already carried the number.
    void Fail(int code, const std::string& text)
    {
        if (!open_)
            return;
        error_ = text;
        const int kind = request_;
        request_ = -1;
        phase_ = Phase::Idle;
        source_ = nullptr;
        open_ = false;
        timer_.stop();
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
        if (kind >= 0)
            Finish(kind, code);
        // Behind the RequestDone, which already carried the number.
        CloseLater(kind >= 0 ? 0 : code);
    }

    void OnSocketError(QAbstractSocket::SocketError e)
    {
        if (e == QAbstractSocket::RemoteHostClosedError) {
            OnDisconnected();
            return;
        }
        Fail(platform::WinsockError(e), socket_ ? socket_->errorString().toStdString() : std::string());
    }

    void OnDisconnected()
    {
        if (!open_)
            return;
        if (request_ == SmtpQuit || (request_ < 0 && quitDone_)) {
            // The server closed after QUIT.
            const bool quit = request_ == SmtpQuit;
            open_ = false;
            timer_.stop();
            if (quit)
                Done(0);
            CloseLater(0);
            return;
        }
        Fail(platform::WSAECONNRESET, "Connection closed by the server");
    }

    void OnRead()
    {
        const unsigned generation = generation_;
        while (socket_ && open_ && generation == generation_) {
            buffer_ += socket_->readAll();
            const qsizetype nl = buffer_.indexOf('\n');
            if (nl < 0) {
                if (buffer_.size() > kMaxReplyLine)
                    Fail(platform::WSAECONNABORTED, "Bad reply from the server");
                return;
            }
            QByteArray line = buffer_.left(nl);
            buffer_.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            emit Display("<" + line);
            if (generation != generation_)
                return;
            const bool digits = line.size() >= 3 && std::isdigit((unsigned char)line[0]) &&
                std::isdigit((unsigned char)line[1]) && std::isdigit((unsigned char)line[2]);
            if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
                Fail(platform::WSAECONNABORTED, "Bad reply from the server: " + line.toStdString());
                return;
            }
            if (line.size() > 3 && line[3] == '-') {
                if (++replyLines_ >= kMaxReplyLines) {
                    Fail(platform::WSAECONNABORTED, "Bad reply from the server: more than " +
                                                        std::to_string(kMaxReplyLines) + " lines in one reply (the limit)");
                    return;
                }
                continue; // more lines of the same reply
            }
            replyLines_ = 0;
            OnReply(line.left(3).toInt(), line.toStdString());
            if (buffer_.isEmpty() && socket_ && socket_->bytesAvailable() == 0)
                return;
        }
    }

    void OnReply(int code, const std::string& text)
    {
        timer_.start(kReplyTimeoutMs);
        const bool good = code >= 200 && code < 400;
        if (request_ < 0)
            return; // nothing asked: an unsolicited line
        if (phase_ == Phase::Sending) {
            // The server spoke in the middle of the data: it refuses.
            error_ = text;
            Done(code >= 400 ? code : 554);
            return;
        }
        if (!good || (phase_ == Phase::DataCommand && code != 354)) {
            error_ = text;
            Done(code);
            return;
        }
        switch (request_) {
        case SmtpRcptTo:
            ++rcptIndex_;
            SendNextRcpt();
            return;
        case SmtpData:
            if (phase_ == Phase::DataCommand) {
                StartData();
                return;
            }
            Done(0);
            return;
        default:
            quitDone_ = request_ == SmtpQuit;
            Done(0);
            return;
        }
    }

    void StartData()
    {
        if (source_)
            source_->ProcessHeader(header_);
        QByteArray head;
        for (int i = 0; i < header_.Count(); ++i)
            head += Stuffed(header_[i]);
        head += "\r\n";
        socket_->write(head);
        line_ = 0;
        phase_ = Phase::Sending;
        Pump();
    }

    static QByteArray Stuffed(const std::string& line)
    {
        QByteArray out;
        out.reserve(qsizetype(line.size()) + 3);
        if (!line.empty() && line[0] == '.')
            out += '.';
        out += Bytes(line);
        out += "\r\n";
        return out;
    }

    // Pulls body lines while the socket drains; re-entry from the source's
    // event processing does nothing.
    void Pump()
    {
        if (pumping_ || phase_ != Phase::Sending || !socket_)
            return;
        pumping_ = true;
        const unsigned generation = generation_;
        std::string text;
        while (generation == generation_ && phase_ == Phase::Sending && socket_->bytesToWrite() < kWriteHigh) {
            text.clear();
            TSmtpLineSource* source = source_;
            const bool more = source && source->GetData(++line_, text, kSmtpMaxDataLine);
            if (generation != generation_ || phase_ != Phase::Sending)
                break;
            if (!more) {
                socket_->write(".\r\n");
                phase_ = Phase::DataEnd;
                timer_.start(kReplyTimeoutMs);
                break;
            }
            socket_->write(Stuffed(text));
        }
        if (generation == generation_ && phase_ == Phase::Sending)
            timer_.start(kReplyTimeoutMs);
        pumping_ = false;
    }

    void DropSocket()
    {
        if (!socket_)
            return;
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
        buffer_.clear();
    }

    QPointer<QTcpSocket> socket_;
    QTimer timer_;
    QByteArray buffer_;
    std::string error_;
    TStringList recipients_;
    TStringList header_;
    TSmtpLineSource* source_ = nullptr;
    int rcptIndex_ = 0;
    int replyLines_ = 0; // continuation lines of the reply being read
    int line_ = 0;
    int request_ = -1;
    Phase phase_ = Phase::Idle;
    bool open_ = false;
    bool pumping_ = false;
    bool quitDone_ = false;
    unsigned generation_ = 0;
};

} // namespace

std::unique_ptr<TSmtpClient> CreateSmtpClient(QObject* parent) { return std::make_unique<TTcpSmtpClient>(parent); }

int SmtpPort()
{
    if (const char* p = std::getenv("LW_SMTP_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(p, &end, 10);
        if (end != p && *end == '\0' && port > 0 && port < 65536)
            return int(port);
    }
    return 25;
}

} // namespace internet
