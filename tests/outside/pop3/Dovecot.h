// A real dovecot POP3 server on 127.0.0.1 for one test: its own directory,
// configuration, certificate, users and maildirs, on ports chosen free when
// it starts; stopped with SIGTERM.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pop3_test {

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Two free ports that differ: the first stays bound while the second is
// picked, or the system may hand out the same one twice.
inline std::pair<quint16, quint16> FreePortPair()
{
    QTcpServer first;
    QTcpServer second;
    first.listen(QHostAddress::LocalHost, 0);
    second.listen(QHostAddress::LocalHost, 0);
    // Both sockets close on return, which frees the ports for the server to bind.
    return {first.serverPort(), second.serverPort()};
}

// False when the file can't be opened or takes fewer bytes than given; an existing file is
// replaced.
inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// A missing file reads as empty, so Log() can be called before the server has written anything.
inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Construction does all the work: it makes the directory, writes the configuration and waits for
// the server. It doesn't throw when the server fails to come up, so a test asks Running() first
// and prints Log() if that is false.
class TDovecot {
public:
    // One user with a password; ssl false: the server offers neither STLS
    // nor POP3S.
    TDovecot(const std::string& user, const std::string& password, bool ssl = true)
        : users_{{user, password}}, ssl_(ssl)
    {
        // mkdtemp() writes the final name over the X's, so this must be a writable array. It
        // creates the directory for its owner alone; the chmod then lets other users enter it.
        char tmpl[] = "/tmp/lw-dovecot-XXXXXX";
        dir_ = QString::fromLocal8Bit(mkdtemp(tmpl));
        ::chmod(dir_.toLocal8Bit().constData(), 0755);
        // As root the server runs as nobody; otherwise as the test's user.
        if (::getuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            const group* gr = ::getgrnam("nogroup");
            // 65534 stands in when the system has no such user or group.
            uid_ = pw ? pw->pw_uid : 65534;
            gid_ = gr ? gr->gr_gid : 65534;
            userName_ = "nobody";
            groupName_ = "nogroup";
        } else {
            uid_ = ::getuid();
            gid_ = ::getgid();
            const passwd* pw = ::getpwuid(uid_);
            const group* gr = ::getgrgid(gid_);
            userName_ = pw ? pw->pw_name : "";
            groupName_ = gr ? gr->gr_name : "";
        }
        Start();
    }

    ~TDovecot()
    {
        // The server has to be gone before its directory is removed, since it still writes its log
        // and mail there.
        Stop();
        QDir(dir_).removeRecursively();
    }

    // A zero port marks a failed start, even if the process itself is still alive.
    bool Running() const { return process_.state() == QProcess::Running && pop3Port_ != 0; }
    quint16 Pop3Port() const { return pop3Port_; }
    quint16 Pop3sPort() const { return pop3sPort_; }
    QString CertFile() const { return dir_ + "/cert.pem"; }
    QString Log() const { return QString::fromUtf8(ReadFile(dir_ + "/dovecot.log")); }

    // Puts the test's certificate among the trusted ones of Qt's default
    // configuration, which the sessions use.
    void TrustCertificate() const
    {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.addCaCertificates(QSslCertificate::fromPath(CertFile()));
        QSslConfiguration::setDefaultConfiguration(c);
    }

    // A message delivered into the user's maildir (new/), in order.
    void AddMessage(const std::string& user, const QByteArray& bytes)
    {
        // The first message is 1700000000.M000000P1.lanternwick, the second
        // 1700000001.M000001P1.lanternwick. The leading number grows with each message, and
        // Messages() sorts by it.
        const QString name = QStringLiteral("%1.M%2P1.lanternwick").arg(1700000000 + seq_).arg(seq_, 6, 10, QChar('0'));
        ++seq_;
        const QString path = Maildir(user) + "/new/" + name;
        WriteFile(path, bytes);
        // Under root the new file belongs to root, while the server runs as nobody and must be
        // able to handle it.
        Own(path);
    }

