// The send road against Python's smtplib, on loopback to a fast SMTP sink:
//  - MIME base64 of a 10 MB attachment against coreutils' base64 -w 60;
//  - the bare SMTP client delivering a 10 MB body;
//  - the whole road (the real main window offscreen, the send window, the
//    session and the client) delivering a queued 10 MB body and a queued
//    10 MB attachment, timed from the connect to the server's 250 after DATA.
// Each side runs several times, interleaved; the medians and ratios are
// printed, with the longest pause of the event loop during the road's DATA
// (how long a Cancel click or a repaint may wait) and the resident memory
// around a 45 MB send, before it and once its window has closed.
//   lw_bench_smtp [rounds]
#include "mainwin_fixture.h"

#include "core/DbPath.h"
#include "core/FileMan.h"
#include "outside/internet/SmtpClient.h"
#include "transport/TMimeMan.h"
#include "workspace/main/MainMDI.h"
#include "workspace/send/SmtpDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using platform::TStringList;

namespace {

// An even count gives the mean of the middle two, so {1, 2, 3, 4} yields 2.5; an empty list gives
// 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The benchmark's own freed buffers, handed back before a memory figure.
void TrimHeap()
{
#ifdef __GLIBC__
    // glibc may keep freed memory for reuse, and those pages would still count as resident.
    malloc_trim(0);
#endif
}

double RssMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes make 100
    // MB.
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A fast SMTP server on loopback: it answers every command at once, keeps
// each message's data (dots unstuffed) and does nothing else, so that the
// times are the clients'.
class TSinkServer {
public:
    TSinkServer()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back. On failure port_ stays 0 and no thread starts, which is what main tests for.
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_, 4) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening and every member has been constructed,
        // because Run uses them from the other thread at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~TSinkServer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        // The shutdown above wakes the thread from its wait in accept4, and Run returns on the
        // error. The socket is closed only after the join, so the thread never works on a closed
        // descriptor. A client still being served holds up the join until it leaves.
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }
    int Count() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return int(messages_.size());
    }
    // Messages from now on are counted, their bytes dropped; the old ones go.
    void KeepNothing()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        keep_ = false;
        // The slots are emptied but stay in the list, so the numbers that Message takes keep their
        // meaning.
        for (QByteArray& m : messages_)
            m = QByteArray();
    }
    QByteArray Message(int n) const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Messages are numbered from 1 in order of arrival; any other number gives an empty array,
        // the same as a message whose bytes were dropped.
        return n >= 1 && n <= int(messages_.size()) ? messages_[size_t(n - 1)] : QByteArray();
    }

