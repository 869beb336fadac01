// The FTP transfer dialog against a real FTP server on loopback: the update
// listing, a download, a refused login, a cancel mid-transfer, and the rows
// a listing line gives.
#include "mainwin_fixture.h"
#include "update_fixture.h"

#include "workspace/setup/UPDFtpDlg.h"

#include "core/GuiUtil.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TUPDftpDlg;

namespace {

using update_test::TFtpServer;

// Builds the settings as "Name=Value" lines, enough for a listing. A download needs LocalFileName,
// HostFileName and FileSize as well, which the tests add themselves.
TStringList Connection(const std::string& port, bool passive, const std::string& user = "anonymous",
                       const std::string& password = "guest@example.invalid")
{
    TStringList conn;
    conn.Add("HostName=127.0.0.1");
    conn.Add("HostDir=");
    conn.Add("HostPort=" + port);
    conn.Add("UserName=" + user);
    conn.Add("Password=" + password);
    // The std::string around the first literal makes "+" join text; two bare literals can't be
    // added.
    conn.Add(std::string("Passive=") + (passive ? "1" : "0"));
    return conn;
}

// The transfers with a short wait after "Cancel"; stall seconds (when given)
// in place of the 30.
workspace::TFtpPeer Quick(long stallSeconds = 30)
{
    workspace::TFtpPeer peer;
    peer.cancelPauseMs = 1;
    peer.stallSeconds = stallSeconds;
    return peer;
}

} // namespace

// Each data row gets a fresh program directory and server folder through init and cleanup. Tests
// that work the dialog hand OnModal a callback first and then call FetchUpdateList or
// DownloadUpdate, whose result is checked once the dialog is done.
class FtpDlgTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listingRows_data();
    void listingRows();
    void listsAndDownloads_data();
    void listsAndDownloads();
    void refusedLoginSaysTheCode();
    void cancelMidTransfer();
    void accountPasswordIsNeverShown();
    void progressIsClamped_data();
    void progressIsClamped();
    void hostileServerEndsWithAReason_data();
    void hostileServerEndsWithAReason();
    void escapeAndCloseBoxCancel_data();
    void escapeAndCloseBoxCancel();

private:
    // Held by pointer so that init can build them anew and cleanup can end them in a chosen order.
    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    core::BeepCounter beeps; // every beep of the run, none sounded
    // Ends in a slash, since file names are appended to it directly.
    std::string site;
};

void FtpDlgTest::init()
{
    boxes = std::make_unique<platform::BoxResponder>();
    dir = std::make_unique<TProgramDir>(true);
    site = dir->base + "site/";
    QDir().mkpath(QString::fromStdString(site));
    // Only these first two names belong in the update list, and their sizes, 100 and 2000,
    // reappear in the expected rows. The five others each break one rule for names.
    WriteAll(site + "LW1.run", std::string(100, 'r'));
    WriteAll(site + "LW2.zip", std::string(2000, 'z'));
    WriteAll(site + "lw3.zip", "x");
    WriteAll(site + "LW4.RUN", "x");
    WriteAll(site + "LW 5.zip", "x");
    WriteAll(site + "README", "x");
    WriteAll(site + "LW1.run.sig", "sig");
}

void FtpDlgTest::cleanup()
{
    // Checked while the box responder is still there; the responder goes next and the directory
    // last.
    testutil::ExpectModalsAnswered();
    boxes.reset();
    dir.reset();
}

