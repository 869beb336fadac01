// The plug-in wizard: what an archive may install into the program
// directory, what refuses it whole, and replacing a library in use.
#include "mainwin_fixture.h"

#include "workspace/setup/UPDUnzipDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/Settings.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TUPDunzipForm;

namespace {

// A zip archive made by Python's zipfile. Each member is name=text, or
// name->target for a symbolic link.
bool MakeZip(const std::string& path, const QStringList& members)
{
    QProcess py;
    // Arguments after the script arrive as sys.argv: the archive path first, then the members. The
    // script looks for "->" before "=", so a member whose text holds "->" becomes a link. Each
    // split stops at the first separator, so a text may hold further "=" signs. create_system 3
    // marks the entry as made on Unix, which makes the upper 16 bits of external_attr its file
    // mode: 0o120777 is a symbolic link. Members are stored uncompressed, and the bad-crc row
    // relies on that to find its text in the archive.
    QStringList args{"-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "    for m in sys.argv[2:]:\n"
                     "        if '->' in m:\n"
                     "            n, t = m.split('->', 1)\n"
                     "            i = zipfile.ZipInfo(n)\n"
                     "            i.create_system = 3\n"
                     "            i.external_attr = 0o120777 << 16\n"
                     "            z.writestr(i, t)\n"
                     "        else:\n"
                     "            n, t = m.split('=', 1)\n"
                     "            i = zipfile.ZipInfo(n)\n"
                     "            i.create_system = 3\n"
                     "            i.external_attr = (0o100755 if n.endswith('.so') else 0o100644) << 16\n"
                     "            z.writestr(i, t)\n",
                     QString::fromStdString(path)};
    // No shell is involved, so blanks and line breaks inside a member reach the script unchanged.
    args += members;
    py.start(LW_PYTHON, args);
    return py.waitForFinished(30000) && py.exitCode() == 0;
}

// An archive of one small member and count members of size bytes each
// (zeros, deflated: a small archive that unpacks large).
bool MakeBulkZip(const std::string& path, const QString& first, int count, qint64 size)
{
    QProcess py;
    // value() gives an empty string where a part is absent. Only the text between the first and a
    // second "=" would be used, so first should hold a single "=".
    const QStringList head = first.split('=');
    // With size 0 the members are named m0, m1 and so on; with any other size each one is named
    // "big", so a nonzero size goes with a count of 1. Zeros are written in blocks of at most 1
    // MiB, which keeps a member of hundreds of megabytes out of memory.
    py.start(LW_PYTHON,
             {"-c",
              "import sys, zipfile\n"
              "n, s = int(sys.argv[4]), int(sys.argv[5])\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    z.writestr(sys.argv[2], sys.argv[3])\n"
              "    for i in range(n):\n"
              "        name = 'big' if s else 'm%d' % i\n"
              "        with z.open(name, 'w', force_zip64=True) as f:\n"
              "            left = s\n"
              "            while left > 0:\n"
              "                f.write(bytes(min(left, 1 << 20)))\n"
              "                left -= 1 << 20\n",
              QString::fromStdString(path), head.value(0), head.value(1), QString::number(count),
              QString::number(size)});
    return py.waitForFinished(120000) && py.exitCode() == 0;
}

int ModeOf(const std::string& path)
{
    // lstat describes a symbolic link itself and not its target. The mask leaves the nine
    // permission bits, and -1 for a failed call can't equal any mode.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs the wizard on the archive until "Ok" is enabled; null, with the test
// failed, when it is not within the deadline.
std::unique_ptr<TUPDunzipForm> Run(const std::string& archive)
{
    // The timer is shortened before the form is shown, so a test doesn't sit out the normal delay.
    // qWaitFor keeps the event loop running while it polls. "Ok" is enabled after a refused
    // archive too, so a form returned from here says only that the wizard has ended; callers ask
    // Success() for the outcome.
    auto form = std::make_unique<TUPDunzipForm>(nullptr, archive, core::ProgramDir() + std::string(core::kDbUnzipping));
    form->StartTimer()->setInterval(1);
    form->show();
    if (!QTest::qWaitFor([&] { return form->OkBtn()->isEnabled(); }, 30000)) {
        // qFail records the failure but doesn't leave the calling test, so each caller checks the
        // returned pointer before using it.
        QTest::qFail("the wizard's Ok was not enabled within 30 s", __FILE__, __LINE__);
        return nullptr;
    }
    return form;
}

} // namespace

// Qt Test runs init and cleanup around every data row, so each row starts with its own program
// directory and message box responder. The wizard is driven in two ways: Run shows the form
// directly, and restartFollowsTheBox goes through RunPluginWizard and its modal loop.
class UnzipWizTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unsafeNames_data();
    void unsafeNames();
    void installsIntoTheProgramDirectory();
    void refusedArchives_data();
    void refusedArchives();
    void replacesALoadedLibrary();
    void restartFollowsTheBox_data();
    void restartFollowsTheBox();
    void missingToolSaysWhere();

private:
    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    core::BeepCounter beeps; // every beep of the run, none sounded
};

