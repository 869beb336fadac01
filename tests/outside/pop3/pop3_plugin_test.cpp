// The plug-in LWpop3.so loaded by the real main window from a temporary
// program directory, checking mail on a real dovecot: no message lost, none
// filed twice, no password stored in the clear.
#include "Dovecot.h"
#include "mainwin_fixture.h"

#include "outside/pop3/PopAccounts.h"
#include "workspace/main/MainMDI.h"

#include "core/DbPath.h"
#include "core/PlugIns.h"
#include "platform/LockedFile.h"
#include "platform/ProtectedPassword.h"
#include "platform/Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSslConfiguration>
#include <QtTest>

using core::TMessage;
using core::TPop3Host;
using mainwin_test::TProgramDir;
using outside::TPop3Security;
using outside::TPopAccount;
using pop3_test::TDovecot;
using workspace::TMainForm;

namespace {

// A button that opens a modal dialog is pressed from the event loop, so the
// driving timer can drive that dialog too.
void Press(QWidget* dialog, const char* button)
{
    QTimer::singleShot(0, dialog->findChild<QPushButton*>(button), &QPushButton::click);
}

// Calls act on every modal dialog the plug-in shows while the driver lives;
// after a deadline (a failed check inside act) the dialogs are rejected, so
// the test ends instead of hanging.
class TModalDriver {
public:
    // The timer also fires inside the nested event loop of a modal dialog, which is how act gets
    // to run while the plug-in call blocks. act is called about every 20 ms and may see the same
    // dialog many times, so it has to recognise what it has already done.
    explicit TModalDriver(std::function<void(QWidget*)> act) : act_(std::move(act))
    {
        clock_.start();
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            // The minute counts from the driver's construction, not from the opening of a dialog.
            // Past it, each tick rejects whichever dialog is on top, so nested ones close one
            // after the other.
            if (clock_.elapsed() > 60000) {
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                return;
            }
            act_(w);
        });
        timer_.start();
    }

private:
    // Usually captures the test's locals by reference, so the driver must be destroyed before they
    // are.
    std::function<void(QWidget*)> act_;
    QElapsedTimer clock_;
    QTimer timer_;
};

const char* kUser = "bob";
const char* kPassword = "pw-7Qx!secret";

// The form in which a message comes back from POP3: "a\nb" becomes "a\r\nb\r\n". The input must
// use bare line feeds, since an existing CRLF would become CR CR LF.
QByteArray Crlf(QByteArray text)
{
    text.replace("\n", "\r\n");
    if (!text.endsWith("\r\n"))
        text += "\r\n";
    return text;
}

// What a program prints, standard error included.
QByteArray Run(const QString& program, const QStringList& args)
{
    QProcess p;
    // Error text joins the output, so a failing script shows up in the compared result.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAll();
}

QByteArray Python(const QStringList& args) { return Run(LW_PYTHON, args); }

// The main database's entry, read with the independent decoder (dbdecode.py).
QByteArray DecodedEntry(const std::vector<std::string>& names)
{
    QStringList args{LW_POP3_TEST_DIR "/secrets.py", "get", QString::fromStdString(core::MainDbFile())};
    // Names travel in hex because they may hold bytes that don't survive as command-line text.
    for (const std::string& n : names)
        args << QString::fromLatin1(QByteArray::fromStdString(n).toHex());
    return Python(args);
}

// The names of the inbox entries, not their contents; enough where a test only counts messages.
std::vector<std::string> InboxNames()
{
    platform::TStringList names;
    core::ReadDbStrings(names, core::JoinKey({"Mailboxes", "inbox"}), core::MainDbFile());
    std::vector<std::string> out;
    for (int i = 0; i < names.Count(); ++i)
        out.push_back(names[i]);
    return out;
}

