// The update wizard: site parsing, the proxy fields, the stored proxy entry,
// and a download from a real FTP server that passes or fails its signature.
#include "mainwin_fixture.h"
#include "update_fixture.h"
#include "tests/common/TestRows.h"

#include "workspace/setup/UPDateDlg.h"
#include "workspace/setup/UPDFtpDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Settings.h"
#include "platform/ProtectedPassword.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

#include <fstream>
#include <sys/stat.h>

using namespace mainwin_test;
using platform::TStringList;
using testutil::AddRow;
using workspace::TUPDateLwDlg;

namespace {

using update_test::Gpg;
using update_test::TFtpServer;

// Reads the lines under key back from the main database file, so a test sees what was really
// written and not what a wizard holds in memory.
std::string Stored(const std::string& key)
{
    TStringList lines;
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines.Text();
}

// The wizard with short waits between its steps and after "Cancel".
workspace::TFtpPeer Quick()
{
    workspace::TFtpPeer peer;
    peer.wizardPauseMs = 1;
    peer.cancelPauseMs = 1;
    return peer;
}

// A new GnuPG home holding a release signing key.
bool MakeReleaseKey(const QString& home)
{
    // Returns false when the directory or the key cannot be made. Callers wrap the call in
    // QVERIFY, which stops the test at that point.
    if (!QDir().mkpath(home))
        return false;
    // Mode 0700, as gpg expects of its home directory.
    QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return Gpg(home, {"--quick-gen-key", "Release <r@example.invalid>", "ed25519", "sign", "never"});
}

// The proxy page with a user-defined proxy at host.
void ChooseUserProxy(TUPDateLwDlg& wizard, const QString& host)
{
    // This fills in the fields and leaves storing to the caller: some tests call BuildProxyList
    // themselves, others press Next or move the focus.
    wizard.ProxyBtn()->click();
    wizard.UserProxy()->click();
    wizard.HostName()->setText(host);
}

// The proxy page set to a user-defined proxy: the loopback server, its
// root folder, passive mode.
void UseUserProxy(TUPDateLwDlg& wizard, const TFtpServer& server)
{
    // The port is read from the running server, so the server has to be up first; callers check
    // that its port is not empty before they come here.
    ChooseUserProxy(wizard, "127.0.0.1");
    wizard.HostPort()->setText(QString::fromStdString(server.port));
    wizard.HostDir()->clear();
    wizard.PassiveBox()->setChecked(true);
}

} // namespace

// Drives the wizard by clicking its buttons and checks the page it lands on. The page indexes seen
// here are 0 for the start, 1 for the list of updates, 2 for a finished download, 3 for local
// files and 4 for the proxy. Stored settings are written before a wizard is constructed, because
// the tests expect it to show them as soon as it exists.
class UpdateWizTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void siteParts_data();
    void siteParts();
    void emptiedSiteListBringsDefaults();
    void localFileInAnyCase();
    void storedModeFillsFields_data();
    void storedModeFillsFields();
    void userProxyIsStoredProtected();
    void localFilterChoosesTheMask_data();
    void localFilterChoosesTheMask();
    void focusLeavingUserProxyBuildsTheList();
    void userProxyKeyProblems();
    void downloadIsVerified_data();
    void downloadIsVerified();
    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();
    void nameBytesKeptFromListingToRequest();
    void runSetupEndsTheProgram_data();
    void runSetupEndsTheProgram();

private:
    // The program directory of the current row, made anew in init().
    std::unique_ptr<TProgramDir> dir;
    // Answers the message boxes and records them, so no test waits for a user and the texts can be
    // checked afterwards.
    std::unique_ptr<platform::BoxResponder> boxes;
    core::BeepCounter beeps; // every beep of the run, none sounded
};

// Qt Test calls this before every data row, so no row sees the settings, downloads or boxes of
// another.
void UpdateWizTest::init()
{
    boxes = std::make_unique<platform::BoxResponder>();
    dir = std::make_unique<TProgramDir>(true);
    // QFile::copy does not overwrite, so this also requires that the new directory has an LW.ini
    // and does not yet have an LW.dbc.
    QVERIFY(QFile::copy(QString::fromStdString(dir->dir + "LW.ini"), QString::fromStdString(dir->dir + "LW.dbc")));
}

// Runs after a failed row too, so a failure does not leak its directory or its boxes into the next
// row.
void UpdateWizTest::cleanup()
{
    boxes.reset();
    dir.reset();
}

