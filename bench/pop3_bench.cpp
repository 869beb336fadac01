// Mail check speed: 1,000 messages of 4 KB fetched from a local dovecot
// through LWpop3.so into the real main window's inbox, against Python's
// poplib fetching the same maildrop (RETR only, nothing stored). Prints both
// times and their ratio; never fails on them.
//   lw_bench_pop3 [messages]
#include "Dovecot.h"
#include "mainwin_fixture.h"

#include "outside/pop3/PopAccounts.h"
#include "workspace/MainMDI.h"

#include "core/DbPath.h"
#include "core/PlugIns.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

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
    for (int i = 0; i < count; ++i) {
        QByteArray message = "Subject: bench " + QByteArray::number(i) + "\nFrom: a@example.invalid\n\n";
        while (message.size() < 4096)
            message += body;
        server.AddMessage("bob", message.left(4095) + "\n");
    }

    const QString script = QStringLiteral(
        "import poplib,sys,time\n"
        "p=poplib.POP3('127.0.0.1',int(sys.argv[1])); p.user('bob'); p.pass_('bench-pw')\n"
        "t=time.perf_counter(); n=len(p.list()[1])\n"
        "for i in range(1,n+1): p.retr(i)\n"
        "p.quit(); print(time.perf_counter()-t, n)\n");
    QProcess python;
    python.start(LW_PYTHON, {"-c", script, QString::number(server.Pop3Port())});
    python.waitForFinished(600000);
    const QList<QByteArray> figures = python.readAllStandardOutput().trimmed().split(' ');
    const double poplibSeconds = figures.value(0).toDouble();

    platform::BoxResponder boxes;
    mainwin_test::TProgramDir dir(true, "[Software/Lanternwick]\n");
    QFile::copy(LWPOP3_PLUGIN, QString::fromStdString(dir.dir + "LWpop3.so"));
    auto* form = new workspace::TMainForm;
    if (form->Started() != workspace::TMainForm::StartResult::Run || !core::Pop3PluginLoaded()) {
        std::fprintf(stderr, "the main window or the plug-in did not start\n");
        return 1;
    }
    outside::TPopAccount account;
    account.name = "Bench";
    account.id = 1;
    account.host = "127.0.0.1";
    account.port = server.Pop3Port();
    account.security = outside::TPop3Security::None;
    account.user = "bob";
    account.password = "bench-pw";
    const std::string text = outside::FormatAccounts({account}).value_or("");
    core::TMessage write;
    write.WParam = 1;
    write.LParam = core::TextParam(text.c_str());
    form->AccessPopAccounts(write);

    QElapsedTimer clock;
    clock.start();
    core::CallGetPop3Mail(form, form, 0);
    const double pluginSeconds = clock.elapsed() / 1000.0;
    platform::TStringList inbox;
    core::ReadDbStrings(inbox, core::JoinKey({"Mailboxes", "inbox"}), core::MainDbFile());

    std::printf("messages: %d of 4 KB (%d filed in the inbox)\n", count, inbox.Count());
    std::printf("poplib RETR only:           %.3f s\n", poplibSeconds);
    std::printf("LWpop3.so fetch and store:  %.3f s\n", pluginSeconds);
    std::printf("ratio plug-in / poplib:     %.2f\n", poplibSeconds > 0 ? pluginSeconds / poplibSeconds : 0.0);
    delete form;
    workspace::ReleaseModules();
    return 0;
}