void FtpDlgTest::listingRows_data()
{
    QTest::addColumn<QString>("line");
    // An empty row means that the line is not offered as an update.
    QTest::addColumn<QString>("row");
    // The size is aligned to the right: 100 has one blank more before it than 2000 in the next
    // row, so both end in the same column.
    QTest::newRow("run") << "-rw-r--r--   1 owner group  100 Dec 26 15:00 LW1.run"
                         << "LW1.run          100";
    // Here a year stands in place of the time. It is still one field, so the name keeps its
    // position in the line.
    QTest::newRow("zip") << "-rw-r--r--   1 owner group 2000 Dec 26  2025 LW2.zip"
                         << "LW2.zip         2000";
    // This row and the next pin down the case: "LW" must be in capitals and the extension in small
    // letters.
    QTest::newRow("small-lw") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 lw3.zip"
                              << "";
    QTest::newRow("capital-ext") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 LW4.RUN"
                                 << "";
    QTest::newRow("blank-in-name") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 LW 5.zip"
                                   << "";
    // The name contains ".run" but doesn't end in it, so matching the extension anywhere in the
    // name would be wrong.
    QTest::newRow("signature") << "-rw-r--r-- 1 o g 3 Dec 26 15:00 LW1.run.sig"
                               << "";
    QTest::newRow("total") << "total 12"
                           << "";
    QTest::newRow("empty") << ""
                           << "";
    // The padding is only a minimum. A name of 16 characters and a size of ten digits are both
    // kept whole, with one blank between them.
    QTest::newRow("long-fields-not-cut") << "-rw-r--r-- 1 o g 1234567890 Dec 26 15:00 LWlongername.zip"
                                         << "LWlongername.zip 1234567890";
    // Begins with "LW" and ends in ".zip", so only the path separators rule it out. A row must
    // give a bare file name, and the next case asks the same for backslashes.
    QTest::newRow("traversal") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 LW/../x.zip"
                               << "";
    QTest::newRow("backslash") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 LW\\..\\x.zip"
                               << "";
    QTest::newRow("control-char") << "-rw-r--r-- 1 o g 1 Dec 26 15:00 LW\x01.zip"
                                  << "";
}

void FtpDlgTest::listingRows()
{
    QFETCH(QString, line);
    QFETCH(QString, row);
    QCOMPARE(QString::fromStdString(workspace::UpdateListingRow(line.toStdString())), row);
}

void FtpDlgTest::listsAndDownloads_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("passive") << true;
    QTest::newRow("active") << false;
}