// The path keeps its leading slash, as in "host/pub/lw" giving "host" and "/pub/lw". One slash
// before the host is dropped, and a site without a slash has an empty path.
void UpdateWizTest::siteParts_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    AddRow("host-and-dir", "host/pub/lw", "host", "/pub/lw");
    AddRow("host-only", "ftp.example.org", "ftp.example.org", "");
    AddRow("leading-slash", "/host/pub", "host", "/pub");
    AddRow("empty", "", "", "");
}

void UpdateWizTest::siteParts()
{
    QFETCH(QString, site);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(workspace::SiteHost(site.toStdString())), host);
    QCOMPARE(QString::fromStdString(workspace::SitePath(site.toStdString())), path);
}

// The stored list is emptied before the wizard opens. The wizard must then offer the default site
// first and "local file" second, so the user always has something to choose.
void UpdateWizTest::emptiedSiteListBringsDefaults()
{
    TStringList none;
    core::WriteDbStrings(std::string(core::kDbUpdateSites), &none, core::MainDbFile());
    TUPDateLwDlg wizard(nullptr, Quick());
    QCOMPARE(wizard.FtpSite()->count(), 2);
    QCOMPARE(wizard.FtpSite()->itemText(0), QString::fromStdString(workspace::DefaultUpdateSite()));
    QCOMPARE(wizard.FtpSite()->itemText(1), QString("local file"));
}

void UpdateWizTest::localFileInAnyCase()
{
    // Two sites, one per line. The wizard opens on the first, which here is the local-file entry
    // in capitals.
    TStringList sites("LOCAL FILE\nhost/pub");
    core::WriteDbStrings(std::string(core::kDbUpdateSites), &sites, core::MainDbFile());
    TUPDateLwDlg wizard(nullptr, Quick());
    // A local file needs no connection, so the proxy page cannot be reached from this entry.
    QVERIFY(!wizard.ProxyBtn()->isEnabled());
    wizard.NextBtn()->click();
    // Next skips the list of updates and goes straight to the local-file page, and Back has to
    // return to the start page by the same shortcut.
    QCOMPARE(wizard.Pages()->currentIndex(), 3);
    QCOMPARE(wizard.NextBtn()->text(), QString("Run Setup"));
    QVERIFY(wizard.BackBtn()->isEnabled());
    wizard.BackBtn()->click();
    QCOMPARE(wizard.Pages()->currentIndex(), 0);
}

// The first two columns are what is stored, the proxy mode and the HTTP proxy host; the other
// three are what the wizard must show for the site site.example/pub/lw.
void UpdateWizTest::storedModeFillsFields_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("proxyHost");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("passive");
    AddRow("none", "0", "", "", "", false);
    // Without a proxy host the host field stays empty, yet the mode still sets the user name and
    // passive mode.
    AddRow("classic-without-proxy-host", "1", "", "", "anonymous@site.example", true);
    AddRow("classic", "1", "proxy.example", "proxy.example", "anonymous@site.example", true);
    // The transparent mode fills the fields the other way round from the classic one: the host is
    // the site itself and the user name is plain "anonymous".
    AddRow("transparent", "2", "proxy.example", "site.example", "anonymous", false);
    AddRow("user-defined-empty", "3", "", "site.example", "anonymous", false);
    // "x" is not a number and is read as mode 0. The proxy host is set here, so empty fields
    // cannot be blamed on its absence.
    AddRow("junk-reads-as-none", "x", "proxy.example", "", "", false);
}

// Everything is stored before the wizard is built, and no button is clicked, so the fields show
// what the constructor made of the settings.
void UpdateWizTest::storedModeFillsFields()
{
    QFETCH(QString, mode);
    QFETCH(QString, proxyHost);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(bool, passive);
    TStringList sites("site.example/pub/lw");
    core::WriteDbStrings(std::string(core::kDbUpdateSites), &sites, core::MainDbFile());
    TStringList info("ProxyHost=" + proxyHost.toStdString());
    core::WriteDbStrings(std::string(core::kDbHttpInfo), &info, core::MainDbFile());
    core::PutSetting(core::kDbFtpProxy, mode.toStdString());
    TUPDateLwDlg wizard(nullptr, Quick());
    QCOMPARE(wizard.HostName()->text(), host);
    QCOMPARE(wizard.UserName()->text(), user);
    QCOMPARE(wizard.PassiveBox()->isChecked(), passive);
    // Both of these choices depend on the HTTP proxy host alone and not on the stored mode. In the
    // "x" row they are enabled although no proxy is in use.
    QCOMPARE(wizard.ClassProxy()->isEnabled(), !proxyHost.isEmpty());
    QCOMPARE(wizard.TransProxy()->isEnabled(), !proxyHost.isEmpty());
    // With no user-defined entry stored, the port falls back to 21, the standard FTP control port.
    if (mode == "3")
        QCOMPARE(wizard.HostPort()->text(), QString("21"));
}

