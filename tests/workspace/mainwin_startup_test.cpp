// Start-up and close of the main window over the file and registry states:
// the database decision, the placement, what the close writes, the seed
// backup, the old folder name and the test hook.
#include "mainwin_fixture.h"

#include "workspace/main/Application.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/main/MainMDI.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/text/NoteWin.h"
#include "workspace/main/Placement.h"

#include "core/DbPath.h"
#include "core/Mixmaster.h"
#include "core/PGPpassEx.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "platform/Registry.h"
#include "tests/common/GpgRun.h"

#include <QAction>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TMainForm;
using Start = TMainForm::StartResult;

namespace {

std::string Key(std::initializer_list<std::string> names) { return core::JoinKey(names); }

// The default file is worked out anew at each call, so it follows the program directory of the
// running test.
TStringList Stored(const std::string& key, const std::string& file = core::MainDbFile())
{
    TStringList lines;
    core::ReadDbStrings(lines, key, file);
    return lines;
}

} // namespace

// Lets Start be a column type for QTest::addColumn and QFETCH. The macro must stand at global
// scope, which is why the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Start)

namespace {

// Reads four bytes, lowest first: 10 02 00 00 gives 0x210, which is 528. The cast to unsigned char
// keeps bytes from 0x80 up from spreading their sign, and at() throws when the offset lies outside
// the data.
int32_t Int32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + size_t(i)));
    return int32_t(v);
}

// The install database with garbage over the head of its top folder's record.
std::string DamagedTopFolder()
{
    std::string bytes = ReadAll(LW_DIST_DIR "/LW.ini");
    // Two offsets are followed: the number at HeaderOffset leads to the root block, and the number
    // at its start leads to the top folder's record. Only 12 bytes there are overwritten, so the
    // header and the root block still read correctly.
    const int32_t rootBlock = Int32At(bytes, core::HeaderOffset);
    const int32_t top = Int32At(bytes, size_t(rootBlock));
    for (size_t i = 0; i < 12; ++i)
        bytes.at(size_t(top) + i) = char(0xEE);
    return bytes;
}

} // namespace

class MainWinStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void databaseDecision_data();
    void databaseDecision();
    void emptyDatabaseIsFilledEvenWhenMixCfgIsWritten();
    void decryptCancelledOrRefused_data();
    void decryptCancelledOrRefused();

    void noKeyNothingWrittenAtClose();
    void placementFromRegistry_data();
    void placementFromRegistry();
    void closeWritesStateAndPlacementAsRead();
    void deskFileKeepsAppDirOut();
    void refusedCloseDoesNothing();
    void refusedCloseClosesNoWindow_data();
    void refusedCloseClosesNoWindow();
    void randomPoolBackedUpOnce();
    void oldMessagesFolder_data();
    void oldMessagesFolder();
    void testHookStartsTimer();
    void destroyRemovesUnzipTool();
    void mixlibMissingSaysSo();
    void unreadableRegistrySaysSoAndStaysUntouched_data();
    void unreadableRegistrySaysSoAndStaysUntouched();
    void damagedTopFolderSaysWhichFile();
    void unopenableDatabaseEndsWithTheReason();
    void pluginsInitAndUnloadOrder();

private:
    // Does not check Started(), because some tests expect Exit0 or an exception. Files and
    // registry must be ready before the call, as the whole start-up runs in the constructor.
    TMainForm* Make()
    {
        form = new TMainForm;
        return form;
    }

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    TMainForm* form = nullptr;
};

// The program directory is left to each test, since its registry text and files differ and have to
// exist before the form.
void MainWinStartup::init() { boxes = std::make_unique<platform::BoxResponder>(); }

