// The FTP client the update wizard talks to: one listing or one download per
// request, driven by the Qt event loop. Behind a small interface so a caller
// holds no transport detail; NewFtpClient gives the real one.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace outside {

class TFtpClient : public QObject {
    Q_OBJECT

public:
    // Request numbers as RequestDone reports them.
    static constexpr int ReceiveRequest = 6;
    static constexpr int DirRequest = 11;

    using QObject::QObject;

    std::string HostName;
    std::string Port = "21";
    std::string HostDirName;
    std::string UserName = "anonymous";
    std::string Password;
    std::string Passive = "0"; // "1": passive data connections; else active
    std::string HostFileName;
    std::string LocalFileName; // written with mode 0600
    // The most bytes one request may bring (0: no bound); more ends it with
    // an error that names the bound.
    long long MaxBytes = 0;
    // A data connection that brings nothing for this long ends as timed out.
    long StallSeconds = 30;

    // The text of the last failure.
    virtual std::string ErrorMessage() const = 0;
    // The long listing of HostDirName into LocalFileName; false when it
    // could not be started.
    virtual bool DirAsync() = 0;
    // HostFileName from HostDirName into LocalFileName.
    virtual bool ReceiveAsync() = 0;
    // Stops the request; nothing more is reported for it.
    virtual void Abort() = 0;

signals:
    // A command sent ("> ", the password as "****") or a reply ("< ").
    void Display(const QString& line);
    // Bytes received so far; setting abort stops the request like Abort.
    void Progress(qint64 count, bool& abort);
    // error 0: done; a reply code for a refusal; a Winsock-style number for
    // a socket fault.
    void RequestDone(int request, int error);
    void SessionConnected(int error);
    void SessionClosed(int error);
};

using TFtpClientFactory = std::function<std::unique_ptr<TFtpClient>(QObject* parent)>;

// The real client on libcurl.
std::unique_ptr<TFtpClient> NewFtpClient(QObject* parent = nullptr);

// Path segments percent-encoded, joined with '/': "pub/lw x" gives "pub/lw%20x".
std::string EncodeFtpPath(const std::string& path);

} // namespace outside