// Decodes each entry in a process of its own, so it is slow for large inboxes. The result is
// sorted by content; expected lists go through Sorted() to match.
std::vector<QByteArray> InboxMessages()
{
    std::vector<QByteArray> out;
    for (const std::string& name : InboxNames())
        out.push_back(DecodedEntry({"Mailboxes", "inbox", name}));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<QByteArray> Sorted(std::vector<QByteArray> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Name and ID matter to the checks: results and logs carry "Home", and the list of fetched
// messages is stored under ID 1. Accounts that differ only in port, password or deletion therefore
// share that list.
TPopAccount Account(quint16 port, bool deleteAfter, const std::string& password = kPassword)
{
    TPopAccount a;
    a.name = "Home";
    a.id = 1;
    a.host = "127.0.0.1";
    a.port = port;
    a.security = TPop3Security::None;
    a.user = kUser;
    a.password = password;
    a.deleteAfterFetch = deleteAfter;
    return a;
}

// Wraps the main window: holds the database's lock while the host files a
// message (or does another write, of the one key when given), so it fails as
// on a full or locked disk.
class TLockingHost : public TPop3Host {
public:
    // With the defaults it strikes each UM_STOREINBOX, whatever its WParam; -1 and an empty key
    // mean no restriction.
    explicit TLockingHost(TMainForm* form, int message = core::UM_STOREINBOX, intptr_t wParam = -1,
                          std::string key = {})
        : form_(form), message_(message), wParam_(wParam), key_(std::move(key))
    {
    }
    // The handlers pass straight through; the lock is taken only for messages that arrive by
    // Perform().
    void UMQueueChanged(TMessage& m) override { form_->UMQueueChanged(m); }
    void UMProblemsChanged(TMessage& m) override { form_->UMProblemsChanged(m); }
    void UMStatsDue(TMessage& m) override { form_->UMStatsDue(m); }
    void UMEnableUpdateOnSend(TMessage& m) override { form_->UMEnableUpdateOnSend(m); }
    void UMEditState(TMessage& m) override { form_->UMEditState(m); }
    void UMMixErrLog(TMessage& m) override { form_->UMMixErrLog(m); }
    void UMOpenProblems(TMessage& m) override { form_->UMOpenProblems(m); }
    void UMOpenQueue(TMessage& m) override { form_->UMOpenQueue(m); }
    void UMSetUpdateOnSend(TMessage& m) override { form_->UMSetUpdateOnSend(m); }
    void UMMailboxMenu(TMessage& m) override { form_->UMMailboxMenu(m); }
    void UMInsertFileName(TMessage& m) override { form_->UMInsertFileName(m); }
    void UMCaretPos(TMessage& m) override { form_->UMCaretPos(m); }
    void UMStoreInbox(TMessage& m) override { form_->UMStoreInbox(m); }
    void UMOpenInbox(TMessage& m) override { form_->UMOpenInbox(m); }
    void UMPop3Log(TMessage& m) override { form_->UMPop3Log(m); }
    void AccessPopAccounts(TMessage& m) override { form_->AccessPopAccounts(m); }
    void UMSendNow(TMessage& m) override { form_->UMSendNow(m); }
    void UMSetCursor(TMessage& m) override { form_->UMSetCursor(m); }
    void UMDbAccess(TMessage& m) override { form_->UMDbAccess(m); }
    void UMStatusText(TMessage& m) override { form_->UMStatusText(m); }
    void UMNop(TMessage& m) override { form_->UMNop(m); }
    void SecureDataFileNow(TMessage& m) override { form_->SecureDataFileNow(m); }
    intptr_t Perform(int msg, intptr_t w, intptr_t l) override
    {
        // The text behind l is read only when a key was given and both message and WParam match,
        // since l need not be text otherwise. The line break after the key makes the match exact:
        // a key ending in "1" doesn't catch the one ending in "1 added".
        if (msg != message_ || (wParam_ >= 0 && w != wParam_) ||
            (!key_.empty() && std::string(core::ParamText(l)).rfind(key_ + "\r\n", 0) != 0))
            return form_->Perform(msg, w, l);
        // Held until the form's handler has returned, then released, so later calls can write
        // again.
        platform::TLockedFile held(core::MainDbFile(), platform::TLockedFile::Mode::OpenReadWrite);
        return form_->Perform(msg, w, l);
    }

private:
    // Not owned; the form must outlive this host.
    TMainForm* form_;
    int message_;
    intptr_t wParam_;
    std::string key_;
};

} // namespace

class Pop3Plugin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each of its data rows, so
    // every row starts with a new program directory, database and window.
    void init();
    void cleanup();

    void messagesArriveByteForByte_data();
    void messagesArriveByteForByte();
    void wrongPasswordFilesNothingAndStoresNoSecret();
    void cutRetrLosesNothingAndFilesNothingTwice();
    void withoutDeletionEachMessageIsFiledOnce();
    void unstoredMessageStaysOnTheServer();
    void messageWithNulStaysOnTheServer();
    void seenListNotWrittenStopsAndTells();
    void boundsKeepTheMessageOnTheServer_data();
    void boundsKeepTheMessageOnTheServer();
    void accountsInOrderEachWithItsLog();
    void cancelDropsTheSessionAndDeletesNothing();
    void checkThatEndsEarlyFilesEachMessageOnce_data();
    void checkThatEndsEarlyFilesEachMessageOnce();
    void securityPerAccount_data();
    void securityPerAccount();
    void accountsDialogAddsEditsRemoves();
    void clearPasswordLogsInAndIsProtectedAtTheNextSave();

private:
    void Start();
    void SetAccounts(const std::vector<TPopAccount>& accounts);
    // One check through the plug-in; the result lines when the form stayed.
    QString Check(TPop3Host* host = nullptr);
    std::string StoredAccounts();

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    // Filled by Check() over all its calls in a test and emptied in cleanup().
    QStringList shownBoxes; // the plug-in's boxes during the checks of a test
    TMainForm* form = nullptr;
};

void Pop3Plugin::init()
{
    // The program directory must exist before Start(), which copies the plug-in into it and opens
    // the window.
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    boxes = std::make_unique<platform::BoxResponder>();
    Start();
}

void Pop3Plugin::Start()
{
    // The plug-in has to be in place before the form is made, because the checks below expect it
    // to be loaded once the form has started.
    QVERIFY(QFile::copy(LWPOP3_PLUGIN, QString::fromStdString(dir->dir + "LWpop3.so")));
    form = new TMainForm;
    QCOMPARE(form->Started(), TMainForm::StartResult::Run);
    form->show();
    QVERIFY(core::Pop3PluginLoaded());
    QCOMPARE(core::CallGetPop3Name().value_or("").substr(0, 6), std::string("LWpop3"));
}