void UnzipWizTest::init()
{
    boxes = std::make_unique<platform::BoxResponder>();
    dir = std::make_unique<TProgramDir>(true);
}

void UnzipWizTest::cleanup()
{
    // Checked first, while the responder and the directory still exist. cleanup also runs after a
    // test that failed and returned early.
    testutil::ExpectModalsAnswered();
    boxes.reset();
    dir.reset();
}

void UnzipWizTest::unsafeNames_data()
{
    // An empty "refused" means the whole list is accepted. Otherwise it is the offending member
    // exactly as the archive spells it, with "./" or backslashes kept.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("refused");
    QTest::newRow("plain") << QStringList{"LWpgp.so", "docs/readme.txt", "./LWnew.so"} << "";
    QTest::newRow("dotdot") << QStringList{"a.so", "../x"} << "../x";
    QTest::newRow("inner-dotdot") << QStringList{"docs/../../x"} << "docs/../../x";
    QTest::newRow("absolute") << QStringList{"/x"} << "/x";
    // A backslash counts as a separator here, so this climbs out just as docs/../../x does.
    QTest::newRow("backslash-dotdot") << QStringList{"docs\\..\\..\\x"} << "docs\\..\\..\\x";
    QTest::newRow("database") << QStringList{"LW.dbc"} << "LW.dbc";
    QTest::newRow("database-dot-slash") << QStringList{"./LW.dbc"} << "./LW.dbc";
    QTest::newRow("seed-file") << QStringList{"LW.ini"} << "LW.ini";
    QTest::newRow("secure-temp") << QStringList{"LW.pgp.tmp"} << "LW.pgp.tmp";
    // The program's own file names are reserved only at the top level; the same name inside a
    // folder is an ordinary member.
    QTest::newRow("data-name-in-folder") << QStringList{"docs/LW.dbc"} << "";
    // Two dots matter only as a whole path component, not within a name.
    QTest::newRow("dots-in-name") << QStringList{"a..b.so"} << "";
    QTest::newRow("the-program") << QStringList{"LWpgp.so", "LW"} << "LW";
    QTest::newRow("the-program-dot-slash") << QStringList{"./LW"} << "./LW";
    QTest::newRow("program-name-in-folder") << QStringList{"bin/LW"} << "";
    QTest::newRow("the-update-key-file") << QStringList{"LWupdate.asc"} << "LWupdate.asc";
}

void UnzipWizTest::unsafeNames()
{
    QFETCH(QStringList, names);
    QFETCH(QString, refused);
    std::vector<std::string> list;
    for (const QString& n : names)
        list.push_back(n.toStdString());
    QCOMPARE(QString::fromStdString(workspace::UnsafeMember(list)), refused);
}

