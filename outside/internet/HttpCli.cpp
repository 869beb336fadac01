#include "outside/internet/HttpCli.h"

#include "platform/Dates.h"
#include "platform/SocketErrors.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace outside {

QNetworkProxy HttpProxyFor(const std::string& host, const std::string& port, const std::string& user,
                           const std::string& password)
{
    if (host.empty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    bool ok = false;
    const int number = QString::fromStdString(port).trimmed().toInt(&ok);
    // A port that is empty, not a number or out of range falls back to 80: " 8080 " gives 8080,
    // "70000" gives 80.
    const quint16 portNumber = ok && number > 0 && number < 65536 ? quint16(number) : quint16(80);
    return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(host), portNumber,
                         QString::fromStdString(user), QString::fromStdString(password));
}

// A status of 400 or more wins over Qt's error, so a missing page gives 404. A 200 whose
// connection breaks off still fails, with WSAECONNRESET.
int HttpErrorNumber(int networkError, int status)
{
    if (status >= 400)
        return status;
    switch (networkError) {
    case QNetworkReply::NoError: return 0;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError: return platform::WSAECONNREFUSED;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError: return platform::WSAHOST_NOT_FOUND;
    case QNetworkReply::TimeoutError:
    // Our own abort disconnects first, so a cancel seen here is Qt's
    // transfer timeout.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProxyTimeoutError: return platform::WSAETIMEDOUT;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError: return platform::WSAECONNRESET;
    // Qt reports these without a status when no credentials can be offered.
    case QNetworkReply::AuthenticationRequiredError: return 401;
    case QNetworkReply::ProxyAuthenticationRequiredError: return 407;
    default: return platform::WSAECONNABORTED;
    }
}

namespace {

class THttpCli final : public THttpClient {
public:
    THttpCli(int transferTimeoutMs, THttpLimits limits) : timeoutMs_(transferTimeoutMs), limits_(limits)
    {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            Stop(platform::WSAETIMEDOUT,
                 "the server took longer than " + Minutes(limits_.deadlineMs) + " for one request (the limit)");
        });
    }
    ~THttpCli() override { Drop(); }

    bool HeadAsync() override { return Start(httpHEAD); }
    bool GetAsync() override { return Start(httpGET); }
    void Abort() override { Drop(); }

    const std::vector<std::string>& RcvdHeader() const override { return header_; }
    int StatusCode() const override { return status_; }
    const std::string& ReasonPhrase() const override { return reason_; }

private:
    bool Start(int type);
    void Drop();
    void Pump();
    void Finish();
    void Stop(int error, const std::string& reason);
    void TakeHeader();
    static std::string Minutes(int ms);
    static std::string Megabytes(qint64 bytes);

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    int type_ = 0;
    int timeoutMs_;
    THttpLimits limits_;
    QTimer deadline_;
    qint64 received_ = 0;
    // True once DocBegin was emitted for this request; DocEnd depends on it.
    bool begun_ = false;
    bool pumping_ = false;
    int status_ = 0;
    std::string reason_;
    std::vector<std::string> header_;
};

bool THttpCli::Start(int type)
{
    Drop();
    header_.clear();
    status_ = 0;
    reason_.clear();
    const QUrl url(QString::fromStdString(URL), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;

    manager_.setProxy(HttpProxyFor(Proxy, ProxyPort, ProxyUsername, ProxyPassword));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(Agent));
    request.setRawHeader("Accept", QByteArray::fromStdString(Accept));
    if (ModifiedSince > 0) {
        request.setHeader(QNetworkRequest::IfModifiedSinceHeader, platform::DateTimeFromDays(ModifiedSince));
    }
    request.setTransferTimeout(timeoutMs_);
    type_ = type;
    begun_ = false;
    received_ = 0;
    deadline_.start(limits_.deadlineMs);
    reply_ = type == httpHEAD ? manager_.head(request) : manager_.get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &THttpCli::Pump);
    connect(reply_, &QNetworkReply::finished, this, &THttpCli::Pump);
    return true;
}

void THttpCli::Drop()
{
    if (!reply_)
        return;
    deadline_.stop();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    pumping_ = false;
}

void THttpCli::TakeHeader()
{
    status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    header_.clear();
    for (const auto& [name, value] : reply_->rawHeaderPairs())
        header_.push_back((name + ": " + value).toStdString());
}

// Reads what has arrived and reports it; a handler that waits in an event
// loop may see more data or the end arrive meanwhile, so the loop runs here
// again after every signal instead of inside the reply's own.
void THttpCli::Pump()
{
    if (pumping_ || !reply_)
        return;
    pumping_ = true;
    QPointer<THttpCli> self(this);
    while (reply_) {
        QNetworkReply* reply = reply_;
        const qint64 available = reply->bytesAvailable();
        if (available > 0) {
            TakeHeader();
            const QByteArray chunk = reply->read(available);
            received_ += chunk.size();
            if (received_ > limits_.maxBodyBytes) {
                Stop(platform::WSAECONNABORTED,
                     "the document is larger than " + Megabytes(limits_.maxBodyBytes) + " (the limit)");
                break;
            }
            // An error's body is never a document.
            if (type_ != httpGET || status_ >= 400)
                continue;
            if (!begun_) {
                begun_ = true;
                emit DocBegin();
                if (!self || reply_ != reply)
                    return;
            }
            if (RcvdStream)
                RcvdStream->append(chunk);
            emit DocData(chunk.size());
            if (!self || reply_ != reply)
                return;
            continue;
        }
        if (reply->isFinished())
            Finish();
        break;
    }
    if (self)
        pumping_ = false;
}

void THttpCli::Finish()
{
    deadline_.stop();
    QNetworkReply* reply = reply_;
    TakeHeader();
    const int error = HttpErrorNumber(reply->error(), status_);
    if (status_ > 0 && (error == 0 || error == status_))
        reason_ = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    else if (error == platform::WSAETIMEDOUT)
        // Qt reports its own transfer timeout as "Operation canceled".
        reason_ = "Timed out: nothing arrived for " +
            (timeoutMs_ % 1000 == 0 ? std::to_string(timeoutMs_ / 1000) + " seconds"
                                    : std::to_string(timeoutMs_) + " ms");
    else
        reason_ = reply->errorString().toStdString();
    const int type = type_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    pumping_ = false;

    QPointer<THttpCli> self(this);
    if (type == httpGET && error == 0 && !begun_) {
        begun_ = true;
        emit DocBegin();
        if (!self || reply_)
            return;
    }
    if (type == httpGET && begun_) {
        emit DocEnd();
        if (!self || reply_)
            return;
    }
    emit RequestDone(type, error);
}

// Ends the request over a bound: what arrived is no document.
void THttpCli::Stop(int error, const std::string& reason)
{
    if (!reply_)
        return;
    const int type = type_;
    const bool begun = begun_;
    Drop();
    reason_ = reason;
    QPointer<THttpCli> self(this);
    if (type == httpGET && begun) {
        emit DocEnd();
        if (!self || reply_)
            return;
    }
    emit RequestDone(type, error);
}

std::string THttpCli::Minutes(int ms)
{
    if (ms % 60000 == 0)
        return std::to_string(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    return std::to_string(ms) + " ms";
}

std::string THttpCli::Megabytes(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::unique_ptr<THttpClient> NewHttpClient(int transferTimeoutMs, THttpLimits limits)
{
    return std::make_unique<THttpCli>(transferTimeoutMs, limits);
}

} // namespace outside
