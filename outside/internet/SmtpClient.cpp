#include "outside/internet/SmtpClient.h"

#include "platform/SocketErrors.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <cstdlib>

namespace outside {

namespace {

// A reply that takes longer than this counts as a timed-out connection.
constexpr int kReplyTimeoutMs = 120000;
// Lines are pulled only while less than this waits in the socket.
constexpr qint64 kWriteHigh = 512 * 1024;
// Data lines are handed to the socket in writes of about this size.
constexpr qsizetype kBatch = 256 * 1024;
// A reply line longer than this is no SMTP reply.
constexpr int kMaxReplyLine = 4096;
// RFC 5321 §4.2.1 sets no count for the lines of one reply; real servers
// send a few dozen. More than this is shown no further and ends the session.
constexpr int kMaxReplyLines = 1000;

// A line break would end the command early and send the rest as another one. The length 3 is given
// so that the NUL is searched for too.
bool SafeArgument(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

class TTcpSmtpClient final : public TSmtpClient {
public:
    explicit TTcpSmtpClient(QObject* parent) : TSmtpClient(parent)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Fail(platform::WSAETIMEDOUT, "Timed out"); });
        replyTimeoutMs_ = SmtpReplyTimeoutMs();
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
        dotWritten_ = false;
        refused_ = false;
        replyLines_ = 0;
        timer_.start(replyTimeoutMs_);
        socket_->connectToHost(QString::fromLatin1(host.c_str()), quint16(port));
    }

    void Helo(const std::string& signOn) override { Command(SmtpHelo, "HELO " + signOn, signOn); }
    void MailFrom(const std::string& from) override { Command(SmtpMailFrom, "MAIL FROM:<" + from + ">", from); }

    void RcptTo(const TStringList& recipients) override
    {
        if (!Begin(SmtpRcptTo))
            return;
        recipients_ = recipients;
        // The whole list is checked before anything is sent, so one bad address refuses the
        // request without a single RCPT.
        for (int i = 0; i < recipients_.Count(); ++i)
            if (!CheckArgument(recipients_[i]))
                return;
        rcptIndex_ = 0;
        SendNextRcpt();
    }

    // The source is borrowed and is called again and again from the event loop, so it has to live
    // until the request is answered or aborted.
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
        // Invalidates a RequestDone that is already queued and makes a running OnRead or Pump
        // stop. The aborted request itself gets no RequestDone, just the SessionClosed below.
        ++generation_;
        request_ = -1;
        phase_ = Phase::Idle;
        source_ = nullptr;
        timer_.stop();
        if (!open_)
            return; // idle, or a close is on its way already
        open_ = false;
        if (socket_) {
            // Disconnected first, because abort can emit disconnected at once and OnDisconnected
            // would then run in the middle of this.
            socket_->disconnect(this);
            socket_->abort();
        }
        CloseLater(0);
    }

    std::string ErrorMessage() const override { return error_; }
    bool FinalDotWritten() const override { return dotWritten_; }

