// The scripted SMTP server of smtp_server.py for one test: started with the
// system's python on a port it picks, stopped when the object goes.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace smtp_test {

class TSmtpServer {
public:
    explicit TSmtpServer(const QStringList& options = {}) : TSmtpServer(QStringLiteral(LW_SMTP_SERVER), options) {}
    // Another script that takes --out and prints "PORT n" the same way.
    TSmtpServer(const QString& script, const QStringList& options)
    {
        proc_.setProgram(QStringLiteral(LW_PYTHON));
        proc_.setArguments(QStringList{script, "--out", dir_.path()} + options);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!deadline.hasExpired() && !out.contains('\n')) {
            proc_.waitForReadyRead(200);
            out += proc_.readAllStandardOutput();
        }
        if (out.startsWith("PORT "))
            port_ = out.mid(5).trimmed().toInt();
    }
    ~TSmtpServer()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
    }
    int Port() const { return port_; }
    // Messages accepted so far.
    int Count() const { return int(QDir(dir_.path()).entryList({"*.eml"}).size()); }
    // Connections that have ended, as the server saw them.
    int Closed() const { return int(QDir(dir_.path()).entryList({"*.closed"}).size()); }
    QByteArray Message(int n) const { return Read(QString::number(n) + ".eml"); }
    QStringList Envelope(int n) const
    {
        return QString::fromLatin1(Read(QString::number(n) + ".env")).split('\n', Qt::SkipEmptyParts);
    }
    QString Dir() const { return dir_.path(); }
    bool Has(const QString& name) const { return QFile::exists(dir_.filePath(name)); }
    QByteArray File(const QString& name) const { return Read(name); }
    // Lets a server that holds its reply go on.
    void Release() const
    {
        QFile f(dir_.filePath("go"));
        f.open(QIODevice::WriteOnly);
    }

private:
    QByteArray Read(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Declared before proc_ and so destroyed after it: the directory outlives the process writing
    // there.
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
};

} // namespace smtp_test
