// Peers of the update tests: a pyftpdlib server on an ephemeral loopback
// port, and gpg in a home of the test's own.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace update_test {

// gpg in batch mode with an empty pass phrase; true on exit code 0.
inline bool Gpg(const QString& home, const QStringList& args)
{
    QProcess gpg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GNUPGHOME", home);
    gpg.setProcessEnvironment(env);
    gpg.setStandardErrorFile(QProcess::nullDevice());
    gpg.start("gpg", QStringList{"--batch", "--yes", "--pinentry-mode", "loopback", "--passphrase", ""} + args);
    return gpg.waitForFinished(60000) && gpg.exitCode() == 0;
}

// A release's manifest for file, as the publisher makes it: the text
// clear-signed by the key in home. sha256 empty: the file's own.
inline bool SignManifest(const QString& home, const QString& file, const QString& out, const QByteArray& name,
                         const QString& kind, const QString& version, QString sha256 = {})
{
    if (sha256.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        sha256 = QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    const QString text = out + ".txt";
    {
        QFile t(text);
        if (!t.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        t.write("Name: " + name + "\n" +
                QString("Kind: %1\nVersion: %2\nSHA256: %3\n").arg(kind, version, sha256).toUtf8());
    }
    const bool ok = Gpg(home, {"--output", out, "--clearsign", text});
    QFile::remove(text);
    return ok;
}

#ifdef LW_FTP_SERVER
// The FTP server over root for the test's lifetime; port stays empty when it
// did not start.
class TFtpServer {
public:
    explicit TFtpServer(const std::string& root, const QStringList& more = {})
    {
        proc_.setStandardErrorFile(QProcess::nullDevice());
        proc_.start("/usr/bin/python3", QStringList{LW_FTP_SERVER, QString::fromStdString(root)} + more);
        if (!proc_.waitForStarted(10000))
            return;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 20000 && proc_.waitForReadyRead(1000))
            out += proc_.readAllStandardOutput();
        if (out.startsWith("PORT "))
            port = out.mid(5).trimmed().toStdString();
    }
    ~TFtpServer()
    {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    std::string port;

private:
    QProcess proc_;
};
#endif

} // namespace update_test