void UpdateWizTest::userProxyIsStoredProtected()
{
    {
        // The wizard lives only in this block. The one opened below can therefore get the password
        // from the stored entry alone.
        TUPDateLwDlg wizard(nullptr, Quick());
        ChooseUserProxy(wizard, "proxy.example");
        wizard.Password()->setText("pw-in-clear");
        wizard.BuildProxyList();
        // The list in memory has the password in clear, as the login needs it. The stored copy
        // checked below must not contain it.
        QVERIFY(wizard.Connection().Text().find("Password=pw-in-clear") != std::string::npos);
    }
    const std::string stored = Stored(std::string(core::kDbFtpProxy));
    QVERIFY(stored.find("HostName=proxy.example") != std::string::npos);
    QVERIFY2(stored.find("pw-in-clear") == std::string::npos, stored.c_str());
    // The same key is used twice: as a list of lines holding the proxy fields, read by Stored, and
    // as a single setting holding the mode, 3 for user-defined.
    QCOMPARE(core::GetSetting(core::kDbFtpProxy, ""), std::string("3"));
    // The next wizard shows it again.
    TUPDateLwDlg again(nullptr, Quick());
    QCOMPARE(again.Password()->text(), QString("pw-in-clear"));
}

// Filter 0 shows the .run files and filter 1 the .zip files. notes.txt fits neither and must not
// appear in either row.
void UpdateWizTest::localFilterChoosesTheMask_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("shown");
    AddRow("setup-programs", 0, QStringList{"LW1.run"});
    AddRow("plugin-archives", 1, QStringList{"LW2.zip"});
}

void UpdateWizTest::localFilterChoosesTheMask()
{
    QFETCH(int, filter);
    QFETCH(QStringList, shown);
    QVERIFY(QDir().mkpath(QString::fromStdString(dir->dir + "updates")));
    WriteAll(dir->dir + "updates/LW1.run", "r");
    WriteAll(dir->dir + "updates/LW2.zip", "z");
    WriteAll(dir->dir + "updates/notes.txt", "n");
    TStringList sites("local file");
    core::WriteDbStrings(std::string(core::kDbUpdateSites), &sites, core::MainDbFile());
    TUPDateLwDlg wizard(nullptr, Quick());
    wizard.show();
    wizard.NextBtn()->click();
    QCOMPARE(wizard.Pages()->currentIndex(), 3);
    // A combo box signals only when its index changes. Going to the other filter first, 1 and then
    // 0 for the first row, makes sure that the second call is a real change.
    wizard.Filter()->setCurrentIndex(1 - filter);
    wizard.Filter()->setCurrentIndex(filter);
    // Reads the names through the model below the view's root index and sorts them, so the test
    // does not depend on the order of the listing.
    auto names = [&] {
        QStringList out;
        QAbstractItemModel* model = wizard.FileList()->model();
        const QModelIndex root = wizard.FileList()->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            out << model->index(r, 0, root).data().toString();
        out.sort();
        return out;
    };
    // The list may fill some time after the filter changes, so it is polled for up to 10 seconds.
    // On failure the message shows the names found.
    QVERIFY2(QTest::qWaitFor([&] { return names() == shown; }, 10000), qPrintable(names().join(',')));
}

// The proxy list is built when the focus leaves the user-defined button, so the test looks at the
// list before and after that move.
void UpdateWizTest::focusLeavingUserProxyBuildsTheList()
{
    TUPDateLwDlg wizard(nullptr, Quick());
    wizard.show();
    // Widgets get the keyboard focus only in an active window, so the focus steps below would not
    // work before this.
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    wizard.ProxyBtn()->click();
    wizard.UserProxy()->click();
    wizard.HostName()->setText("proxy.example");
    wizard.HostPort()->setText("2121");
    wizard.UserProxy()->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return wizard.UserProxy()->hasFocus(); }, 5000));
    // Setting the texts and focusing the button has not built the list yet. Without this check the
    // later ones could pass for the wrong reason.
    QVERIFY(wizard.Connection().Text().find("HostPort=2121") == std::string::npos);
    wizard.HostName()->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return wizard.HostName()->hasFocus(); }, 5000));
    // The line end is part of the search, so the value has to stop right after proxy.example.
    QVERIFY2(wizard.Connection().Text().find("HostName=proxy.example\r\n") != std::string::npos,
             wizard.Connection().Text().c_str());
    // Leaving the button writes the entry to the database as well, not just to the list in memory.
    QVERIFY(Stored(std::string(core::kDbFtpProxy)).find("HostPort=2121") != std::string::npos);
}

