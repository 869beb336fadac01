#include "outside/internet/FtpCli.h"

#include "platform/PrivateFile.h"
#include "platform/SocketErrors.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>
#include <cctype>
#include <curl/curl.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace outside {

namespace {

// Limits the connect phase and the wait for a server reply, not the whole transfer, so a long
// download may run well past 15 seconds.
constexpr long kTimeoutSeconds = 15;

// libcurl on the multi interface: one socket notifier per direction and one
// timer, so transfers run inside whatever event loop is spinning.
class TCurlFtpClient final : public TFtpClient {
public:
    explicit TCurlFtpClient(QObject* parent) : TFtpClient(parent)
    {
        // libcurl's global set-up belongs to the process, so later clients skip it.
        static std::once_flag init;
        std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TCurlFtpClient::OnSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TCurlFtpClient::OnTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
    }

    // The easy handle has to leave the multi handle before that is cleaned up. Both steps can
    // still call OnSocket or OnTimer, so they run here, while the watches and the timer exist.
    ~TCurlFtpClient() override
    {
        Stop();
        curl_multi_cleanup(multi_);
    }

    std::string ErrorMessage() const override { return error_; }
    bool DirAsync() override { return Start(DirRequest); }
    bool ReceiveAsync() override { return Start(ReceiveRequest); }
    void Abort() override { Stop(); }

private:
    // A null pointer means libcurl is not waiting for that direction on the socket.
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    std::string Url(int request) const
    {
        std::string url = "ftp://" + HostName + ":" + (Port.empty() ? std::string("21") : Port) + "/";
        std::string dir = EncodeFtpPath(HostDirName);
        if (!dir.empty())
            url += dir + "/";
        if (request == ReceiveRequest)
            url += EncodeFtpPath(HostFileName);
        return url;
    }