    // The messages the server still holds, in delivery order.
    std::vector<QByteArray> Messages(const std::string& user) const
    {
        // Dovecot moves a message from new/ to cur/ and may append flags to its name, so the part
        // before the first dot serves as the key. Those numbers all have ten digits, so sorting
        // them as text gives delivery order.
        std::vector<std::pair<QString, QString>> files;
        for (const char* sub : {"/cur", "/new"})
            for (const QFileInfo& fi : QDir(Maildir(user) + sub).entryInfoList(QDir::Files))
                files.emplace_back(fi.fileName().section('.', 0, 0), fi.filePath());
        std::sort(files.begin(), files.end());
        std::vector<QByteArray> out;
        for (const auto& [key, path] : files)
            out.push_back(ReadFile(path));
        return out;
    }

    // Does nothing when the server isn't running. Otherwise it allows ten seconds for an orderly
    // end before killing the process.
    void Stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate(); // SIGTERM to the master, which ends its children
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

private:
    QString Maildir(const std::string& user) const
    {
        return dir_ + "/mail/" + QString::fromStdString(user) + "/Maildir";
    }

    void Own(const QString& path) const
    {
        // Without root the files already belong to the user the server runs as.
        if (::getuid() == 0)
            (void)::chown(path.toLocal8Bit().constData(), uid_, gid_);
    }

    // mkpath() creates missing parents too, but only the last directory changes owner. Callers
    // therefore create each level in turn, from the top down.
    void MakeDir(const QString& path) const
    {
        QDir().mkpath(path);
        Own(path);
    }

