// The document tool and the URL manager against a real HTTP server (and
// tinyproxy) on 127.0.0.1, with a temporary program and Mix directory.
#include "mainwin_fixture.h"

#include "core/DbPath.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ProtectedPassword.h"
#include "tests/common/DocServer.h"
#include "tests/common/ScratchDir.h"
#include "tests/common/ZlibScan.h"
#include "tests/outside/internet/HostileHttp.h"
#include "workspace/remailers/HttpDlg.h"
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"
#include "workspace/main/MainMessages.h"
#include "workspace/compose/MsgWin.h"
#include "core/Settings.h"
#include "workspace/text/TextWin.h"
#include "workspace/remailers/UrlsDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>

using namespace mainwin_test;
using platform::TStringList;
using workspace::kHttpDocuments;
using workspace::THttpForm;

namespace {

// Lines().Text() ends every line with CR LF, the last one too, so expected memo texts are written
// as "kept 1\r\nkept 2\r\n", while the saved files are compared with bare LF.
std::string MemoText(workspace::TTextEditor* memo) { return memo->Lines().Text(); }

// Joins the tab names with commas and no spaces, so one string checks number, names and order at
// once: a good page followed by a failed one reads "mlist.txt,Error". A bar with no tabs gives an
// empty string, which some rows expect.
std::string Tabs(QTabBar* bar)
{
    std::string s;
    for (int i = 0; i < bar->count(); ++i)
        s += (i ? "," : "") + bar->tabText(i).toStdString();
    return s;
}

// Gives only the permission bits. A file that cannot be examined counts as 0, so a comparison with
// 0600 also fails when the file is missing.
unsigned Mode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Replaces the stored URL list of one document slot. An empty url writes an empty list, which the
// tool treats as a document with no URL. A text with "\n" in it is added as one item but comes
// back as separate lines, which the URL manager tests use to store two URLs in one call. Call it
// before building a form that is to see the URL.
void SetUrl(int document, const std::string& url)
{
    TStringList list;
    if (!url.empty())
        list.Add(url);
    core::WriteDbStrings(workspace::UrlListKey(document), &list, core::MainDbFile());
}

std::string HttpInfo()
{
    TStringList list;
    core::ReadDbStrings(list, "Http Info", core::MainDbFile());
    return list.Text();
}

std::string InfoLine(const std::string& name)
{
    TStringList list(HttpInfo());
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].rfind(name + "=", 0) == 0)
            return list[i].substr(name.size() + 1);
    return "<none>";
}

constexpr auto NoWait = [](int) {}; // the tool's pauses, not waited

// The run is over: the loop ended, stopped at an error, or could not start.
bool Settled(THttpForm* form)
{
    // Two ends have to be recognised. A run that finishes or cannot start gives the button back
    // and hides the progress bar. A run stopped by a failed document adds an Error tab and gets
    // its button back only after Cancel, so waiting for the button alone would time out.
    // isVisibleTo(form) asks about the bar itself, whether or not the form is on screen.
    return (form->GetBtn()->isEnabled() && !form->findChild<QProgressBar*>("ProgressBar1")->isVisibleTo(form)) ||
        Tabs(form->TabSet()).find("Error") != std::string::npos;
}

} // namespace

