// Runs tests/outside/internet/hostile_http.py on 127.0.0.1 for as long as
// the object lives.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>

#include <string>

namespace testutil {

class HostileHttp {
public:
    HostileHttp()
    {
        process_.setProgram(LW_PYTHON);
        process_.setArguments({LW_SOURCE_DIR "/tests/outside/internet/hostile_http.py"});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !process_.canReadLine())
            process_.waitForReadyRead(int(deadline.remainingTime()));
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = line.mid(5).toInt();
    }
    ~HostileHttp()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    int port = 0;

private:
    QProcess process_;
};

} // namespace testutil