void Pop3Plugin::cleanup()
{
    shownBoxes.clear();
    // Taken down in reverse: the window first, then the modules it used, and the directory last.
    // Deleting a null form is harmless if init() failed early.
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

// Writes the list through the form's own handler; WParam 1 selects writing. A failed QVERIFY here
// leaves only this helper, and the calling test carries on.
void Pop3Plugin::SetAccounts(const std::vector<TPopAccount>& accounts)
{
    const std::optional<std::string> text = outside::FormatAccounts(accounts);
    QVERIFY(text.has_value());
    TMessage write;
    write.WParam = 1;
    write.LParam = core::TextParam(text->c_str());
    form->AccessPopAccounts(write);
}

std::string Pop3Plugin::StoredAccounts()
{
    // A message left at its defaults reads the stored text, which comes back in Result.
    TMessage read;
    form->AccessPopAccounts(read);
    return core::ParamText(read.Result);
}

// Runs a whole check and blocks until its form is gone. An empty result means that the form closed
// by itself, which it does when there is nothing to report; otherwise the text is what the form
// showed. Boxes that come up on the way are accepted and kept in shownBoxes.
QString Pop3Plugin::Check(TPop3Host* host)
{
    QString results;
    bool stayed = false;
    {
        TModalDriver closer([&](QWidget* w) {
            // The plug-in's own boxes are real ones: read and answered here.
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                shownBoxes << box->text();
                box->accept();
                return;
            }
            auto* close = w->findChild<QPushButton*>("CloseBtn");
            // The Close button becomes visible only when the check is over; until then each tick
            // leaves the form alone.
            if (w->objectName() != "Pop3CheckForm" || !close || !close->isVisible())
                return;
            // Read before the click, since the form may not survive it.
            results = w->findChild<QPlainTextEdit*>("ResultsMemo")->toPlainText();
            stayed = true;
            close->click();
        });
        // A locking host can take the place of the form here, while the form stays the parent.
        core::CallGetPop3Mail(host ? host : form, form, 0);
    }
    return stayed ? results : QString();
}

void Pop3Plugin::messagesArriveByteForByte_data()
{
    QTest::addColumn<QByteArray>("message");
    QByteArray longLine(1500, 'w');
    QByteArray big = "Subject: five megabytes\n\n";
    // Lines of 76 bytes are added until the size reaches 5,242,880: 68,985 of them after the
    // 25-byte header, 5,242,885 bytes in all. That is far below the default bound of 64 MB.
    while (big.size() < 5 * 1024 * 1024)
        big += QByteArray(75, 'x') + "\n";
    QTest::newRow("bytes-a0-ad-ff") << QByteArray(
        "Subject: \xA0\xAD\xFF\nFrom: a@example.invalid\n\nbody \xA0\xAD\xFF\n");
    // POP3 doubles a dot at the start of a line and ends a message with a single dot. On the wire
    // these lines are "..", "...x" and "..end", and the client must take exactly one dot off each.
    QTest::newRow("dot-lines") << QByteArray("Subject: dots\n\n.\n..x\n.end\n");
    // Neither may a ">" be put before "From" nor an existing one be removed.
    QTest::newRow("from-at-line-start") << QByteArray("Subject: from\n\nFrom here\n>From there\n");
    QTest::newRow("empty-lines-inside-and-at-end") << QByteArray("Subject: empty\n\n\nmiddle\n\n\nend\n\n\n");
    QTest::newRow("line-over-1000-bytes") << QByteArray("Subject: long\n\n" + longLine + "\n");
    // The transfer ends each line with CRLF, so this message arrives with a line end it didn't
    // have; Crlf() adds the same.
    QTest::newRow("no-final-line-end") << QByteArray("Subject: last\n\nno end");
    QTest::newRow("five-megabytes") << big;
}

void Pop3Plugin::messagesArriveByteForByte()
{
    QFETCH(QByteArray, message);
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, message);
    SetAccounts({Account(server.Pop3Port(), true)});
    // An empty result is the sign of success: the form had no failure to show.
    QCOMPARE(Check(), QString());
    const std::vector<QByteArray> inbox = InboxMessages();
    QCOMPARE(inbox.size(), size_t(1));
    QCOMPARE(inbox[0], Crlf(message));
    // With deletion on, a stored message must be gone from the server after the check.
    QVERIFY(server.Messages(kUser).empty());
    // The log: the password masked by the plug-in, our outcome last.
    platform::TStringList logs;
    core::ReadDbStrings(logs, "Pop3Log", core::MainDbFile());
    QCOMPARE(logs.Count(), 1);
    QVERIFY2(QByteArray::fromStdString(logs[0]).endsWith("Home: 1 new message"), logs[0].c_str());
    platform::TStringList log;
    core::ReadDbStrings(log, core::JoinKey({"Pop3Log", logs[0]}), core::MainDbFile());
    // The plug-in's own "****", then masked once more by the host.
    QVERIFY(log.IndexOf("C: PASS ********") >= 0);
    // Searches the whole log, not only the PASS line, for the password.
    QVERIFY(log.Text().find(kPassword) == std::string::npos);
}

