// Runs a test server script on 127.0.0.1 for as long as the object lives; the
// script prints "PORT <n>" once it listens.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <string>

namespace testutil {

// The constructor starts the script and blocks until a first whole line arrives or 20 seconds
// pass, and the destructor ends the process. When that line does not start with "PORT ", port
// stays 0, so a test can check it before it builds addresses with Url.
class ScriptServer {
public:
    explicit ScriptServer(const QStringList& scriptAndArguments)
    {
        process_.setProgram(LW_PYTHON);
        process_.setArguments(scriptAndArguments);
        // Only standard error is passed through: standard output must stay readable here for the
        // port line, and for the later lines DocServer reads.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !process_.canReadLine())
            process_.waitForReadyRead(int(deadline.remainingTime()));
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = line.mid(5).toInt();
    }
    ~ScriptServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    int port = 0;

protected:
    QProcess process_;
};

} // namespace testutil
