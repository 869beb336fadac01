// The Mixmaster setup wizard: a first start installing the real archive, and
// the ways an install fails or keeps what was there.
#include "mainwin_fixture.h"

#include "workspace/main/Application.h"
#include "workspace/main/MainMDI.h"
#include "workspace/setup/MixInstall.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "platform/Registry.h"
#include "platform/ProgramPaths.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <sys/stat.h>

using namespace mainwin_test;
using workspace::TMixInstallDlg;

namespace {

// The complete mix.cfg a successful install leaves behind. Tests compare the whole file with it,
// so an added line or a changed order counts as a failure.
const std::string kClientCfg = "###### Client Config ######\nSENDMAIL outfile\nERRLOG errlog\nREMAIL n\n";

// Gives only the permission bits, so a regular file of mode 0100600 comes back as 0600. A missing
// file gives -1, which equals no expected mode.
int ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A zip archive made by Python's zipfile: members as name=text pairs.
bool MakeZip(const std::string& path, const QStringList& members)
{
    QProcess py;
    // Each member is split at its first '=' only, so the text may hold more of them. writestr
    // stores members uncompressed by default, which failedInstall depends on when it looks for
    // plain bytes in the archive.
    QStringList args{"-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    for m in sys.argv[2:]:\n"
                     "        n, t = m.split('=', 1)\n"
                     "        z.writestr(n, t)\n",
                     QString::fromStdString(path)};
    args += members;
    py.start(LW_PYTHON, args);
    return py.waitForFinished(30000) && py.exitCode() == 0;
}

// Empty both when the key does not open and when it has no MixDir value, so a failed install can
// be checked with one comparison.
std::string MixDirValue()
{
    platform::TRegistry reg;
    if (!reg.OpenKey("Software\\Mixmaster", false))
        return {};
    return reg.ReadString("MixDir").value_or("");
}

// Sends the event straight to the box and returns once it is handled; the position is in the box's
// own coordinates, and no button is held.
void MoveOver(QWidget* box, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &move);
}

// Next up to the Install page with the Mix directory given.
void ToInstallPage(TMixInstallDlg& dlg, const std::string& mixDir)
{
    // The first click leaves the start page for the directory page. The directory has to be set
    // there, before the second click, because the Install page builds its log text from it.
    dlg.NextBtn()->click();
    dlg.MixDirectory()->setText(QString::fromStdString(mixDir));
    dlg.NextBtn()->click();
}

} // namespace

// QtTest calls init before and cleanup after each test function, and again for every data row, so
// no row sees the directory, boxes or registry of the one before.
class MixInstallTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartInstallsTheRealArchive();
    void archiveChoice_data();
    void archiveChoice();
    void failedInstall_data();
    void failedInstall();
    void unwritableClientConfigSaysSo();
    void mixDirInTheProgramDirKeepsTheArchive();
    void existingOrgKeepsItsNameAndLosesRemail();
    void browseInsistsOnMixCfg();
    void escapeWaitsForCancel();
    void quitAsksFirst();

private:
    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    core::BeepCounter beeps; // every beep of the run, none sounded
    // Owned through a plain pointer and deleted in cleanup. A test that deletes it earlier must
    // set it to null, or cleanup would delete it twice.
    workspace::TMainForm* form = nullptr;
};

void MixInstallTest::init()
{
    boxes = std::make_unique<platform::BoxResponder>();
    // Cuts the three timings of the install windows to 1 so the tests do not sit through them.
    // escapeWaitsForCancel raises the first one for its own use.
    workspace::SetMixInstallTimings({1, 1, 1});
    dir = std::make_unique<TProgramDir>(true);
}

void MixInstallTest::cleanup()
{
    testutil::ExpectModalsAnswered();
    // The order matters: the form goes before the modules it was started with, and the program
    // directory goes last, after everything that was started on it.
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    boxes.reset();
    dir.reset();
}

