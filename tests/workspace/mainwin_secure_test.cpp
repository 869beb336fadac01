// Secure mode end to end with the real Mixmaster library: switching it on,
// the encryption at close with the ".pgp", ".pgp.bak" and ".pgp.tmp"
// rotation, gpg opening the result, decryption at the next start, and the
// failure paths.
#include "mainwin_fixture.h"

#include "workspace/main/MainMDI.h"

#include "core/Mixmaster.h"
#include "core/PGPpassEx.h"
#include "core/Settings.h"
#include "platform/DurableFile.h"
#include "tests/common/DirSnapshot.h"

#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace mainwin_test;
using workspace::TMainForm;
using Start = TMainForm::StartResult;

namespace {

// The same phrase answers the pass phrase dialog and is handed to gpg in GpgDecrypt(), so a file
// the form encrypted can be opened from outside.
const char* const kPhrase = "correct horse battery";

// Arms the answer rather than giving it, so call it before the step that opens the dialog. Open()
// calls it ahead of the constructor and SwitchOn() ahead of trigger().
void TypePhrase(const char* phrase)
{
    OnModal<core::TPgpPassForm>([phrase](core::TPgpPassForm* dialog) {
        dialog->Phrase->setText(QString::fromLatin1(phrase));
        // The second field is filled only when the dialog shows it, so one helper serves both the
        // prompt at start and the one that switches the mode on.
        if (dialog->Cnfrm->isVisible())
            dialog->Cnfrm->setText(QString::fromLatin1(phrase));
        dialog->OkBtn->click();
    });
}

// A step as the order test reads it, named inside the program directory;
// steps elsewhere (the registry file) are left out.
std::string Describe(const platform::DurableCall& c, const std::string& dir)
{
    const std::string base = dir.substr(0, dir.size() - 1); // without the trailing '/'
    // With dir "/t/p/", the path "/t/p/LW.pgp" becomes "LW.pgp", "/t/p" becomes "<dir>", and
    // "/t/reg.ini" becomes an empty string. dir has to end in '/' for this to hold.
    auto local = [&](const std::string& p) -> std::string {
        if (p == base)
            return "<dir>";
        return p.rfind(dir, 0) == 0 ? p.substr(dir.size()) : std::string();
    };
    // An empty result tells the caller to skip the step; both watchers test for it before they
    // record anything.
    if (local(c.path).empty())
        return {};
    std::string s = std::string(platform::DurableStepName(c.step)) + " " + local(c.path);
    if (!c.to.empty())
        s += " " + local(c.to);
    // A step that failed gets a suffix, as in "rename LW.pgp.tmp LW.pgp failed", so it cannot
    // match an expected line of the order test.
    return s + (c.ok ? "" : " failed");
}

// Joins the steps into one string, a line for each, so that a failed comparison prints the
// sequences themselves.
QString Listing(const std::vector<std::string>& lines)
{
    QString s;
    for (const std::string& l : lines)
        s += QString::fromStdString(l) + "\n";
    return s;
}

// Hidden files are listed too, so a left-over with a leading dot also breaks the comparison. The
// names are sorted because the tests compare with literal lists in that order.
QStringList Files(const std::string& dir)
{
    QStringList names = QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

class MainWinSecure : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secureModeRoundTrip();
    void encryptionFailureRestoresPrevious_data();
    void encryptionFailureRestoresPrevious();
    void staleTempCopyIsReplaced();
    void secureNowKeepsThePlainFile();
    void clearSecureMode();
    void endSessionSecuresWithoutAsking();
    void everyStopLeavesTheDataForTheNextStart_data();
    void everyStopLeavesTheDataForTheNextStart();
    void secureStepsComeInTheDurableOrder_data();
    void secureStepsComeInTheDurableOrder();
    void damagedNewCopyKeepsThePlainFile();

private:
    // Starts a form; with a ".pgp" present the pass phrase is typed.
    void Open(bool typePhrase = false)
    {
        if (typePhrase)
            TypePhrase(kPhrase);
        form = new TMainForm;
        QCOMPARE(form->Started(), Start::Run);
        form->show();
    }
    // Deletes the form as well, so that the next Open() is a real new start from the files on
    // disk. The pointer is cleared because cleanup() deletes whatever it still holds.
    void Close()
    {
        QVERIFY(form->close());
        delete form;
        form = nullptr;
    }
    // Secure mode switched on through the File menu's command.
    void SwitchOn()
    {
        TypePhrase(kPhrase);
        form->findChild<QAction*>("FileSecureModeItem")->trigger();
        QVERIFY(form->InSecureMode());
        QCOMPARE(boxes->Last().text, std::string("Ok, you're in Secure Mode!"));
        // The remembered date is 0 right after switching on. secureModeRoundTrip() shows the
        // effect: the close that follows encrypts although no setting was changed.
        QCOMPARE(form->RememberedDataDate(), int64_t(0));
    }
    // Decrypts with the gpg program instead of the library that encrypted, so the result does not
    // depend on the code under test. A failure comes back as text starting "gpg failed: ", which
    // then shows up in the caller's comparison.
    std::string GpgDecrypt(const std::string& file)
    {
        const QString home = QString::fromStdString(dir->base + "gnupg");
        QDir().mkpath(home);
        // gpg warns about a home directory that group or others can enter, so access is cut down
        // to the owner.
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess gpg;
        // Loopback mode lets gpg take the phrase from the command line; without it gpg would ask
        // through a pinentry window and the test would wait for an answer.
        gpg.start("gpg",
                  {"--homedir", home, "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", kPhrase,
                   "--decrypt", QString::fromStdString(file)});
        if (!gpg.waitForFinished(30000) || gpg.exitCode() != 0)
            return "gpg failed: " + gpg.readAllStandardError().toStdString();
        return gpg.readAllStandardOutput().toStdString();
    }

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    TMainForm* form = nullptr;
    std::string dbc, pgp, bak, tmp;
};

void MainWinSecure::init()
{
    // The directory, registry and library have to be in place before a form is made, because the
    // constructor already looks at them.
    dir = std::make_unique<TProgramDir>(true);
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();
    boxes = std::make_unique<platform::BoxResponder>();
    dbc = dir->dir + "LW.dbc";
    pgp = dir->dir + "LW.pgp";
    bak = pgp + ".bak";
    tmp = pgp + ".tmp";
}

void MainWinSecure::cleanup()
{
    testutil::ExpectModalsAnswered();
    // The form goes before the modules are released, and the directory goes last. Deleting a null
    // pointer does nothing, so tests that already called Close() need no special case.
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

void MainWinSecure::secureModeRoundTrip()
{
    Open();
    QVERIFY(core::MixmasterAvailable());
    SwitchOn();
    // The pass phrase's buffer zeroes its bytes whenever it lets them go.
    QVERIFY(form->SecurePassphrase()->Wipe());
    // Read before the close, which wipes the plain file; this copy is what both decryptions below
    // are measured against.
    const std::string plain = ReadAll(dbc);
    Close();
    // First encryption: no previous copy, the plain file wiped away.
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp"}));
    // The mask 0x0077 covers Qt's permission bits for group and others, so the encrypted file must
    // give neither of them any access.
    QCOMPARE(QFileInfo(QString::fromStdString(pgp)).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(GpgDecrypt(pgp), plain);

    // Next start decrypts; a close without changes encrypts nothing.
    const std::string first = ReadAll(pgp);
    Open(true);
    QVERIFY(form->InSecureMode());
    QVERIFY(form->SecurePassphrase()->Wipe());
    QCOMPARE(ReadAll(dbc), plain);
    Close();
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp"}));
    // OpenPGP encryption uses fresh random values, so a second run over the same data would give
    // other bytes. Equal bytes therefore show that the close did not encrypt again.
    QCOMPARE(ReadAll(pgp), first);

    // A change: a new ".pgp", the old one kept as ".bak".
    Open(true);
    core::PutSetting("QteMarks", ": ");
    const std::string changed = ReadAll(dbc);
    Close();
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp", "LW.pgp.bak"}));
    QCOMPARE(ReadAll(bak), first);
    QCOMPARE(GpgDecrypt(pgp), changed);
}

void MainWinSecure::encryptionFailureRestoresPrevious_data()
{
    QTest::addColumn<bool>("previous");
    QTest::newRow("with-previous-pgp") << true;
    QTest::newRow("first-encryption") << false;
}

void MainWinSecure::encryptionFailureRestoresPrevious()
{
    QFETCH(bool, previous);
    std::string before, backup = "older";
    if (previous) {
        Open();
        SwitchOn();
        Close();
        before = ReadAll(pgp);
        // A backup with known text is planted, different from the current ".pgp", so a rotation
        // that got part of the way would show in one of the two files.
        WriteAll(bak, backup);
        Open(true);
    } else {
        Open();
        SwitchOn();
    }
    core::PutSetting("QteMarks", "| ");
    const std::string plain = ReadAll(dbc);
    // Without the library the job cannot run.
    void* mix = core::MixModule();
    // The handle is kept in mix and put back after the close, so that ReleaseModules() in
    // cleanup() finds it again.
    core::SetMixModule(nullptr);
    boxes->Clear();
    // The close still goes through when encryption fails; the session's changes survive in the
    // plain file, which is left in place.
    QVERIFY(form->close());
    core::SetMixModule(mix);
    QVERIFY(boxes->SawText("Problem: Unable to secure data!"));
    QCOMPARE(ReadAll(dbc), plain);
    QVERIFY(!Exists(tmp));
    if (previous) {
        QCOMPARE(ReadAll(pgp), before);
        QCOMPARE(ReadAll(bak), backup);
        QCOMPARE(Files(dir->dir), QStringList({"LW.dbc", "LW.ini", "LW.pgp", "LW.pgp.bak"}));
    } else {
        QCOMPARE(Files(dir->dir), QStringList({"LW.dbc", "LW.ini"}));
    }
}

void MainWinSecure::staleTempCopyIsReplaced()
{
    Open();
    SwitchOn();
    Close();
    const std::string first = ReadAll(pgp);
    WriteAll(tmp, "stale");
    Open(true);
    core::PutSetting("QteMarks", "# ");
    Close();
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp", "LW.pgp.bak"}));
    // The rotation passes the old copy through the ".tmp" name on its way to ".bak". Finding the
    // first encryption here shows that the stale text did not end up as the backup.
    QCOMPARE(ReadAll(bak), first);
}

void MainWinSecure::secureNowKeepsThePlainFile()
{
    Open();
    // Two conditions must hold together: secure mode is on and WParam is 1. Each is tried alone
    // first and must write nothing, then both together produce the ".pgp".
    workspace::TMessage now;
    now.WParam = 1;
    form->SecureDataFileNow(now); // not in secure mode: nothing
    QVERIFY(!Exists(pgp));
    SwitchOn();
    now.WParam = 0;
    form->SecureDataFileNow(now);
    QVERIFY(!Exists(pgp));
    now.WParam = 1;
    form->SecureDataFileNow(now);
    QVERIFY(Exists(pgp));
    QVERIFY(Exists(dbc));
    // Unlike the close, this call leaves the plain file and keeps the remembered date at 0.
    QCOMPARE(form->RememberedDataDate(), int64_t(0));
    QCOMPARE(GpgDecrypt(pgp), ReadAll(dbc));
}

void MainWinSecure::clearSecureMode()
{
    Open();
    SwitchOn();
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* dialog) {
        QVERIFY(dialog->ClearModeBtn->isVisible());
        dialog->ClearModeBtn->click();
    });
    // Set before the command is triggered, since clearing the mode raises a question box that has
    // to be answered with Yes.
    boxes->AnswerWith([](const platform::BoxRequest&) { return platform::IDYES; });
    form->findChild<QAction*>("FileSecureModeItem")->trigger();
    QVERIFY(!form->InSecureMode());
    QVERIFY(boxes->SawText("Secure Mode cancelled!"));
    Close();
    // Secure mode off: the plain file stays, nothing is encrypted.
    QCOMPARE(Files(dir->dir), QStringList({"LW.dbc", "LW.ini"}));
}

void MainWinSecure::endSessionSecuresWithoutAsking()
{
    Open();
    SwitchOn();
    auto* child = new QMdiSubWindow;
    child->setWidget(new QWidget);
    // An open child window is present so that the silent path is tried with something on the
    // desktop that a normal close would have to deal with.
    form->AddChild(child);
    boxes->Clear();
    form->SecureForEnd(); // what a termination signal runs before the process ends
    QCOMPARE(boxes->Count(), 0);
    QVERIFY(form->ClosedFinally());
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp"}));
    delete form;
    form = nullptr;
}

void MainWinSecure::everyStopLeavesTheDataForTheNextStart_data()
{
    QTest::addColumn<bool>("previous");
    QTest::newRow("first-encryption") << false;
    QTest::newRow("with-previous-pgp") << true;
}

// The close of a secure session, stopped after each of its steps: the next
// start finds the session's data, plain or by decrypting the ".pgp".
void MainWinSecure::everyStopLeavesTheDataForTheNextStart()
{
    QFETCH(bool, previous);
    Open();
    SwitchOn();
    if (previous) {
        Close();
        Open(true);
    }
    core::PutSetting("QteMarks", "}} ");
    // The list begins with a snapshot taken before the first step, so a stop before anything has
    // happened is tried as well.
    std::vector<testutil::DirSnapshot> stops{testutil::TakeSnapshot(dir->dir, "start")};
    {
        // The watch lives only inside these braces, so the steps of the later starts are not
        // recorded as stops.
        platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
            const std::string step = Describe(c, dir->dir);
            if (!step.empty())
                stops.push_back(testutil::TakeSnapshot(dir->dir, step));
        });
        Close();
    }
    QCOMPARE(Files(dir->dir),
             QStringList(previous ? QStringList{"LW.ini", "LW.pgp", "LW.pgp.bak"} : QStringList{"LW.ini", "LW.pgp"}));
    // The order test lists 7 steps for a first encryption and 9 with a previous copy. With the
    // "start" snapshot that makes 8 and 10 stops, above the floors of 7 and 9.
    QVERIFY2(stops.size() >= (previous ? 9u : 7u), std::to_string(stops.size()).c_str());
    workspace::ReleaseModules();
    for (const testutil::DirSnapshot& stop : stops) {
        const std::string where = stop.after + " [" + stop.Names() + "]";
        dir = std::make_unique<TProgramDir>(true);
        WriteAll(dir->registry, dir->MixRegistry());
        dir->InstallMixlib();
        testutil::RestoreSnapshot(stop, dir->dir);
        // The plain file decides what the next start does. After "rename LW.dbc LW.dbc.wipe" it is
        // gone, so the start must ask for the phrase and decrypt; before that step it is used as
        // it is, with secure mode off.
        const bool plain = stop.Has("LW.dbc");
        QVERIFY2(plain || stop.Has("LW.pgp"), where.c_str());
        boxes->Clear();
        Open(!plain);
        QVERIFY2(form->InSecureMode() == !plain, where.c_str());
        QVERIFY2(core::GetSetting("QteMarks", "") == "}} ", where.c_str());
        // A stop between the rename and the wipe leaves this file behind, and the next start has
        // to clear it away. The path is built from dir because the string members still name the
        // directory made in init().
        QVERIFY2(!Exists(dir->dir + "LW.dbc.wipe"), where.c_str());
        QVERIFY2(boxes->Count() == 0, (where + ": " + (boxes->Count() ? boxes->Last().text : "")).c_str());
        // Deleted without close(), so the check of one stop does not run another encryption.
        delete form;
        form = nullptr;
        workspace::ReleaseModules();
    }
}