void Pop3Plugin::wrongPasswordFilesNothingAndStoresNoSecret()
{
    // The server expects another password than the one Account() sends.
    TDovecot server(kUser, "the-real-one");
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: kept\n\nx\n");
    SetAccounts({Account(server.Pop3Port(), true)});
    const QString results = Check();
    // Only the start is compared; the words after -ERR are the server's own.
    QVERIFY2(results.startsWith("Home: the server refused the login: -ERR"), qPrintable(results));
    QVERIFY(InboxNames().empty());
    QCOMPARE(server.Messages(kUser).size(), size_t(1));
    // The script prints what it finds, so no output means that the password is in neither the
    // program directory nor the configuration directory.
    const QByteArray found = Python({LW_POP3_TEST_DIR "/secrets.py", "find", kPassword,
                                     QString::fromStdString(dir->dir),
                                     QString::fromStdString(platform::ConfigDirectory())});
    QVERIFY2(found.isEmpty(), found.constData());
}

// The proxy breaks the connection at the second message. The first is already stored, but without
// a QUIT the server drops its deletion and keeps all three. The second check must recognise the
// first message, not file it again, and still delete it.
void Pop3Plugin::cutRetrLosesNothingAndFilesNothingTwice()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    std::vector<QByteArray> sent;
    for (int i = 1; i <= 3; ++i) {
        // Bodies of 3000 equal letters, b to d, so that each message can be told from the others.
        sent.push_back("Subject: message " + QByteArray::number(i) + "\n\n" + QByteArray(3000, char('a' + i)) + "\n");
        server.AddMessage(kUser, sent.back());
    }
    pop3_test::TFaultProxy proxy(server.Pop3Port(), "cut", 2);
    QVERIFY(proxy.Port() != 0);
    SetAccounts({Account(proxy.Port(), true)});
    const QString results = Check();
    QVERIFY2(results.startsWith("Home: connection closed by the server (10054)"), qPrintable(results));
    QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf(sent[0])});
    // The server ends the broken session in its own time, so its maildir is polled for up to five
    // seconds.
    QVERIFY(QTest::qWaitFor([&] { return server.Messages(kUser).size() == 3; }, 5000));

    // Now without the proxy. The port differs but the ID is still 1, so the list of fetched
    // messages applies.
    SetAccounts({Account(server.Pop3Port(), true)});
    QCOMPARE(Check(), QString());
    QCOMPARE(InboxMessages(), Sorted({Crlf(sent[0]), Crlf(sent[1]), Crlf(sent[2])}));
    QVERIFY(QTest::qWaitFor([&] { return server.Messages(kUser).empty(); }, 5000));
}

void Pop3Plugin::withoutDeletionEachMessageIsFiledOnce()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: one\n\n1\n");
    server.AddMessage(kUser, "Subject: two\n\n2\n");
    SetAccounts({Account(server.Pop3Port(), false)});
    QCOMPARE(Check(), QString());
    // The second check finds both messages on the server again and must pass them over without a
    // word.
    QCOMPARE(Check(), QString());
    QCOMPARE(InboxMessages(), Sorted({Crlf("Subject: one\n\n1\n"), Crlf("Subject: two\n\n2\n")}));
    server.AddMessage(kUser, "Subject: three\n\n3\n");
    QCOMPARE(Check(), QString());
    QCOMPARE(InboxMessages(),
             Sorted({Crlf("Subject: one\n\n1\n"), Crlf("Subject: two\n\n2\n"), Crlf("Subject: three\n\n3\n")}));
    // Nothing was deleted, so all three are still there.
    QCOMPARE(server.Messages(kUser).size(), size_t(3));
}

void Pop3Plugin::unstoredMessageStaysOnTheServer()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: precious\n\nkeep me\n");
    SetAccounts({Account(server.Pop3Port(), true)});
    // Each attempt to file a message meets a locked database; other writes go through.
    TLockingHost locking(form);
    const QString results = Check(&locking);
    QVERIFY2(results.contains("could not be stored and stays on the server"), qPrintable(results));
    // The user is told in a box as well as in the results, and only once.
    QCOMPARE(shownBoxes, QStringList{"Account \"Home\": message 1 could not be stored and stays on the server."});
    QVERIFY(InboxNames().empty());
    QCOMPARE(server.Messages(kUser).size(), size_t(1));
    // Nothing was marked seen: the next check files it.
    QCOMPARE(Check(), QString());
    // The lock is gone with the plain host. Had the failed message been listed as fetched, it
    // would be skipped here and never reach the inbox.
    QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf("Subject: precious\n\nkeep me\n")});
}

void Pop3Plugin::messageWithNulStaysOnTheServer()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    // The length is given explicitly because the text would otherwise end at the first NUL, right
    // after the "a".
    const QByteArray nul("Subject: nul\n\na\0b\n", 19);
    server.AddMessage(kUser, nul);
    server.AddMessage(kUser, "Subject: after\n\nfine\n");
    SetAccounts({Account(server.Pop3Port(), true)});
    const QString results = Check();
    // The refused message doesn't end the session: the second is still fetched, filed and deleted.
    QVERIFY2(results.startsWith("Home: 1 new message; message 1 holds a NUL byte and stays on the server"),
             qPrintable(results));
    QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf("Subject: after\n\nfine\n")});
    QVERIFY(QTest::qWaitFor([&] { return server.Messages(kUser) == std::vector<QByteArray>{nul}; }, 5000));
}

