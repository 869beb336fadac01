// gpg run as the tests' independent OpenPGP peer, in a home of the test's own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testutil {

// gpg's exit code for args, with input on its standard input; -1 when it did
// not start, did not end within a minute or crashed.
inline int RunGpg(const QString& home, const QStringList& args, const QByteArray& input = {}, QByteArray* out = nullptr,
                  QByteArray* err = nullptr)
{
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GNUPGHOME", home);
    gpg.setProcessEnvironment(env);
    gpg.start("gpg", QStringList{"--batch", "--quiet", "--no-tty", "--pinentry-mode", "loopback"} + args);
    if (!gpg.waitForStarted(20000))
        return -1;
    gpg.write(input);
    gpg.closeWriteChannel();
    if (!gpg.waitForFinished(60000))
        return -1;
    if (out != nullptr)
        *out = gpg.readAllStandardOutput();
    if (err != nullptr)
        *err = gpg.readAllStandardError();
    return gpg.exitStatus() == QProcess::NormalExit ? gpg.exitCode() : -1;
}

// Ends the agent gpg started for home, so no process outlives the test.
inline void StopGpgAgent(const QString& home)
{
    QProcess kill;
    kill.start("gpgconf", {"--homedir", home, "--kill", "gpg-agent"});
    kill.waitForFinished(10000);
}

} // namespace testutil