void MainWinSecure::secureStepsComeInTheDurableOrder_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("steps");
    const QStringList wipe{"rename LW.dbc LW.dbc.wipe", "sync-dir <dir>", "wipe LW.dbc.wipe"};
    QTest::newRow("first-encryption") << "none"
                                      << (QStringList{"sync-data LW.pgp.tmp", "check LW.pgp.tmp",
                                                      "rename LW.pgp.tmp LW.pgp", "sync-dir <dir>"} +
                                          wipe);
    // The exchange swaps the two names in one step, so "LW.pgp" exists throughout. Afterwards
    // ".tmp" holds the old copy, and the next rename turns that into the backup.
    const QStringList rotation{"sync-data LW.pgp.tmp",         "check LW.pgp.tmp",
                               "exchange LW.pgp.tmp LW.pgp",   "sync-dir <dir>",
                               "rename LW.pgp.tmp LW.pgp.bak", "sync-dir <dir>"};
    QTest::newRow("with-previous-pgp") << "pgp" << rotation + wipe;
    QTest::newRow("stale-temporary-copy") << "stale" << QStringList{"remove LW.pgp.tmp"} + rotation + wipe;
}

// The new copy synced, checked and renamed into place, and the directory
// synced, before the old copy becomes the backup and before the plain file
// is wiped.
void MainWinSecure::secureStepsComeInTheDurableOrder()
{
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    Open();
    SwitchOn();
    if (before != "none") {
        Close();
        if (before == "stale")
            WriteAll(tmp, "stale");
        Open(true);
    }
    core::PutSetting("QteMarks", "{{ ");
    std::vector<std::string> seen;
    {
        platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
            const std::string step = Describe(c, dir->dir);
            if (!step.empty())
                seen.push_back(step);
        });
        Close();
    }
    std::vector<std::string> expected;
    for (const QString& step : steps)
        expected.push_back(step.toStdString());
    // The whole sequence is compared, so an extra, missing or swapped step fails the test.
    QCOMPARE(Listing(seen), Listing(expected));
}