void MainWinStartup::cleanup()
{
    testutil::ExpectModalsAnswered();
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

void MainWinStartup::databaseDecision_data()
{
    QTest::addColumn<bool>("ini");
    QTest::addColumn<QString>("dbc"); // "none", "empty" or "data"
    QTest::addColumn<bool>("pgp");
    QTest::addColumn<Start>("result");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("after"); // "none", "copy" or "kept"
    QTest::newRow("install-db-missing") << false << "none" << false << Start::Exit0
                                        << "Lanternwick's 'LW.ini' file is missing."
                                        << "none";
    QTest::newRow("no-dbc-copies-install-db") << true << "none" << false << Start::Run << ""
                                              << "copy";
    QTest::newRow("empty-dbc-copies-install-db") << true << "empty" << false << Start::Run << ""
                                                 << "copy";
    // The registry of this test has no Mixmaster key, so the library is not loaded and the ".pgp"
    // cannot be opened. The start must then end without creating a "LW.dbc" beside it.
    QTest::newRow("pgp-without-mixmaster-quits")
        << true << "none" << true << Start::Exit0 << "Mixmaster is not available.\nCannot decrypt datafile!\n\nQuitting"
        << "none";
    QTest::newRow("plain-dbc-beside-pgp-is-used") << true << "data" << true << Start::Run << ""
                                                  << "kept";
}

void MainWinStartup::databaseDecision()
{
    QFETCH(bool, ini);
    QFETCH(QString, dbc);
    QFETCH(bool, pgp);
    QFETCH(Start, result);
    QFETCH(QString, box);
    QFETCH(QString, after);
    dir = std::make_unique<TProgramDir>(ini, "[Software/Lanternwick]\n");
    const std::string dbcFile = dir->dir + "LW.dbc";
    if (dbc == "empty")
        WriteAll(dbcFile, "");
    // Writing one note creates a real database in "LW.dbc", so this row has content that is
    // neither empty nor the install copy.
    if (dbc == "data") {
        TStringList note("mine");
        core::WriteDbStrings(Key({"Notes", "n"}), &note, dbcFile);
    }
    const std::string dbcBefore = ReadAll(dbcFile);
    if (pgp)
        WriteAll(dir->dir + "LW.pgp", "-----BEGIN PGP MESSAGE-----\n");
    Make();
    QCOMPARE(form->Started(), result);
    // Last() is asked for only when a box was shown; otherwise the failure message is "no box".
    if (!box.isEmpty())
        QVERIFY2(boxes->SawText(box.toStdString()), boxes->Count() ? boxes->Last().text.c_str() : "no box");
    if (!ini)
        QCOMPARE(boxes->Last().caption, std::string("Lanternwick Ini Error"));
    if (after == "none")
        QVERIFY(!Exists(dbcFile));
    if (after == "copy") {
        QCOMPARE(ReadAll(dbcFile), ReadAll(dir->dir + "LW.ini"));
        struct stat st {};
        QCOMPARE(::stat(dbcFile.c_str(), &st), 0);
        // The new database must be readable and writable by its owner alone, whatever the mode of
        // the install file.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    if (after == "kept") {
        QCOMPARE(ReadAll(dbcFile).size(), dbcBefore.size());
        QVERIFY(!form->InSecureMode());
    }
    // In both rows with a ".pgp" the encrypted file must come through the start byte for byte,
    // whether it was ignored or could not be opened.
    if (pgp)
        QCOMPARE(ReadAll(dir->dir + "LW.pgp"), std::string("-----BEGIN PGP MESSAGE-----\n"));
}

void MainWinStartup::emptyDatabaseIsFilledEvenWhenMixCfgIsWritten()
{
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();
    // A file of zero bytes counts as no database. With Mixmaster installed the same start also
    // writes mix.cfg, and that must not keep the install copy from being made.
    WriteAll(dir->dir + "LW.dbc", "");
    Make();
    QCOMPARE(form->Started(), Start::Run);
    QCOMPARE(boxes->Count(), 0);
    // The install payload is there, not a fresh empty database.
    QCOMPARE(ReadAll(dir->dir + "LW.dbc"), ReadAll(dir->dir + "LW.ini"));
    QCOMPARE(ReadAll(dir->mixDir + "mix.cfg"),
             std::string("###### Client Config ######\nSENDMAIL outfile\nERRLOG errlog\nREMAIL n\n"));
}

void MainWinStartup::decryptCancelledOrRefused_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("realFile");
    QTest::addColumn<QString>("box");
    QTest::newRow("cancelled-quits-silently") << true << false << "";
    // The Part's text, and the reason on a line of its own.
    QTest::newRow("wrong-pass-phrase-names-the-file-and-says-so")
        << false << true << "Unable to open datafile: LW.pgp  Quitting!\nThe pass phrase is wrong.";
    QTest::newRow("damaged-file-names-the-file-and-says-so")
        << false << false
        << "Unable to open datafile: LW.pgp  Quitting!\nThe file can't be read as an encrypted database.";
}