private:
    void Run()
    {
        // One client is served at a time; another waits in the listen queue until Serve returns.
        for (;;) {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            Serve(c);
            ::close(c);
        }
    }

    // MSG_NOSIGNAL turns a write to a client that has gone into an error, where SIGPIPE would end
    // the whole benchmark.
    static void Send(int c, const char* reply) { (void)!::send(c, reply, std::strlen(reply), MSG_NOSIGNAL); }

    // Reads in large chunks and works through the complete lines in the buffer. A line cut off at
    // the end of a chunk stays there until the next recv brings the rest. The data flag says
    // whether a line is message text or a command, and it carries over from chunk to chunk.
    void Serve(int c)
    {
        Send(c, "220 sink\r\n");
        std::string buffer, message;
        std::vector<char> chunk(256 * 1024);
        bool data = false, keeping = true;
        for (;;) {
            size_t at = 0;
            for (size_t nl; (nl = buffer.find("\r\n", at)) != std::string::npos;) {
                const size_t begin = at;
                at = nl + 2;
                if (data) {
                    // Only a line that is a single dot ends the message; a text line that starts
                    // with a dot arrives with a second one in front.
                    if (nl == begin + 1 && buffer[begin] == '.') {
                        {
                            std::lock_guard<std::mutex> hold(mutex_);
                            // The message is stored, and the lock released, before the 250 goes
                            // out. A client that has seen the 250 can therefore ask for the
                            // message at once and find it.
                            messages_.push_back(keep_ ? QByteArray(message.data(), qsizetype(message.size()))
                                                      : QByteArray());
                        }
                        message.clear();
                        data = false;
                        Send(c, "250 Message accepted\r\n");
                        continue;
                    }
                    // Dropped bytes are not even gathered: the server shares the
                    // program's memory figure.
                    const size_t from = begin + (buffer[begin] == '.' ? 1 : 0);
                    // The copy includes the CRLF, as at already points past it. A line "..x" is
                    // kept as ".x".
                    if (keeping)
                        message.append(buffer, from, at - from);
                    continue;
                }
                // Four letters are enough to tell DATA and QUIT from the rest; whatever else
                // comes, HELO or EHLO included, gets a plain 250.
                std::string verb = buffer.substr(begin, std::min<size_t>(4, nl - begin));
                for (char& ch : verb)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
                if (verb == "DATA") {
                    data = true;
                    std::lock_guard<std::mutex> hold(mutex_);
                    // Read once per message under the lock, so the lines that follow need no
                    // locking to know whether to gather text.
                    keeping = keep_;
                    Send(c, "354 End data with <CR><LF>.<CR><LF>\r\n");
                } else if (verb == "QUIT") {
                    Send(c, "221 Bye\r\n");
                    return;
                } else {
                    Send(c, "250 OK\r\n");
                }
            }
            // The finished lines are removed in one go per chunk. Erasing after each line would
            // move the rest of the buffer every time.
            buffer.erase(0, at);
            const ssize_t n = ::recv(c, chunk.data(), chunk.size(), 0);
            // Zero means the client closed the connection, a negative value an error; a message
            // not yet ended by its dot is dropped.
            if (n <= 0)
                return;
            buffer.append(chunk.data(), size_t(n));
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<QByteArray> messages_;
    bool keep_ = true;
};

// Feeds a list of lines to the SMTP client without copying the list, which therefore has to
// outlive the source.
class TBodySource : public outside::TSmtpLineSource {
public:
    explicit TBodySource(const TStringList& body) : body_(body) {}
    void ProcessHeader(TStringList& header) override
    {
        header = TStringList("From: me@home.org\r\nTo: a@b.org\r\nSubject: big");
    }
    bool GetData(int n, std::string& line, int) override
    {
        // Lines are asked for from 1, while the list counts from 0: n = 1 gives body_[0], and a
        // number past Count() reports the end.
        if (n > body_.Count())
            return false;
        line = body_[n - 1];
        return true;
    }

private:
    const TStringList& body_;
};

// The bare client: connect to the 250 after DATA, in seconds.
double BareClient(int port, const TStringList& body)
{
    // Declared before the client, so it is destroyed after it and the pointer given to Data stays
    // good for the client's lifetime.
    TBodySource source(body);
    auto client = outside::NewSmtpClient();
    QEventLoop loop;
    QElapsedTimer t;
    double seconds = -1;
    // Each finished request starts the next one, from connect through to QUIT. An error aborts the
    // session and leaves seconds at -1.
    QObject::connect(client.get(), &outside::TSmtpClient::RequestDone, [&](int kind, int error) {
        if (error) {
            client->Abort();
            return;
        }
        switch (kind) {
        case outside::SmtpConnect: client->Helo("bench"); break;
        case outside::SmtpHelo: client->MailFrom("me@home.org"); break;
        case outside::SmtpMailFrom: client->RcptTo(TStringList("a@b.org")); break;
        case outside::SmtpRcptTo: client->Data({}, &source); break;
        case outside::SmtpData:
            // Taken before QUIT is sent, so the goodbye is not part of the time, just as in the
            // smtplib script.
            seconds = double(t.nsecsElapsed()) / 1e9;
            client->Quit();
            break;
        default: break;
        }
    });
    // The loop ends when the session closes, not at the 250, so the server is free for the next
    // client.
    QObject::connect(client.get(), &outside::TSmtpClient::SessionClosed, &loop, &QEventLoop::quit);
    t.start();
    client->Connect("127.0.0.1", port);
    loop.exec();
    return seconds;
}

// smtplib sending the bytes of file: connect to the 250 after DATA.
double Smtplib(int port, const QString& file)
{
    QProcess py;
    // The script reads the file before it starts its clock and prints the elapsed time itself, so
    // neither Python's start nor the disk counts. It says HELO first, as BareClient does; sendmail
    // would otherwise open with EHLO.
    py.start(LW_PYTHON,
             {"-c",
              "import smtplib,sys,time\n"
              "d=open(sys.argv[2],'rb').read()\n"
              "t=time.perf_counter()\n"
              "s=smtplib.SMTP('127.0.0.1',int(sys.argv[1]));s.helo('bench')\n"
              "s.sendmail('me@home.org',['a@b.org'],d)\n"
              "e=time.perf_counter()-t\n"
              "s.quit()\n"
              "print(e)\n",
              QString::number(port), file});
    py.waitForFinished(-1);
    const QByteArray out = py.readAllStandardOutput().trimmed();
    // A script that failed prints no time; its error output is shown and the result is 0.
    if (out.isEmpty())
        std::fprintf(stderr, "smtplib: %s\n", py.readAllStandardError().constData());
    return out.toDouble();
}

struct TRoadRun {
    double seconds = -1;   // connect to the 250 after DATA
    double longestGap = 0; // the event loop's longest pause during that time, in ms
    bool sent = false;
};

// One send session through the real send window over what "Mail Queue" holds.
TRoadRun Road()
{
    TRoadRun run;
    QElapsedTimer clock;
    clock.start();
    // Nanoseconds on the one clock above; -1 means that the event has not happened yet.
    qint64 start = -1, end = -1, lastTick = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A tick can arrive only when the event loop runs, so the distance between two ticks shows
        // how long it was held up: ticks at 10 ms and 47 ms give a pause of 37 ms. An idle loop
        // shows about the timer's 2 ms.
        const qint64 now = clock.nsecsElapsed();
        if (start >= 0 && end < 0 && lastTick >= 0)
            run.longestGap = std::max(run.longestGap, double(now - lastTick) / 1e6);
        lastTick = now;
    });
    ticker.start();
    bool hooked = false;
    workspace::TSmtpPeer peer;
    peer.beforeStep = [&](workspace::TSmtpForm& f) {
        // The hook may be called more than once in a session, and the signals are to be connected
        // only once.
        if (hooked)
            return;
        hooked = true;
        // "Connecting..." is written just before the client's Connect.
        QObject::connect(f.Display->document(), &QTextDocument::blockCountChanged, [&f, &start, &lastTick, &clock] {
            // The first such line sets the start; a later one finds start already set and changes
            // nothing.
            if (start < 0 && f.Display->document()->lastBlock().text().startsWith("Connecting...")) {
                start = clock.nsecsElapsed();
                lastTick = start; // pauses count from the connect on
            }
        });
        QObject::connect(&f.Smtp(), &outside::TSmtpClient::RequestDone, [&end, &clock](int kind, int error) {
            if (kind == outside::SmtpData && error == 0 && end < 0)
                end = clock.nsecsElapsed();
        });
    };
    QTimer closer;
    closer.setInterval(5);
    // The window is watched by polling its text, since its session runs inside SendQueuedMail
    // below.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        workspace::TSmtpForm* f = workspace::SendWindow();
        if (!f || !f->isVisible())
            return;
        const QString text = f->Display->toPlainText();
        if (text.contains("Session finished")) {
            // Stopped before the click, so that the button is pressed once only.
            closer.stop();
            run.sent = text.contains("All mail sent");
            if (!run.sent)
                std::fprintf(stderr, "%s\n", qPrintable(text));
            f->CancelBtn->click();
        }
    });
    closer.start();
    // The session must be over when this returns: the times are read right after it, and the
    // handlers above hold references to this function's locals.
    workspace::SendQueuedMail(peer);
    // Without both ends seen, seconds stays at -1, which main counts as not delivered.
    if (start >= 0 && end >= 0)
        run.seconds = double(end - start) / 1e9;
    return run;
}

