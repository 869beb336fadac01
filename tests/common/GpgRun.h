// gpg run as the tests' independent OpenPGP peer, in a home of the test's own.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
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

// OpenPGP tells a wrong pass phrase by two check bytes of the message alone:
// in about one message of 65,536 a given wrong phrase gets past them and the
// message then reads as damaged instead. True when gpg stops message at that
// check under each of wrongPhrases, so a test of "wrong pass phrase" holds.
inline bool GpgStopsAtTheCheck(const QString& home, const QByteArray& message, const QList<QByteArray>& wrongPhrases)
{
    const QString phraseFile = home + "/wrong-phrase";
    for (const QByteArray& phrase : wrongPhrases) {
        QFile file(phraseFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(phrase) != phrase.size())
            return false;
        file.close();
        QByteArray status;
        RunGpg(home, {"--no-symkey-cache", "--status-fd", "2", "--passphrase-file", phraseFile, "--decrypt", "-o", "-"},
               message, nullptr, &status);
        QFile::remove(phraseFile);
        if (!status.contains("BAD_PASSPHRASE"))
            return false;
    }
    return true;
}

// A message from encrypt (empty: it failed) that gpg stops at the check under
// each of wrongPhrases; encrypt runs again while one gets past it.
template <typename Encrypt>
QByteArray MessageRefusing(const QString& home, const QList<QByteArray>& wrongPhrases, Encrypt encrypt)
{
    for (int draw = 0; draw < 8; ++draw) {
        const QByteArray message = encrypt();
        if (message.isEmpty() || GpgStopsAtTheCheck(home, message, wrongPhrases))
            return message;
    }
    return {};
}

} // namespace testutil