void MainWinStartup::decryptCancelledOrRefused()
{
    QFETCH(bool, cancel);
    QFETCH(bool, realFile);
    QFETCH(QString, box);
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();
    // Has the PGP frame but no readable message inside. The cancelled row uses it too, since there
    // the dialog ends the start before the content matters.
    WriteAll(dir->dir + "LW.pgp", "-----BEGIN PGP MESSAGE-----\n\nnot really\n-----END PGP MESSAGE-----\n");
    if (realFile) {
        // A database gpg encrypted under another pass phrase.
        const QString home = QString::fromStdString(dir->base + "gnupg");
        QVERIFY(QDir().mkpath(home));
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray encrypted = testutil::MessageRefusing(home, {"wrong"}, [&home] {
            QByteArray out;
            // Encrypts the install database under "right" while the dialog will type "wrong". If
            // gpg fails, an empty array comes back and the isEmpty() check below stops the test.
            const int code = testutil::RunGpg(
                home, {"--passphrase", "right", "--symmetric", "-o", "-", LW_DIST_DIR "/LW.ini"}, {}, &out);
            return code == 0 ? out : QByteArray();
        });
        // gpg may start an agent for its home directory; it is stopped here so that it does not
        // outlive the temporary directory.
        testutil::StopGpgAgent(home);
        QVERIFY(!encrypted.isEmpty());
        WriteAll(dir->dir + "LW.pgp", encrypted.toStdString());
    }
    // Armed before Make(), because the dialog runs inside the constructor and nothing after that
    // call could answer it.
    OnModal<core::TPgpPassForm>([cancel](core::TPgpPassForm* dialog) {
        if (cancel) {
            dialog->CancelBtn->click();
            return;
        }
        dialog->Phrase->setText("wrong");
        dialog->OkBtn->click();
    });
    Make();
    QCOMPARE(form->Started(), Start::Exit0);
    if (box.isEmpty())
        QCOMPARE(boxes->Count(), 0);
    else
        QCOMPARE(QString::fromStdString(boxes->Last().text), box);
    // Neither a cancel nor a refused file may leave a plain database behind, since the next start
    // would take it for the user's data.
    QVERIFY(!Exists(dir->dir + "LW.dbc"));
    QVERIFY(!form->InSecureMode());
}

void MainWinStartup::noKeyNothingWrittenAtClose()
{
    dir = std::make_unique<TProgramDir>(true);
    Make();
    QCOMPARE(form->Started(), Start::Run);
    QVERIFY(boxes->SawText("Unable to locate mixmaster registry key!"));
    // With no stored placement the form takes -1,-1 and 565 by 350, the same values that other
    // tests see as the text "-1,-1,565,350".
    QCOMPARE(form->pos(), QPoint(-1, -1));
    QCOMPARE(form->size(), QSize(565, 350));
    form->show();
    QVERIFY(form->close());
    // The registry file did not exist before the start, and the close must not create it.
    QVERIFY(!Exists(dir->registry));
}

// The pos column is the text expected back from WindowPosText(), left empty where the row stores
// no WindowPos and the default applies.
void MainWinStartup::placementFromRegistry_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("pos");
    QTest::addColumn<int>("state");
    QTest::newRow("huge-clamped") << "WindowPos=10,20,5000,5000\nWindowState=0\n"
                                  << "10,20,5000,5000" << 0;
    QTest::newRow("state-missing-is-normal") << "WindowPos=30,40,300,200\n"
                                             << "30,40,300,200" << 0;
    QTest::newRow("state-not-a-number-is-normal") << "WindowPos=30,40,300,200\nWindowState=big\n"
                                                  << "30,40,300,200" << 0;
    QTest::newRow("maximised") << "WindowState=2\n"
                               << "" << 2;
    QTest::newRow("minimised") << "WindowState=1\n"
                               << "" << 1;
}