// Two troubles with the key file that protects the stored password. If it is gone, the wizard says
// so and shows an empty password. If it is damaged, a new password is not stored and the old entry
// stays.
void UpdateWizTest::userProxyKeyProblems()
{
    {
        TUPDateLwDlg wizard(nullptr, Quick());
        ChooseUserProxy(wizard, "proxy.example");
        wizard.Password()->setText("pw-in-clear");
        wizard.BuildProxyList();
    }
    const std::string key = platform::PasswordKeyFile();
    // The removal must succeed, which also shows that storing a password created the key file.
    QVERIFY(QFile::remove(QString::fromStdString(key)));
    {
        TUPDateLwDlg wizard(nullptr, Quick());
        QCOMPARE(wizard.Password()->text(), QString());
        QVERIFY(boxes->SawText("The key file for protected passwords is missing:\n" + key));
        // The box has to belong to the wizard being opened, so that it appears over that window.
        QCOMPARE(boxes->Last().owner, &wizard);
    }
    // A key file that cannot be read: the entry stays as it was, with a box.
    WriteAll(key, "short");
    // Taken before the attempt, to show afterwards that the refused store changed nothing, not
    // even the other proxy fields.
    const std::string before = Stored(std::string(core::kDbFtpProxy));
    // Forgets the box about the absent key file, so what is found below comes from this wizard.
    boxes->Clear();
    {
        TUPDateLwDlg wizard(nullptr, Quick());
        wizard.Password()->setText("another");
        wizard.BuildProxyList();
        QVERIFY2(boxes->SawText("The user-defined proxy (\"Ftp Proxy\") was not stored: the password could not be "
                                "protected"),
                 boxes->Count() ? boxes->Last().text.c_str() : "no box");
    }
    QCOMPARE(Stored(std::string(core::kDbFtpProxy)), before);
    // The damaged key file is taken away again, so that it cannot reach a later test.
    QFile::remove(QString::fromStdString(key));
}

// sig chooses how the manifest is made, and named, kind and version are written into it. An answer
// of 0 means that no question about an older version is expected. why is a part of some box's
// text, and empty means it is not checked.
void UpdateWizTest::downloadIsVerified_data()
{
    QTest::addColumn<QString>("sig"); // "good", "changed", "none" or "other"
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("answer"); // to the older-version question
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("why");
    AddRow("signed", "good", "LW7.run", "setup", "1.0", 0, true, "");
    AddRow("changed-byte", "changed", "LW7.run", "setup", "1.0", 0, false, "SHA-256");
    AddRow("no-manifest", "none", "LW7.run", "setup", "1.0", 0, false,
           "No signed manifest could be fetched (LW7.run.manifest): Error = 550");
    AddRow("another-key", "other", "LW7.run", "setup", "1.0", 0, false, "not good");
    AddRow("plugin-served-as-setup", "good", "LW7.run", "plugin", "1.0", 0, false, "calls the file a plugin");
    // The signature is good and the file matches its hash, but the manifest was made for another
    // name. An old signed release cannot be offered under a new name this way.
    AddRow("old-release-renamed", "good", "LW1.run", "setup", "1.0", 0, false,
           "The manifest is for LW1.run, not for LW7.run.");
    // .9a1 is an alpha and the running version .9b2 a beta, so the wizard asks first. The next row
    // differs only in the answer, and that decides whether the file is kept.
    AddRow("older-declined", "good", "LW7.run", "setup", ".9a1", int(platform::IDNO), false, "");
    AddRow("older-confirmed", "good", "LW7.run", "setup", ".9a1", int(platform::IDYES), true, "");
}