void MixInstallTest::firstStartInstallsTheRealArchive()
{
    QVERIFY(QFile::copy(LW_DIST_DIR "/mix30.zip", QString::fromStdString(dir->dir + "mix30.zip")));
    const std::string mixDir = dir->base + "Mix Master";
    // A failed QCOMPARE inside the handler returns from the handler only. The flag then stays
    // false, and the check after the form is built ends the test.
    bool driven = false;
    // The handler has to be in place before the form is made, since the wizard runs as a modal
    // dialog inside the TMainForm constructor, which does not return until the handler has closed
    // it.
    OnModal<TMixInstallDlg>([&](TMixInstallDlg* dlg) {
        QCOMPARE(dlg->windowTitle(), QString("Mixmaster Setup"));
        QCOMPARE(dlg->Heading()->text(), QString("Mixmaster 3.0"));
        QVERIFY(dlg->StartText()->text().contains("found the file 'mix30.zip' in the"));
        QCOMPARE(dlg->MixDirectory()->text(), QDir::homePath() + "/Mixmaster");
        QVERIFY(dlg->ClientBox()->isChecked() && !dlg->ClientBox()->isEnabled());
        QVERIFY(!dlg->BackBtn()->isEnabled());
        // value(5) is the sixth line of the text and gives an empty string when there are fewer
        // lines, so a shorter text fails the check instead of reading out of range.
        QVERIFY(dlg->DirectoryText()->text().split('\n').value(5).contains("'mixlib.so' and 'libcrypto.so.3'"));
        ToInstallPage(*dlg, mixDir);
        QCOMPARE(dlg->Pages()->currentIndex(), 2);
        QCOMPARE(dlg->NextBtn()->text(), QString("Install"));
        QCOMPARE(dlg->Log()->toPlainText(), QString::fromStdString("Directory = " + mixDir + "\nClientOnly = yes"));
        // The whole install runs inside this click; the next line already expects the last page.
        dlg->NextBtn()->click();
        QCOMPARE(dlg->Pages()->currentIndex(), 3);
        QCOMPARE(dlg->Heading()->text(), QString("One Last Item!"));
        QCOMPARE(dlg->CancelBtn()->text(), QString("Exit"));
        QVERIFY(!dlg->CancelBtn()->isEnabled());
        QVERIFY(!dlg->NextBtn()->isEnabled());
        // The close box is refused on the last page.
        dlg->reject();
        QVERIFY(dlg->isVisible());
        // Moves without a button fill the pool.
        for (int i = 0; i < 2000 && !dlg->CancelBtn()->isEnabled(); ++i)
            MoveOver(dlg->SeedBox(), QPoint(5 + i % 250, 5 + i / 250));
        // The moves walk rows of 250 points, so move 251 lands on (6, 6) and each position differs
        // from the one before. The limit of 2000 keeps a pool that never fills from hanging the
        // test; this check then reports it.
        QVERIFY(dlg->CancelBtn()->isEnabled());
        QCOMPARE(dlg->SeedBox()->Percent(), 100.0);
        QVERIFY(dlg->SeedBox()->Points().empty());
        driven = true;
        dlg->CancelBtn()->click();
    });
    form = new workspace::TMainForm;
    QVERIFY(driven);
    // Even a successful install ends this start. The library is not loaded yet, as the MixModule
    // check further down confirms, and only the next start uses it.
    QCOMPARE(form->Started(), workspace::TMainForm::StartResult::QuitAfterInstall);
    QVERIFY(boxes->SawText("Mixmaster successfully installed!"));

    const std::string m = mixDir + "/";
    QCOMPARE(ReadAll(m + "mix.cfg"), kClientCfg);
    // The configuration is readable by its owner alone, and the program and library below are also
    // executable by the owner alone.
    QCOMPARE(ModeOf(m + "mix.cfg"), 0600);
    QVERIFY(ReadAll(m + "mix.cfg.org").find("REMAIL n\n") != std::string::npos);
    QCOMPARE(ModeOf(m + "mix"), 0700);
    QCOMPARE(ModeOf(m + "mixlib.so"), 0700);
    // The unzip tool and the archive are needed in the Mix directory only during the install, so
    // neither may remain there afterwards.
    QVERIFY(!Exists(m + "unzipping"));
    QVERIFY(!Exists(m + "mix30.zip"));
    QVERIFY(Exists(m + "mixrand.bin"));
    QCOMPARE(MixDirValue(), mixDir);
    QVERIFY(core::ReadDbBuf(core::JoinKey({"Mixmaster", "RandomPool"}), nullptr, dir->dir + "LW.ini"));
    QVERIFY(!core::MixModule());

    // The next start loads the installed library.
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    // Cleared so that the message of the QVERIFY2 below can only quote a box from this second
    // start.
    boxes->Clear();
    form = new workspace::TMainForm;
    QCOMPARE(form->Started(), workspace::TMainForm::StartResult::Run);
    QVERIFY2(core::MixModule(), boxes->Count() ? boxes->Last().text.c_str() : "no box");

    // And so does the real program.
    QProcess lw;
    // Starts from the inherited environment, so library paths and the like survive, and then
    // points the program at this test's directory and registry.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LW_HOME", QString::fromStdString(dir->dir));
    env.insert("LW_REGISTRY", QString::fromStdString(dir->registry));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LW_AUTOCLOSE_MS", "200");
    // An inherited MIXDIR could name another Mixmaster; without it the directory has to come from
    // what the install stored.
    env.remove("MIXDIR");
    lw.setProcessEnvironment(env);
    // The form and modules of this process are gone before a second process starts on the same
    // files.
    delete form;
    form = nullptr;
    workspace::ReleaseModules();
    lw.start(LW_DIST_DIR "/LW", {});
    QVERIFY(lw.waitForStarted(10000));
    QVERIFY2(lw.waitForFinished(60000), "LW did not end");
    QCOMPARE(lw.exitCode(), 0);
    // An exit code of 0 does not show that the library loaded, so the error output is searched as
    // well.
    QVERIFY2(!lw.readAllStandardError().contains("Unable to locate"), "the library did not load");
}

