// The real program started offscreen against a temporary program directory
// and registry file, closed through its own close, and checked afterwards.
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class MainWinEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void startsAndEndsCleanly_data();
    void startsAndEndsCleanly();
};

void MainWinEndToEnd::startsAndEndsCleanly_data()
{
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
        QFile empty(home + "/LW.dbc");
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    const QString registry = root.filePath("registry.ini");
    {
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
    env.remove("MIXDIR");
    lw.setProcessEnvironment(env);
    lw.setWorkingDirectory(root.path());
    lw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lw.start(LW_DIST_DIR "/LW", {});
    QVERIFY(lw.waitForStarted(10000));
    if (terminate) {
        // The copied database shows the start-up has passed its decision.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(home + "/LW.dbc").size() > 0; }, 30000));
        lw.terminate();
    }
    QVERIFY2(lw.waitForFinished(60000), "LW did not end");
    QCOMPARE(lw.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lw.exitCode(), 0);

    // The database is a byte copy of the install database.
    QFile ini(home + "/LW.ini"), dbc(home + "/LW.dbc");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(dbc.open(QIODevice::ReadOnly));
    QCOMPARE(dbc.readAll(), ini.readAll());
    QCOMPARE(QFileInfo(dbc).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    // The close wrote the placement as it was read and the state.
    platform::TRegistry reg(registry.toStdString());
    QVERIFY(reg.OpenKey("Software\\Lanternwick", false));
    QCOMPARE(reg.ReadString("WindowPos").value_or(""), std::string("-1,-1,565,350"));
    QCOMPARE(reg.ReadInteger("WindowState").value_or(-1), 0);
    QCOMPARE(reg.ReadString("AppDir").value_or(""), (home + "/").toStdString());
    // "mix.cfg" was written with LF line ends.
    QFile cfg(mix + "/mix.cfg");
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QCOMPARE(cfg.readAll(), QByteArray("###### Client Config ######\nSENDMAIL outfile\nERRLOG errlog\nREMAIL n\n"));
}

QTEST_GUILESS_MAIN(MainWinEndToEnd)
#include "mainwin_e2e_test.moc"