    bool Start(int request)
    {
        Stop();
        error_.clear();
        lastReply_.clear();
        connected_ = false;
        received_ = 0;
        overBound_ = false;
        fd_ = platform::OpenPrivateFile(LocalFileName, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd_ < 0) {
            error_ = "Cannot write " + LocalFileName;
            return false;
        }
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) {
            CloseFile();
            error_ = std::string("Cannot start the transfer: ") + curl_easy_strerror(CURLE_FAILED_INIT);
            return false;
        }
        request_ = request;
        const std::string url = Url(request);
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "ftp");
        // Credentials stay out of the URL.
        curl_easy_setopt(easy_, CURLOPT_USERNAME, UserName.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, Password.c_str());
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
        curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, kTimeoutSeconds);
        // A stalled data connection: less than a byte a second for the limit.
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, StallSeconds > 0 ? StallSeconds : 30L);
        curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, 0L);
        if (Passive == "1")
            curl_easy_setopt(easy_, CURLOPT_FTP_USE_EPSV, 1L);
        else
            curl_easy_setopt(easy_, CURLOPT_FTPPORT, "-"); // active: PORT/EPRT, which NAT may break
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &TCurlFtpClient::OnWrite);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &TCurlFtpClient::OnProgress);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &TCurlFtpClient::OnDebug);
        curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        errbuf_[0] = 0;
        curl_multi_add_handle(multi_, easy_);
        return true;
    }

    // Ends the request without a report.
    void Stop()
    {
        // The handle is removed and freed before the file is closed, so OnWrite cannot meet a
        // closed descriptor.
        if (easy_) {
            CURL* easy = easy_;
            easy_ = nullptr;
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
        }
        timer_.stop();
        CloseFile();
    }

    // Resetting to -1 keeps a second call from closing a descriptor number that has since been
    // reused.
    void CloseFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void Act(curl_socket_t socket, int events)
    {
        int running = 0;
        curl_multi_socket_action(multi_, socket, events, &running);
        CheckDone();
    }

    void CheckDone()
    {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy_)
                continue;
            const CURLcode result = msg->data.result;
            long reply = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &reply);
            const int request = request_;
            const bool aborted = aborted_;
            aborted_ = false;
            Stop();
            if (aborted || result == CURLE_ABORTED_BY_CALLBACK)
                return;
            const int error = ErrorCode(result, reply);
            if (error != 0 && error_.empty())
                error_ = Reason(result);
            emit SessionClosed(0);
            emit RequestDone(request, error);
            return;
        }
    }

    // What failed, in words: libcurl's own text of a drop can be an unrelated
    // address-family message.
    std::string Reason(CURLcode result) const
    {
        const std::string detail = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(result));
        switch (result) {
        case CURLE_OPERATION_TIMEDOUT: return "Timed out: " + detail;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST: return detail;
        default: return std::string("Connection dropped: ") + curl_easy_strerror(result);
        }
    }

    int ErrorCode(CURLcode result, long reply)
    {
        if (overBound_) {
            error_ = "Stopped: more than " + std::to_string(MaxBytes) + " bytes arrived, the most this request takes";
            return platform::WSAECONNABORTED;
        }
        switch (result) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_CONNECT: return platform::WSAECONNREFUSED;
        case CURLE_OPERATION_TIMEDOUT: return platform::WSAETIMEDOUT;
        case CURLE_COULDNT_RESOLVE_HOST: return platform::WSAHOST_NOT_FOUND;
        default: break;
        }
        if (reply >= 400) {
            error_ = lastReply_;
            return int(reply);
        }
        return platform::WSAECONNABORTED;
    }

    static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<TCurlFtpClient*>(self)->WatchSocket(socket, what);
        return 0;
    }

    // Brings the notifiers for one socket in line with what libcurl wants now. CURL_POLL_OUT after
    // CURL_POLL_IN drops the read notifier and creates a write one; CURL_POLL_INOUT keeps or
    // creates both.
    void WatchSocket(curl_socket_t socket, int what)
    {
        auto& w = watches_[socket];
        auto drop = [](QSocketNotifier*& n) {
            if (n) {
                // The call may come from inside this notifier's own activated signal, so it is
                // silenced now and deleted later from the event loop.
                n->setEnabled(false);
                n->deleteLater();
                n = nullptr;
            }
        };
        if (what == CURL_POLL_REMOVE) {
            drop(w.read);
            drop(w.write);
            watches_.erase(socket);
            return;
        }
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        if (wantRead && !w.read) {
            w.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
            connect(w.read, &QSocketNotifier::activated, this, [this, socket] { Act(socket, CURL_CSELECT_IN); });
        } else if (!wantRead) {
            drop(w.read);
        }
        if (wantWrite && !w.write) {
            w.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
            connect(w.write, &QSocketNotifier::activated, this, [this, socket] { Act(socket, CURL_CSELECT_OUT); });
        } else if (!wantWrite) {
            drop(w.write);
        }
    }

    // A negative time cancels the timer. Zero still goes through the event loop, because libcurl
    // must not be re-entered from its own callback.
    static int OnTimer(CURLM*, long ms, void* self)
    {
        auto* client = static_cast<TCurlFtpClient*>(self);
        if (ms < 0)
            client->timer_.stop();
        else
            client->timer_.start(int(ms));
        return 0;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* self)
    {
        auto* client = static_cast<TCurlFtpClient*>(self);
        const size_t n = size * count;
        if (client->MaxBytes > 0 && client->received_ + (long long)n > client->MaxBytes) {
            client->overBound_ = true;
            return 0;
        }
        client->received_ += (long long)n;
        size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(client->fd_, data + done, n - done);
            if (w <= 0)
                return 0;
            done += size_t(w);
        }
        return n;
    }

    // The handler answers through the reference, so it has to be connected directly. A return of 1
    // makes libcurl end the transfer.
    static int OnProgress(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* client = static_cast<TCurlFtpClient*>(self);
        bool abort = false;
        emit client->Progress(qint64(now), abort);
        if (abort)
            client->aborted_ = true;
        return abort ? 1 : 0;
    }

    // One block may hold several lines, so it is split at line feeds and the carriage returns are
    // cut off. Data blocks and libcurl's own remarks are ignored.
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        auto* client = static_cast<TCurlFtpClient*>(self);
        if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
            return 0;
        std::string text(data, size);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            at = end + 1;
            if (line.empty())
                continue;
            if (type == CURLINFO_HEADER_IN) {
                client->lastReply_ = line;
                // The first reply line is the sign that the server is there, so it stands for the
                // connection.
                if (!client->connected_) {
                    client->connected_ = true;
                    emit client->SessionConnected(0);
                }
                emit client->Display(QString::fromLocal8Bit("< " + line));
            } else {
                // Compared in upper case with the space included, so "pass abc" is shown as "pass
                // ****" while a longer verb starting with PASS stays as it is.
                std::string head = line.substr(0, 5);
                for (char& c : head)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                // The password is never shown.
                if (head == "PASS " || head == "PASS")
                    line = line.substr(0, 4) + " ****";
                emit client->Display(QString::fromLocal8Bit("> " + line));
            }
        }
        return 0;
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    int fd_ = -1;
    int request_ = 0;
    bool aborted_ = false;
    bool connected_ = false;
    long long received_ = 0;
    bool overBound_ = false;
    std::string error_;
    std::string lastReply_;
    char errbuf_[CURL_ERROR_SIZE] = {};
};

} // namespace

std::string EncodeFtpPath(const std::string& path)
{
    // RFC 3986 §2.3: the unreserved bytes stay, every other byte of the
    // server's name goes as %XX. QByteArray's encoding, not QUrl's: QUrl's
    // reads the name as UTF-8 and would change bytes that are not.
    const QByteArray encoded = QByteArray(path.data(), qsizetype(path.size())).toPercentEncoding("/");
    std::string out(encoded.constData(), size_t(encoded.size()));
    while (!out.empty() && out.front() == '/')
        out.erase(0, 1);
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

std::unique_ptr<TFtpClient> NewFtpClient(QObject* parent) { return std::make_unique<TCurlFtpClient>(parent); }

} // namespace outside
