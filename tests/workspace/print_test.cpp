// Printing to a PDF file, read back with poppler's pdftotext and pdfinfo:
// page footers, pages that break where the lines run out, no blank last
// page, Cancel, and a printer that cannot begin.
#include "platform/MessageBox.h"
#include "platform/StringList.h"
#include "workspace/text/PrintDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace workspace;
using platform::TStringList;

namespace {

// Gives the program's standard output as UTF-8, or an empty string when it does not finish within
// 30 seconds or exits with an error. The helpers below therefore see a failed tool as text without
// a match.
QString Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The multiline option lets ^ match at the start of the "Pages:" line inside the whole report. A
// missing or unreadable PDF gives -1, which equals none of the expected page counts.
int PageCount(const QString& pdf)
{
    const QRegularExpression pages("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption);
    const auto match = pages.match(Run("pdfinfo", {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Pages count from 1. Naming the same page as first and last limits the text to it, and "-" sends
// it to standard output, where Run picks it up.
QString PageText(const QString& pdf, int page)
{
    return Run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

TStringList Numbered(int count, int first = 1)
{
    TStringList lines;
    for (int i = 0; i < count; ++i)
        lines.Add("Line " + QString::number(first + i).rightJustified(4, u'0').toStdString());
    return lines;
}

// One font for all printouts: perPage_ is measured with it and holds for no other.
QFont PrintFont()
{
    QFont font("Courier New", 10);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

class PrintTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString pdf_;
    // Lines on a full page, measured once in initTestCase; the page-break tests build their line
    // counts from it.
    int perPage_ = 0;

    // The old PDF goes first, so a printout that fails cannot be mistaken for the one before it.
    void Print(const TStringList& lines)
    {
        QFile::remove(pdf_);
        PrintLines(lines, PrintFont(), "Print Message", nullptr);
    }

private slots:
    void initTestCase()
    {
        // QTemporaryDir creates only the last directory of its path, so the parent has to exist
        // before.
        QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
        dir_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/print-XXXXXX");
        QVERIFY(dir_->isValid());
        pdf_ = dir_->path() + "/out.pdf";
        SetPrintToFile(pdf_);
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QFAIL("pdfinfo is missing (Debian package poppler-utils)");

        // How many lines fit on a page, as the printout itself shows.
        Print(Numbered(400));
        // Page 1 is a full page only because 400 lines run past it; a shorter list would give its
        // own length instead.
        const QString first = PageText(pdf_, 1);
        perPage_ = int(first.count(QRegularExpression("Line \\d{4}")));
        QVERIFY(perPage_ > 10);
    }

    void cleanupTestCase() { SetPrintToFile(QString()); }

    void footersOnEveryPage()
    {
        Print(Numbered(120));
        const int pages = PageCount(pdf_);
        // Rounds up: with 50 lines to a page, (120 + 49) / 50 gives 3 pages, the last one partly
        // filled.
        QCOMPARE(pages, (120 + perPage_ - 1) / perPage_);
        for (int p = 1; p <= pages; ++p) {
            const QString text = PageText(pdf_, p);
            QVERIFY2(text.contains("Page " + QString::number(p)), qPrintable(text.left(200)));
            QVERIFY(!text.contains("Page " + QString::number(p + 1)));
        }
        // The very last line has to arrive, so a printout cut short cannot pass on its footers
        // alone.
        QVERIFY(PageText(pdf_, pages).contains("Line 0120"));
    }

    void pageBreaks_data()
    {
        QTest::addColumn<int>("pagesOfLines");
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("pages");
        // The last line that crosses the limit starts no blank page.
        QTest::newRow("exactly-one-page") << 1 << 0 << 1;
        QTest::newRow("exactly-two-pages") << 2 << 0 << 2;
        QTest::newRow("one-line-more") << 1 << 1 << 2;
    }

    void pageBreaks()
    {
        QFETCH(int, pagesOfLines);
        QFETCH(int, extra);
        QFETCH(int, pages);
        // With 60 lines to a page, the row "one-line-more" prints 1 * 60 + 1 = 61 lines and
        // expects 2 pages.
        Print(Numbered(pagesOfLines * perPage_ + extra));
        QCOMPARE(PageCount(pdf_), pages);
        QVERIFY(PageText(pdf_, pages).contains("Page " + QString::number(pages)));
    }

    void emptyLinesAtTopOfPageAreSkipped()
    {
        // A list that fills page 1 exactly, so the five empty lines fall where page 2 would begin.
        TStringList lines = Numbered(perPage_);
        for (int i = 0; i < 5; ++i)
            lines.Add("");
        lines.Add("after the gap");
        Print(lines);
        QCOMPARE(PageCount(pdf_), 2);
        const QString second = PageText(pdf_, 2);
        QVERIFY(second.contains("after the gap"));
        QVERIFY(second.contains("Page 2"));
        // Empty lines at the end print no page of their own.
        TStringList trailing = Numbered(perPage_);
        trailing.Add("");
        trailing.Add("");
        Print(trailing);
        QCOMPARE(PageCount(pdf_), 1);
    }

    void pagesArePortrait()
    {
        Print(Numbered(3));
        const QString info = Run("pdfinfo", {pdf_});
        // pdfinfo gives the width first and then the height, so portrait means that the first
        // number is the smaller one.
        const QRegularExpression size("Page size:\\s+([\\d.]+) x ([\\d.]+)");
        const auto match = size.match(info);
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).toDouble() < match.captured(2).toDouble());
    }

    void emptyListEndsAtOnce()
    {
        platform::BoxResponder boxes;
        TPrintForm form(nullptr, TStringList(), PrintFont(), "Print Message");
        // Removed before exec, so the file found afterwards comes from this run, although there
        // was no line to print.
        QFile::remove(pdf_);
        QCOMPARE(form.exec(), 1);
        QCOMPARE(form.Msg()->text(), QString("Job Complete!"));
        QVERIFY(!form.CancelBtn()->isEnabled());
        QVERIFY(QFile::exists(pdf_));
        QCOMPARE(boxes.Count(), 0);
    }

    // The caller names the job; Enter stops it, as the only button does.
    void titleFromTheCallerAndEnterCancels()
    {
        // The form is only built and never executed, so this test prints nothing.
        TPrintForm form(nullptr, Numbered(1), PrintFont(), "My Title");
        QCOMPARE(form.windowTitle(), QString("My Title"));
        QVERIFY(form.CancelBtn()->isDefault());
    }

    void cancelPrintsNothing()
    {
        QFile::remove(pdf_);
        TPrintForm form(nullptr, Numbered(2000), PrintFont(), "Print Message");
        // The click waits in the event queue until exec processes events, so it reaches a job that
        // has already been started.
        QTimer::singleShot(0, form.CancelBtn(), &QPushButton::click);
        QCOMPARE(form.exec(), 2);
        QVERIFY(form.Cancelled());
        QVERIFY(!QFile::exists(pdf_));
    }

    void escapeOnlyAsksToStop()
    {
        QFile::remove(pdf_);
        TPrintForm form(nullptr, Numbered(2000), PrintFont(), "Print Message");
        // With the form as context object, the key press is dropped if the form is destroyed
        // before the timer fires.
        QTimer::singleShot(0, &form, [&form]() { QTest::keyClick(&form, Qt::Key_Escape); });
        QCOMPARE(form.exec(), 2);
        QVERIFY(!QFile::exists(pdf_));
    }

    void printerThatCannotBegin()
    {
        platform::BoxResponder boxes;
        // A file in a directory that does not exist cannot be opened, which makes the start of the
        // print job fail.
        SetPrintToFile(dir_->path() + "/no-such-dir/out.pdf");
        TPrintForm form(nullptr, Numbered(10), PrintFont(), "Print Message");
        const int result = form.exec();
        // Restored before the checks, because a failing QCOMPARE leaves the function at once and
        // later tests would go on printing to the bad path.
        SetPrintToFile(pdf_);
        // A failed start ends with the same result as Cancel; the message box is what tells the
        // two apart.
        QCOMPARE(result, 2);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Printer"));
        QVERIFY(boxes.SawText("Unable to start printing!"));
        QVERIFY(form.Msg()->text() != "Job Complete!");
    }
};

QTEST_MAIN(PrintTest)
#include "print_test.moc"