void MainWinStartup::placementFromRegistry()
{
    QFETCH(QString, values);
    QFETCH(QString, pos);
    QFETCH(int, state);
    // "Update=1" is added to every row so that the last check can show that the start removes the
    // value.
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n" + values.toStdString() + "Update=1\n");
    Make();
    QCOMPARE(form->Started(), Start::Run);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The expected rectangle comes from ClampPlacement() with the size of the actual screen, so
    // the huge row holds on any display.
    const workspace::TPlacement p = workspace::ClampPlacement(pos.toStdString(), screen.width(), screen.height());
    // Position and size are compared for the normal state alone; a maximised or minimised window
    // does not keep the stored rectangle.
    if (state == 0) {
        QCOMPARE(form->pos(), QPoint(p.left, p.top));
        QCOMPARE(form->size(), QSize(p.width, p.height));
    }
    QCOMPARE(form->isMaximized(), state == 2);
    QCOMPARE(form->isMinimized(), state == 1);
    // The text stays as it was read. In the huge row the window is clamped to the screen, yet this
    // still gives "10,20,5000,5000".
    QCOMPARE(form->WindowPosText(), pos.isEmpty() ? std::string("-1,-1,565,350") : pos.toStdString());
    platform::TRegistry reg(dir->registry);
    // The key is opened with a backslash, while the file holds it as "[Software/Lanternwick]" with
    // a slash.
    QVERIFY(reg.OpenKey("Software\\Lanternwick", false));
    QVERIFY(!reg.ValueExists("Update"));
}

void MainWinStartup::closeWritesStateAndPlacementAsRead()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\nWindowPos=30,40,300,200\nWindowState=0\n");
    Make();
    form->show();
    form->move(100, 120);
    form->resize(400, 300);
    form->setWindowState(Qt::WindowMaximized);
    QVERIFY(form->close());
    platform::TRegistry reg(dir->registry);
    QVERIFY(reg.OpenKey("Software\\Lanternwick", false));
    // The window was moved to 100,120 and sized to 400 by 300, but the close writes back the
    // placement it read at start. WindowState, by contrast, is the current one: 2 for maximised.
    QCOMPARE(reg.ReadString("WindowPos").value_or(""), std::string("30,40,300,200"));
    QCOMPARE(reg.ReadInteger("WindowState").value_or(-1), 2);
    QCOMPARE(reg.ReadString("AppDir").value_or(""), dir->dir);
}

void MainWinStartup::deskFileKeepsAppDirOut()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    // The mere presence of the file counts, for it is empty here. The close then leaves AppDir out
    // but still writes WindowPos, with the default text because none was stored.
    WriteAll(dir->dir + "LW.dsk", "");
    Make();
    form->show();
    QVERIFY(form->close());
    platform::TRegistry reg(dir->registry);
    QVERIFY(reg.OpenKey("Software\\Lanternwick", false));
    QVERIFY(!reg.ValueExists("AppDir"));
    QCOMPARE(reg.ReadString("WindowPos").value_or(""), std::string("-1,-1,565,350"));
}

// A child that keeps itself open stops the whole close: nothing is written.
class TStubbornChild : public QMdiSubWindow {
protected:
    // Ignoring the event makes Qt's close() return false, which is how the form learns that the
    // child refuses.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

void MainWinStartup::refusedCloseDoesNothing()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    Make();
    form->show();
    // Taken after the start rather than before it, so that anything the start itself writes is not
    // counted against the refused close.
    const std::string before = ReadAll(dir->registry);
    auto* child = new TStubbornChild;
    child->setWidget(new QWidget);
    form->AddChild(child);
    QVERIFY(!form->close());
    QCOMPARE(ReadAll(dir->registry), before);
    QVERIFY(form->isVisible());
    delete child;
    QVERIFY(form->close());
    // The counterpart of the check above: once the child is gone the close does write, so the
    // unchanged registry was due to the refusal.
    QVERIFY(ReadAll(dir->registry) != before);
}

