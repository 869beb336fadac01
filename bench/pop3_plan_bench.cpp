// Planning of a mail check: the time from the start of a check to its first
// RETR when the server lists N messages (UIDL and LIST), against a client
// and a host that answer at once, so only our own work is timed. Two cases:
// nothing seen yet, and every message seen but the last. A third runs the
// real session against a loopback server that sends the two lists, and
// times until the server reads the RETR. Prints the figures; never fails on
// them.
//   lw_bench_pop3_plan [N...]      (default 25000 100000 200000)
#include "Pop3BenchServer.h"

#include "core/Pop3Host.h"
#include "outside/pop3/Pop3Check.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using core::TMessage;

// Answers every request at once from the event loop; RETR ends the run.
class TInstantClient : public outside::TPop3Client {
public:
    TInstantClient(const std::vector<outside::TPop3Item>* uids, const std::vector<outside::TPop3Item>* sizes,
                   std::function<void(int)> onRetr)
        : uids_(uids), sizes_(sizes), onRetr_(std::move(onRetr))
    {
    }
    void Connect(const std::string&, quint16, outside::TPop3Security) override { Answer(nullptr); }
    void Login(const QByteArray&, const QByteArray&) override { Answer(nullptr); }
    void Uidl() override { Answer(uids_); }
    void List() override { Answer(sizes_); }
    void Retr(int number) override { onRetr_(number); }
    void Dele(int) override { Answer(nullptr); }
    void Quit() override { Answer(nullptr); }
    void Abort() override { aborted_ = true; }
    const std::vector<outside::TPop3Item>& Items() const override { return *items_; }
    const QByteArray& Message() const override { return message_; }
    const outside::TPop3Failure& Failure() const override { return failure_; }
    const std::vector<std::string>& Capabilities() const override { return none_; }
    const std::vector<std::string>& Transcript() const override { return none_; }

private:
    void Answer(const std::vector<outside::TPop3Item>* items)
    {
        if (items)
            items_ = items;
        QTimer::singleShot(0, this, [this] {
            if (!aborted_)
                emit Finished();
        });
    }
    const std::vector<outside::TPop3Item>* uids_;
    const std::vector<outside::TPop3Item>* sizes_;
    const std::vector<outside::TPop3Item>* items_ = nullptr;
    std::function<void(int)> onRetr_;
    bool aborted_ = false;
    QByteArray message_;
    outside::TPop3Failure failure_;
    std::vector<std::string> none_;
};

// A host that keeps the entries the plug-in writes in memory and stores no
// message.
class TMemoryHost : public core::TPop3Host {
public:
    std::map<std::string, std::string> entries; // key, then the lines as stored
    void UMQueueChanged(TMessage&) override {}
    void UMProblemsChanged(TMessage&) override {}
    void UMStatsDue(TMessage&) override {}
    void UMEnableUpdateOnSend(TMessage&) override {}
    void UMEditState(TMessage&) override {}
    void UMMixErrLog(TMessage&) override {}
    void UMOpenProblems(TMessage&) override {}
    void UMOpenQueue(TMessage&) override {}
    void UMSetUpdateOnSend(TMessage&) override {}
    void UMMailboxMenu(TMessage&) override {}
    void UMInsertFileName(TMessage&) override {}
    void UMCaretPos(TMessage&) override {}
    void UMStoreInbox(TMessage& m) override { m.Result = 1; }
    void UMOpenInbox(TMessage&) override {}
    void UMPop3Log(TMessage&) override {}
    void AccessPopAccounts(TMessage&) override {}
    void UMSendNow(TMessage&) override {}
    void UMSetCursor(TMessage&) override {}
    void UMDbAccess(TMessage&) override {}
    void UMStatusText(TMessage&) override {}
    void UMNop(TMessage&) override {}
    void SecureDataFileNow(TMessage&) override {}
    intptr_t Perform(int msg, intptr_t w, intptr_t l) override
    {
        if (msg == core::UM_STOREINBOX)
            return 1;
        if (msg != core::UM_DBACCESS)
            return 0;
        // The key line first, as the main window reads it.
        const std::string text = core::ParamText(l);
        const size_t end = text.find("\r\n");
        const std::string key = text.substr(0, end);
        if (w == 1)
            return reinterpret_cast<intptr_t>(entries[key].c_str());
        entries[key] = end == std::string::npos ? std::string() : text.substr(end + 2);
        return 1;
    }
};

// Seconds from the start of the check to its first RETR, and that RETR's number.
std::pair<double, int> FirstRetr(int count, bool seenAllButLast)
{
    std::vector<outside::TPop3Item> uids, sizes;
    uids.reserve(size_t(count));
    sizes.reserve(size_t(count));
    TMemoryHost host;
    std::string& seen = host.entries[outside::SeenKey(1)];
    for (int n = 1; n <= count; ++n) {
        const std::string uid = pop3_bench::TBenchPop3Server::Uid(n).toStdString();
        uids.push_back({n, uid});
        sizes.push_back({n, std::to_string(4000 + n % 1000)});
        if (seenAllButLast && n < count)
            seen += uid + "\r\n";
    }
    const outside::TPopAccount account = pop3_bench::BenchAccount(0, "bob", "pw");
    QEventLoop loop;
    QElapsedTimer clock;
    double seconds = -1;
    int number = 0;
    auto factory = [&](const outside::TPop3Limits&) -> std::unique_ptr<outside::TPop3Client> {
        return std::make_unique<TInstantClient>(&uids, &sizes, [&](int n) {
            seconds = clock.nsecsElapsed() / 1e9;
            number = n;
            loop.quit();
        });
    };
    clock.start();
    outside::TPop3CheckForm form(&host, {account}, factory, nullptr);
    form.show();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    form.reject();
    return {seconds, number};
}

// Seconds from the start of a check with the real session to the RETR that
// a loopback server reads, when it lists count messages.
double FirstRetrOverLoopback(int count)
{
    QEventLoop loop;
    QElapsedTimer clock;
    double seconds = -1;
    pop3_bench::TBenchPop3Server server(count, [&](const QByteArray& command) {
        if (command == "RETR" && seconds < 0) {
            seconds = clock.nsecsElapsed() / 1e9;
            loop.quit();
        }
    });
    TMemoryHost host;
    const outside::TPopAccount account = pop3_bench::BenchAccount(server.Port(), "bob", "pw");
    clock.start();
    outside::TPop3CheckForm form(
        &host, {account}, [](const outside::TPop3Limits& limits) { return outside::NewPop3Client(limits); }, nullptr);
    form.show();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    form.reject();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {25000, 100000, 200000};
    std::printf("%10s %22s %30s %24s\n", "entries", "first RETR, none seen", "first RETR, all but last seen",
                "real session, loopback");
    for (int count : counts) {
        const auto none = FirstRetr(count, false);
        const auto most = FirstRetr(count, true);
        const double real = FirstRetrOverLoopback(count);
        std::printf("%10d %20.3f s %28.3f s %22.3f s\n", count, none.first, most.first, real);
    }
    std::printf("target: the first RETR within 0.5 s at 200,000 entries\n");
    return 0;
}
