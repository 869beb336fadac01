// Mail check speed: 1,000 messages of 4 KB fetched from a local dovecot
// through LWpop3.so into the real main window's inbox, against Python's
// poplib fetching the same maildrop twice: RETR only (nothing stored), and
// the yardstick that does the user's work, each message stored durably as it
// arrives (an SQLite insert with synchronous=FULL, one transaction per
// message) before the next is fetched. Then the same check of 1,000 new
// messages from the benchmark's own server where the account's seen list
// already holds 200,000 UIDs, against one where it holds none. Prints the
// times and ratios; never fails on them.
//   lw_bench_pop3 [messages]
#include "Dovecot.h"
#include "Pop3BenchServer.h"
#include "mainwin_fixture.h"

#include "outside/pop3/Pop3Check.h"
#include "outside/pop3/PopAccounts.h"
#include "workspace/main/MainMDI.h"

#include "core/DbPath.h"
#include "core/PlugIns.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (qEnvironmentVariableIsEmpty("LW_TEST_TMP"))
        qputenv("LW_TEST_TMP", QDir::tempPath().toLocal8Bit() + "/lw-bench-pop3");

    pop3_test::TDovecot server("bob", "bench-pw");
    if (!server.Running()) {
        std::fprintf(stderr, "dovecot did not start\n%s\n", qPrintable(server.Log()));
        return 1;
    }
    const QByteArray body = QByteArray(75, 'x') + "\n";
    // The plug-in deletes what it stored: each round fills the maildrop anew.
    auto fill = [&] {
        for (int i = int(server.Messages("bob").size()); i < count; ++i) {
            QByteArray message = "Subject: bench " + QByteArray::number(i) + "\nFrom: a@example.invalid\n\n";
            while (message.size() < 4096)
                message += body;
            server.AddMessage("bob", message.left(4095) + "\n");
        }
    };

    const QString script = QStringLiteral(
        "import poplib,sys,time\n"
        "p=poplib.POP3('127.0.0.1',int(sys.argv[1])); p.user('bob'); p.pass_('bench-pw')\n"
        "t=time.perf_counter(); n=len(p.list()[1])\n"
        "for i in range(1,n+1): p.retr(i)\n"
        "p.quit(); print(time.perf_counter()-t, n)\n");
    const QString stored = QDir::tempPath() + "/lw-bench-pop3-yardstick.sqlite";
    const QString durable = QStringLiteral(
        "import poplib,sqlite3,sys,time\n"
        "db=sqlite3.connect(sys.argv[2], isolation_level=None)\n"
        "db.execute('PRAGMA synchronous=FULL'); db.execute('PRAGMA journal_mode=DELETE')\n"
        "db.execute('CREATE TABLE inbox(name TEXT PRIMARY KEY, body BLOB)')\n"
        "p=poplib.POP3('127.0.0.1',int(sys.argv[1])); p.user('bob'); p.pass_('bench-pw')\n"
        "t=time.perf_counter(); n=len(p.list()[1])\n"
        "for i in range(1,n+1):\n"
        "  body=b'\\r\\n'.join(p.retr(i)[1])\n"
        "  db.execute('INSERT INTO inbox VALUES(?,?)', ('message %d' % i, body))\n"
        "p.quit(); print(time.perf_counter()-t, n)\n");
    auto python = [&](const QString& code, const QStringList& args) {
        QProcess run;
        run.start(LW_PYTHON, QStringList{"-c", code} + args);
        run.waitForFinished(600000);
        const double seconds = run.readAllStandardOutput().trimmed().split(' ').value(0).toDouble();
        if (seconds <= 0)
            std::fprintf(stderr, "a yardstick failed: %s\n", run.readAllStandardError().constData());
        return seconds;
    };

    platform::BoxResponder boxes;
    int filed = 0;
    // One mail check into a fresh program directory's inbox; its seen list
    // holds the UIDs of the benchmark server's first seen messages.
    auto plugin = [&](quint16 port, int seen) -> double {
        mainwin_test::TProgramDir dir(true, "[Software/Lanternwick]\n");
        QFile::copy(LWPOP3_PLUGIN, QString::fromStdString(dir.dir + "LWpop3.so"));
        auto* form = new workspace::TMainForm;
        if (form->Started() != workspace::TMainForm::StartResult::Run || !core::Pop3PluginLoaded()) {
            std::fprintf(stderr, "the main window or the plug-in did not start\n");
            delete form;
            workspace::ReleaseModules();
            return 0;
        }
        // The password is sealed with the key beside this directory's registry file.
        const std::string accounts =
            outside::FormatAccounts({pop3_bench::BenchAccount(port, "bob", "bench-pw")}).value_or("");
        core::TMessage write;
        write.WParam = 1;
        write.LParam = core::TextParam(accounts.c_str());
        form->AccessPopAccounts(write);
        if (seen > 0) {
            platform::TStringList uids;
            for (int n = 1; n <= seen; ++n)
                uids.Add(pop3_bench::TBenchPop3Server::Uid(n).toStdString());
            core::WriteDbStrings(outside::SeenKey(1), &uids, core::MainDbFile());
        }
        QElapsedTimer clock;
        clock.start();
        core::CallGetPop3Mail(form, form, 0);
        const double seconds = clock.elapsed() / 1000.0;
        platform::TStringList inbox;
        core::ReadDbStrings(inbox, core::JoinKey({"Mailboxes", "inbox"}), core::MainDbFile());
        filed = inbox.Count();
        delete form;
        workspace::ReleaseModules();
        return seconds;
    };

    // The three sides in turn, so that the machine's other work weighs on all alike.
    constexpr int kRounds = 3;
    std::vector<double> retrOnly, storing, ours;
    for (int round = 0; round < kRounds; ++round) {
        fill();
        retrOnly.push_back(python(script, {QString::number(server.Pop3Port())}));
        QFile::remove(stored);
        storing.push_back(python(durable, {QString::number(server.Pop3Port()), stored}));
        QFile::remove(stored);
        ours.push_back(plugin(server.Pop3Port(), 0));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double poplibSeconds = median(retrOnly), durableSeconds = median(storing), pluginSeconds = median(ours);

    std::printf("messages: %d of 4 KB (%d filed in the inbox), medians of %d rounds in turn\n", count, filed, kRounds);
    std::printf("poplib RETR only:                        %.3f s\n", poplibSeconds);
    std::printf("poplib + SQLite insert, synchronous=FULL: %.3f s\n", durableSeconds);
    std::printf("LWpop3.so fetch and store:               %.3f s\n", pluginSeconds);
    std::printf("ratio plug-in / poplib RETR only:        %.2f\n",
                poplibSeconds > 0 ? pluginSeconds / poplibSeconds : 0.0);
    std::printf("ratio plug-in / poplib storing durably:  %.2f (target <= 1.3)\n",
                durableSeconds > 0 ? pluginSeconds / durableSeconds : 0.0);

    // The seen list's cost: written after every stored message, it must not
    // grow with the UIDs an account has kept on its server.
    constexpr int kKnown = 200000;
    pop3_bench::TBenchPop3Server fresh(count), kept(kKnown + count);
    std::vector<double> noneSeen, manySeen;
    int filedFresh = 0, filedKept = 0;
    for (int round = 0; round < kRounds; ++round) {
        noneSeen.push_back(plugin(fresh.Port(), 0));
        filedFresh = filed;
        manySeen.push_back(plugin(kept.Port(), kKnown));
        filedKept = filed;
    }
    const double noneSeconds = median(noneSeen), manySeconds = median(manySeen);
    std::printf("benchmark server, %d new messages (%d and %d filed), medians of %d rounds in turn\n", count,
                filedFresh, filedKept, kRounds);
    std::printf("LWpop3.so, none seen before:             %.3f s\n", noneSeconds);
    std::printf("LWpop3.so, %d seen before:           %.3f s\n", kKnown, manySeconds);
    std::printf("ratio %d seen / none seen:           %.2f\n", kKnown,
                noneSeconds > 0 ? manySeconds / noneSeconds : 0.0);
    return 0;
}