// A child that refuses keeps every window open, the mailbox windows (opened
// first, so asked or closed first) with their lists.
void MainWinStartup::refusedCloseClosesNoWindow_data()
{
    QTest::addColumn<QString>("refuser");
    QTest::newRow("compose-window-cancel") << "compose";
    QTest::newRow("note-window-cancel") << "note";
    QTest::newRow("child-that-keeps-itself-open") << "stubborn";
}

void MainWinStartup::refusedCloseClosesNoWindow()
{
    QFETCH(QString, refuser);
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    Make();
    form->show();
    // The literal is split because a hex escape takes in every hex digit after it: "\xADa@x" in
    // one piece would read the 'a' as part of the number, and so would the '9' at the end.
    const std::string entry = "2026-03-14 10:00:00 <-\xA8 \xAD"
                              "a@x\xAD"
                              "s\xAD"
                              "9";
    TStringList text("To: a@x\r\n\r\nhi");
    QCOMPARE(core::WriteDbStrings(Key({"Mailboxes", "inbox", entry}), &text, core::MainDbFile()), 0);
    // A QPointer turns null when its window is deleted, so the checks after the refused close can
    // tell a living window from a destroyed one.
    QPointer<workspace::TMailboxWin> inbox = workspace::OpenMailboxWindow("inbox");
    QPointer<workspace::TMailboxWin> work = workspace::OpenMailboxWindow("work");
    QVERIFY(inbox && work);
    QPointer<QMdiSubWindow> refusing;
    if (refuser == "compose") {
        refusing = workspace::OpenComposeWindow(TStringList("To: b@x\r\n\r\nunsent"), "", "", "",
                                                workspace::KindNewMessage, true);
    } else if (refuser == "note") {
        auto* note = new workspace::TNoteWin;
        note->LoadText("n", TStringList("text"));
        // Marked as modified so that the note asks before it closes; the Cancel set below is then
        // its refusal.
        note->SetModified(true);
        form->AddChild(note);
        refusing = note;
    } else {
        auto* child = new TStubbornChild;
        child->setWidget(new QWidget);
        form->AddChild(child);
        refusing = child;
    }
    // A later, unmodified child is never closed either.
    auto* later = new workspace::TNoteWin;
    // Stands last in the order of opening, so the test also covers a window behind the one that
    // refuses.
    later->LoadText("later", TStringList("t"));
    form->AddChild(later);
    QPointer<workspace::TNoteWin> laterGuard(later);
    const std::string before = ReadAll(dir->registry);
    boxes->Answer(platform::IDCANCEL);
    QVERIFY(!form->close());
    // Windows that delete themselves on close do so through a deferred event. Sending those events
    // now makes such a window vanish before the pointers are tested; otherwise it would still look
    // alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(inbox && work && refusing && laterGuard);
    QVERIFY(!inbox->isHidden() && !work->isHidden() && !laterGuard->isHidden());
    // Being open is not enough: the mailbox window must still have its list loaded as well.
    QCOMPARE(inbox->Grid()->Rows().Count(), 2);
    QCOMPARE(ReadAll(dir->registry), before);
    // A text window is made unmodified so that it has no reason to ask again. AsTextWin() gives
    // null for the stubborn child, which would refuse forever and is deleted instead.
    if (auto* t = workspace::AsTextWin(refusing.data()))
        t->SetModified(false);
    else
        delete refusing.data();
    QVERIFY(form->close());
    // Either outcome counts as closed, since a window may be deleted at once or merely hidden
    // until its deferred deletion runs.
    QVERIFY(inbox.isNull() || inbox->isHidden());
}