void MixInstallTest::archiveChoice_data()
{
    QTest::addColumn<QStringList>("archives");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("directory");
    QTest::newRow("none") << QStringList{} << "No Mixmaster to install!"
                          << "";
    // The 2.9 beta wins over both 2.9c and 3.0, whatever the order in the list. The label is taken
    // from the file name: "mix29b12.zip" gives 2.9b12.
    QTest::newRow("mix29-before-mix3") << QStringList{"mix30.zip", "mix29b12.zip", "mix29c.zip"} << "Mixmaster 2.9b12"
                                       << QDir::homePath() + "/Mixmaster";
    QTest::newRow("any-case") << QStringList{"MIX31.ZIP"} << "Mixmaster 3.1" << QDir::homePath() + "/Mixmaster";
}

void MixInstallTest::archiveChoice()
{
    QFETCH(QStringList, archives);
    QFETCH(QString, label);
    QFETCH(QString, directory);
    for (const QString& a : archives)
        QVERIFY(MakeZip(dir->dir + a.toStdString(), {"mix.cfg=x"}));
    // The archives have to be in the program directory before this line, since the heading and the
    // directory are read right after construction, without showing the dialog.
    TMixInstallDlg dlg(nullptr);
    QCOMPARE(dlg.Heading()->text(), label);
    QCOMPARE(dlg.MixDirectory()->text(), directory);
}

// Each row gives the archive's members, whether the unzip tool is missing, which bytes to damage,
// and how the specific error box has to read in part.
void MixInstallTest::failedInstall_data()
{
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<bool>("noTool");
    QTest::addColumn<QString>("damage"); // member bytes whose last one is changed in the archive
    QTest::addColumn<QString>("box");
    QTest::newRow("no-mix-cfg") << QStringList{"mix=#!/bin/sh\n"} << false << ""
                                << "Unable to unzip mix30.zip\n\nThe archive holds no mix.cfg.";
    QTest::newRow("unloadable-library") << QStringList{"mix.cfg=REMAIL y\n", "mixlib.so=not a library"} << false << ""
                                        << "Unable to load library: mixlib.so";
    QTest::newRow("no-unzip-tool") << QStringList{"mix.cfg=REMAIL y\n"} << true << ""
                                   << "Problem getting unzip tool from";
    QTest::newRow("bad-crc-in-library") << QStringList{"mix.cfg=REMAIL y\n", "mixlib.so=LIBRARY-BYTES"} << false
                                        << "LIBRARY-BYTES"
                                        << "Unable to unzip mix30.zip\n\nThe archive is damaged: ";
}