void FtpDlgTest::listsAndDownloads()
{
    QFETCH(bool, passive);
    TFtpServer server(site);
    QVERIFY(!server.port.empty());
    TStringList rows;
    QVERIFY(workspace::FetchUpdateList(nullptr, Connection(server.port, passive), rows, Quick()));
    // Sorted first, because the order in which the server lists its files is not what is tested.
    rows.Sort();
    QCOMPARE(QString::fromStdString(rows.Text()), QString("LW1.run          100\r\nLW2.zip         2000\r\n"));
    // The listing file is only a stopover and must be gone after a fetch. The tests of failing
    // listings check the same.
    QVERIFY(!Exists(workspace::FtpDirFile()));

    // A new list of settings for the download; FileSize is the true length of the file written in
    // init.
    TStringList conn = Connection(server.port, passive);
    conn.Add("LocalFileName=" + dir->base + "LW2.zip");
    conn.Add("HostFileName=LW2.zip");
    conn.Add("FileSize=2000");
    QVERIFY(workspace::DownloadUpdate(nullptr, conn, nullptr, Quick()));
    QCOMPARE(ReadAll(dir->base + "LW2.zip"), ReadAll(site + "LW2.zip"));
    // The word struct is needed, since the function stat hides the type of the same name.
    struct stat st {};
    QCOMPARE(::stat((dir->base + "LW2.zip").c_str(), &st), 0);
    // The mask drops the file type bits. What remains must let the owner read and write and give
    // nobody else access.
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void FtpDlgTest::refusedLoginSaysTheCode()
{
    TFtpServer server(site, {"--user", "alice", "--password", "right"});
    QVERIFY(!server.port.empty());
    QString shown;
    // The callback is set up before the fetch starts. The button's change from "Cancel" to "Close"
    // marks the end of the attempt, and the text is copied before the click that lets the dialog
    // go.
    OnModal<TUPDftpDlg>([&](TUPDftpDlg* dlg) {
        QVERIFY2(QTest::qWaitFor([&] { return dlg->CancelBtn()->text() == "Close"; }, 30000),
                 "Cancel did not become Close within 30 s");
        shown = dlg->Display()->toPlainText();
        dlg->CancelBtn()->click();
    });
    TStringList rows;
    QVERIFY(!workspace::FetchUpdateList(nullptr, Connection(server.port, true, "alice", "wrong"), rows, Quick()));
    QVERIFY2(shown.contains("\nError = 530 ("), qPrintable(shown));
    // Pressing the button once it reads "Close" must not be recorded as a cancel.
    QVERIFY(!shown.contains("User cancelled"));
    QVERIFY(!Exists(workspace::FtpDirFile()));
}

void FtpDlgTest::cancelMidTransfer()
{
    // 1 << 20 is 1048576, the number given as FileSize below. The size and the throttled server
    // together keep the transfer running long enough to be cancelled.
    WriteAll(site + "LWbig.zip", std::string(1 << 20, 'b'));
    TFtpServer server(site, {"--throttle"});
    QVERIFY(!server.port.empty());
    QString shown;
    OnModal<TUPDftpDlg>([&](TUPDftpDlg* dlg) {
        // A filled byte label shows that data is already arriving; a click before that would
        // cancel the login or the connection instead.
        QVERIFY2(QTest::qWaitFor([&] { return !dlg->ByteLabel()->text().isEmpty(); }, 30000),
                 "no progress was shown within 30 s");
        dlg->CancelBtn()->click();
        // Read straight after the click, so the cancel line has to be written before click()
        // returns.
        shown = dlg->Display()->toPlainText();
    });
    TStringList conn = Connection(server.port, true);
    conn.Add("LocalFileName=" + dir->base + "LWbig.zip");
    conn.Add("HostFileName=LWbig.zip");
    conn.Add("FileSize=1048576");
    QVERIFY(!workspace::DownloadUpdate(nullptr, conn, nullptr, Quick()));
    QVERIFY2(shown.endsWith("\n\nUser cancelled operation..."), qPrintable(shown));
    // Asks only that the file is not complete; a partial file and an empty one both pass.
    QVERIFY(ReadAll(dir->base + "LWbig.zip").size() < size_t(1 << 20));
}

void FtpDlgTest::accountPasswordIsNeverShown()
{
    TFtpServer server(site, {"--user", "alice", "--password", "s3cret-pw"});
    QVERIFY(!server.port.empty());
    // Every line the client gives the dialog, whatever the timing.
    QString shown;
    workspace::TFtpPeer peer = Quick();
    // Wraps the usual client and connects to its Display signal before handing it over, so the
    // lines are collected from the first one on, without depending on how long the dialog stays
    // open.
    peer.client = [&shown](QObject* parent) {
        auto client = outside::NewFtpClient(parent);
        QObject::connect(client.get(), &outside::TFtpClient::Display,
                         [&shown](const QString& line) { shown += line + "\n"; });
        return client;
    };
    TStringList rows;
    const bool listed = workspace::FetchUpdateList(nullptr, Connection(server.port, true, "alice", "s3cret-pw"), rows,
                                                   peer);
    QVERIFY(listed);
    // These two lines prove that the login was recorded at all; without them the missing password
    // in the last check would prove nothing.
    QVERIFY2(shown.contains("> PASS ****"), qPrintable(shown));
    QVERIFY(shown.contains("> USER alice"));
    QVERIFY(!shown.contains("s3cret-pw"));
}

void FtpDlgTest::progressIsClamped_data()
{
    QTest::addColumn<QString>("size"); // the listing's size field
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("label");
    // 1000 of 2000 bytes gives 50 on the bar. The label repeats both numbers and ends in a blank.
    QTest::newRow("half") << "2000" << qint64(1000) << 50 << "1000 of 2000 bytes ";
    // Taken as a number, 0.001 would put 65536 bytes at 6553600000 percent. A size that is not a
    // whole positive number counts as unknown: the bar stays at 0 and the label empty.
    QTest::newRow("fraction-is-unknown") << "0.001" << qint64(65536) << 0 << "";
    QTest::newRow("exponent-is-unknown") << "1e-9" << qint64(100000) << 0 << "";
    QTest::newRow("negative-is-unknown") << "-5" << qint64(10) << 0 << "";
    QTest::newRow("zero-is-unknown") << "0" << qint64(10) << 0 << "";
    // 30 << 20 is 31457280 bytes, or 3145728000 percent of one byte, more than a 32-bit int holds.
    // The bar stops at 100 while the label gives the real count.
    QTest::newRow("one-byte-listed-big-file") << "1" << qint64(30 << 20) << 100 << "31457280 of 1 bytes ";
}

void FtpDlgTest::progressIsClamped()
{
    QFETCH(QString, size);
    QFETCH(qint64, count);
    QFETCH(int, bar);
    QFETCH(QString, label);
    // No server and no shown dialog are involved: the progress handler is called directly, with
    // the port as a mere filler.
    TUPDftpDlg dlg(nullptr, Quick());
    TStringList conn = Connection("21", true);
    conn.Add("LocalFileName=" + dir->base + "x");
    conn.Add("HostFileName=x");
    conn.Add("FileSize=" + size.toStdString());
    // Must come before FTPProgress, which needs the FileSize given here.
    dlg.SetConnection(conn, true);
    bool abort = false;
    dlg.FTPProgress(count, abort);
    QCOMPARE(dlg.ProgressBar()->value(), bar);
    QCOMPARE(dlg.ByteLabel()->text(), label);
}

void FtpDlgTest::hostileServerEndsWithAReason_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QString>("shown");
    QTest::newRow("stalled-transfer") << "--stall" << false << "\nError = 10060 (Timed out: ";
    QTest::newRow("dropped-session") << "--drop" << false << "\nError = 10053 (Connection dropped: ";
    // A listing has no announced size, so it is cut off at a fixed limit of 1 << 20 bytes. The
    // error number is the one for a dropped session, and only the text tells them apart.
    QTest::newRow("endless-listing") << "--endless-list" << true
                                     << "\nError = 10053 (Stopped: more than 1048576 bytes arrived";
}