void MainWinStartup::randomPoolBackedUpOnce()
{
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();
    // The length is given because the seed holds a zero byte: 4 + 1 + 3 makes 8, while a plain C
    // string would end after "seed".
    WriteAll(dir->mixDir + "mixrand.bin", std::string("seed\0one", 8));
    const std::string key = Key({"Mixmaster", "RandomPool"});
    const std::string ini = dir->dir + "LW.ini";
    Make();
    form->show();
    QVERIFY(form->close());
    core::TDataBuf seed;
    // The backup goes into the install database "LW.ini", not into the user's "LW.dbc".
    QVERIFY(core::ReadDbBuf(key, &seed, ini));
    QCOMPARE(seed.Bytes(), std::string("seed\0one", 8));
    const std::string iniBytes = ReadAll(ini);
    delete form;
    form = nullptr;
    // A different seed for the second run: if the close stored it again, the bytes of "LW.ini"
    // would change. An existing backup must be kept as it is.
    WriteAll(dir->mixDir + "mixrand.bin", "other seed");
    Make();
    form->show();
    QVERIFY(form->close());
    QCOMPARE(ReadAll(ini), iniBytes);
}

void MainWinStartup::oldMessagesFolder_data()
{
    QTest::addColumn<bool>("drafts");
    QTest::newRow("renamed-when-drafts-empty") << false;
    QTest::newRow("merged-when-both-hold-entries") << true;
}

void MainWinStartup::oldMessagesFolder()
{
    QFETCH(bool, drafts);
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    const std::string db = dir->dir + "LW.dbc";
    // The database has to be filled before the start, because a missing or empty "LW.dbc" would be
    // replaced with the install copy and the old folder would be lost.
    QFile::copy(QString::fromStdString(dir->dir + "LW.ini"), QString::fromStdString(db));
    TStringList a("old a"), b("old b"), d("draft");
    core::WriteDbStrings(Key({"Messages", "a"}), &a, db);
    // The name "same" is used in both folders when drafts is true, which forces a clash during the
    // merge.
    core::WriteDbStrings(Key({"Messages", "same"}), &b, db);
    if (drafts)
        core::WriteDbStrings(Key({"Drafts", "same"}), &d, db);
    Make();
    QCOMPARE(form->Started(), Start::Run);
    QVERIFY(!core::ReadDbList("Messages", nullptr, db));
    QCOMPARE(Stored(Key({"Drafts", "a"})).Text(), std::string("old a\r\n"));
    if (drafts) {
        // In a clash the entry already in Drafts keeps its name and the incoming one becomes "same
        // (2)". Nothing is dropped: "a", "same" and "same (2)" make the count of 3 below.
        QCOMPARE(Stored(Key({"Drafts", "same"})).Text(), std::string("draft\r\n"));
        QCOMPARE(Stored(Key({"Drafts", "same (2)"})).Text(), std::string("old b\r\n"));
        QCOMPARE(Stored("Drafts").Count(), 3);
    } else {
        QCOMPARE(Stored(Key({"Drafts", "same"})).Text(), std::string("old b\r\n"));
        QCOMPARE(Stored("Drafts").Count(), 2);
    }
}

void MainWinStartup::testHookStartsTimer()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    Make();
    QCOMPARE(form->TestFlag(), (unsigned char)0);
    QVERIFY(!form->findChild<QTimer*>("Timer1")->isActive());
    delete form;
    form = nullptr;
    // The file is looked for while the form is being built, so a new form is needed to see it.
    WriteAll(dir->dir + "0TestMessageRtc.txt", "To: a@b.invalid\r\n\r\nhook\r\n");
    Make();
    QCOMPARE(form->TestFlag(), (unsigned char)1);
    auto* timer = form->findChild<QTimer*>("Timer1");
    QVERIFY(timer->isActive());
    // The timer runs once, 200 ms after it is started; here it is only checked and is deleted with
    // the form before it needs to fire.
    QCOMPARE(timer->interval(), 200);
    QVERIFY(timer->isSingleShot());
}

void MainWinStartup::destroyRemovesUnzipTool()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    WriteAll(dir->dir + "unzipping", "tool");
    Make();
    // The tool must survive the start and disappear with the form, so the removal belongs to the
    // shutdown and not to the start-up.
    QVERIFY(Exists(dir->dir + "unzipping"));
    form->show();
    form->close();
    delete form;
    form = nullptr;
    QVERIFY(!Exists(dir->dir + "unzipping"));
}

