// Runs tests/common/docserver.py (and tinyproxy) on 127.0.0.1 with a free
// port for as long as the object lives.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/common/ScriptServer.h"

#include <string>

namespace testutil {

class DocServer : public ScriptServer {
public:
    // Serves the files of root under /docs/ and /nolength/.
    explicit DocServer(const std::string& root)
        : ScriptServer({LW_SOURCE_DIR "/tests/common/docserver.py", QString::fromStdString(root)})
    {
    }

    // How the slow body of path ("/slow?name") ended, as the server saw it:
    // "complete", or "broken" when the client hung up first; empty when it
    // has not ended by the deadline.
    std::string SlowBodyEnd(const std::string& path, int ms = 30000)
    {
        const QByteArray prefix = "END " + QByteArray::fromStdString(path) + " ";
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).toStdString();
            }
            if (deadline.hasExpired() || process_.state() != QProcess::Running)
                return {};
            process_.waitForReadyRead(int(deadline.remainingTime()));
        }
    }
};

// A port that nothing listens on.
inline int ClosedPort()
{
    // Port 0 makes the system pick a free port. The number must be read before close(), after
    // which serverPort() returns 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

// tinyproxy on loopback with basic authentication, its own configuration,
// stopped with SIGTERM.
class TinyProxy {
public:
    TinyProxy(const std::string& dir, const std::string& user, const std::string& password)
    {
        // Looks in these two directories only, not in PATH. Without the program port stays 0.
        const QString program = QStandardPaths::findExecutable("tinyproxy", {"/usr/bin", "/usr/sbin"});
        if (program.isEmpty())
            return;
        // Another process can take the candidate between ClosedPort and the proxy's own bind. If
        // the proxy exits for that reason, port is still 0 and the next round tries a new number.
        for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
            const int candidate = ClosedPort();
            const QString conf = QString::fromStdString(dir) + "/tinyproxy.conf";
            QFile f(conf);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
            f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                   "BasicAuth %2 %3\nLogLevel Critical\n")
                        .arg(candidate)
                        .arg(QString::fromStdString(user), QString::fromStdString(password))
                        .toUtf8());
            // Flushes the configuration to disk before the proxy reads it.
            f.close();
            process_.setProgram(program);
            // -d keeps tinyproxy in the foreground, so process_ is the proxy itself and
            // terminate() reaches it.
            process_.setArguments({"-d", "-c", conf});
            process_.setProcessChannelMode(QProcess::ForwardedChannels);
            process_.start();
            if (!process_.waitForStarted(5000))
                return;
            // Listening once a connection is accepted.
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, quint16(candidate));
                if (probe.waitForConnected(200)) {
                    port = candidate;
                    break;
                }
                // Serves as the pause between probes and also lets QProcess notice an exit, since
                // no event loop runs here to update state().
                process_.waitForFinished(50);
            }
        }
    }
    ~TinyProxy()
    {
        // Nothing is left to stop when the program was not found or its last run has ended.
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    int port = 0;

private:
    QProcess process_;
};

} // namespace testutil