void FtpDlgTest::hostileServerEndsWithAReason()
{
    QFETCH(QString, option);
    QFETCH(bool, listing);
    QFETCH(QString, shown);
    WriteAll(site + "LWbig.zip", std::string(1 << 20, 'b'));
    TFtpServer server(site, {option});
    QVERIFY(!server.port.empty());
    QString text;
    bool closed = false;
    OnModal<TUPDftpDlg>([&](TUPDftpDlg* dlg) {
        // The outcome is kept and checked after the transfer call. The button is clicked in either
        // case, so the dialog isn't left open when the wait runs out.
        closed = QTest::qWaitFor([&] { return dlg->CancelBtn()->text() == "Close"; }, 30000);
        text = dlg->Display()->toPlainText();
        dlg->CancelBtn()->click();
    });
    TStringList conn = Connection(server.port, true);
    bool ok;
    if (listing) {
        TStringList rows;
        // A stall limit of 2 seconds lets the stalled case end well inside the 30 seconds the
        // callback waits.
        ok = workspace::FetchUpdateList(nullptr, conn, rows, Quick(2));
        QVERIFY(!Exists(workspace::FtpDirFile()));
    } else {
        conn.Add("LocalFileName=" + dir->base + "LWbig.zip");
        conn.Add("HostFileName=LWbig.zip");
        conn.Add("FileSize=1048576");
        ok = workspace::DownloadUpdate(nullptr, conn, nullptr, Quick(2));
    }
    QVERIFY(!ok);
    QVERIFY2(closed, qPrintable(text));
    QVERIFY2(text.contains(shown), qPrintable(text));
    // The name of a library function has no place in the text shown to the user.
    QVERIFY2(!text.contains("inet_ntop"), qPrintable(text));
}

void FtpDlgTest::escapeAndCloseBoxCancel_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("escape-key") << true;
    QTest::newRow("close-box") << false;
}

void FtpDlgTest::escapeAndCloseBoxCancel()
{
    QFETCH(bool, escape);
    // Made inside the test, so the count at the end covers this row and not earlier ones.
    core::BeepCounter heard;
    WriteAll(site + "LWbig.zip", std::string(1 << 20, 'b'));
    TFtpServer server(site, {"--throttle"});
    QVERIFY(!server.port.empty());
    QString shown;
    OnModal<TUPDftpDlg>([&](TUPDftpDlg* dlg) {
        QVERIFY(QTest::qWaitFor([&] { return !dlg->ByteLabel()->text().isEmpty(); }, 30000));
        // The key press and close() take different ways into the dialog, yet both must leave the
        // same last line as the Cancel button.
        if (escape)
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
        // Both ways must have written the cancel line by now, and the dialog must still be there
        // to be read.
        shown = dlg->Display()->toPlainText();
    });
    TStringList conn = Connection(server.port, true);
    conn.Add("LocalFileName=" + dir->base + "LWbig.zip");
    conn.Add("HostFileName=LWbig.zip");
    conn.Add("FileSize=1048576");
    QVERIFY(!workspace::DownloadUpdate(nullptr, conn, nullptr, Quick()));
    QVERIFY2(shown.endsWith("\n\nUser cancelled operation..."), qPrintable(shown));
    // An exact count: silence fails just as two beeps would.
    QCOMPARE(heard.Count(), 1);
}

QTEST_MAIN(FtpDlgTest)
#include "ftpdlg_test.moc"