void MainWinStartup::mixlibMissingSaysSo()
{
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    // Read from "LW.ini" because "LW.dbc" does not exist yet. The start copies one to the other,
    // so the value read afterwards should be the same.
    const std::string setting = core::GetSetting("UpdateOnSend", "1", dir->dir + "LW.ini");
    Make();
    QCOMPARE(form->Started(), Start::Run);
    QVERIFY(boxes->SawText("Unable to locate mixlib.so.\nSystem Error: "));
    // The registry names a Mixmaster directory but the library was not installed there, so the
    // commands that depend on it must be disabled or unchecked.
    QVERIFY(!form->findChild<QAction*>("FileSecureModeItem")->isEnabled());
    QVERIFY(!form->findChild<QAction*>("ToolsUpdateOnSendItem")->isChecked());
    // Mixmaster's key alone decides; the setting is unchanged.
    QCOMPARE(core::GetSetting("UpdateOnSend", "1"), setting);
}

void MainWinStartup::unreadableRegistrySaysSoAndStaysUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("behindIt");
    QTest::addColumn<QString>("reason");
    // A path through a file fails for root as for anyone, where a mode of
    // 000 would not.
    QTest::newRow("path-through-a-file") << QByteArray("[Software/Mixmaster]\nMixDir=/x\n") << true
                                         << "Not a directory";
    // The length of 10 is needed because the bytes end in two zeros, which a constructor without a
    // length would leave out.
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << false << "is not a registry line";
}

void MainWinStartup::unreadableRegistrySaysSoAndStaysUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, behindIt);
    QFETCH(QString, reason);
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, content.toStdString());
    // Adding a name below a regular file gives a path that cannot be opened, with "Not a
    // directory" as the system's reason.
    const std::string registry = behindIt ? dir->registry + "/registry.ini" : dir->registry;
    // Points the program at that path. It has to be set before Make(), since the registry is read
    // during the start.
    setenv("LW_REGISTRY", registry.c_str(), 1);
    Make();
    QCOMPARE(form->Started(), Start::Run);
    QVERIFY(boxes->SawText("The registry file \"" + registry + "\" cannot be read"));
    QVERIFY(boxes->SawText(reason.toStdString()));
    // Its missing key is no first start: no installation box.
    QVERIFY(!boxes->SawText("Unable to locate mixmaster registry key!"));
    form->show();
    QVERIFY(form->close());
    // The close normally writes placement values. After an unreadable start it must leave the file
    // alone, or the content the user could still rescue would be overwritten.
    QCOMPARE(ReadAll(dir->registry), content.toStdString());
}

void MainWinStartup::pluginsInitAndUnloadOrder()
{
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();
    // The test plugins are copied under the names the program loads, so the normal loading path is
    // used.
    QVERIFY(QFile::copy(PGPTEST_PLUGIN, QString::fromStdString(dir->dir + "LWpgp.so")));
    QVERIFY(QFile::copy(POP3TEST_PLUGIN, QString::fromStdString(dir->dir + "LWpop3.so")));
    const std::string log = dir->base + "unload.log";
    setenv("LW_TEST_UNLOAD_LOG", log.c_str(), 1);
    Make();
    QVERIFY(core::PgpPluginLoaded());
    QVERIFY(core::Pop3PluginLoaded());
    QVERIFY(form->findChild<QMenu*>("PgpMenu")->menuAction()->isVisible());
    // The test plugin keeps the arguments of its init call as text and hands them out through this
    // function, which is looked up by name because the program has no declaration of it.
    auto args = reinterpret_cast<const char* (*)()>(dlsym(core::PgpModule(), "PgpTestInitArgs"));
    QVERIFY(args);
    char expected[160];
    // The form is turned into a QWidget pointer before it becomes void, so the address printed is
    // that of its QWidget part. On a 64-bit system four pointers of up to 18 characters, three
    // spaces and the end mark need 76 of the 160 bytes.
    std::snprintf(expected, sizeof expected, "%p %p %p %p", core::MixModule(), core::CryptoModule(),
                  static_cast<void*>(static_cast<QWidget*>(form)), static_cast<void*>(static_cast<QWidget*>(form)));
    QCOMPARE(std::string(args()), std::string(expected));
    // Rules out a match between two null handles, which would print the same text on both sides.
    QVERIFY(core::MixModule() && core::CryptoModule());
    form->show();
    QVERIFY(form->close());
    delete form;
    form = nullptr;
    QVERIFY(!Exists(log)); // nothing unloaded while windows may live
    workspace::ReleaseModules();
    // The variable is cleared only after the release, because the plugins write their log lines
    // while they are being unloaded.
    unsetenv("LW_TEST_UNLOAD_LOG");
    // The order is fixed as well as the set: the PGP plugin goes first, then the POP3 plugin.
    QCOMPARE(ReadAll(log), std::string("LWpgp\nLWpop3\n"));
    QVERIFY(!core::MixModule() && !core::CryptoModule() && !core::PgpModule() && !core::Pop3Module());
}