void Pop3Plugin::seenListNotWrittenStopsAndTells()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: one\n\n1\n");
    server.AddMessage(kUser, "Subject: two\n\n2\n");
    SetAccounts({Account(server.Pop3Port(), false)});
    // Lets messages be filed but makes the UM_DBACCESS calls with WParam 2 fail, through which the
    // list of fetched messages is written.
    TLockingHost failingWrites(form, core::UM_DBACCESS, 2);
    const QString results = Check(&failingWrites);
    // The first is stored; no more is fetched, since the next check could
    // not tell it was.
    QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf("Subject: one\n\n1\n")});
    QVERIFY2(results.contains("the list of the messages already fetched could not be written"), qPrintable(results));
    QCOMPARE(shownBoxes,
             QStringList{"Account \"Home\": the list of the messages already fetched could not be "
                         "written, so the next check may fetch them again."});
    // Deletion is off, so both stay whatever became of the list.
    QCOMPARE(server.Messages(kUser).size(), size_t(2));
}

// A message past the account's bound stays on the server and the others
// come; a server that lies about the size is caught while it sends.
void Pop3Plugin::boundsKeepTheMessageOnTheServer_data()
{
    QTest::addColumn<QString>("mode"); // "dovecot" or a hostile server's mode
    QTest::addColumn<QString>("results");
    // The server states the true size, so the message can be passed over and the next one fetched.
    QTest::newRow("listed-over-the-bound-stays")
        << "dovecot"
        << "Home: 1 new message; message 1 is larger than 1 MB (the limit) and stays on the server";
    // The stated size is wrong, so the bound has to hold against the bytes that actually arrive.
    // No count of new messages stands in the result, unlike in the other rows.
    QTest::newRow("sent-over-the-bound-stays")
        << "lying-size"
        << "Home: message 1 is larger than 1 MB (the limit) and stays on the server";
    QTest::newRow("empty-message-stays") << "empty-retr"
                                         << "Home: no new messages; message 1 is empty and stays on the server";
}

void Pop3Plugin::boundsKeepTheMessageOnTheServer()
{
    QFETCH(QString, mode);
    QFETCH(QString, results);
    // Twice the bound of 1 MB that the account gets below.
    const QByteArray big = "Subject: big\n\n" + QByteArray(2 * 1024 * 1024, 'b') + "\n";
    const QByteArray small = "Subject: small\n\nfine\n";
    std::unique_ptr<TDovecot> server;
    QProcess hostile;
    quint16 port = 0;
    if (mode == "dovecot") {
        server = std::make_unique<TDovecot>(kUser, kPassword);
        QVERIFY2(server->Running(), qPrintable(server->Log()));
        server->AddMessage(kUser, big);
        server->AddMessage(kUser, small);
        port = server->Pop3Port();
    } else {
        // The script first prints its port, then the commands it receives, which are read at the
        // end.
        hostile.start(LW_PYTHON, {LW_POP3_TEST_DIR "/hostile_server.py", mode});
        QVERIFY(hostile.waitForReadyRead(10000));
        port = quint16(hostile.readLine().trimmed().toUInt());
    }
    TPopAccount account = Account(port, true);
    account.maxMessageMB = 1;
    SetAccounts({account});
    // The form's text may end in a line break, which the expected rows leave out.
    QCOMPARE(Check().trimmed(), results);
    if (server) {
        QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf(small)});
        // Exactly the large message remains: it was left alone and the small one was deleted.
        QVERIFY(QTest::qWaitFor([&] { return server->Messages(kUser) == std::vector<QByteArray>{big}; }, 5000));
    } else {
        QVERIFY(InboxNames().empty());
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first.
        QVERIFY(hostile.state() == QProcess::NotRunning || hostile.waitForFinished(30000));
        const QByteArray commands = hostile.readAllStandardOutput();
        // A message that wasn't stored must not be deleted.
        QVERIFY2(!commands.contains("DELE"), commands.constData());
    }
}

// Both accounts read the same mailbox. The first is refused for its password, and the second must
// still run and file the message, which shows that one failure doesn't stop the rest.
void Pop3Plugin::accountsInOrderEachWithItsLog()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: one\n\n1\n");
    TPopAccount refused = Account(server.Pop3Port(), true, "not-the-password");
    TPopAccount work = Account(server.Pop3Port(), false);
    work.name = "Work";
    // Its own ID gives this account a list of fetched messages apart from the other's.
    work.id = 2;
    SetAccounts({refused, work});
    const QStringList results = Check().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(results.size(), 2);
    QVERIFY2(results[0].startsWith("Home: the server refused the login: -ERR"), qPrintable(results[0]));
    QCOMPARE(results[1], QString("Work: 1 new message"));
    QCOMPARE(InboxNames().size(), size_t(1));
    platform::TStringList logs;
    core::ReadDbStrings(logs, "Pop3Log", core::MainDbFile());
    QCOMPARE(logs.Count(), 2);
    // The two names are joined because the order in which the logs are listed isn't relied on.
    QVERIFY2(QByteArray::fromStdString(logs[0] + logs[1]).contains("Home: failed: login refused"),
             (logs[0] + "|" + logs[1]).c_str());
}

