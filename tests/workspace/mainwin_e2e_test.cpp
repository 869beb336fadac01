// The real program started offscreen against a temporary program directory
// and registry file, closed through its own close, and checked afterwards;
// and a second program on the same directory.
#include "workspace/main/Application.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every file of the directory with its bytes and modification time.
QMap<QString, QPair<QByteArray, QDateTime>> Snapshot(const QString& dir)
{
    // The map is keyed by path, so two snapshots of one directory are equal when names, bytes and
    // times all match. The time makes a file count as changed even if the same bytes were written
    // again. Subdirectories are not entered.
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path, {f.readAll(), QFileInfo(path).lastModified()});
    }
    return files;
}

} // namespace

// Each test builds its own directory under LW_TEST_TMP, and the started program is pointed at it
// through LW_HOME and LW_REGISTRY. The direct lock calls run in this test process instead, so a
// lock taken here has to be given back with UnlockProgramDir before the test ends.
class MainWinEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void startsAndEndsCleanly_data();
    void startsAndEndsCleanly();
    void signalDuringAStartDialogEnds_data();
    void signalDuringAStartDialogEnds();
    void secondProgramOnOneDirectoryEnds();
    void lockOfAnEndedProgramIsTakenOver();
};

void MainWinEndToEnd::startsAndEndsCleanly_data()
{
    // The first column decides whether a zero-length LW.dbc is there before the start, the second
    // whether the program is ended by a signal instead of its own timer.
    QTest::addColumn<bool>("emptyDatabase");
    QTest::addColumn<bool>("terminate");
    QTest::newRow("first-start-copies-install-db") << false << false;
    QTest::newRow("empty-dbc-is-replaced") << true << false;
    QTest::newRow("sigterm-ends-through-the-close") << false << true;
}

void MainWinEndToEnd::startsAndEndsCleanly()
{
    QFETCH(bool, emptyDatabase);
    QFETCH(bool, terminate);
    // QTemporaryDir makes just the last part of its path, so the parent has to exist first.
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    QTemporaryDir root(qEnvironmentVariable("LW_TEST_TMP") + "/e2e-XXXXXX");
    QVERIFY(root.isValid());
    const QString home = root.filePath("home");
    const QString mix = root.filePath("mix");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(mix));
    QVERIFY(QFile::copy(LW_DIST_DIR "/LW.ini", home + "/LW.ini"));
    QVERIFY(QFile::copy(LW_BINARY_DIR "/mixmaster/mixlib.so", mix + "/mixlib.so"));
    if (emptyDatabase) {
        // Opening for writing is enough to create the file with no bytes; it is closed at the end
        // of the block, before the program starts.
        QFile empty(home + "/LW.dbc");
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    const QString registry = root.filePath("registry.ini");
    {
        // The inner block closes the file, so the text is on disk before the program reads it.
        // Groups are written with slashes here, while TRegistry is asked for the same key with a
        // backslash below.
        QFile reg(registry);
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write("[Software/Lanternwick]\n[Software/Mixmaster]\nMixDir=" + mix.toUtf8() + "\n");
    }

    QProcess lw;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LW_HOME", home);
    env.insert("LW_REGISTRY", registry);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!terminate)
        env.insert("LW_AUTOCLOSE_MS", "200");
    // A MIXDIR inherited from the caller's environment must not reach the program, as the test
    // names its Mix directory in the registry file.
    env.remove("MIXDIR");
    lw.setProcessEnvironment(env);
    lw.setWorkingDirectory(root.path());
    lw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lw.start(LW_DIST_DIR "/LW", {});
    QVERIFY(lw.waitForStarted(10000));
    if (terminate) {
        // The copied database shows the start-up has passed its decision.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(home + "/LW.dbc").size() > 0; }, 30000));
        // On Unix this sends SIGTERM. In this row no LW_AUTOCLOSE_MS was set by the test, so the
        // signal is what has to bring the program down.
        lw.terminate();
    }
    QVERIFY2(lw.waitForFinished(60000), "LW did not end");
    // A process killed by an uncaught SIGTERM would be reported as CrashExit, so NormalExit with
    // code 0 shows that the signal was handled and the program returned by itself.
    QCOMPARE(lw.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lw.exitCode(), 0);

    // The database is a byte copy of the install database.
    QFile ini(home + "/LW.ini"), dbc(home + "/LW.dbc");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(dbc.open(QIODevice::ReadOnly));
    QCOMPARE(dbc.readAll(), ini.readAll());
    // The mask leaves the two read bits for others than the owner. Mode 0600 gives an empty set
    // and passes; 0644 would leave both bits and fail.
    QCOMPARE(QFileInfo(dbc).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    // The close wrote the placement as it was read and the state.
    platform::TRegistry reg(registry.toStdString());
    QVERIFY(reg.OpenKey("Software\\Lanternwick", false));
    // The registry file began without a placement, so this value can only come from the run. The
    // value_or defaults here and below differ from the expected values, so a missing entry fails
    // the comparison.
    QCOMPARE(reg.ReadString("WindowPos").value_or(""), std::string("-1,-1,565,350"));
    QCOMPARE(reg.ReadInteger("WindowState").value_or(-1), 0);
    QCOMPARE(reg.ReadString("AppDir").value_or(""), (home + "/").toStdString());
    // "mix.cfg" was written with LF line ends.
    QFile cfg(mix + "/mix.cfg");
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QCOMPARE(cfg.readAll(), QByteArray("###### Client Config ######\nSENDMAIL outfile\nERRLOG errlog\nREMAIL n\n"));
}