void MainWinStartup::damagedTopFolderSaysWhichFile()
{
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    const std::string dbc = dir->dir + "LW.dbc";
    // The file is not empty, so the start uses it as the user's database instead of replacing it
    // with the install copy.
    WriteAll(dbc, DamagedTopFolder());
    const std::string before = ReadAll(dbc);
    Make();
    QCOMPARE(form->Started(), Start::Run);
    form->show();
    // Said once, beside the first-start Mixmaster box.
    std::string said;
    // The boxes are counted because the start also shows another one here; looking at the last box
    // alone would not show whether the damage was reported once or several times.
    int told = 0;
    for (const platform::BoxRequest& box : boxes->Boxes()) {
        if (box.text.find("is damaged") != std::string::npos) {
            said = box.text;
            ++told;
        }
    }
    QCOMPARE(told, 1);
    QVERIFY2(said.find("The data file " + dbc + " is damaged") != std::string::npos, said.c_str());
    QVERIFY(said.find("Nothing has been written over it") != std::string::npos);
    QVERIFY(said.find("Pack Database") != std::string::npos);

    // A save names the cause instead of a number, and writes nothing.
    auto* note = new workspace::TNoteWin(form);
    form->AddChild(note);
    note->DbKey = Key({"Notes", "n"});
    note->Kind = workspace::KindStoredNote;
    note->Editor()->setPlainText("typed");
    note->SetModified(true);
    boxes->Clear();
    QVERIFY(!note->Save());
    QVERIFY(boxes->SawText("is damaged"));
    QVERIFY(!boxes->SawText("reported error"));
    // The save failed, so the note still counts as modified; clearing the mark lets the close go
    // through without a question.
    note->SetModified(false);
    QVERIFY(form->close());
    // One comparison covers the start, the failed save and the close: none of them may change the
    // damaged file.
    QCOMPARE(ReadAll(dbc), before);
}

void MainWinStartup::unopenableDatabaseEndsWithTheReason()
{
    // Stands for a data file this user may not write (the tests may run as root).
    dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
    // A directory with the database's name cannot be opened as a file by any user, root included.
    QVERIFY(QDir().mkpath(QString::fromStdString(dir->dir + "LW.dbc")));
    std::string reason;
    try {
        // When the constructor throws, the assignment in Make() does not happen and the language
        // frees the memory, so there is no form to delete.
        Make();
    } catch (const std::exception& e) {
        reason = e.what();
        form = nullptr;
    }
    // If nothing was thrown, reason is still empty and this check fails; otherwise the message has
    // to name the file.
    QVERIFY2(reason.find("LW.dbc") != std::string::npos, reason.c_str());
    boxes->Clear();
    // Called directly with the caught text, so the final box can be checked without ending the
    // test program.
    workspace::ShowEndingException(reason.c_str());
    QCOMPARE(boxes->Count(), 1);
    QVERIFY(boxes->SawText(reason));
    QVERIFY(boxes->SawText("Lanternwick cannot go on and ends now."));
}

QTEST_MAIN(MainWinStartup)
#include "mainwin_startup_test.moc"
