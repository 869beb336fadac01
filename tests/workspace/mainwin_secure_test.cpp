// Secure mode end to end with the real Mixmaster library: switching it on,
// the encryption at close with the ".pgp", ".pgp.bak" and ".pgp.tmp"
// rotation, gpg opening the result, decryption at the next start, and the
// failure paths.
#include "mainwin_fixture.h"

#include "workspace/MainMDI.h"

#include "core/Mixmaster.h"
#include "core/PGPpassEx.h"
#include "core/Settings.h"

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

const char* const kPhrase = "correct horse battery";

void TypePhrase(const char* phrase)
{
    OnModal<core::TPgpPassForm>([phrase](core::TPgpPassForm* dialog) {
        dialog->Phrase->setText(QString::fromLatin1(phrase));
        if (dialog->Cnfrm->isVisible())
            dialog->Cnfrm->setText(QString::fromLatin1(phrase));
        dialog->OkBtn->click();
    });
}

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
        QCOMPARE(form->RememberedDataDate(), int64_t(0));
    }
    std::string GpgDecrypt(const std::string& file)
    {
        const QString home = QString::fromStdString(dir->base + "gnupg");
        QDir().mkpath(home);
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess gpg;
        gpg.start("gpg", {"--homedir", home, "--batch", "--quiet", "--pinentry-mode", "loopback",
                          "--passphrase", kPhrase, "--decrypt", QString::fromStdString(file)});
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
    const std::string plain = ReadAll(dbc);
    Close();
    // First encryption: no previous copy, the plain file wiped away.
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp"}));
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
    core::SetMixModule(nullptr);
    boxes->Clear();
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
    QCOMPARE(ReadAll(bak), first);
}

void MainWinSecure::secureNowKeepsThePlainFile()
{
    Open();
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
    form->AddChild(child);
    boxes->Clear();
    form->SecureForEnd(); // what a termination signal runs before the process ends
    QCOMPARE(boxes->Count(), 0);
    QVERIFY(form->ClosedFinally());
    QCOMPARE(Files(dir->dir), QStringList({"LW.ini", "LW.pgp"}));
    delete form;
    form = nullptr;
}

QTEST_MAIN(MainWinSecure)
#include "mainwin_secure_test.moc"