// A termination signal while a dialog before the main window is open (the
// Mixmaster wizard, the pass phrase, a box): the program ends at once, and
// nothing of the close is written that start-up had not read yet.
void MainWinEndToEnd::signalDuringAStartDialogEnds_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("first-start-mixmaster-wizard") << "wizard";
    QTest::newRow("secure-mode-pass-phrase") << "phrase";
    QTest::newRow("mixmaster-missing-box") << "box";
}

void MainWinEndToEnd::signalDuringAStartDialogEnds()
{
    QFETCH(QString, dialog);
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    QTemporaryDir root(qEnvironmentVariable("LW_TEST_TMP") + "/sig-XXXXXX");
    QVERIFY(root.isValid());
    const QString home = root.filePath("home");
    const QString mix = root.filePath("mix");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(mix));
    QVERIFY(QFile::copy(LW_DIST_DIR "/LW.ini", home + "/LW.ini"));
    // This placement differs from the -1,-1,565,350 seen after an ordinary close, so a placement
    // written too early would show in the byte comparison at the end.
    QByteArray registryText = "[Software/Lanternwick]\nWindowPos=10,20,600,400\n";
    const QByteArray secure = "-----BEGIN PGP MESSAGE-----\n\nnot opened\n-----END PGP MESSAGE-----\n";
    // The files present decide which dialog comes first: mix30.zip without a Mixmaster key brings
    // the wizard, an installed library together with LW.pgp brings the pass phrase, and with
    // neither of these the box appears.
    if (dialog == "wizard") {
        QVERIFY(QFile::copy(LW_DIST_DIR "/mix30.zip", home + "/mix30.zip"));
    } else if (dialog == "phrase") {
        QVERIFY(QFile::copy(LW_BINARY_DIR "/mixmaster/mixlib.so", mix + "/mixlib.so"));
        registryText += "[Software/Mixmaster]\nMixDir=" + mix.toUtf8() + "\n";
        QFile pgp(home + "/LW.pgp");
        QVERIFY(pgp.open(QIODevice::WriteOnly));
        pgp.write(secure);
    }
    const QString registry = root.filePath("registry.ini");
    {
        QFile reg(registry);
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write(registryText);
    }
    QProcess lw;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LW_HOME", home);
    env.insert("LW_REGISTRY", registry);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("LW_AUTOCLOSE_MS");
    env.remove("MIXDIR");
    lw.setProcessEnvironment(env);
    lw.setWorkingDirectory(root.path());
    lw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lw.start(LW_DIST_DIR "/LW", {});
    QVERIFY(lw.waitForStarted(10000));
    // The lock is taken once the signals are caught; the signal is read in
    // the first dialog's loop, whenever it comes.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/LW.lock"); }, 30000));
    lw.terminate();
    QVERIFY2(lw.waitForFinished(10000), "LW did not end on SIGTERM");
    QCOMPARE(lw.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lw.exitCode(), 0);
    // The lock file has to be gone as well, so ending inside a dialog still passes through the
    // release of the lock.
    QVERIFY(!QFileInfo::exists(home + "/LW.lock"));
    // In the wizard and pass-phrase rows the signal comes before a database is made; the box row
    // accepts one.
    QVERIFY(!QFileInfo::exists(home + "/LW.dbc") || dialog == "box");
    QFile reg(registry);
    QVERIFY(reg.open(QIODevice::ReadOnly));
    QCOMPARE(reg.readAll(), registryText); // no placement was read, none written
    if (dialog == "phrase") {
        QFile pgp(home + "/LW.pgp");
        QVERIFY(pgp.open(QIODevice::ReadOnly));
        // The encrypted file must come through unchanged, since no pass phrase was ever given.
        QCOMPARE(pgp.readAll(), secure);
    }
}