    // Prepares directories, users, certificate and configuration in that order, then launches
    // dovecot and waits for its greeting. On failure pop3Port_ is set back to 0, which Running()
    // reports.
    void Start()
    {
        Own(dir_);
        for (const char* sub : {"/base", "/state", "/mail"})
            MakeDir(dir_ + sub);
        // One line for each user, such as bob:{PLAIN}secret.
        QByteArray passwd;
        for (const auto& [user, password] : users_) {
            passwd += QByteArray::fromStdString(user) + ":{PLAIN}" + QByteArray::fromStdString(password) + "\n";
            MakeDir(dir_ + "/mail/" + QString::fromStdString(user));
            // The empty entry creates Maildir itself first, so that it gets the right owner before
            // its subdirectories are made.
            for (const char* sub : {"", "/cur", "/new", "/tmp"})
                MakeDir(Maildir(user) + sub);
        }
        WriteFile(dir_ + "/passwd", passwd);
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       dir_ + "/key.pem", "-out", dir_ + "/cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        openssl.waitForFinished(30000);
        ::chmod((dir_ + "/key.pem").toLocal8Bit().constData(), 0644);
        std::tie(pop3Port_, pop3sPort_) = FreePortPair();
        const QString d = dir_;
        QString conf;
        conf += "base_dir = " + d + "/base\n";
        conf += "state_dir = " + d + "/state\n";
        conf += "log_path = " + d + "/dovecot.log\n";
        conf += "protocols = pop3\nlisten = 127.0.0.1\n";
        // The "<" makes dovecot take the value from the named file.
        conf += ssl_ ? "ssl = yes\nssl_cert = <" + d + "/cert.pem\nssl_key = <" + d + "/key.pem\n"
                     : QString("ssl = no\n");
        // Logins without TLS must be allowed for the accounts that use no encryption, and a
        // refused login is answered without the usual delay.
        conf += "disable_plaintext_auth = no\nauth_mechanisms = plain\nauth_failure_delay = 0\n";
        // Dovecot runs without root and can't switch users, so its login, internal and mail roles
        // all use the one account.
        conf += "default_login_user = " + QString::fromStdString(userName_) + "\n";
        conf += "default_internal_user = " + QString::fromStdString(userName_) + "\n";
        conf += "default_internal_group = " + QString::fromStdString(groupName_) + "\n";
        // Dovecot refuses mail users with IDs below these limits; 1 admits low system IDs.
        conf += "first_valid_uid = 1\nfirst_valid_gid = 1\n";
        conf += "mail_location = maildir:" + d + "/mail/%u/Maildir\n";
        // The UID and the mailbox's UIDVALIDITY, eight hex digits each: message 1 gets 00000001
        // followed by the validity. The identifier stays the same between sessions.
        conf += "pop3_uidl_format = %08Xu%08Xv\n";
        conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + d + "/passwd\n}\n";
        // arg() replaces only numbered markers, so %u is left for dovecot to fill in.
        conf += QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/mail/%u\n}\n")
                    .arg(uid_)
                    .arg(gid_)
                    .arg(d);
        // An empty chroot switches off the default one, which would need root.
        conf += "service pop3-login {\n  chroot =\n";
        conf += QStringLiteral("  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %1\n  }\n").arg(pop3Port_);
        conf += QStringLiteral("  inet_listener pop3s {\n    address = 127.0.0.1\n    port = %1\n    ssl = yes\n  }\n")
                    .arg(ssl_ ? pop3sPort_ : 0);
        // Port 0 above turns the POP3S listener off when the server has no TLS.
        conf += "}\nservice anvil {\n  chroot =\n}\n";
        WriteFile(d + "/dovecot.conf", conf.toUtf8());
        Own(d + "/dovecot.conf");
        Own(d + "/passwd");
        const QString dovecot = "/usr/sbin/dovecot";
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // setpriv drops root and then becomes dovecot in the same process, and -F keeps dovecot in
        // the foreground. The SIGTERM from Stop() thus reaches dovecot's master directly.
        if (::getuid() == 0)
            process_.start("setpriv",
                           {"--reuid=" + QString::fromStdString(userName_),
                            "--regid=" + QString::fromStdString(groupName_), "--clear-groups", dovecot, "-F", "-c",
                            d + "/dovecot.conf"});
        else
            process_.start(dovecot, {"-F", "-c", d + "/dovecot.conf"});
        if (!process_.waitForStarted(10000)) {
            pop3Port_ = 0;
            return;
        }
        // Ready once the POP3 port answers with a greeting.
        const bool up = QTest::qWaitFor(
            [this] {
                // A server that has died ends the wait at once; the check after the loop turns
                // that into a failure.
                if (process_.state() != QProcess::Running)
                    return true;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, pop3Port_);
                // A connection alone isn't enough, because the system accepts it before a login
                // process is ready to answer.
                return probe.waitForConnected(200) && probe.waitForReadyRead(2000);
            },
            15000);
        if (!up || process_.state() != QProcess::Running) {
            qWarning("dovecot did not start: %s\n%s", process_.readAll().constData(), qPrintable(Log()));
            pop3Port_ = 0;
        }
    }

    std::map<std::string, std::string> users_;
    bool ssl_ = true;
    QString dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string userName_, groupName_;
    quint16 pop3Port_ = 0;
    quint16 pop3sPort_ = 0;
    // Counts messages across all users; it makes both their names and their order.
    int seq_ = 0;
    mutable QProcess process_;
};

// A fault proxy (fault_proxy.py) in front of a server port.
class TFaultProxy {
public:
    // The script prints the port it listens on as its first line. Port() stays 0 if no output
    // arrives within ten seconds, so tests check it before use.
    TFaultProxy(quint16 target, const char* mode, int nth)
    {
        process_.start(LW_PYTHON,
                       {LW_POP3_TEST_DIR "/fault_proxy.py", QString::number(target), mode, QString::number(nth)});
        if (process_.waitForReadyRead(10000))
            port_ = quint16(process_.readLine().trimmed().toUInt());
    }
    ~TFaultProxy()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    quint16 Port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace pop3_test