// The proxy stalls on the second message, which holds the form at "Message 2 of 2" long enough to
// press Cancel. By then the first message has been stored.
void Pop3Plugin::cancelDropsTheSessionAndDeletesNothing()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: first\n\n1\n");
    server.AddMessage(kUser, "Subject: second\n\n2\n");
    pop3_test::TFaultProxy proxy(server.Pop3Port(), "stall", 2);
    QVERIFY(proxy.Port() != 0);
    SetAccounts({Account(proxy.Port(), true)});
    QString seen;
    {
        TModalDriver cancel([&](QWidget* w) {
            auto* label = w->findChild<QLabel*>("MessageLabel");
            // The label is compared exactly, so the ticks during the first message do nothing.
            if (w->objectName() != "Pop3CheckForm" || !label || label->text() != "Message 2 of 2")
                return;
            seen = label->text();
            w->findChild<QPushButton*>("CancelBtn")->click();
        });
        core::CallGetPop3Mail(form, form, 0);
    }
    // Proves that Cancel was pressed at that point and that the check didn't end some other way.
    QCOMPARE(seen, QString("Message 2 of 2"));
    QCOMPARE(InboxMessages(), std::vector<QByteArray>{Crlf("Subject: first\n\n1\n")});
    QCOMPARE(server.Messages(kUser).size(), size_t(2)); // the DELE of message 1 was never committed
    platform::TStringList logs;
    core::ReadDbStrings(logs, "Pop3Log", core::MainDbFile());
    QCOMPARE(logs.Count(), 1);
    QVERIFY2(QByteArray::fromStdString(logs[0]).endsWith("Home: cancelled"), logs[0].c_str());
}

// A check that ends before its QUIT, or without writing its seen list
// whole: the next one files what is left, nothing twice, and deletes on the
// server only what is stored.
void Pop3Plugin::checkThatEndsEarlyFilesEachMessageOnce_data()
{
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("deleteAfter");
    QTest::addColumn<QString>("end"); // "dropped-at-the-last-retr" or "whole-list-not-written"
    // With deletion, message 2 is stored when the session drops at message 3, and the server still
    // holds all three.
    QTest::newRow("dropped-after-a-store-before-its-dele") << 3 << true << "dropped-at-the-last-retr";
    // 1,000 UIDs fold the added list into the whole one: 1,000 there, 1 added.
    QTest::newRow("dropped-after-the-added-list-was-folded") << 1002 << true << "dropped-at-the-last-retr";
    QTest::newRow("dropped-without-deletion") << 3 << false << "dropped-at-the-last-retr";
    // Here the connection holds, but the final write of the whole list fails, so the next check
    // has only the added list to go by.
    QTest::newRow("whole-list-not-written-at-the-end") << 2 << false << "whole-list-not-written";
}

void Pop3Plugin::checkThatEndsEarlyFilesEachMessageOnce()
{
    QFETCH(int, messages);
    QFETCH(bool, deleteAfter);
    QFETCH(QString, end);
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    std::vector<QByteArray> sent;
    for (int i = 1; i <= messages; ++i) {
        sent.push_back("Subject: message " + QByteArray::number(i) + "\n\n" + QByteArray::number(i) + "\n");
        server.AddMessage(kUser, sent.back());
    }
    const bool dropped = end == "dropped-at-the-last-retr";
    if (dropped) {
        // Lives only inside this block; the second check talks to the server directly.
        pop3_test::TFaultProxy proxy(server.Pop3Port(), "stall", messages);
        QVERIFY(proxy.Port() != 0);
        SetAccounts({Account(proxy.Port(), deleteAfter)});
        // One arg() call fills both markers: for 3 messages the text is "Message 3 of 3".
        const QString last = QStringLiteral("Message %1 of %1").arg(messages);
        bool cancelled = false;
        {
            TModalDriver cancel([&](QWidget* w) {
                auto* label = w->findChild<QLabel*>("MessageLabel");
                if (w->objectName() != "Pop3CheckForm" || !label || label->text() != last)
                    return;
                cancelled = true;
                w->findChild<QPushButton*>("CancelBtn")->click();
            });
            core::CallGetPop3Mail(form, form, 0);
        }
        QVERIFY(cancelled);
        // All but the last were stored before the cancel: 2 of 3, or 1001 of 1002.
        QCOMPARE(InboxNames().size(), size_t(messages - 1));
    } else {
        SetAccounts({Account(server.Pop3Port(), deleteAfter)});
        // Only the write of the whole list is struck; the list of added UIDs has a longer key and
        // goes through. The literal is split because "\xFF1" would be read as one hex escape.
        TLockingHost failingWhole(form, core::UM_DBACCESS, 2,
                                  "Pop3 Seen\xFF"
                                  "1");
        const QString results = Check(&failingWhole);
        QVERIFY2(results.contains("the list of the messages already fetched could not be written"),
                 qPrintable(results));
        // Failing to write the list at the end takes no message back.
        QCOMPARE(InboxNames().size(), size_t(messages));
    }
    QCOMPARE(server.Messages(kUser).size(), size_t(messages)); // no QUIT, or nothing marked
    SetAccounts({Account(server.Pop3Port(), deleteAfter)});
    const QString results = Check();
    // The second check must finish without a complaint, whichever way the first one ended.
    QVERIFY2(results.isEmpty(), qPrintable(results));
    QCOMPARE(InboxNames().size(), size_t(messages));
    // Each message is decoded by a separate Python run, so the row with 1002 messages is checked
    // by count alone.
    if (messages < 10)
        QCOMPARE(InboxMessages(), Sorted([&] {
                     std::vector<QByteArray> crlf;
                     for (const QByteArray& m : sent)
                         crlf.push_back(Crlf(m));
                     return crlf;
                 }()));
    QVERIFY(QTest::qWaitFor([&] { return server.Messages(kUser).size() == size_t(deleteAfter ? 0 : messages); }, 5000));
    // A clean end leaves every UID the server keeps in the whole list alone.
    const QByteArray whole = DecodedEntry({"Pop3 Seen", "1"});
    // One line for each UID. After deletion the server keeps none, so the list must have shrunk to
    // nothing; without deletion it names all messages.
    QCOMPARE(whole.count("\r\n"), deleteAfter ? 0 : messages);
    QCOMPARE(DecodedEntry({"Pop3 Seen", "1 added"}), QByteArray());
}

