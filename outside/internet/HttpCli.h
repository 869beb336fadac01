// The HTTP client that fetches the remailer documents: a HEAD or GET per
// request, its body into the receive buffer the caller hands over, each
// request answered by exactly one RequestDone unless it was aborted.
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace outside {

class THttpClient : public QObject {
    Q_OBJECT
public:
    enum RequestType { httpGET = 1, httpHEAD = 3 };

    // Set before a request.
    std::string URL;
    std::string Proxy; // empty: a direct connection
    std::string ProxyPort;
    std::string ProxyUsername;
    std::string ProxyPassword;
    double ModifiedSince = 0; // days since 1899-12-30, local time; 0: none
    std::string Agent = "Mozilla/3.0 (compatible)";
    std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    // Where a GET's body goes; usually given in the DocBegin handler. Null
    // drops the body.
    QByteArray* RcvdStream = nullptr;

    // False when the URL cannot start a request (no host, a scheme other
    // than http or https): StatusCode 0, empty ReasonPhrase, no signal.
    virtual bool HeadAsync() = 0;
    virtual bool GetAsync() = 0;
    // Drops the request under way; nothing more is reported for it.
    virtual void Abort() = 0;

    // "Name: value" lines of the last response.
    virtual const std::vector<std::string>& RcvdHeader() const = 0;
    virtual int StatusCode() const = 0;
    // The status line's phrase, or the socket error's text.
    virtual const std::string& ReasonPhrase() const = 0;

signals:
    void DocBegin();
    void DocData(qint64 count);
    void DocEnd();
    // error 0 on success; a Winsock-style number for a socket fault; the
    // status for a status of 400 or more.
    void RequestDone(int type, int error);
};

using THttpClientFactory = std::function<std::unique_ptr<THttpClient>()>;

// The proxy a request goes through: an empty host is explicitly none, so
// the environment's proxy settings never apply.
QNetworkProxy HttpProxyFor(const std::string& host, const std::string& port, const std::string& user,
                           const std::string& password);

// The error number of a finished reply (0 success).
int HttpErrorNumber(int networkError, int status);

// What one request may take. The documents are statistics and key files,
// far below 16 MB; 10 minutes carry 16 MB at about 220 kbit/s.
struct THttpLimits {
    qint64 maxBodyBytes = 16 * 1024 * 1024;
    int deadlineMs = 10 * 60 * 1000; // the whole request, however it trickles
};

// The real client on QNetworkAccessManager; a transfer silent for
// transferTimeoutMs, or not done within the deadline, fails with 10060; a
// body beyond its bound fails with 10053. The reason names the limit.
std::unique_ptr<THttpClient> NewHttpClient(int transferTimeoutMs = 60000, THttpLimits limits = {});

} // namespace outside
