// A server on 127.0.0.1 inside the fuzz process that plays a recorded or
// mutated byte stream to one client: the input, split at "\0\0" into
// chunks, is sent one chunk when the client connects and one for each line
// the client writes; when none is left, the next line closes the connection.
// A client that has waited a moment is waiting for more: it gets the next
// chunk, or the close, so no input waits on a time-out of the client.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <string_view>

namespace fuzzsupport {

inline QList<QByteArray> Chunks(std::string_view input)
{
    QList<QByteArray> chunks;
    size_t start = 0;
    for (;;) {
        const size_t end = input.find(std::string_view("\0\0", 2), start);
        chunks.push_back(QByteArray(input.data() + start, qsizetype((end == input.npos ? input.size() : end) - start)));
        if (end == input.npos)
            return chunks;
        start = end + 2;
    }
}

// A QCoreApplication for the whole run; Qt's sockets need one.
inline void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "lw_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class TLoopbackPeer {
public:
    TLoopbackPeer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        idle_.setSingleShot(true);
        idle_.setInterval(kIdleMs);
        QObject::connect(&idle_, &QTimer::timeout, [this] {
            if (!peer_)
                return;
            if (next_ < chunks_.size())
                SendNext();
            else
                peer_->disconnectFromHost();
        });
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                if (peer_ || !armed_) {
                    peer->abort(); // one client an input: later ones find nothing
                    peer->deleteLater();
                    continue;
                }
                peer_ = peer;
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] { OnRead(peer); });
                SendNext();
            }
        });
    }

    quint16 Port() const { return server_.serverPort(); }

    // The next client plays these chunks.
    void Arm(QList<QByteArray> chunks)
    {
        Drop();
        chunks_ = std::move(chunks);
        next_ = 0;
        armed_ = true;
    }

    // Ends the connection of the last input.
    void Drop()
    {
        armed_ = false;
        idle_.stop();
        if (peer_) {
            peer_->disconnect();
            peer_->abort();
            peer_->deleteLater();
            peer_ = nullptr;
        }
    }

    // When set, the client's bytes are not counted in lines: the whole
    // input goes at the first request (an HTTP answer).
    bool wholeAtOnce = false;
    // True when the client still waits for more of the reply after this
    // chunk; the next chunk then follows at once. By default a chunk that
    // does not end its line.
    std::function<bool(const QByteArray&)> needsMore = [](const QByteArray& chunk) {
        return !chunk.isEmpty() && !chunk.endsWith('\n');
    };

private:
    void OnRead(QTcpSocket* peer)
    {
        const QByteArray got = peer->readAll();
        idle_.start();
        if (wholeAtOnce) {
            while (peer_ == peer && next_ < chunks_.size())
                SendNext();
            return;
        }
        for (char c : got) {
            if (c != '\n' || peer_ != peer)
                continue;
            if (next_ >= chunks_.size()) {
                peer->disconnectFromHost();
                return;
            }
            SendNext();
        }
    }

    // After the last chunk nothing more can come: the close follows it, so
    // a client waiting for the rest fails at once instead of at its time-out.
    void SendNext()
    {
        idle_.start();
        while (peer_ && next_ < chunks_.size()) {
            const QByteArray& chunk = chunks_[next_++];
            peer_->write(chunk);
            if (!needsMore(chunk))
                break;
        }
        if (peer_ && next_ >= chunks_.size())
            peer_->disconnectFromHost();
    }

    static constexpr int kIdleMs = 5;
    QTcpServer server_;
    QTimer idle_;
    QPointer<QTcpSocket> peer_;
    QList<QByteArray> chunks_;
    qsizetype next_ = 0;
    bool armed_ = false;
};

// Deletes what the input left to a later deletion, so an input frees what
// it took (libFuzzer looks for leaks whenever it does not).
inline void Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until done() or the deadline.
template <typename Done>
void RunUntil(Done done, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace fuzzsupport