// Runs the document tool and the URL manager as a user would and judges them by their tabs, memo
// text, message boxes, stored settings and files in the Mix directory. The document server and its
// folder are shared by the whole run, so a test that changes a served file must put it back. The
// program directory and the box responder are new for every test row. A typical test stores URLs,
// builds the form, starts the fetch, waits until it has settled, closes the form and then looks at
// the files.
class HttpDlgTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the tests. The served files differ on purpose in line ends, final newline
    // and HTML layout, because the tests check how each is shown and saved. If the server has no
    // port the check fails here, and Qt Test then runs none of the test functions.
    void initTestCase()
    {
        docs_ = std::make_unique<testutil::ScratchDir>("httpdocs");
        WriteAll(docs_->File("mlist.txt"), "Stats line 1\r\nStats line 2\r\n");
        // No newline at the end: the saved copy is expected to gain one, as
        // fiveDocumentsInOrderAndRefetchReusesTab checks.
        WriteAll(docs_->File("pubring.mix"), "remailer key block\nsecond line");
        WriteAll(docs_->File("type2.list"), "type2 list\n");
        WriteAll(docs_->File("rlist.txt"), "cpunk stats\n");
        WriteAll(docs_->File("pubring.asc"), "-----BEGIN PGP PUBLIC KEY BLOCK-----\n");
        // The opening tag is indented and in lower case, the closing one in upper case, and each
        // has a line to itself. Only the two lines between them may reach the memo and the file.
        WriteAll(docs_->File("pre.html"),
                 "<HTML><BODY>\n<h1>Stats</h1>\n  <pre>\nkept 1\nkept 2\n</PRE>\n</BODY></HTML>\n");
        // Here the tags share their lines with the text. The tool takes whole lines between the
        // tags, so this page yields an empty memo and nothing to save.
        WriteAll(docs_->File("inline.html"), "<html><body><pre>inline 1\ninline 2</pre></body></html>\n");
        WriteAll(docs_->File("blank.txt"), "");
        server_ = std::make_unique<testutil::DocServer>(docs_->File(""));
        QVERIFY(server_->port > 0);
    }

    // Qt Test calls this before every data row, not just every function, so no row sees files,
    // settings or boxes left by another. The program directory has to exist before its registry
    // file can be written.
    void init()
    {
        prog_ = std::make_unique<TProgramDir>();
        WriteAll(prog_->registry, prog_->MixRegistry());
        boxes_ = std::make_unique<platform::BoxResponder>();
    }
    // Also runs after a failed test. The check for unanswered modals comes first, and the
    // responder goes before the program directory, the reverse of the order in init.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        boxes_.reset();
        prog_.reset();
    }

    // One document per row in the mlist.txt slot; the others have no URL.
    void fetchOne_data()
    {
        // The values "closed", "nohost" and "ftp" in this column are not server paths; fetchOne
        // replaces each with a URL of its own.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("file"); // "<none>": not written; "<old>": the old file untouched
        const QString closed = "closed";
        QTest::newRow("plain-text-kept-exactly") << "/docs/mlist.txt"
                                                 << "mlist.txt"
                                                 << "Stats line 1\r\nStats line 2\r\n"
                                                 << "Stats line 1\nStats line 2\n";
        // The answer to the first request gives no length here; the result must equal that of the
        // row above.
        QTest::newRow("head-without-length") << "/nolength/mlist.txt"
                                             << "mlist.txt"
                                             << "Stats line 1\r\nStats line 2\r\n"
                                             << "Stats line 1\nStats line 2\n";
        QTest::newRow("html-pre-lines-stripped") << "/docs/pre.html"
                                                 << "mlist.txt"
                                                 << "kept 1\r\nkept 2\r\n"
                                                 << "kept 1\nkept 2\n";
        QTest::newRow("html-inline-pre-keeps-old-file") << "/docs/inline.html"
                                                        << "mlist.txt"
                                                        << ""
                                                        << "<old>";
        // An empty body still gets its tab and is no error, yet OK must not replace good stats
        // with an empty file.
        QTest::newRow("empty-body-keeps-old-file") << "/docs/blank.txt"
                                                   << "mlist.txt"
                                                   << ""
                                                   << "<old>";
        // For rows with an Error tab the memo column is only the start of the expected text; see
        // the comparison in fetchOne.
        QTest::newRow("not-found") << "/docs/none"
                                   << "Error"
                                   << "HTTP Error = 404\r\nHTTP Reason = Not Here\r\n"
                                   << "<old>";
        QTest::newRow("dropped-connection") << "/drop"
                                            << "Error"
                                            << "HTTP Error = 10054\r\n"
                                            << "<old>";
        QTest::newRow("closed-port") << closed << "Error"
                                     << "HTTP Error = 10061\r\n"
                                     << "<old>";
        // A URL refused before any request leaves no tab at all. The reason is shown in the memo,
        // and since the tab column is empty that text is compared in full.
        QTest::newRow("url-cannot-start") << "nohost"
                                          << ""
                                          << "Head Failed !\r\nStatus = 0\r\nReason = the URL names no host: "
                                             "http:///mlist.txt\r\n"
                                          << "<old>";
        QTest::newRow("not-an-http-url") << "ftp"
                                         << ""
                                         << "Head Failed !\r\nStatus = 0\r\nReason = not an http URL: "
                                            "ftp://127.0.0.1/mlist.txt\r\n"
                                         << "<old>";
    }
    // Starts each row with an old mlist.txt in place, so that a file left alone can be told from
    // one written anew. After the fetch, OK is clicked in every row, also after an error, because
    // a failed or empty document must survive a save as well.
    void fetchOne()
    {
        QFETCH(QString, path);
        QFETCH(QString, tabs);
        QFETCH(QString, memo);
        QFETCH(QString, file);
        std::string url = server_->Url(path.toStdString());
        if (path == "closed")
            url = "http://127.0.0.1:" + std::to_string(testutil::ClosedPort()) + "/mlist.txt";
        else if (path == "nohost")
            url = "http:///mlist.txt";
        else if (path == "ftp")
            url = "ftp://127.0.0.1/mlist.txt";
        SetUrl(0, url);
        const std::string old = "old good stats\n";
        WriteAll(prog_->mixDir + "mlist.txt", old);

        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        QCOMPARE(form.Box(0)->isEnabled(), true);
        // The second box is on by default, as httpInfoStored shows, but a document without a URL
        // must be both disabled and unchecked, or the run would try to fetch it.
        QCOMPARE(form.Box(1)->isEnabled(), false); // no URL
        QCOMPARE(form.Box(1)->isChecked(), false);
        QTest::mouseClick(form.GetBtn(), Qt::LeftButton);
        // The wait keeps the event loop turning, which lets the fetch go on while the test stands
        // here.
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        QCOMPARE(QString::fromStdString(Tabs(form.TabSet())), tabs);
        const std::string shown = MemoText(form.DocMemo());
        // The wording after a network error code may differ between systems, so only the start is
        // compared and the reason line just has to exist. The other rows must match to the last
        // character.
        if (tabs == "Error") {
            QVERIFY2(shown.rfind(memo.toStdString(), 0) == 0, shown.c_str());
            QVERIFY(shown.find("HTTP Reason = ") != std::string::npos);
        } else {
            QCOMPARE(QString::fromStdString(shown), memo);
        }
        form.findChild<QPushButton*>("OkBtn")->click();
        const std::string path0 = prog_->mixDir + "mlist.txt";
        if (file == "<old>") {
            QCOMPARE(QString::fromStdString(ReadAll(path0)), QString::fromStdString(old));
        } else {
            QCOMPARE(QString::fromStdString(ReadAll(path0)), file);
            // Checked only where the tool wrote the file; in the "<old>" rows the file is the one
            // this test made itself.
            QCOMPARE(Mode(path0), 0600u);
        }
    }

    // A length that is no positive integer is unknown: the bar stays within
    // 0 to 100; a body past the bound is an error tab that names it.
    void hostileAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("memo"); // the start of the memo
        QTest::addColumn<int>("highest");  // the highest value the bar showed
        // Read as a number, 1e-9 would be a tiny positive length, and dividing by it would give a
        // huge percentage. Taken as unknown, it leaves the bar at 0 for the whole fetch.
        QTest::newRow("length-1e-9-is-unknown") << "/length/1e-9"
                                                << "mlist.txt"
                                                << "0123456789abcde\r\n"
                                                << 0;
        QTest::newRow("length-minus-is-unknown") << "/length/-5"
                                                 << "mlist.txt"
                                                 << "0123456789abcde\r\n"
                                                 << 0;
        // About 100,000 bytes arrive against a stated length of 1, which unbounded would be some
        // ten million percent. The bar must stop at exactly 100.
        QTest::newRow("length-1-with-100-kB-is-full") << "/length/1"
                                                      << "mlist.txt"
                                                      << "0123456789abcde\r\n"
                                                      << 100;
        // The highest value is -1 here, which tells the test not to check how far the bar got
        // before the limit was reached.
        QTest::newRow("endless-body-names-the-limit")
            << "/endless"
            << "Error"
            << "HTTP Error = 10053\r\nHTTP Reason = the document is larger than 16 MB (the limit)\r\n"
            << -1;
    }
    // Watches the bar through its valueChanged signal, since its value after the run would not
    // show what it passed through. The highest value starts at 0, so a result of 0 means that the
    // bar never rose.
    void hostileAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QString, tabs);
        QFETCH(QString, memo);
        QFETCH(int, highest);
        testutil::HostileHttp hostile;
        QVERIFY(hostile.port > 0);
        SetUrl(0, hostile.Url(path.toStdString()));
        const std::string old = "old good stats\n";
        WriteAll(prog_->mixDir + "mlist.txt", old);
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
        int top = 0;
        bool inRange = true;
        // Connected before the click, so that no early change is missed. inRange stays false once
        // a single value has been outside 0 to 100.
        connect(bar, &QProgressBar::valueChanged, this, [&](int v) {
            top = std::max(top, v);
            inRange = inRange && v >= 0 && v <= 100;
        });
        QTest::mouseClick(form.GetBtn(), Qt::LeftButton);
        // Longer than in the other tests, because the endless body has to pass 16 MB before the
        // tool gives up.
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 60000);
        QCOMPARE(QString::fromStdString(Tabs(form.TabSet())), tabs);
        const std::string shown = MemoText(form.DocMemo());
        // The body is long, so only its start is compared, and a failure prints no more than 200
        // characters of it.
        QVERIFY2(shown.rfind(memo.toStdString(), 0) == 0, shown.substr(0, 200).c_str());
        QVERIFY(inRange);
        if (highest >= 0)
            QCOMPARE(top, highest);
        form.findChild<QPushButton*>("OkBtn")->click();
        if (tabs == "Error")
            QCOMPARE(QString::fromStdString(ReadAll(prog_->mixDir + "mlist.txt")), QString::fromStdString(old));
    }

    // The tabs must come in slot order, whatever the order in which boxes were checked. The second
    // part fetches only the first document again and expects its tab to be filled anew, with the
    // other four left in place: five tabs, not six.
    void fiveDocumentsInOrderAndRefetchReusesTab()
    {
        const char* paths[5] = {"/docs/mlist.txt", "/docs/pubring.mix", "/docs/type2.list", "/docs/rlist.txt",
                                "/docs/pubring.asc"};
        for (int i = 0; i < 5; ++i)
            SetUrl(i, server_->Url(paths[i]));
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        // The last two documents are off by default and must be checked by hand; the first three
        // are on as soon as they have a URL.
        form.Box(3)->setChecked(true);
        form.Box(4)->setChecked(true);
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        QCOMPARE(QString::fromStdString(Tabs(form.TabSet())),
                 QString("mlist.txt,pubring.mix,type2.list,rlist.txt,pubring.asc"));
        // Again, with only the first: its tab takes the new text.
        for (int i = 1; i < 5; ++i)
            form.Box(i)->setChecked(false);
        WriteAll(docs_->File("mlist.txt"), "Stats line 1\r\nStats line 2\r\n");
        form.TabSet()->setCurrentIndex(0);
        // Marks the memo so that the arrival of the new text can be seen; the document itself is
        // the same as before.
        form.DocMemo()->setPlainText("edited");
        form.GetBtnClick();
        // Five tabs with the first one current is already true before the second fetch, so those
        // conditions alone could pass at once. The memo must also have lost the marker, which
        // reads back as "edited\r\n".
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form) && form.TabSet()->count() == 5 && form.TabSet()->currentIndex() == 0 &&
                                     MemoText(form.DocMemo()) != "edited\r\n",
                                 20000);
        QCOMPARE(form.TabSet()->count(), 5);
        QCOMPARE(QString::fromStdString(MemoText(form.DocMemo())), QString("Stats line 1\r\nStats line 2\r\n"));
        form.findChild<QPushButton*>("OkBtn")->click();
        QCOMPARE(QString::fromStdString(ReadAll(prog_->mixDir + "pubring.mix")),
                 QString("remailer key block\nsecond line\n"));
        QCOMPARE(QString::fromStdString(ReadAll(prog_->mixDir + "pubring.asc")),
                 QString("-----BEGIN PGP PUBLIC KEY BLOCK-----\n"));
        QCOMPARE(Mode(prog_->mixDir + "rlist.txt"), 0600u);
    }

    // Every fetched page can be reached: the tab bar shows beneath the text.
    void resultsShowTheirTabs()
    {
        const char* paths[5] = {"/docs/mlist.txt", "/docs/pubring.mix", "/docs/type2.list", "/docs/rlist.txt",
                                "/docs/pubring.asc"};
        for (int i = 0; i < 5; ++i)
            SetUrl(i, server_->Url(paths[i]));
        THttpForm form(nullptr, {.pause = NoWait});
        // A fixed size keeps the geometry checks below from depending on the size the form opens
        // with.
        form.resize(900, 700);
        form.show();
        form.Box(3)->setChecked(true);
        form.Box(4)->setChecked(true);
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        QCOMPARE(form.TabSet()->count(), 5);
        QVERIFY(form.TabSet()->isVisible());
        QVERIFY2(form.TabSet()->height() > 0, qPrintable(QString::number(form.TabSet()->height())));
        const QRect page = form.findChild<QWidget*>("ResultsPage")->rect();
        // The tab bar's position is converted to the coordinates of the results page, because its
        // own rectangle is relative to its direct parent and could not be compared with the page.
        const QRect bar(form.TabSet()->mapTo(form.findChild<QWidget*>("ResultsPage"), QPoint(0, 0)),
                        form.TabSet()->size());
        QVERIFY(page.contains(bar));
        // Index 4 is the last of the five tabs. If its right edge lies within the bar, all of them
        // can be clicked without scrolling.
        QVERIFY(form.TabSet()->tabRect(4).right() <= form.TabSet()->width());
    }

    // Each proxy label's "&" is a mnemonic for its field, never shown.
    void proxyLabelsHaveTheirFields()
    {
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        const QList<QLabel*> labels = form.findChild<QWidget*>("ProxyPage")->findChildren<QLabel*>();
        int withMnemonic = 0;
        for (QLabel* label : labels) {
            if (!label->text().contains('&'))
                continue;
            ++withMnemonic;
            QVERIFY2(label->buddy(), qPrintable(label->text()));
        }
        // Without this count the loop would also pass if no label had a mnemonic left to check.
        QCOMPARE(withMnemonic, 4);
        auto* pswd = form.findChild<QLabel*>("ProxyPswdLabel");
        QVERIFY(pswd);
        QCOMPARE(pswd->buddy(), form.findChild<QLineEdit*>("ProxyPswdEdit"));
    }

    void cancelAsksToSave_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes-saves") << platform::IDYES << true << true;
        QTest::newRow("no-discards") << platform::IDNO << true << false;
        QTest::newRow("cancel-stays-open") << platform::IDCANCEL << false << false;
    }
    // One document succeeds and the next fails, so there is unsaved text as well as an error.
    // Cancel then has two steps: the first press only ends the stopped run, the second tries to
    // close and asks. Yes and No both close the form; Cancel keeps it open.
    void cancelAsksToSave()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        SetUrl(0, server_->Url("/docs/mlist.txt"));
        SetUrl(1, server_->Url("/docs/none"));
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        QCOMPARE(QString::fromStdString(Tabs(form.TabSet())), QString("mlist.txt,Error"));
        // The answer is set before the first press, so a question asked too early would be counted
        // and fail the check for 0 boxes.
        boxes_->Answer(answer);
        form.CancelBtnClick(); // stopped by the error: Get Docs comes back
        QCOMPARE(boxes_->Count(), 0);
        form.CancelBtnClick();
        QCOMPARE(boxes_->Count(), 1);
        QCOMPARE(QString::fromStdString(boxes_->Last().text),
                 QString("Your new remailer docs are not saved!\n\nSave them now?"));
        QCOMPARE(form.isVisible(), !closed);
        // No mlist.txt exists at the start of this test, so finding one means that it was saved.
        QCOMPARE(Exists(prog_->mixDir + "mlist.txt"), saved);
    }

    // A character that cannot be stored would make the host read as empty,
    // which means no proxy: refused, nothing fetched, nothing stored.
    void unstorableProxyFieldRefused()
    {
        SetUrl(0, server_->Url("/docs/mlist.txt"));
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        form.findChild<QLineEdit*>("ProxyHostEdit")->setText(QString::fromUtf8("pro\u0142xy"));
        form.GetBtnClick();
        QCOMPARE(boxes_->Count(), 1);
        QVERIFY(form.GetBtn()->isEnabled());
        QCOMPARE(form.TabSet()->count(), 0);
        // Closing with 2 normally writes the settings, as httpInfoStored shows. After a refused
        // field even this close must leave "Http Info" empty.
        form.done(2);
        QCOMPARE(QString::fromStdString(HttpInfo()), QString());
    }

    // An error page is not a document worth saving. The first Cancel ends the stopped run, and the
    // second closes the form without a question.
    void onlyErrorTabsAskNothing()
    {
        SetUrl(0, server_->Url("/docs/none"));
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        form.CancelBtnClick();
        form.CancelBtnClick();
        QCOMPARE(boxes_->Count(), 0);
        QVERIFY(!form.isVisible());
    }

    // Cancels while the body is still coming in. The broken connection is then the user's doing
    // and must not turn up later as an Error tab. The form stays open with its button enabled,
    // ready for another run.
    void cancelDuringSlowBodyAddsNoErrorTab()
    {
        SetUrl(0, server_->Url("/slow?cancel"));
        bool sawData = false;
        // The pause hook doubles as a probe: the 200 ms pause is taken as the sign that data is
        // arriving. The flag keeps its value through later pauses of other lengths.
        THttpForm form(nullptr, {.pause = [&sawData](int ms) { sawData = sawData || ms == 200; }});
        form.show();
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(sawData, 20000);
        form.CancelBtnClick();
        QVERIFY(form.isVisible());
        QVERIFY(form.GetBtn()->isEnabled());
        // The server finds the connection gone at its next chunk; all the
        // tool had queued by then has run.
        QCOMPARE(server_->SlowBodyEnd("/slow?cancel"), std::string("broken"));
        bool ran = false;
        // A zero timer needs a turn of the event loop, so a late error report waiting in the queue
        // gets its chance to add a tab before the tabs are counted.
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
        QCOMPARE(form.TabSet()->count(), 0);
    }

    void automaticRun_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("saved");
        QTest::newRow("fetches-saves-closes-ok") << "/docs/mlist.txt" << true << true;
        QTest::newRow("no-urls-closes-ok") << "" << true << false;
        QTest::newRow("error-waits-for-cancel") << "/docs/none" << false << false;
    }
    // The call below returns only when the tool has closed, so the handler must be set up first.
    // In the rows that succeed it does nothing, which proves that the tool closes without help. In
    // the error row it waits for the tab, notes it and presses Cancel, and the run then reports
    // false.
    void automaticRun()
    {
        QFETCH(QString, path);
        QFETCH(bool, result);
        QFETCH(bool, saved);
        SetUrl(0, path.isEmpty() ? std::string() : server_->Url(path.toStdString()));
        bool sawError = false;
        OnModal<THttpForm>([&](THttpForm* form) {
            if (result)
                return; // closes by itself
            QTRY_VERIFY_WITH_TIMEOUT(form->TabSet()->count() > 0, 20000);
            sawError = Tabs(form->TabSet()) == "Error";
            QVERIFY(form->isVisible());
            form->findChild<QPushButton*>("CancelBtn")->click();
        });
        QCOMPARE(workspace::RunHttpDocumentTool(nullptr, false, {.pause = NoWait}), result);
        QCOMPARE(sawError, !result);
        QCOMPARE(Exists(prog_->mixDir + "mlist.txt"), saved);
        QCOMPARE(boxes_->Count(), 0);
    }

    // The send road's check and the Remailers command on a running main window.
    void fromMainWindow()
    {
        WriteAll(prog_->registry, prog_->MixRegistry());
        prog_->InstallMixlib();
        SetUrl(0, server_->Url("/docs/mlist.txt"));
        auto* main = new workspace::TMainForm;
        // The menu command builds its own form, so its pauses can only be switched off here,
        // through the main window's peers.
        main->Peers().http.pause = NoWait;
        QCOMPARE(main->Started(), workspace::TMainForm::StartResult::Run);
        main->show();
        main->findChild<QAction*>("ToolsUpdateOnSendItem")->setChecked(true);
        core::PutSetting("StatsMinUpdates", "30");
        QCOMPARE(main->Perform(workspace::UM_STATSDUE, 0, 0), intptr_t(1));
        QVERIFY(workspace::RunHttpDocumentTool(main, false, {.pause = NoWait}));
        QCOMPARE(QString::fromStdString(ReadAll(prog_->mixDir + "mlist.txt")), QString("Stats line 1\nStats line 2\n"));
        main->Perform(workspace::UM_STATSDUE, 1, 0);
        QCOMPARE(main->Perform(workspace::UM_STATSDUE, 0, 0), intptr_t(0));

        // Different text, so that the file written through the menu cannot be mistaken for the one
        // saved a few lines above.
        WriteAll(docs_->File("mlist.txt"), "Fresh stats\r\n");
        bool ran = false;
        // Set up before the trigger, which does not return until the tool is closed. ran takes the
        // value of interactive, so it stays false both when no form opens and when the form opens
        // in automatic mode.
        OnModal<THttpForm>([&](THttpForm* tool) {
            ran = tool->interactive;
            tool->GetBtnClick();
            QTRY_VERIFY_WITH_TIMEOUT(Settled(tool) && tool->TabSet()->count() == 1, 20000);
            tool->findChild<QPushButton*>("OkBtn")->click();
        });
        QAction* remailers = main->findChild<QAction*>("ToolsRemailersItem");
        QVERIFY(remailers->isEnabled());
        remailers->trigger();
        QVERIFY(ran);
        QCOMPARE(QString::fromStdString(ReadAll(prog_->mixDir + "mlist.txt")), QString("Fresh stats\n"));
        // The served folder outlives this test, and others expect the first text.
        WriteAll(docs_->File("mlist.txt"), "Stats line 1\r\nStats line 2\r\n");
        // The window is deleted before the modules are released, and both happen before cleanup
        // removes the program directory they work in.
        delete main;
        workspace::ReleaseModules();
        QCOMPARE(boxes_->Count(), 0);
    }

    // A send whose chain picks a random hop refreshes the documents first; a
    // failed fetch, cancelled, stops the send and records nothing.
    void failedRefreshStopsSend()
    {
        WriteAll(prog_->registry, prog_->MixRegistry());
        prog_->InstallMixlib();
        SetUrl(0, server_->Url("/docs/none"));
        auto* main = new workspace::TMainForm;
        QCOMPARE(main->Started(), workspace::TMainForm::StartResult::Run);
        main->show();
        main->findChild<QAction*>("ToolsUpdateOnSendItem")->setChecked(true);
        auto* compose = new workspace::TMessageWin(TStringList("Chain: *,*\r\nTo: a@b.org\r\nSubject: s\r\n\r\nbody"),
                                                   main, {}, {});
        workspace::ShowTextChild(compose);
        bool waited = false;
        OnModal<THttpForm>([&](THttpForm* tool) {
            QTRY_VERIFY_WITH_TIMEOUT(tool->TabSet()->count() > 0, 20000);
            waited = !tool->interactive && Tabs(tool->TabSet()) == "Error" && tool->isVisible();
            tool->findChild<QPushButton*>("CancelBtn")->click();
        });
        QVERIFY(!workspace::SendThisMessage(compose));
        QVERIFY(waited);
        QCOMPARE(QString::fromStdString(core::GetSetting("LastStatsTime", "")), QString());
        TStringList queued;
        core::ReadDbStrings(queued, core::kDbMailQueue, core::MainDbFile());
        QCOMPARE(queued.Count(), 0);
        delete main;
        workspace::ReleaseModules();
    }

    // Each block builds and closes one form, so the next reads what the last one stored. All of
    // them close with 2, which shows that these settings are kept even when the tool is cancelled.
    void httpInfoStored()
    {
        // Absent: the defaults, written at the first close.
        {
            THttpForm form(nullptr, {.pause = NoWait});
            QVERIFY(form.Box(0)->isChecked() && form.Box(1)->isChecked() && form.Box(2)->isChecked());
            QVERIFY(!form.Box(3)->isChecked() && !form.Box(4)->isChecked());
            QCOMPARE(form.findChild<QLineEdit*>("ProxyPswdEdit")->echoMode(), QLineEdit::Password);
            form.done(2);
        }
        // The order counts as well as the values: further down the password line is replaced by
        // its index, 7, counted from MListChkd at 0.
        QCOMPARE(QString::fromStdString(HttpInfo()),
                 QString("MListChkd=1\r\nMRingChkd=1\r\nMTyp2Chkd=1\r\nCListChkd=0\r\nCRingChkd=0\r\n"
                         "ProxyHost=\r\nProxyPort=\r\nProxyPswd=\r\nProxyUser=\r\n"));
        // A password is stored protected; unchanged, the file stays as it is.
        {
            THttpForm form(nullptr, {.pause = NoWait});
            form.findChild<QLineEdit*>("ProxyPswdEdit")->setText("s3cret pass");
            form.done(2);
        }
        const std::string sealed = InfoLine("ProxyPswd");
        QVERIFY(sealed.find("s3cret") == std::string::npos);
        // The stored value is opened by separate code in Python, so a mistake made alike in
        // sealing and opening could not hide.
        QCOMPARE(QString::fromStdString(PythonOpen(sealed)), QString("s3cret pass"));
        const std::string before = ReadAll(core::MainDbFile());
        {
            THttpForm form(nullptr, {.pause = NoWait});
            QCOMPARE(form.findChild<QLineEdit*>("ProxyPswdEdit")->text(), QString("s3cret pass"));
            form.done(2);
        }
        // The whole file is compared. Sealing the same password again with a new nonce would
        // change its bytes, so equality shows that an unchanged password is not written again.
        QVERIFY(ReadAll(core::MainDbFile()) == before);
        // A clear value from an earlier build is rewritten protected.
        TStringList list(HttpInfo());
        list.SetString(7, "ProxyPswd=legacy");
        core::WriteDbStrings("Http Info", &list, core::MainDbFile());
        {
            THttpForm form(nullptr, {.pause = NoWait});
            QCOMPARE(form.findChild<QLineEdit*>("ProxyPswdEdit")->text(), QString("legacy"));
            form.done(2);
        }
        QVERIFY(InfoLine("ProxyPswd") != "legacy");
        QCOMPARE(QString::fromStdString(PythonOpen(InfoLine("ProxyPswd"))), QString("legacy"));
        // The block that held the clear line is overwritten, not only freed.
        QVERIFY(!testutil::AnyZlibStreamHolds(ReadAll(core::MainDbFile()), "ProxyPswd=legacy"));
    }

    // The password's key file gone: say so and ask again, never send the
    // ciphertext as the password. A key that cannot be used: nothing is
    // stored, and the box says what.
    void passwordKeyProblems()
    {
        {
            THttpForm form(nullptr, {.pause = NoWait});
            form.findChild<QLineEdit*>("ProxyPswdEdit")->setText("s3cret pass");
            form.done(2);
        }
        const std::string key = platform::PasswordKeyFile();
        QVERIFY(Exists(key));
        QVERIFY(QFile::remove(QString::fromStdString(key)));
        {
            THttpForm form(nullptr, {.pause = NoWait});
            QCOMPARE(form.findChild<QLineEdit*>("ProxyPswdEdit")->text(), QString());
            QCOMPARE(boxes_->Count(), 1);
            QVERIFY(boxes_->SawText("The key file for protected passwords is missing:\n" + key));
            // The box must belong to the new form, although it is already raised while that form
            // is being built.
            QCOMPARE(boxes_->Last().owner, &form);
            form.done(2);
        }
        // A key file that cannot be read: the new password is not stored.
        WriteAll(key, "short");
        const std::string before = HttpInfo();
        // Forgets the box about the missing key, so that the check at the end sees only what the
        // next form reports.
        boxes_->Clear();
        {
            THttpForm form(nullptr, {.pause = NoWait});
            form.findChild<QLineEdit*>("ProxyPswdEdit")->setText("new pass");
            // The host is changed together with the password. The comparison below shows that the
            // section is refused as a whole: the new host is not stored without its password.
            form.findChild<QLineEdit*>("ProxyHostEdit")->setText("proxy.example");
            form.done(2);
        }
        QCOMPARE(HttpInfo(), before);
        QVERIFY2(boxes_->SawText("The proxy settings (\"Http Info\") were not stored: the password could not be "
                                 "protected"),
                 boxes_->Count() ? boxes_->Last().text.c_str() : "no box");
        QFile::remove(QString::fromStdString(key));
    }

    void throughProxy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<bool>("saved");
        QTest::newRow("right-credentials-fetch") << "pr0xy"
                                                 << "mlist.txt" << true;
        QTest::newRow("wrong-password-error-tab") << "wrong"
                                                  << "Error" << false;
    }
    // The proxy expects the user "puser" and the password "pr0xy", so only the second field
    // decides the row. A refused login must appear as an Error tab with code 401 and leave no file
    // behind.
    void throughProxy()
    {
        QFETCH(QString, password);
        QFETCH(QString, tabs);
        QFETCH(bool, saved);
        // Declared before the form and therefore destroyed after it, so the proxy runs for as long
        // as the form can use it.
        testutil::TinyProxy proxy(prog_->base, "puser", "pr0xy");
        // A proxy that did not start is a failure, not a skipped test, so a missing package cannot
        // go unnoticed.
        if (proxy.port == 0)
            QFAIL("tinyproxy did not start (tools/packages.sh installs tinyproxy-bin)");
        SetUrl(0, server_->Url("/docs/mlist.txt"));
        THttpForm form(nullptr, {.pause = NoWait});
        form.show();
        form.findChild<QLineEdit*>("ProxyHostEdit")->setText("127.0.0.1");
        form.findChild<QLineEdit*>("ProxyPortEdit")->setText(QString::number(proxy.port));
        form.findChild<QLineEdit*>("ProxyUserEdit")->setText("puser");
        form.findChild<QLineEdit*>("ProxyPswdEdit")->setText(password);
        form.GetBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(&form), 20000);
        QCOMPARE(QString::fromStdString(Tabs(form.TabSet())), tabs);
        if (!saved)
            QVERIFY(MemoText(form.DocMemo()).rfind("HTTP Error = 401\r\n", 0) == 0);
        form.findChild<QPushButton*>("OkBtn")->click();
        QCOMPARE(Exists(prog_->mixDir + "mlist.txt"), saved);
    }

    void urlManagerDoubleClick_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("after");
        QTest::newRow("first-line-stays") << "http://a\nhttp://b" << 0 << "http://a\r\nhttp://b\r\n";
        QTest::newRow("empty-memo") << "" << 0 << "";
        QTest::newRow("middle-line-to-top")
            << "http://a\nhttp://b\nhttp://c" << 1 << "http://b\r\nhttp://a\r\nhttp://c\r\n";
        // An empty line is moved like any other: "a", "", "c" becomes "", "a", "c", and the text
        // then begins with a bare line end.
        QTest::newRow("empty-line-to-top") << "http://a\n\nhttp://c" << 1 << "\r\nhttp://a\r\nhttp://c\r\n";
    }
    // Double-clicks one line of the memo with a real mouse event, then closes with 1 and reads the
    // list back, so the new order is checked both on screen and in the database.
    void urlManagerDoubleClick()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, after);
        TStringList stored(text.toStdString());
        core::WriteDbStrings(workspace::UrlListKey(0), &stored, core::MainDbFile());
        workspace::TUrlsForm form(nullptr);
        form.show();
        auto* memo = form.Memo(0);
        // The line's position is measured next, and it is settled only once the window is really
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // cursorRect answers in viewport coordinates, which is why the double-click goes to the
        // viewport and not to the memo. The 2 pixels to the right keep the point inside the line,
        // even an empty one.
        const QRect rect = memo->cursorRect(QTextCursor(memo->document()->findBlockByNumber(line)));
        const QPoint at(rect.left() + 2, rect.center().y());
        QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(QString::fromStdString(memo->Lines().Text()), after);
        if (line > 0)
            QCOMPARE(memo->textCursor().position(), 0);
        form.done(1);
        TStringList back;
        core::ReadDbStrings(back, workspace::UrlListKey(0), core::MainDbFile());
        QCOMPARE(QString::fromStdString(back.Text()), after);
    }

    // Escape and the close box keep the stored lists, as Cancel does.
    void urlManagerStoresOnOkOnly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape-key") << "escape";
        QTest::newRow("close-box") << "close";
        QTest::newRow("cancel-button") << "cancel";
    }
    // All three ways out must end with result 2 and leave the database file the same byte for
    // byte, although the memo was edited.
    void urlManagerStoresOnOkOnly()
    {
        QFETCH(QString, how);
        SetUrl(0, "http://x/mlist.txt");
        const std::string before = ReadAll(core::MainDbFile());
        workspace::TUrlsForm form(nullptr);
        form.show();
        form.Memo(0)->setPlainText("http://edited/");
        if (how == "escape")
            QTest::keyClick(&form, Qt::Key_Escape);
        else if (how == "close")
            form.close();
        else
            form.findChild<QPushButton*>("CancelBtn")->click();
        QCOMPARE(form.result(), 2);
        QVERIFY(ReadAll(core::MainDbFile()) == before);
    }

    // Ok while a long URL is still moving up stores the finished move.
    void urlManagerOkDuringTheMove()
    {
        // The length gives the move enough work for the click to fall inside it.
        const std::string longUrl = "http://long.example/" + std::string(20000, 'u');
        SetUrl(0, "http://first/\n" + longUrl);
        workspace::TUrlsForm form(nullptr);
        form.show();
        QTextCursor c(form.Memo(0)->document()->findBlockByNumber(1));
        form.Memo(0)->setTextCursor(c);
        bool clicked = false;
        // Queued before the move starts, so it can only fire if the move itself runs the event
        // loop.
        QTimer::singleShot(0, &form, [&] {
            clicked = true;
            form.findChild<QPushButton*>("OkBtn")->click();
        });
        form.MoveUrlToTop(form.Memo(0));
        // Nothing between the move and this check handles events, so a true flag proves that the
        // click came during the move and not after it.
        QVERIFY(clicked);
        QCOMPARE(form.result(), 1);
        TStringList list;
        core::ReadDbStrings(list, workspace::UrlListKey(0), core::MainDbFile());
        QCOMPARE(list.Count(), 2);
        QVERIFY(list[0] == longUrl);
        QCOMPARE(QString::fromStdString(list[1]), QString("http://first/"));
    }

    // Every page's name shows whole at the form's size.
    void urlManagerTabsFit()
    {
        workspace::TUrlsForm form(nullptr);
        form.show();
        QTabBar* bar = form.Pages()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            // QRect::right() is the last pixel inside the rectangle, so it has to be less than the
            // width, not equal to it. The second half checks the same edge against the form, in
            // case the bar itself is wider than what can be seen.
            QVERIFY2(r.right() < bar->width() && bar->mapTo(&form, r.topRight()).x() < form.width(),
                     qPrintable(bar->tabText(i)));
            // A tab no wider than its text would have it cut short or run into the edge.
            QVERIFY2(r.width() > bar->fontMetrics().horizontalAdvance(bar->tabText(i)), qPrintable(bar->tabText(i)));
        }
        QVERIFY(!form.grab().isNull());
    }

    // Cancel is tried first, on lists whose second URL has been moved up, and the database must
    // not change. OK then stores an emptied fifth list, the other lists must come through whole,
    // and the document tool must see the result.
    void urlManagerOkAndCancel()
    {
        for (int i = 0; i < 5; ++i)
            SetUrl(i, "http://x/" + std::string(kHttpDocuments[i].file) + "\nhttp://y/");
        const std::string before = ReadAll(core::MainDbFile());
        {
            workspace::TUrlsForm form(nullptr);
            QCOMPARE(form.Memo(3)->font(), form.Memo(0)->font());
            // MoveUrlToTop works on the line that holds the cursor, so the cursor is put on the
            // second line first.
            QTextCursor c(form.Memo(2)->document()->findBlockByNumber(1));
            form.Memo(2)->setTextCursor(c);
            form.MoveUrlToTop(form.Memo(2));
            QCOMPARE(QString::fromStdString(form.Memo(2)->Lines().Text()),
                     QString("http://y/\r\nhttp://x/type2.list\r\n"));
            form.done(2);
        }
        QVERIFY(ReadAll(core::MainDbFile()) == before);
        {
            workspace::TUrlsForm form(nullptr);
            form.Memo(4)->setPlainText("");
            form.done(1);
        }
        TStringList list;
        core::ReadDbStrings(list, workspace::UrlListKey(0), core::MainDbFile());
        // Only the fifth memo was edited; the first list must come back with both URLs in their
        // old order, which also shows that the cancelled move left no trace.
        QCOMPARE(QString::fromStdString(list.Text()), QString("http://x/mlist.txt\r\nhttp://y/\r\n"));
        THttpForm tool(nullptr, {.pause = NoWait});
        tool.show();
        QVERIFY(!tool.Box(4)->isEnabled()); // emptied: no URL
        QVERIFY(tool.Box(0)->isEnabled());
    }