void MixInstallTest::failedInstall()
{
    QFETCH(QStringList, members);
    QFETCH(bool, noTool);
    QFETCH(QString, damage);
    QFETCH(QString, box);
    QVERIFY(MakeZip(dir->dir + "mix30.zip", members));
    if (!damage.isEmpty()) {
        std::string zip = ReadAll(dir->dir + "mix30.zip");
        const size_t at = zip.find(damage.toStdString());
        QVERIFY(at != std::string::npos);
        // Flipping one bit turns the final "S" (0x53) into "s" (0x73). The length stays the same,
        // so the archive still reads as a zip and only the member's checksum is wrong.
        zip[at + size_t(damage.size()) - 1] ^= 0x20;
        WriteAll(dir->dir + "mix30.zip", zip);
    }
    if (noTool) {
        // The install gets its unzip tool from this entry of LW.ini; writing null to it sets up
        // the "Problem getting unzip tool" row.
        core::WriteDbEntry(core::JoinKey({"exe", "unzipping"}), nullptr, dir->dir + "LW.ini");
    }
    const std::string m = dir->base + "deep/mix/";
    QVERIFY(QDir().mkpath(QString::fromStdString(m)));
    // Stands for a configuration that was there before, so that an install that fails while
    // unpacking can be seen to leave it alone.
    WriteAll(m + "mix.cfg", "mine\n");
    TMixInstallDlg dlg(nullptr);
    dlg.show();
    ToInstallPage(dlg, m);
    dlg.NextBtn()->click();
    // The specific box may come at any point, but the general "install FAILED!" box has to be the
    // last one.
    QVERIFY2(boxes->SawText(box.toStdString()), boxes->Count() ? boxes->Boxes().front().text.c_str() : "no box");
    QCOMPARE(boxes->Last().text, std::string("Mixmaster install FAILED!"));
    QCOMPARE(dlg.Pages()->currentIndex(), 2);
    // The wizard stays on the Install page with Install disabled, so a new attempt has to go
    // through Back.
    QVERIFY(dlg.BackBtn()->isEnabled() && dlg.CancelBtn()->isEnabled() && !dlg.NextBtn()->isEnabled());
    QCOMPARE(MixDirValue(), std::string());
    QVERIFY(!Exists(m + "unzipping"));
    // Checked only where unpacking failed. In the unloadable-library row the archive itself
    // unpacks, so nothing is claimed about mix.cfg there.
    if (box.startsWith("Unable to unzip"))
        QCOMPARE(ReadAll(m + "mix.cfg"), std::string("mine\n"));
    if (!damage.isEmpty())
        QVERIFY(!Exists(m + "mixlib.so"));
    QVERIFY(!core::MixModule());
    // Every box of the failure stands over the wizard.
    for (const platform::BoxRequest& b : boxes->Boxes())
        QVERIFY2(b.owner == &dlg, b.text.c_str());
    // The archive the user supplied stays where it was.
    QVERIFY(Exists(dir->dir + "mix30.zip"));
    QVERIFY(!Exists(m + "mix30.zip"));
}

void MixInstallTest::unwritableClientConfigSaysSo()
{
    // A missing parent folder makes the write fail for every user, root included, which removed
    // permissions would not do.
    const std::string cfg = dir->base + "no such folder/mix.cfg";
    QWidget owner;
    QVERIFY(!workspace::WriteClientConfig(cfg, &owner));
    QCOMPARE(boxes->Count(), 1);
    // rfind with position 0 tests for a prefix; the text after the line break is left open.
    QVERIFY2(boxes->Last().text.rfind("Unable to write " + cfg + "\n", 0) == 0, boxes->Last().text.c_str());
    QCOMPARE(boxes->Last().owner, &owner);
}