void Queue(const std::string& name, const std::string& text)
{
    const TStringList lines(text);
    core::WriteDbStrings(core::JoinKey({"Mail Queue", name}), &lines, core::MainDbFile());
}

bool SaveMessage(const TSinkServer& server, int n, const QString& file)
{
    const QByteArray bytes = server.Message(n);
    QFile f(file);
    // An empty message counts as a failure, and so does a short write.
    return !bytes.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (qEnvironmentVariableIsEmpty("LW_TEST_TMP"))
        qputenv("LW_TEST_TMP", QDir::tempPath().toLocal8Bit() + "/lw-bench-smtp");
    QTemporaryDir dir;
    const std::string file = dir.filePath("big.bin").toStdString();
    {
        std::ofstream f(file, std::ios::binary);
        // The fixed seed gives the same bytes in every run. The multiplier's low bits repeat after
        // a short cycle, so each byte is taken from bit 16 upwards. The block closes the file, and
        // so flushes it, before anyone reads it.
        unsigned x = 12345;
        for (int i = 0; i < 10 * 1024 * 1024; ++i) {
            x = x * 1103515245u + 12345u;
            f.put(char(x >> 16));
        }
    }

    // MIME base64 against coreutils.
    {
        std::vector<double> ours, theirs;
        bool same = true;
        for (int r = 0; r < rounds; ++r) {
            TStringList lines;
            transport::TMimeMan job(&lines, nullptr, nullptr);
            QElapsedTimer t;
            t.start();
            job.Base64EncodeFile(file);
            ours.push_back(double(t.nsecsElapsed()) / 1e9);
            QProcess b64;
            t.restart();
            b64.start("base64", {"-w", "60", QString::fromStdString(file)});
            b64.waitForFinished(-1);
            const QByteArray out = b64.readAllStandardOutput();
            theirs.push_back(double(t.nsecsElapsed()) / 1e9);
            // Our lines carry no line ends, while base64 ends each of its lines with a newline,
            // the last one too. Joined this way, the two texts are equal only if the wrapping
            // agrees as well.
            std::string joined;
            for (int i = 0; i < lines.Count(); ++i)
                joined += lines[i] + "\n";
            same = same && joined == out.toStdString();
        }
        std::printf("MIME base64 of 10 MB:            ours %.3f s, base64 -w 60 %.3f s, ratio %.2f, same bytes: %s\n",
                    Median(ours), Median(theirs), Median(ours) / Median(theirs), same ? "yes" : "NO");
    }

    TSinkServer server;
    if (server.Port() == 0) {
        std::printf("SMTP server did not start\n");
        return 1;
    }
    // The queued messages name a host but no port, and the port is known only now that the kernel
    // has chosen it.
    setenv("LW_SMTP_PORT", std::to_string(server.Port()).c_str(), 1);
    // Counted by hand, one step after each send, and used as the number of the newest message. A
    // send added without its increment would make the comparisons look at the wrong pair.
    int accepted = 0; // messages the server holds

    // The bare client against smtplib.
    TStringList body;
    std::string bodyText;
    for (int i = 0; bodyText.size() < 10u * 1024 * 1024; ++i) {
        // No line begins with a dot, so this body needs no dot stuffing on either side.
        std::string line = "line " + std::to_string(i) + " " + std::string(70, char('a' + i % 26));
        body.Add(line);
        bodyText += line + "\r\n";
    }
    {
        std::vector<double> ours, theirs;
        bool same = true;
        const QString raw = dir.filePath("bare.eml");
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(BareClient(server.Port(), body));
            ++accepted;
            // The first message our client delivers, header included, becomes the file smtplib
            // sends in each round, so both sides transfer the same bytes.
            if (r == 0)
                SaveMessage(server, accepted, raw);
            theirs.push_back(Smtplib(server.Port(), raw));
            ++accepted;
            // The newest message is smtplib's and the one before it ours.
            same = same && server.Message(accepted) == server.Message(accepted - 1);
        }
        std::printf("SMTP client alone, 10 MB body:   ours %.3f s, smtplib %.3f s, ratio %.2f, same bytes: %s\n",
                    Median(ours), Median(theirs), Median(ours) / Median(theirs), same ? "yes" : "NO");
    }

    // The road through the real main window.
    platform::BoxResponder boxes;
    mainwin_test::TProgramDir program(true, "[Software/Lanternwick]\n");
    auto* form = new workspace::TMainForm;
    if (form->Started() != workspace::TMainForm::StartResult::Run) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    form->show();
    // Lets the window finish showing before anything is timed.
    QApplication::processEvents();
    // Ends after its last header line without the blank line, so that a case can still add a
    // header such as Attachment.
    const std::string head = "Word-Wrap: 0\r\nHost: 127.0.0.1\r\nFrom: me@home.org\r\nTo: a@b.org\r\nSubject: big\r\n";
    struct TCase {
        const char* what;
        std::string text;
    };
    std::vector<TCase> cases = {
        {"10 MB body:      ", head + "\r\n" + bodyText},
        {"10 MB attachment:", head + "Attachment: " + file + "\r\n\r\nsee the attachment\r\n"},
    };
    int serial = 0;
    for (const TCase& c : cases) {
        std::vector<double> ours, theirs, gaps;
        bool same = true, sent = true;
        const QString raw = dir.filePath("road.eml");
        for (int r = 0; r < rounds; ++r) {
            char name[64];
            // The serial number becomes minutes and seconds, 75 giving 09:01:15, so that each
            // queued entry has its own name. The literal is split because a, b and 1 are hex
            // digits and would be read as part of the escape before them.
            std::snprintf(name, sizeof name,
                          "2026-03-14 09:%02d:%02d ->\xA9S\xAD"
                          "a@b.org\xAD"
                          "big\xAD"
                          "1",
                          serial / 60, serial % 60);
            ++serial;
            Queue(name, c.text);
            const TRoadRun run = Road();
            sent = sent && run.sent && run.seconds > 0;
            ours.push_back(run.seconds);
            gaps.push_back(run.longestGap);
            ++accepted;
            // Saved anew each round, so smtplib repeats exactly what this round's session
            // delivered.
            SaveMessage(server, accepted, raw);
            theirs.push_back(Smtplib(server.Port(), raw));
            ++accepted;
            same = same && server.Message(accepted) == server.Message(accepted - 1);
        }
        std::printf("Send road, %s ours %.3f s, smtplib %.3f s, ratio %.2f (target 1.30), longest event-loop "
                    "pause %.1f ms (target 100), delivered: %s, same bytes: %s\n",
                    c.what, Median(ours), Median(theirs), Median(ours) / Median(theirs),
                    *std::max_element(gaps.begin(), gaps.end()), sent ? "yes" : "NO", same ? "yes" : "NO");
    }

    // Memory: a 45 MB message queued, the program's figure before the session
    // and once its window has closed. The benchmark's own buffers go first.
    server.KeepNothing();
    body = TStringList();
    // Swapping with an empty temporary gives the storage up, where clear() would keep the capacity
    // and leave it in the figure.
    std::string().swap(bodyText);
    std::vector<TCase>().swap(cases);
    {
        // Lives only in this block, so the 45 MB text is freed before the heap is trimmed and the
        // first figure taken.
        std::string big = head + "\r\n";
        for (int i = 0; big.size() < 45u * 1024 * 1024; ++i)
            big += "line " + std::to_string(i) + " " + std::string(70, char('a' + i % 26)) + "\r\n";
        Queue("2026-03-14 10:00:00 ->\xA9S\xAD"
              "a@b.org\xAD"
              "big\xAD"
              "1",
              big);
    }
    TrimHeap();
    QApplication::processEvents();
    const double idle = RssMb();
    const TRoadRun run = Road();
    QApplication::processEvents();
    // processEvents leaves objects marked by deleteLater alone at this level; they are deleted
    // here, or a closed window could still count in the second figure.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double after = RssMb();
    std::printf("Resident memory around a 45 MB send: %.1f MB before, %.1f MB once its window closed (%+.1f MB; "
                "target within 20 MB), delivered: %s\n",
                idle, after, after - idle, run.sent ? "yes" : "NO");
    // The window is destroyed while the modules are still loaded.
    delete form;
    workspace::ReleaseModules();
    return 0;
}