private:
    // Opens a sealed password without the program's own code. The value is base64 of a 12-byte
    // nonce followed by the AES-GCM ciphertext with its tag, and the key is the raw content of the
    // key file. If the key or the data does not fit, Python stops with an error and prints nothing
    // to standard output, so the result is empty and the caller's comparison fails.
    std::string PythonOpen(const std::string& sealed)
    {
        QProcess p;
        p.start(LW_PYTHON,
                {"-c",
                 "import base64,sys\n"
                 "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                 "k=open(sys.argv[1],'rb').read(); r=base64.b64decode(sys.argv[2])\n"
                 "sys.stdout.buffer.write(AESGCM(k).decrypt(r[:12], r[12:], None))",
                 QString::fromStdString(platform::PasswordKeyFile()), QString::fromStdString(sealed)});
        p.waitForFinished(20000);
        return p.readAllStandardOutput().toStdString();
    }

    // Made once for all tests. Members are destroyed in reverse order, so the server goes before
    // the folder it serves.
    std::unique_ptr<testutil::ScratchDir> docs_;
    std::unique_ptr<testutil::DocServer> server_;
    // This and the responder below are made in init and dropped in cleanup, so neither is set
    // while initTestCase runs.
    std::unique_ptr<TProgramDir> prog_;
    std::unique_ptr<platform::BoxResponder> boxes_;
};

// Supplies main() with a QApplication, which the widgets need. As the Q_OBJECT class is defined in
// this .cpp, moc's code for it has to be included below, after the class.
QTEST_MAIN(HttpDlgTest)
#include "httpdlg_test.moc"