void Pop3Plugin::securityPerAccount_data()
{
    QTest::addColumn<bool>("serverSsl");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("results"); // empty: the form closed itself
    QTest::newRow("starttls") << true << true << int(TPop3Security::StartTls) << QString();
    QTest::newRow("pop3s") << true << true << int(TPop3Security::Tls) << QString();
    // The client must stop here and not fall back to an open connection.
    QTest::newRow("starttls-not-offered")
        << false << true << int(TPop3Security::StartTls) << "Home: the server does not offer STARTTLS";
    // The server is sound, but its self-signed certificate isn't among the trusted ones.
    QTest::newRow("untrusted-certificate")
        << true << false << int(TPop3Security::StartTls) << "Home: the secure connection failed";
}

void Pop3Plugin::securityPerAccount()
{
    QFETCH(bool, serverSsl);
    QFETCH(bool, trusted);
    QFETCH(int, security);
    QFETCH(QString, results);
    // The default configuration holds for the whole process, so it is saved here and put back
    // after the check.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    TDovecot server(kUser, kPassword, serverSsl);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    if (trusted)
        server.TrustCertificate();
    server.AddMessage(kUser, "Subject: secured\n\nx\n");
    const auto kind = TPop3Security(security);
    // POP3S has a port of its own; STARTTLS begins on the ordinary one.
    TPopAccount account = Account(kind == TPop3Security::Tls ? server.Pop3sPort() : server.Pop3Port(), false);
    account.security = kind;
    SetAccounts({account});
    const QString shown = Check();
    // Restored before the next QVERIFY2, which returns on failure and would otherwise leave the
    // certificate trusted for later rows.
    QSslConfiguration::setDefaultConfiguration(before);
    QVERIFY2(results.isEmpty() ? shown.isEmpty() : shown.startsWith(results), qPrintable(shown));
    // One message for the rows that succeed, none for those that fail.
    QCOMPARE(InboxNames().size(), size_t(results.isEmpty() ? 1 : 0));
    // No user name went out on a connection that was not secured.
    platform::TStringList logs;
    core::ReadDbStrings(logs, "Pop3Log", core::MainDbFile());
    QCOMPARE(logs.Count(), 1);
    platform::TStringList log;
    core::ReadDbStrings(log, core::JoinKey({"Pop3Log", logs[0]}), core::MainDbFile());
    // The USER line must be present in the rows that succeed and absent in the others.
    QCOMPARE(log.IndexOf("C: USER bob") >= 0, results.isEmpty());
}