void UnzipWizTest::installsIntoTheProgramDirectory()
{
    // The blanks in both the folder and the file name show that the archive's path survives as one
    // piece.
    const std::string folder = dir->base + "with blanks/";
    QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    const std::string archive = folder + "LW plugins.zip";
    QVERIFY(MakeZip(archive, {"LWnew.so=library", "docs/readme.txt=read me"}));
    // An older file of the same name makes this a replacement as well as an installation.
    WriteAll(dir->dir + "LWnew.so", "old");
    auto form = Run(archive);
    QVERIFY(form);
    QVERIFY(form->Success());
    QCOMPARE(ReadAll(dir->dir + "LWnew.so"), std::string("library"));
    // MakeZip gave the library 0755 and the text file 0644. The expected 0700 and 0600 show that
    // only the owner's permissions remain after installation.
    QCOMPARE(ModeOf(dir->dir + "LWnew.so"), 0700);
    QCOMPARE(ReadAll(dir->dir + "docs/readme.txt"), std::string("read me"));
    QCOMPARE(ModeOf(dir->dir + "docs/readme.txt"), 0600);
    const QString memo = form->Log()->toPlainText();
    QVERIFY2(memo.startsWith("Running setup...\nPreparing unzip tool\nUnzipping plugins...\n"), qPrintable(memo));
    QVERIFY(memo.endsWith("Installation success!"));
    QVERIFY(!memo.contains("Archive:"));
    QVERIFY2(memo.contains("extracting: LWnew.so"), qPrintable(memo));
    // No staging folder stays behind.
    QCOMPARE(QDir(QString::fromStdString(dir->dir)).entryList({".plugin-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    form->OkBtn()->click();
    QCOMPARE(form->result(), 1);
    QVERIFY(!Exists(dir->dir + "unzipping"));
}

void UnzipWizTest::refusedArchives_data()
{
    // An empty "members" stands for a file that is no zip archive, and a last member starting with
    // "many=" or "big=" selects MakeBulkZip. "shown" is a line expected in the log, or the start
    // of one if it ends in ": "; empty means no particular line is expected. Real archives begin
    // with the harmless ok.so, so that a partial installation would show.
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("shown");
    QTest::newRow("dotdot") << QStringList{"ok.so=x", "../x=escape"} << "../x";
    QTest::newRow("absolute") << QStringList{"ok.so=x", "/x=escape"} << "/x";
    QTest::newRow("symlink") << QStringList{"ok.so=x", "link->/etc/passwd"} << "link";
    QTest::newRow("database") << QStringList{"ok.so=x", "LW.dbc=not yours"} << "LW.dbc";
    QTest::newRow("corrupt") << QStringList{} << "";
    QTest::newRow("the-program") << QStringList{"ok.so=x", "LW=#!/bin/sh\ntouch owned\n"} << "LW";
    QTest::newRow("the-update-key-file") << QStringList{"ok.so=x", "LWupdate.asc=not the publisher"} << "LWupdate.asc";
    QTest::newRow("the-named-key-file") << QStringList{"ok.so=x", "keys/mine.asc=not the publisher"} << "keys/mine.asc";
    QTest::newRow("bad-crc") << QStringList{"ok.so=x", "b.txt=CHECKED-BYTES"} << "The archive is damaged: ";
    // 1001 generated members and ok.so make 1002.
    QTest::newRow("too-many-members") << QStringList{"ok.so=x", "many=1001"}
                                      << "The archive holds 1002 members; at most 1000 are unpacked.";
    // 300 << 20 is 314572800 bytes, and the single byte of ok.so makes 314572801. The limit is 256
    // << 20 = 268435456.
    QTest::newRow("unpacks-too-big") << QStringList{"ok.so=x", "big=300"}
                                     << "The archive unpacks to 314572801 bytes; at most 268435456 (256 MB) are "
                                        "unpacked.";
}

void UnzipWizTest::refusedArchives()
{
    QFETCH(QStringList, members);
    QFETCH(QString, shown);
    const std::string archive = dir->base + "LWbad.zip";
    // The empty list has to be handled first, because last() needs at least one element.
    if (members.isEmpty())
        WriteAll(archive, "PK\x03\x04 not really a zip archive");
    else if (members.last().startsWith("many="))
        QVERIFY(MakeBulkZip(archive, members.first(), members.last().mid(5).toInt(), 0));
    else if (members.last().startsWith("big="))
        QVERIFY(MakeBulkZip(archive, members.first(), 1, members.last().mid(4).toLongLong() << 20));
    else
        QVERIFY(MakeZip(archive, members));
    if (QTest::currentDataTag() == QByteArray("bad-crc")) {
        std::string zip = ReadAll(archive);
        const size_t at = zip.find("CHECKED-BYTES");
        QVERIFY(at != std::string::npos);
        // Index 3 is the second "C" of CHECKED, which becomes "c". The length and all offsets stay
        // the same, so only the member's checksum no longer fits.
        zip[at + 3] ^= 0x20;
        WriteAll(archive, zip);
    }
    // keys/mine.asc is no fixed name: it is refused because this setting points to it, so the
    // setting must be in place before the wizard runs.
    if (QTest::currentDataTag() == QByteArray("the-named-key-file"))
        core::PutSetting("UpdateKeyFile", dir->dir + "keys/mine.asc");
    TStringList note("mine");
    core::WriteDbStrings(core::JoinKey({"Notes", "n"}), &note, dir->dir + "LW.dbc");
    // Taken after the note is written and before the wizard starts; the comparison below shows
    // that a refusal leaves the database byte for byte as it was.
    const std::string dbc = ReadAll(dir->dir + "LW.dbc");
    auto form = Run(archive);
    QVERIFY(form);
    QVERIFY(!form->Success());
    const QStringList memo = form->Log()->toPlainText().split('\n');
    QVERIFY2(memo.contains("Unzip Error!"), qPrintable(memo.join('\n')));
    // A line that ends in ": " is followed by the archive's path.
    if (!shown.isEmpty())
        QVERIFY2(shown.endsWith(": ")
                     ? memo.filter(QRegularExpression("^" + QRegularExpression::escape(shown))).size() == 1
                     : memo.contains(shown),
                 qPrintable(memo.join('\n')));
    QCOMPARE(memo.last(), QString("Install failed!"));
    // ok.so is acceptable by itself and comes first, so its absence shows that one bad member
    // stops the whole archive.
    QVERIFY(!Exists(dir->dir + "ok.so"));
    QVERIFY(!Exists(dir->base + "x"));
    QVERIFY(!Exists(dir->dir + "link"));
    QVERIFY(!Exists(dir->dir + "LW"));
    QVERIFY(!Exists(dir->dir + "LWupdate.asc"));
    QVERIFY(!Exists(dir->dir + "keys"));
    QVERIFY(!Exists(dir->dir + "big") && !Exists(dir->dir + "m0"));
    QCOMPARE(ReadAll(dir->dir + "LW.dbc"), dbc);
    QCOMPARE(QDir(QString::fromStdString(dir->dir)).entryList({".plugin-*"}, QDir::AllEntries | QDir::Hidden),
             QStringList());
    form->OkBtn()->click();
    // A failed installation closes with 2, a successful one with 1.
    QCOMPARE(form->result(), 2);
}

void UnzipWizTest::replacesALoadedLibrary()
{
    const std::string lib = dir->dir + "LWpgp.so";
    // A real shared library is needed, since dlopen must be able to map it.
    QVERIFY(QFile::copy(LW_BINARY_DIR "/mixmaster/mixlib.so", QString::fromStdString(lib)));
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY(handle);
    using Fn = int (*)(uint32_t, uintptr_t, intptr_t);
    auto call = reinterpret_cast<Fn>(::dlsym(handle, "rnd_mouse"));
    QVERIFY(call);
    // Remembered to tell a new file from one overwritten in place. The mapping keeps the old inode
    // in use, so its number can't be given to the new file.
    const ino_t before = InodeOf(lib);
    const std::string archive = dir->base + "LWpgp.zip";
    QVERIFY(MakeZip(archive, {"LWpgp.so=new bytes"}));
    auto form = Run(archive);
    QVERIFY(form);
    QVERIFY(form->Success());
    QCOMPARE(ReadAll(lib), std::string("new bytes"));
    // Writing into the existing file could change code pages under the running program. A new file
    // under the same name leaves the mapped one intact, which the call below then exercises.
    QVERIFY(InodeOf(lib) != before);
    // The old mapping still runs.
    QVERIFY(call(0, 0, 0) >= -1);
    ::dlclose(handle);
}

void UnzipWizTest::restartFollowsTheBox_data()
{
    QTest::addColumn<bool>("good");
    QTest::addColumn<bool>("checked");
    QTest::newRow("failed-checked") << false << true;
    QTest::newRow("failed-unchecked") << false << false;
    QTest::newRow("success-checked") << true << true;
}

void UnzipWizTest::restartFollowsTheBox()
{
    QFETCH(bool, good);
    QFETCH(bool, checked);
    const std::string archive = dir->base + "LWx.zip";
    // The "../" name makes the wizard refuse the archive, which gives the failing rows their
    // outcome.
    QVERIFY(MakeZip(archive, {good ? "a.txt=a" : "../a.txt=a"}));
    // Set up beforehand, because RunPluginWizard doesn't return until its modal form is closed.
    OnModal<TUPDunzipForm>([checked](TUPDunzipForm* form) {
        QVERIFY2(QTest::qWaitFor([&] { return form->OkBtn()->isEnabled(); }, 30000),
                 "the wizard's Ok was not enabled within 30 s");
        form->RunQSBox()->setChecked(checked);
        form->OkBtn()->click();
    });
    // Starts as the opposite of the expected value, so the test passes only if the wizard really
    // sets it. The failing rows show that the box counts even when nothing was installed.
    bool restart = !checked;
    QCOMPARE(workspace::RunPluginWizard(nullptr, archive, restart), good);
    QCOMPARE(restart, checked);
}

void UnzipWizTest::missingToolSaysWhere()
{
    // Done before Run, so that the wizard meets the changed entry. The archive itself is good,
    // which leaves the tool as the only cause of failure.
    core::WriteDbEntry(core::JoinKey({"exe", "unzipping"}), nullptr, dir->dir + "LW.ini");
    const std::string archive = dir->base + "LWx.zip";
    QVERIFY(MakeZip(archive, {"a.txt=a"}));
    auto form = Run(archive);
    QVERIFY(form);
    // The whole log is compared: without "Unzipping plugins..." in it, the wizard is seen to stop
    // before it unpacks anything.
    QCOMPARE(form->Log()->toPlainText(),
             QString::fromStdString("Running setup...\nPreparing unzip tool\nInstall failed!\n"
                                    "Problem getting unzip tool from " +
                                    dir->dir + "LW.ini\nInstall failed!"));
}

// The test class is declared in a .cpp file, so its moc output has to be included at the end,
// after the class is known.
QTEST_MAIN(UnzipWizTest)
#include "unzipwiz_test.moc"
