// The About box's plug-in lines and geometry, and the getting-started window:
// opening, the missing-document box, the shown rich text and printing.
#include "platform/MessageBox.h"
#include "workspace/main/AboutDlg.h"
#include "workspace/text/PrintDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

using namespace workspace;

// Qt Test carries column values through the meta-type system, so the type has to be declared
// before addColumn and QFETCH use it. The macro belongs at global scope, outside the namespaces.
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

// LW_SOURCE_DIR must be a string literal set by the build, as it is joined to the path at compile
// time. The closing slash lets the tests append file names directly.
const QString kDocs = QStringLiteral(LW_SOURCE_DIR "/workspace/docs/");

// Gives rows the exact type of the optional columns. A bare literal streamed into a row would
// arrive as a QString and not match the column.
std::optional<std::string> Text(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one directory. The
// missing-document test therefore has to stay ahead of the test that copies Startwise.rtf into it.
class AboutTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase rather than with the object, because its parent directory has to
    // exist first. The directory is deleted with this pointer.
    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    void initTestCase()
    {
        // QTemporaryDir does not create missing parents, so this has to come first.
        QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
        dir_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/about-XXXXXX");
        QVERIFY(dir_->isValid());
    }

    void pluginLines_data()
    {
        QTest::addColumn<bool>("pop3");
        QTest::addColumn<std::optional<std::string>>("pop3Name");
        QTest::addColumn<std::optional<std::string>>("pop3Version");
        QTest::addColumn<bool>("pgp");
        QTest::addColumn<QString>("pgpName");
        QTest::addColumn<QString>("lines");
        // Stands for a name or version the plug-in did not give, which is different from an empty
        // text.
        const auto none = std::optional<std::string>();
        QTest::newRow("no-plugins") << false << none << none << false << ""
                                    << "";
        QTest::newRow("pop3-only") << true << Text("LWpop3") << Text("1.2") << false << ""
                                   << "LWpop3 Plugin  1.2";
        QTest::newRow("pgp-only") << false << none << none << true << "LWpgp"
                                  << "LWpgp   Plugin  2.0";
        QTest::newRow("both-pop3-first") << true << Text("LWpop3") << Text("1.2") << true << "LWpgp"
                                         << "LWpop3 Plugin  1.2\nLWpgp   Plugin  2.0";
        // Only the first word of the plug-in's name is shown.
        QTest::newRow("several-words") << true << Text("Mail Fetcher Deluxe") << Text("3") << false << ""
                                       << "Mail Plugin  3";
        // A loaded plug-in gets its line even with nothing to put in it, so the box still grows by
        // one row.
        QTest::newRow("null-name-and-version") << true << none << none << false << ""
                                               << " Plugin  ";
        QTest::newRow("markup-stays-text") << true << Text("<b>Bold</b>") << Text("<i>1</i>") << false << ""
                                           << "<b>Bold</b> Plugin  <i>1</i>";
    }

    void pluginLines()
    {
        QFETCH(bool, pop3);
        QFETCH(std::optional<std::string>, pop3Name);
        QFETCH(std::optional<std::string>, pop3Version);
        QFETCH(bool, pgp);
        QFETCH(QString, pgpName);
        QFETCH(QString, lines);
        TAboutPlugins plugins;
        plugins.pop3Loaded = pop3;
        plugins.pop3Name = pop3Name;
        plugins.pop3Version = pop3Version;
        plugins.pgpLoaded = pgp;
        plugins.pgpName = pgpName.toStdString();
        // The same for every row; the expected lines in the table have this 2.0 written into them.
        plugins.pgpVersion = "2.0";
        QWidget owner;
        owner.setGeometry(100, 80, 800, 600);
        owner.show();
        TAboutBox box(&owner, plugins);
        const int count = (pop3 ? 1 : 0) + (pgp ? 1 : 0);
        // Centred at the base 305 x 119; the plug-in lines grow it downwards.
        const QRect o = owner.frameGeometry();
        // The position uses the base height even when lines were added. In an 800 x 600 frame the
        // box sits 247 right and 240 down, with or without plug-ins.
        QCOMPARE(box.pos(), QPoint(o.left() + (o.width() - 305) / 2, o.top() + (o.height() - 119) / 2));
        QCOMPARE(box.windowTitle(), QString("About"));
        QCOMPARE(box.Appname()->text(), QString("Lanternwick .9b2"));
        QCOMPARE(box.PluginList()->text(), lines);
        // In its default mode a QLabel would render text that looks like markup, and the row with
        // the tags would lose them.
        QCOMPARE(box.PluginList()->textFormat(), Qt::PlainText);
        QCOMPARE(box.PluginList()->y(), 41);
        QCOMPARE(box.PluginList()->height(), 16 * count);
        QCOMPARE(box.height(), 119 + 16 * count);
        QCOMPARE(box.width(), 305);
        QCOMPARE(box.Copyright()->y(), 45 + 16 * count);
        QCOMPARE(box.OkBtn()->y(), 86 + 16 * count);
        QCOMPARE(box.OkBtn()->text(), QString("Ok"));
    }

    void missingDocumentSaysSo()
    {
        // Has to exist before the call, so that the box raised there is recorded and can be
        // counted.
        platform::BoxResponder boxes;
        TGetStartWin* window = ShowDocument((dir_->path() + "/Startwise.rtf").toStdString());
        QVERIFY(window == nullptr);
        QCOMPARE(boxes.Count(), 1);
        // The text names the file without its directory.
        QCOMPARE(QString::fromStdString(boxes.Last().text),
                 QString("The document 'Startwise.rtf' is missing!\nSorry!"));
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Lanternwick"));
    }

    void eachCallOpensAnotherWindow()
    {
        platform::BoxResponder boxes;
        // QFile::copy refuses to overwrite, so this also fails if an earlier test has left the
        // file here.
        QVERIFY(QFile::copy(kDocs + "Startwise.rtf", dir_->path() + "/Startwise.rtf"));
        // The caller gets a plain pointer to a new window; the test takes ownership of both and
        // deletes them at the end.
        std::unique_ptr<TGetStartWin> first(ShowDocument((dir_->path() + "/Startwise.rtf").toStdString()));
        std::unique_ptr<TGetStartWin> second(ShowDocument((dir_->path() + "/Startwise.rtf").toStdString()));
        QVERIFY(first && second && first != second);
        QCOMPARE(boxes.Count(), 0);
        QCOMPARE(first->windowTitle(), QString("Getting Started"));
        QCOMPARE(first->DoneBtn()->text(), QString("Done"));
        QCOMPARE(first->DoneBtn()->toolTip(), QString("Close document"));
        QCOMPARE(first->PrintBtn()->toolTip(), QString("Print document"));
        QVERIFY(first->Editor()->isReadOnly());
        // The rich text as read: a bold, centred title and the plain text.
        const QTextBlock title = first->Editor()->document()->firstBlock();
        QCOMPARE(title.text(), QString("Getting Started with Lanternwick"));
        // Alignment can also carry vertical flags, so only the horizontal part is compared.
        QCOMPARE(title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(title.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
        const QString text = first->Editor()->toPlainText();
        QVERIFY(text.contains("Host: "));
        // A font name or a backslash in the plain text would mean that RTF control data had been
        // taken for content.
        QVERIFY(!text.contains("Times New Roman"));
        QVERIFY(!text.contains("\\"));
    }

    void otherLetterCaseIsFound()
    {
        platform::BoxResponder boxes;
        // The copy differs in letter case from the name asked for below, so on a case-sensitive
        // file system an exact lookup would miss it.
        QVERIFY(QFile::copy(kDocs + "Startwise.Pop3.rtf", dir_->path() + "/startwise.pop3.RTF"));
        std::unique_ptr<TGetStartWin> window(ShowDocument((dir_->path() + "/Startwise.Pop3.rtf").toStdString()));
        QVERIFY(window);
        QVERIFY(window->Editor()->toPlainText().contains("Check Mail"));
        QCOMPARE(boxes.Count(), 0);
    }

    void printsUnderItsTitle()
    {
        const QString pdf = dir_->path() + "/start.pdf";
        // Redirects printing to the file and must be in force before the click; it is reset right
        // after, ahead of the checks on the PDF.
        SetPrintToFile(pdf);
        TGetStartWin window;
        QVERIFY(window.LoadFile((kDocs + "Startwise.rtf").toStdString()));
        window.PrintBtn()->click();
        SetPrintToFile(QString());
        QProcess info;
        info.start("pdfinfo", {pdf});
        // Also fails when pdfinfo is not installed, so the test needs the PDF command-line tools
        // on the path.
        QVERIFY(info.waitForFinished(30000));
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(out.contains(QRegularExpression("Title:\\s+Getting Started\\n")), qPrintable(out));
        QProcess text;
        // The dash makes pdftotext write to standard output instead of a file.
        text.start("pdftotext", {pdf, "-"});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains("Getting Started with Lanternwick"));
    }

    void doneClosesTheWindow()
    {
        // QPointer turns null when the object is destroyed, which is how the test sees that Done
        // deletes the window and does not merely hide it.
        QPointer<TGetStartWin> window = new TGetStartWin;
        window->show();
        window->DoneBtn()->click();
        // A deferred deletion waits for the event loop, which is not running here, so the event is
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