void Pop3Plugin::accountsDialogAddsEditsRemoves()
{
    // Walks through the two dialogs: even steps act in the list of accounts, odd ones in the
    // dialog for a single account. Steps 0 and 2 add, 4 edits, 6 removes and confirms, which
    // leaves 7. Each step is advanced before its action, because the timer can fire again while
    // that action is still running.
    int step = 0;
    // The account dialog: fill its fields and press OK.
    auto fill = [](QWidget* dlg, const QString& name, const QString& password) {
        dlg->findChild<QLineEdit*>("NameEdit")->setText(name);
        dlg->findChild<QLineEdit*>("HostEdit")->setText("pop.example.invalid");
        auto* security = dlg->findChild<QComboBox*>("SecurityBox");
        security->setCurrentIndex(security->findText("STARTTLS"));
        // The o with diaeresis is U+00F6 here and must be stored as the single byte F6, which is
        // checked at the end.
        dlg->findChild<QLineEdit*>("UserEdit")->setText("b\u00F6b");
        dlg->findChild<QLineEdit*>("PasswordEdit")->setText(password);
        // A failed check leaves only this lambda, with the dialog still open; the driver's
        // deadline then closes it.
        QCOMPARE(dlg->findChild<QLineEdit*>("PasswordEdit")->echoMode(), QLineEdit::Password);
        QVERIFY(!dlg->findChild<QCheckBox*>("DeleteBox")->isChecked());
        dlg->findChild<QPushButton*>("OKBtn")->click();
    };
    auto driver = std::make_unique<TModalDriver>([&](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("AccountList");
        if (w->objectName() == "PopAccountsDlg") {
            if (step == 0) {
                ++step;
                Press(w, "AddBtn");
            } else if (step == 2) {
                ++step;
                Press(w, "AddBtn");
            } else if (step == 4) {
                ++step;
                list->setCurrentRow(0);
                Press(w, "EditBtn");
            } else if (step == 6) {
                ++step;
                QCOMPARE(list->count(), 2);
                list->setCurrentRow(1);
                // Clicked directly, unlike Add and Edit: no dialog opens, and the shorter list can
                // be checked at once.
                w->findChild<QPushButton*>("RemoveBtn")->click();
                QCOMPARE(list->count(), 1);
                w->findChild<QPushButton*>("OKBtn")->click();
            }
        } else if (w->objectName() == "PopAccountDlg") {
            if (step == 1 || step == 3) {
                ++step;
                // step has already been advanced, so 2 means the first of the two accounts.
                fill(w, step == 2 ? "Home" : "Work", "first-pw");
            } else if (step == 5) {
                ++step;
                QCOMPARE(w->findChild<QLineEdit*>("NameEdit")->text(), QString("Home"));
                // STARTTLS uses the ordinary POP3 port, which the dialog has filled in without the
                // test setting it.
                QCOMPARE(w->findChild<QSpinBox*>("PortEdit")->value(), 110);
                // The largest message fetched: 64 MB unless the user says otherwise.
                QCOMPARE(w->findChild<QSpinBox*>("MaxMessageEdit")->value(), 64);
                w->findChild<QSpinBox*>("MaxMessageEdit")->setValue(8);
                fill(w, "Home", "second-pw");
            }
        }
    });
    // Checking mail without an account opens the accounts dialog.
    core::CallGetPop3Mail(form, form, 0);
    // Stops the timer before the results are checked.
    driver.reset();
    // Any other number means that a dialog didn't appear, or that the deadline closed one.
    QCOMPARE(step, 7);
    const std::vector<TPopAccount> kept = outside::ParseAccounts(StoredAccounts());
    QCOMPARE(kept.size(), size_t(1));
    QCOMPARE(kept[0].name, std::string("Home"));
    // The literal is split because the "b" would otherwise count as a further hex digit of the
    // escape.
    QCOMPARE(kept[0].user,
             std::string("b\xF6"
                         "b"));
    QCOMPARE(kept[0].security, TPop3Security::StartTls);
    // The default of 64 was changed to 8 during the edit, so the change has been saved.
    QCOMPARE(kept[0].maxMessageMB, 8);
    const std::string stored = StoredAccounts();
    QVERIFY(stored.find("second-pw") == std::string::npos);
    const size_t at = stored.find("Password=");
    QVERIFY(at != std::string::npos);
    // "Password=" has nine characters; the value runs from there to the end of its line.
    const std::string sealed = stored.substr(at + 9, stored.find("\r\n", at) - at - 9);
    // The script turns the stored value back into the password with the key file alone, so the
    // protected form holds exactly what was typed.
    QCOMPARE(Python({LW_POP3_TEST_DIR "/secrets.py", "unprotect", QString::fromStdString(platform::PasswordKeyFile()),
                     QString::fromStdString(sealed)}),
             QByteArray("second-pw"));
    // The key file may be readable and writable by its owner and nothing more. The mask keeps the
    // user, group and other bits; after read and write for the user are taken out, any bit left
    // over is one too many.
    QFileInfo key(QString::fromStdString(platform::PasswordKeyFile()));
    QCOMPARE(
        int(key.permissions() & 0x0FFF & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner)),
        0);
}

void Pop3Plugin::clearPasswordLogsInAndIsProtectedAtTheNextSave()
{
    TDovecot server(kUser, kPassword);
    QVERIFY2(server.Running(), qPrintable(server.Log()));
    server.AddMessage(kUser, "Subject: hand-written\n\nx\n");
    // Account text as a person might type it, with the password in the clear. It is handed to the
    // form directly, without going through FormatAccounts() as SetAccounts() would.
    const std::string text = "[Home]\r\nId=1\r\nHost=127.0.0.1\r\nPort=" + std::to_string(server.Pop3Port()) +
        "\r\nSecurity=None\r\nUser=bob\r\nPassword=" + kPassword + "\r\nDelete=0\r\n";
    TMessage write;
    write.WParam = 1;
    write.LParam = core::TextParam(text.c_str());
    form->AccessPopAccounts(write);
    // The clear password has to work for the login as it stands.
    QCOMPARE(Check(), QString());
    QCOMPARE(InboxNames().size(), size_t(1));
    // Opening the dialog and pressing OK stores it protected.
    {
        TModalDriver ok([](QWidget* w) {
            if (w->objectName() == "PopAccountsDlg")
                w->findChild<QPushButton*>("OKBtn")->click();
        });
        // The last argument, 1, opens the accounts dialog even though an account exists; 0 would
        // check mail.
        core::CallGetPop3Mail(form, form, 1);
    }
    const std::string stored = StoredAccounts();
    QVERIFY2(stored.find(kPassword) == std::string::npos, stored.c_str());
    // Reading the protected text back must give the same password, so saving has changed only how
    // it is stored.
    QCOMPARE(outside::ParseAccounts(stored).at(0).password, std::string(kPassword));
}

QTEST_MAIN(Pop3Plugin)
#include "pop3_plugin_test.moc"