// Serves one update from a local FTP server and takes the wizard from the proxy page to the
// verdict. The rows differ in what is signed, by whom and what the user answers.
void UpdateWizTest::downloadIsVerified()
{
    QFETCH(QString, sig);
    QFETCH(QString, named);
    QFETCH(QString, kind);
    QFETCH(QString, version);
    QFETCH(int, answer);
    QFETCH(bool, passes);
    QFETCH(QString, why);
    const QString keys = QString::fromStdString(dir->base + "gpg");
    const QString other = QString::fromStdString(dir->base + "gpg2");
    // Two homes with the same user ID. Only the key from the first is exported to release.asc, so
    // a manifest signed in the second has to be refused.
    for (const QString& home : {keys, other}) {
        QVERIFY(MakeReleaseKey(home));
    }
    const std::string site = dir->base + "site/";
    QDir().mkpath(QString::fromStdString(site));
    const std::string file = site + "LW7.run";
    WriteAll(file, std::string(3000, 's'));
    QVERIFY(Gpg(keys, {"--armor", "--output", QString::fromStdString(dir->base + "release.asc"), "--export"}));
    if (sig != "none")
        QVERIFY(update_test::SignManifest(sig == "other" ? other : keys, QString::fromStdString(file),
                                          QString::fromStdString(file + ".manifest"), named.toUtf8(), kind, version));
    // Done after the manifest was made, so the hash no longer fits. 2999 bytes and one "t" keep
    // the size at 3000: the listing looks the same, and only the SHA-256 tells the files apart.
    if (sig == "changed")
        WriteAll(file, std::string(2999, 's') + "t");
    // Makes the wizard check against the key generated for this row.
    core::PutSetting("UpdateKeyFile", dir->base + "release.asc");
    // The reply is set up beforehand, because the question appears inside the click on Next, which
    // returns only when the step is over.
    if (answer)
        boxes->Answer(answer);

    TFtpServer server(site);
    QVERIFY(!server.port.empty());
    TUPDateLwDlg wizard(nullptr, Quick());
    UseUserProxy(wizard, server);
    QCOMPARE(wizard.Pages()->currentIndex(), 4);
    wizard.UserName()->setText("anonymous");
    wizard.NextBtn()->click();
    QCOMPARE(wizard.Pages()->currentIndex(), 1);
    // The server's folder holds the manifest as well in most rows, but only the update itself may
    // be listed.
    QCOMPARE(wizard.UpdateList()->count(), 1);
    QCOMPARE(wizard.UpdateList()->item(0)->text(), QString("LW7.run         3000"));
    wizard.UpdateList()->setCurrentRow(0);
    // A refused fetch of the manifest waits for "Close", as the user would press it.
    QTimer closer;
    // The click on Next below blocks in the event loop of the download dialog, so the dialog can
    // be closed only from a timer that fires inside that loop.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [] {
        // With no modal widget, or one of another type, the cast gives null and the tick does
        // nothing. A button that still says "Cancel" is left alone, so a running transfer is not
        // stopped.
        if (auto* dlg = qobject_cast<workspace::TUPDftpDlg*>(QApplication::activeModalWidget()))
            if (dlg->CancelBtn()->text() == "Close")
                dlg->CancelBtn()->click();
    });
    closer.start();
    wizard.NextBtn()->click();
    closer.stop();
    const std::string got = dir->dir + "updates/LW7.run";
    struct stat st {};
    QCOMPARE(::stat((dir->dir + "updates").c_str(), &st), 0);
    // Only the owner may enter the folder, so other users cannot swap a file between its check and
    // its start. The mask drops the bits for the file type.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // Nothing but a verified file stays in the folder the local-file page opens.
    const QStringList left =
        QDir(QString::fromStdString(dir->dir + "updates")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // Hidden files are listed too, so a leftover partial file or manifest would show up as well.
    QCOMPARE(left, passes ? QStringList{"LW7.run"} : QStringList{});
    if (passes) {
        QCOMPARE(wizard.Pages()->currentIndex(), 2);
        QCOMPARE(wizard.GotLabel()->text(), QString::fromStdString(got));
        QCOMPARE(ReadAll(got), ReadAll(file));
        QCOMPARE(::stat(got.c_str(), &st), 0);
        // The owner may execute the file, which Run Setup needs.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // A plain good update passes without any box; a confirmed older one shows the question and
        // nothing more.
        QCOMPARE(boxes->Count(), answer ? 1 : 0);
    } else {
        // After a refusal the wizard stays on the list, so the user can pick another update.
        QCOMPARE(wizard.Pages()->currentIndex(), 1);
        if (answer) {
            // Declining is the user's own choice, so the question is the last box and no failure
            // message follows it.
            QCOMPARE(boxes->Last().caption, std::string("Older Update"));
        } else {
            QCOMPARE(boxes->Last().caption, std::string("Update Failed"));
            QVERIFY(boxes->SawText("The update failed verification and was deleted:\n" + got));
        }
    }
    if (answer)
        QVERIFY(boxes->SawText("This update is version .9a1, older than the running version .9b2."));
    if (!why.isEmpty())
        QVERIFY2(boxes->SawText(why.toStdString()), boxes->Count() ? boxes->Last().text.c_str() : "no box");
}