void MainWinEndToEnd::secondProgramOnOneDirectoryEnds()
{
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    QTemporaryDir root(qEnvironmentVariable("LW_TEST_TMP") + "/two-XXXXXX");
    const QString home = root.filePath("home");
    const QString mix = root.filePath("mix");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(mix));
    QVERIFY(QFile::copy(LW_DIST_DIR "/LW.ini", home + "/LW.ini"));
    QVERIFY(QFile::copy(LW_BINARY_DIR "/mixmaster/mixlib.so", mix + "/mixlib.so"));
    const QString registry = root.filePath("registry.ini");
    {
        QFile reg(registry);
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write("[Software/Lanternwick]\n[Software/Mixmaster]\nMixDir=" + mix.toUtf8() + "\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LW_HOME", home);
    env.insert("LW_REGISTRY", registry);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("LW_AUTOCLOSE_MS");
    env.remove("MIXDIR");
    auto start = [&](QProcess& lw) {
        lw.setProcessEnvironment(env);
        lw.setWorkingDirectory(root.path());
        lw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lw.start(LW_DIST_DIR "/LW", {});
        QVERIFY(lw.waitForStarted(10000));
    };

    QProcess first;
    start(first);
    // The database copy shows the start-up has passed its decision.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(home + "/LW.lock"); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(home + "/LW.dbc").size() > 0; }, 30000));
    // Taken while the first program is running, with both its lock and its database in place.
    // LW.lock is part of the snapshot, so the later comparison also catches a lock that was
    // rewritten or removed.
    const auto before = Snapshot(home);

    {
        // The second program's start as main runs it: the box, no lock,
        // nothing written.
        platform::BoxResponder boxes;
        // The lock is asked for from this process, which is a different one from the holder, so
        // the call has to fail and report it in a single box.
        QVERIFY(!workspace::LockProgramDir((home + "/").toStdString()));
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(boxes.SawText("is already running in " + (home + "/").toStdString()));
    }
    QCOMPARE(Snapshot(home), before);

    first.terminate();
    QVERIFY2(first.waitForFinished(60000), "LW did not end");
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(home + "/LW.lock"));
    platform::BoxResponder boxes;
    // With the first program gone, the same call on the same directory succeeds without a box, so
    // the refusal above came from the running holder.
    QVERIFY(workspace::LockProgramDir((home + "/").toStdString()));
    QCOMPARE(boxes.Count(), 0);
    workspace::UnlockProgramDir();
    QVERIFY(!QFileInfo::exists(home + "/LW.lock"));
}

void MainWinEndToEnd::lockOfAnEndedProgramIsTakenOver()
{
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    QTemporaryDir root(qEnvironmentVariable("LW_TEST_TMP") + "/stale-XXXXXX");
    // A lock whose program has ended without removing it (a crash).
    QProcess ended;
    ended.start("/bin/true", {});
    QVERIFY(ended.waitForStarted(10000));
    // The id has to be read before the wait, because QProcess reports 0 once the process is no
    // longer running.
    const qint64 pid = ended.processId();
    // The wait also reaps the child. Until then its id would still exist in the process table and
    // the lock would not look abandoned.
    QVERIFY(ended.waitForFinished(10000));
    {
        QFile lock(root.filePath("LW.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Three lines: process id, program name, host name. The real host name is used because a
        // process id means something only on the machine that gave it out.
        lock.write(QByteArray::number(pid) + "\nLW\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    platform::BoxResponder boxes;
    QVERIFY(workspace::LockProgramDir((root.path() + "/").toStdString()));
    QCOMPARE(boxes.Count(), 0);
    QFile lock(root.filePath("LW.lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    // The first line now holds the id of this process, so the old lock was replaced and not merely
    // tolerated. readLine keeps the line end, which trimmed removes.
    QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    workspace::UnlockProgramDir();
}

// No widget is made in this process, so a QCoreApplication is enough; the started program brings
// its own offscreen platform.
QTEST_GUILESS_MAIN(MainWinEndToEnd)
#include "mainwin_e2e_test.moc"