private:
    // Idle also holds while connecting. DataCommand waits for the 354, Sending lasts until the
    // final dot is written, and DataEnd waits for the verdict on the message.
    enum class Phase { Idle, Reply, DataCommand, Sending, DataEnd };

    // A command given while another runs, or without a connection, is answered with an error of
    // its own; the running request is left untouched.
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

    // Called after Begin, so it has to free the slot again. The connection stays open and another
    // command may follow.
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

    // One address at a time, each waiting for its reply. An empty list succeeds without sending
    // anything, and the first refusal ends the request with the server's code.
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
        timer_.start(replyTimeoutMs_);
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
        refused_ = error != 0;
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
        // One fault can be announced by several socket signals; the first one ends the connection
        // and the rest stop here.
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
        ReadLeftReplies();
        Fail(platform::WinsockError(e), socket_ ? socket_->errorString().toStdString() : std::string());
    }

    // A server that refuses and hangs up: its reply, when it came, is the
    // reason rather than the lost connection.
    void ReadLeftReplies()
    {
        if (open_ && socket_ && request_ >= 0 && (socket_->bytesAvailable() > 0 || !buffer_.isEmpty()))
            OnRead();
    }

    void OnDisconnected()
    {
        ReadLeftReplies();
        if (!open_)
            return;
        if (request_ < 0 && refused_) {
            // Hung up after its refusal: the refusal is the news.
            open_ = false;
            timer_.stop();
            CloseLater(0);
            return;
        }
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
            // RFC 5321 §4.2: a reply line is a three-digit code, then " " or "-".
            const bool digits = line.size() >= 3 && std::isdigit((unsigned char)line[0]) &&
                std::isdigit((unsigned char)line[1]) && std::isdigit((unsigned char)line[2]);
            if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
                Fail(platform::WSAECONNABORTED, "Bad reply from the server: " + line.toStdString());
                return;
            }
            // RFC 5321 §4.2.1: "-" after the code on every line of a reply but the last.
            if (line.size() > 3 && line[3] == '-') {
                if (++replyLines_ >= kMaxReplyLines) {
                    Fail(platform::WSAECONNABORTED,
                         "Bad reply from the server: more than " + std::to_string(kMaxReplyLines) +
                             " lines in one reply (the limit)");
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
        timer_.start(replyTimeoutMs_);
        // RFC 5321 §4.2.1: 2yz and 3yz go on; 4yz and 5yz refuse.
        const bool good = code >= 200 && code < 400;
        if (request_ < 0)
            return; // nothing asked: an unsolicited line
        if (phase_ == Phase::DataEnd)
            dotWritten_ = false; // RFC 5321 §4.1.1.4: the outcome is known now
        if (phase_ == Phase::Sending) {
            // The server spoke in the middle of the data: it refuses, and
            // no more of the message goes out.
            error_ = text;
            Done(code >= 400 ? code : 554);
            return;
        }
        // RFC 5321 §4.1.1.4: the data may follow only a 354 to DATA.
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
            AppendStuffed(head, header_[i]);
        head += "\r\n";
        socket_->write(head);
        line_ = 0;
        phase_ = Phase::Sending;
        // The data goes out from the event loop, never from inside this
        // reply's read: a refusal in the middle of the data is read at once.
        const unsigned generation = generation_;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == generation_)
                Pump();
        });
    }

    static void AppendStuffed(QByteArray& out, const std::string& line)
    {
        // RFC 5321 §4.5.2: a line that starts with "." gets one more.
        if (!line.empty() && line[0] == '.')
            out += '.';
        out.append(line.data(), qsizetype(line.size()));
        out += "\r\n";
    }

    // Pulls body lines in batches while the socket drains; between batches
    // the event loop runs. Re-entry from the source does nothing.
    void Pump()
    {
        if (pumping_ || phase_ != Phase::Sending || !socket_)
            return;
        pumping_ = true;
        const unsigned generation = generation_;
        std::string text;
        QByteArray batch;
        bool ended = false;
        while (!ended && generation == generation_ && phase_ == Phase::Sending &&
               socket_->bytesToWrite() < kWriteHigh) {
            batch.clear();
            batch.reserve(kBatch + kSmtpMaxDataLine + 3);
            while (batch.size() < kBatch) {
                text.clear();
                TSmtpLineSource* source = source_;
                const bool more = source && source->GetData(++line_, text, kSmtpMaxDataLine);
                if (generation != generation_ || phase_ != Phase::Sending)
                    break;
                if (!more) {
                    // RFC 5321 §4.1.1.4: a line of "." alone ends the data.
                    batch += ".\r\n";
                    ended = true;
                    break;
                }
                AppendStuffed(batch, text);
            }
            if (generation != generation_ || phase_ != Phase::Sending)
                break;
            socket_->write(batch);
            if (ended) {
                phase_ = Phase::DataEnd;
                dotWritten_ = true;
            }
        }
        if (generation == generation_ && (phase_ == Phase::Sending || phase_ == Phase::DataEnd))
            timer_.start(replyTimeoutMs_);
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
        // Half a reply from the old connection must not be joined to the first line of the next
        // one.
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
    bool dotWritten_ = false;
    bool refused_ = false;
    int replyTimeoutMs_ = kReplyTimeoutMs;
    unsigned generation_ = 0;
};

} // namespace

std::unique_ptr<TSmtpClient> NewSmtpClient(QObject* parent) { return std::make_unique<TTcpSmtpClient>(parent); }

int SmtpReplyTimeoutMs()
{
    if (const char* p = std::getenv("LW_SMTP_REPLY_TIMEOUT_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(p, &end, 10);
        if (end != p && *end == '\0' && ms > 0 && ms <= kReplyTimeoutMs)
            return int(ms);
    }
    return kReplyTimeoutMs;
}

int SmtpPort()
{
    if (const char* p = std::getenv("LW_SMTP_PORT")) {
        char* end = nullptr;
        const long port = std::strtol(p, &end, 10);
        // The whole text must be a number in range: "2525" is taken, while an empty value, "25x",
        // "0" and "70000" fall back to 25.
        if (end != p && *end == '\0' && port > 0 && port < 65536)
            return int(port);
    }
    return 25;
}

} // namespace outside