void MixInstallTest::mixDirInTheProgramDirKeepsTheArchive()
{
    QVERIFY(QFile::copy(LW_DIST_DIR "/mix30.zip", QString::fromStdString(dir->dir + "mix30.zip")));
    const std::string zip = ReadAll(dir->dir + "mix30.zip");
    TMixInstallDlg dlg(nullptr);
    dlg.show();
    // With the Mix directory equal to the program directory, the user's archive and the copy an
    // install removes have the same path. Removing it as usual would delete the user's file, so
    // its bytes are compared afterwards.
    ToInstallPage(dlg, dir->dir);
    QVERIFY2(dlg.InstallMixmaster(), boxes->Count() ? boxes->Last().text.c_str() : "no box");
    QCOMPARE(ReadAll(dir->dir + "mix30.zip"), zip);
    QCOMPARE(MixDirValue(), platform::RemoveBackslash(dir->dir));
}

void MixInstallTest::existingOrgKeepsItsNameAndLosesRemail()
{
    QVERIFY(QFile::copy(LW_DIST_DIR "/mix30.zip", QString::fromStdString(dir->dir + "mix30.zip")));
    const std::string m = dir->mixDir;
    // Two REMAIL lines show that only the first is rewritten, whatever its case and spacing: it
    // becomes "REMAIL n" and the second keeps its y. The "# old" line shows that the existing file
    // was edited and not replaced by the archive's configuration.
    WriteAll(m + "mix.cfg.org", "# old\n   remail   y  \nREMAIL y\n");
    TMixInstallDlg dlg(nullptr);
    dlg.show();
    ToInstallPage(dlg, m);
    QVERIFY(dlg.InstallMixmaster());
    QCOMPARE(ReadAll(m + "mix.cfg"), kClientCfg);
    QCOMPARE(ReadAll(m + "mix.cfg.org"), std::string("# old\nREMAIL n\nREMAIL y\n"));
    QCOMPARE(MixDirValue(), platform::RemoveBackslash(m));
}

void MixInstallTest::browseInsistsOnMixCfg()
{
    workspace::TBrowseDlg dlg(nullptr);
    dlg.requiredFile = "mix.cfg";
    dlg.show();
    QCOMPARE(dlg.Directory(), platform::RemoveBackslash(dir->dir));
    dlg.SetDirectory(dir->mixDir);
    dlg.OkBtn()->click();
    QCOMPARE(boxes->Last().caption, std::string("Invalid path"));
    QCOMPARE(boxes->Last().text,
             std::string("The file 'mix.cfg' is not in the directory you have chosen.\nPlease select again."));
    QVERIFY(dlg.isVisible());
    WriteAll(dir->mixDir + "mix.cfg", "x\n");
    // The refusal box is dropped here so that the count of 0 below covers the second click alone.
    boxes->Clear();
    dlg.OkBtn()->click();
    QCOMPARE(boxes->Count(), 0);
    QCOMPARE(dlg.result(), 1);
    QCOMPARE(dlg.Directory(), platform::RemoveBackslash(dir->mixDir));
}

void MixInstallTest::escapeWaitsForCancel()
{
    // The long first timing keeps Cancel disabled for the whole test. Both ways out, the Escape
    // key and a direct reject, must then do nothing, not even ask.
    workspace::SetMixInstallTimings({60000, 1, 1});
    workspace::TWaitForm form("Mixmaster", "...installing mixmaster...", nullptr);
    form.show();
    QVERIFY(!form.CancelBtn()->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
    form.reject();
    QCOMPARE(boxes->Count(), 0);
    QVERIFY(form.isVisible());
    workspace::SetMixInstallTimings({1, 1, 1});
}

void MixInstallTest::quitAsksFirst()
{
    TMixInstallDlg dlg(nullptr);
    dlg.show();
    // The answer is set before the click because the question is asked and answered inside it.
    boxes->Answer(platform::IDNO);
    dlg.CancelBtn()->click();
    QCOMPARE(boxes->Last().text, std::string("Quit without installing Mixmaster?"));
    QVERIFY(dlg.isVisible());
    boxes->Answer(platform::IDYES);
    dlg.CancelBtn()->click();
    QVERIFY(!dlg.isVisible());
    // Quitting ends with 2, not with the 0 that Qt's own reject would give.
    QCOMPARE(dlg.result(), 2);
}

// The tests build widgets, so this main makes a QApplication. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(MixInstallTest)
#include "mixinstall_test.moc"