// A new copy that does not read back as the database is never put in place:
// the old copies and the plain file stay.
void MainWinSecure::damagedNewCopyKeepsThePlainFile()
{
    Open();
    SwitchOn();
    Close();
    const std::string first = ReadAll(pgp);
    Open(true);
    core::PutSetting("QteMarks", "]] ");
    const std::string plain = ReadAll(dbc);
    boxes->Clear();
    {
        platform::DurableStepWatch watch([&](const platform::DurableCall& c) {
            // The watcher is called once the sync is done and before the check step, so the damage
            // is in the file when the program reads it back.
            if (c.step == platform::DurableStep::SyncData && c.path == tmp) {
                std::string bytes = ReadAll(tmp);
                // Flips one bit in the middle byte, as 0x41 would become 0x61; the length stays
                // the same, so only a look at the content can find it.
                bytes[bytes.size() / 2] ^= 0x20;
                WriteAll(tmp, bytes);
            }
        });
        QVERIFY(form->close());
    }
    QVERIFY(boxes->SawText("Problem: Unable to secure data!"));
    QCOMPARE(ReadAll(pgp), first);
    QCOMPARE(ReadAll(dbc), plain);
    QCOMPARE(Files(dir->dir), QStringList({"LW.dbc", "LW.ini", "LW.pgp"}));
}

QTEST_MAIN(MainWinSecure)
#include "mainwin_secure_test.moc"
