// The POP3 side of the mail-check benchmarks: a server on 127.0.0.1 in the
// benchmark's own event loop over a made-up maildrop, so that a listing of
// 200,000 messages costs no files; and the account that checks it. Message
// n has the UID Uid(n) and the text Text(n) of about 4 KB. The server
// answers what a check sends (CAPA, USER, PASS, UIDL, LIST, RETR, DELE,
// QUIT), one connection after another, and tells onCommand each command
// word as it reads it.
#pragma once

#include "outside/pop3/PopAccounts.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>

namespace pop3_bench {

// An account on 127.0.0.1 without TLS, id 1.
inline outside::TPopAccount BenchAccount(quint16 port, const std::string& user, const std::string& password)
{
    outside::TPopAccount account;
    account.name = "Bench";
    account.id = 1;
    account.host = "127.0.0.1";
    account.port = port;
    account.security = outside::TPop3Security::None;
    account.user = user;
    account.password = password;
    return account;
}

class TBenchPop3Server {
public:
    explicit TBenchPop3Server(int count, std::function<void(const QByteArray& command)> onCommand = {})
        : count_(count), onCommand_(std::move(onCommand))
    {
        uidl_ = "+OK\r\n";
        list_ = "+OK\r\n";
        for (int n = 1; n <= count; ++n) {
            uidl_ += QByteArray::number(n) + " " + Uid(n) + "\r\n";
            list_ += QByteArray::number(n) + " " + QByteArray::number(Text(n).size()) + "\r\n";
        }
        uidl_ += ".\r\n";
        list_ += ".\r\n";
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection())
                Serve(peer);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    quint16 Port() const { return server_.serverPort(); }

    static QByteArray Uid(int n) { return "uid-" + QByteArray::number(n) + "-0123456789abcdef"; }

    // Lines ended by CR LF, none of them led by a dot.
    static QByteArray Text(int n)
    {
        QByteArray text = "Subject: bench " + QByteArray::number(n) + "\r\nFrom: a@example.invalid\r\n\r\n";
        const QByteArray line = QByteArray(75, 'x') + "\r\n";
        while (text.size() + line.size() <= 4096)
            text += line;
        return text;
    }

private:
    void Serve(QTcpSocket* peer)
    {
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, pending] {
            *pending += peer->readAll();
            for (qsizetype nl; (nl = pending->indexOf('\n')) >= 0; pending->remove(0, nl + 1)) {
                const QList<QByteArray> words = pending->left(nl).trimmed().split(' ');
                const QByteArray command = words.value(0).toUpper();
                if (onCommand_)
                    onCommand_(command);
                peer->write(Answer(command, words.value(1).toInt()));
                if (command == "QUIT")
                    peer->disconnectFromHost();
            }
        });
        peer->write("+OK ready\r\n");
    }

    QByteArray Answer(const QByteArray& command, int number) const
    {
        if (command == "UIDL")
            return uidl_;
        if (command == "LIST")
            return list_;
        if (command == "RETR")
            return number >= 1 && number <= count_ ? "+OK\r\n" + Text(number) + ".\r\n" : "-ERR no such message\r\n";
        if (command == "CAPA")
            return "-ERR\r\n"; // as a server without RFC 2449's CAPA answers
        return "+OK\r\n";
    }

    int count_;
    std::function<void(const QByteArray&)> onCommand_;
    QByteArray uidl_;
    QByteArray list_;
    QTcpServer server_;
};

} // namespace pop3_bench