// The options go to the test server: one breaks the connection, the other slows the transfer so
// that there is time to cancel it.
void UpdateWizTest::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<QString>("option");
    AddRow("connection-dropped", "--drop");
    AddRow("cancelled", "--throttle");
}

// Breaks off a download in two ways and checks that the updates folder ends up empty. No signing
// key is made, as the transfer itself is meant to fail.
void UpdateWizTest::failedDownloadLeavesNothing()
{
    QFETCH(QString, option);
    const std::string site = dir->base + "site/";
    QVERIFY(QDir().mkpath(QString::fromStdString(site)));
    // 1 << 20 is 1048576 bytes, large enough for the transfer to be caught while it is under way.
    WriteAll(site + "LW8.run", std::string(1 << 20, 'p'));
    TFtpServer server(site, {option});
    QVERIFY(!server.port.empty());
    TUPDateLwDlg wizard(nullptr, Quick());
    UseUserProxy(wizard, server);
    // Cancel once bytes arrive, or Close after an error, as the user would.
    QTimer user;
    user.setInterval(10);
    // Shows that a partial file really existed. Without it, the empty folder at the end could also
    // mean that nothing was ever written.
    bool sawPart = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<workspace::TUPDftpDlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        // Looked up before the click, because the click may already remove the partial file. Once
        // true, it stays true.
        sawPart = sawPart || Exists(dir->dir + "updates/LW8.run.part");
        // Text in the byte label means that data has begun to arrive, the moment to cancel.
        // "Close" means that the dialog has already stopped with an error.
        if (dlg->CancelBtn()->text() == "Close" || !dlg->ByteLabel()->text().isEmpty())
            dlg->CancelBtn()->click();
    });
    user.start();
    wizard.NextBtn()->click();
    QCOMPARE(wizard.Pages()->currentIndex(), 1);
    wizard.UpdateList()->setCurrentRow(0);
    wizard.NextBtn()->click();
    user.stop();
    QVERIFY(sawPart);
    QCOMPARE(wizard.Pages()->currentIndex(), 1);
    QCOMPARE(QDir(QString::fromStdString(dir->dir + "updates")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A file name from the server has to come back to it byte for byte, in the request for the file
// and for its manifest, and also end up on disk unchanged. Decoding it as UTF-8 on the way would
// damage it.
void UpdateWizTest::nameBytesKeptFromListingToRequest()
{
    const QString keys = QString::fromStdString(dir->base + "gpg");
    QVERIFY(MakeReleaseKey(keys));
    QVERIFY(Gpg(keys, {"--armor", "--output", QString::fromStdString(dir->base + "release.asc"), "--export"}));
    core::PutSetting("UpdateKeyFile", dir->base + "release.asc");
    // A Latin-1 name on the server: "LW\xe9t\xe9.zip", bytes that are not UTF-8.
    const std::string site = dir->base + "site/";
    QVERIFY(QDir().mkpath(QString::fromStdString(site)));
    // Each \xe9 escape ends where it should, because neither "t" nor "." is a hexadecimal digit.
    const QByteArray wire("LW\xe9t\xe9.zip");
    // The archive is signed under a plain ASCII name first, since the helpers take QString paths,
    // which would encode the byte 0xe9 differently. The text inside the manifest already has the
    // final name.
    WriteAll(site + "plain.zip", "summer archive");
    QVERIFY(update_test::SignManifest(keys, QString::fromStdString(site + "plain.zip"),
                                      QString::fromStdString(site + "plain.manifest"), wire, "plugin", "1.0"));
    // rename takes the path as raw bytes, so the name on disk is exactly what the server should
    // send.
    QCOMPARE(::rename((site + "plain.zip").c_str(), (site + wire.toStdString()).c_str()), 0);
    QCOMPARE(::rename((site + "plain.manifest").c_str(), (site + wire.toStdString() + ".manifest").c_str()), 0);
    TFtpServer server(site, {"--raw-names"});
    QVERIFY(!server.port.empty());
    TUPDateLwDlg wizard(nullptr, Quick());
    UseUserProxy(wizard, server);
    wizard.UserName()->setText("anonymous");
    wizard.NextBtn()->click();
    QCOMPARE(wizard.Pages()->currentIndex(), 1);
    QCOMPARE(wizard.UpdateList()->count(), 1);
    // Shown through the 8-bit table, which holds every byte.
    QCOMPARE(wizard.UpdateList()->item(0)->text(), QString::fromUtf8("LW\u00e9t\u00e9.zip         14"));
    wizard.UpdateList()->setCurrentRow(0);
    wizard.NextBtn()->click();
    // No box at all: the name in the manifest matched the bytes of the request, and the
    // verification passed.
    QVERIFY2(boxes->Count() == 0, boxes->Count() ? boxes->Last().text.c_str() : "");
    QCOMPARE(wizard.Pages()->currentIndex(), 2);
    const std::string got = dir->dir + "updates/" + wire.toStdString();
    std::ifstream in(got, std::ios::binary); // the path's bytes as they are
    QCOMPARE(std::string(std::istreambuf_iterator<char>(in), {}), std::string("summer archive"));
    // The path handed on to the next step has the original bytes as well, not the text shown in
    // the list.
    QCOMPARE(wizard.LocalPath(), got);
}

// The three ways to the final page: a setup program fetched by FTP, one already in the updates
// folder, and a plugin archive, after which the program starts itself again.
void UpdateWizTest::runSetupEndsTheProgram_data()
{
    QTest::addColumn<QString>("route");
    AddRow("downloaded-and-verified", "ftp");
    AddRow("local-file", "local");
    AddRow("plugin-and-restart", "plugin");
}

// Runs the real program as a separate process, with a preloaded library that presses the buttons.
// It checks that the program ends by itself with code 0, that the update took effect, and that the
// program can be started again afterwards.
void UpdateWizTest::runSetupEndsTheProgram()
{
    QFETCH(QString, route);
    const QString keys = QString::fromStdString(dir->base + "gpg");
    QVERIFY(MakeReleaseKey(keys));
    QVERIFY(Gpg(keys, {"--armor", "--output", QString::fromStdString(dir->base + "release.asc"), "--export"}));
    core::PutSetting("UpdateKeyFile", dir->base + "release.asc");

    // The setup program leaves a mark when it runs.
    const std::string marker = dir->base + "setup-ran";
    // The script writes "ran" to the marker file, so the file's presence proves that the program
    // was executed and not merely downloaded.
    const std::string script = "#!/bin/sh\nprintf ran > '" + marker + "'\n";
    const std::string site = dir->base + "site/";
    QVERIFY(QDir().mkpath(QString::fromStdString(site)));
    const std::string local = dir->dir + "updates/LW20.run";
    if (route == "plugin") {
        // Python builds the archive, with a single file whose appearance in the program directory
        // later shows that the plugin was unpacked.
        QProcess py;
        py.start(LW_PYTHON,
                 {"-c",
                  "import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                  "    z.writestr('LWnew.txt', 'new')\n",
                  QString::fromStdString(site + "LW9.zip")});
        QVERIFY(py.waitForFinished(30000) && py.exitCode() == 0);
        QVERIFY(update_test::SignManifest(keys, QString::fromStdString(site + "LW9.zip"),
                                          QString::fromStdString(site + "LW9.zip.manifest"), "LW9.zip", "plugin",
                                          "1.0"));
    } else if (route == "ftp") {
        WriteAll(site + "LW20.run", script);
        QVERIFY(update_test::SignManifest(keys, QString::fromStdString(site + "LW20.run"),
                                          QString::fromStdString(site + "LW20.run.manifest"), "LW20.run", "setup",
                                          "1.0"));
    } else {
        // This route has no server and no manifest: the script is put straight into the folder
        // that the local-file page opens.
        QVERIFY(QDir().mkpath(QString::fromStdString(dir->dir + "updates")));
        WriteAll(local, script);
    }
    TFtpServer server(site);
    QVERIFY(!server.port.empty());
    if (route != "local") {
        // The stored user-defined proxy leads the start page to the server.
        TStringList info("ProxyHost=proxy.invalid");
        core::WriteDbStrings(std::string(core::kDbHttpInfo), &info, core::MainDbFile());
        TStringList proxy("HostName=127.0.0.1\nHostDir=\nHostPort=" + server.port +
                          "\nUserName=anonymous\nPassword=\nPassive=1");
        core::WriteDbStrings(std::string(core::kDbFtpProxy), &proxy, core::MainDbFile());
        // Selects the user-defined proxy. The lines above fill the entry, and this setting under
        // the same key makes it the one in use.
        core::PutSetting(core::kDbFtpProxy, "3");
    } else {
        TStringList sites("local file");
        core::WriteDbStrings(std::string(core::kDbUpdateSites), &sites, core::MainDbFile());
    }
    WriteAll(dir->registry, dir->MixRegistry());
    dir->InstallMixlib();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LW_HOME", QString::fromStdString(dir->dir));
    env.insert("LW_REGISTRY", QString::fromStdString(dir->registry));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // With an inherited value the program could close on a timer, and its end would prove nothing
    // about Run Setup.
    env.remove("LW_AUTOCLOSE_MS");
    env.remove("MIXDIR");
    // A copy, so env stays without the driver and can be used for the plain start at the end.
    QProcessEnvironment driven = env;
    driven.insert("LD_PRELOAD", UPDATEDRIVE_LIB);
    driven.insert("LWDRIVE_ROUTE", route);
    driven.insert("LWDRIVE_FILE", QString::fromStdString(local));
    // The driver of the restarted program leaves its process number in this file; it is read back
    // below.
    const std::string again = dir->base + "restarted";
    driven.insert("LWDRIVE_AGAIN", QString::fromStdString(again));
    const std::string log = dir->base + "drive.log";
    driven.insert("LWDRIVE_LOG", QString::fromStdString(log));
    // The preloaded driver comes before the sanitizer's runtime, and it is
    // preloaded into the tools the program starts too, where Qt's own
    // allocations would read as leaks and fail the tool.
    driven.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0:detect_leaks=0");
    QProcess lw;
    lw.setProcessEnvironment(driven);
    // A file, not a pipe: a program it starts again writes there after it ended.
    const std::string errFile = dir->base + "lw.err";
    lw.setStandardErrorFile(QString::fromStdString(errFile));
    lw.start(LW_DIST_DIR "/LW", {});
    QVERIFY(lw.waitForStarted(10000));
    const bool ended = lw.waitForFinished(90000);
    // A hanging program is killed and waited for before anything is checked, so it does not
    // outlive the test. The check of ended below then fails and shows its error output.
    if (!ended) {
        lw.kill();
        lw.waitForFinished(5000);
    }
    const QByteArray err = QByteArray::fromStdString(ReadAll(errFile));
    QVERIFY2(ended, err.constData());
    // A crash would also count as finished, so a normal exit is required before the exit code
    // means anything.
    QCOMPARE(lw.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lw.exitCode(), 0);
    // The local route must log the longer text, which shows that the button was pressed on the
    // right page. The other routes need only the common beginning.
    QVERIFY2(
        err.contains(route == "local" ? "updatedrive: Run Setup on the local-file page" : "updatedrive: Run Setup"),
        err.constData());
    QVERIFY2(!err.contains("updatedrive: box"), err.constData());
    if (route == "plugin") {
        QVERIFY2(err.contains("updatedrive: Ok with Run Lanternwick"), err.constData());
        QCOMPARE(ReadAll(dir->dir + "LWnew.txt"), std::string("new"));
        // The program starts again, and that run ends too.
        QVERIFY2(QTest::qWaitFor([&] { return !ReadAll(again).empty(); }, 60000), ReadAll(log).c_str());
        const std::string proc = "/proc/" + ReadAll(again);
        QVERIFY2(QTest::qWaitFor([&] { return !Exists(proc); }, 60000), ReadAll(log).c_str());
    } else {
        // The setup program may still be starting when the main program has ended, so its mark is
        // awaited for up to 20 seconds.
        QVERIFY2(QTest::qWaitFor([&] { return Exists(marker); }, 20000), "the setup program did not run");
        QCOMPARE(ReadAll(marker), std::string("ran"));
    }

    // The program directory is free again: the next start runs.
    QProcess next;
    // This start has no driver, so the program is told to close itself after 200 ms. An exit code
    // of 0 shows that nothing left over from the update blocks it.
    env.insert("LW_AUTOCLOSE_MS", "200");
    next.setProcessEnvironment(env);
    // Error output joins the normal output, so the failure message below shows both.
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(LW_DIST_DIR "/LW", {});
    QVERIFY(next.waitForStarted(10000));
    QVERIFY2(next.waitForFinished(60000), "the next start did not end");
    QVERIFY2(next.exitCode() == 0, next.readAll().constData());
}

// Widgets need a full QApplication, unlike the signature test, which runs without a GUI.
QTEST_MAIN(UpdateWizTest)
#include "updatewiz_test.moc"
