// The text-window family against a real database in a temporary program
// directory: storing typed lines, Save and Save as, the close questions, the
// word-wrap setting, pasting, report and text-file windows, store failures.
#include "core/DbPath.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "platform/LockedFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"
#include "workspace/main/AboutDlg.h"
#include "workspace/text/NoteWin.h"
#include "workspace/text/ReportWin.h"
#include "workspace/text/TextFileWin.h"
#include "workspace/text/TextWin.h"
#include "tests/common/ModalWait.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>

using namespace workspace;
using platform::BoxResponder;
using platform::TStringList;

namespace {

// This byte joins the parts of a database key, a section and an entry name, as in "Notes" + kSep +
// "long".
const std::string kSep(1, '\xFF');

// The box around every dark pixel of the image inside area.
QRect InkBox(const QImage& image, const QRect& area)
{
    // Starts as a null rectangle and grows by one pixel at a time. Pixels with a grey value of 128
    // or more, such as faint smoothing at a glyph's edge, count as background. A null result means
    // that nothing dark was found.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Where the ink of "X" begins when its line starts at origin.
QPoint GlyphOrigin(const QFont& font, QPoint origin)
{
    const QFontMetrics metrics(font);
    const QRect tight = metrics.tightBoundingRect("X");
    // The tight rectangle is measured from the baseline, so its top is negative for "X". With an
    // ascent of 12 and a top of -9 the ink starts 3 pixels below the line's top.
    return origin + QPoint(tight.left(), metrics.ascent() + tight.top());
}

TStringList Stored(const std::string& key)
{
    TStringList lines;
    // The result code is dropped: a read that fails shows up as lines that differ from those the
    // test expects.
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines;
}

void Store(const std::string& key, const TStringList& lines)
{
    // A failed check leaves only this helper. The test is marked as failed but runs on.
    QCOMPARE(core::WriteDbStrings(key, &lines, core::MainDbFile()), 0);
}

TStringList Lines(std::initializer_list<const char*> texts)
{
    TStringList lines;
    for (const char* t : texts)
        lines.Add(t);
    return lines;
}

// The stand-in save dialog: type the name and press Save, or Close.
void AnswerSaveDialog(const QString& name, std::source_location where = std::source_location::current())
{
    // The save dialog is modal and blocks its caller, so this answer has to be set up before the
    // call that opens the dialog. The default argument passes on the calling test's position
    // instead of this one.
    testutil::OnModal<QDialog>(
        [name](QDialog* dialog) {
            // A null name means Cancel, while an empty but non-null string would be typed and
            // confirmed. Tests that cancel therefore pass QString().
            if (name.isNull()) {
                dialog->findChild<QPushButton*>("CancelBtn")->click();
                return;
            }
            dialog->findChild<QLineEdit*>("Name")->setText(name);
            dialog->findChild<QPushButton*>("OkBtn")->click();
        },
        where);
}

} // namespace

// Each test gets its own program directory and its own MDI area, so nothing stored in one can be
// seen by the next. Windows are mostly made through Add() or StoredNote(), typed into through
// Type(), and checked by reading the database back with Stored().
class TextWinTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QMdiArea> area_;

    template <class W>
    W* Add(W* window)
    {
        // The area takes the window into a subwindow and owns it from here on, so tests do not
        // delete it. Those that expect the window to go away hold it in a QPointer.
        area_->addSubWindow(window);
        window->show();
        area_->setActiveSubWindow(window);
        return window;
    }

    // Opens a note as if it came from the database but writes nothing. LoadText gives it its name
    // and key, and the kind makes Save() store under that key without asking for a name. A test
    // that needs an existing entry calls Store() as well.
    TNoteWin* StoredNote(const std::string& name, const TStringList& lines)
    {
        auto* note = Add(new TNoteWin);
        note->LoadText(name, lines);
        note->Kind = KindStoredNote;
        return note;
    }

    // Types at the end of the text through real key events, with Return between the parts. For
    // "\nsecond\n\nfourth" the parts are "", "second", "" and "fourth", which gives three Returns
    // and one empty line.
    static void Type(TTextWin* window, const QString& text)
    {
        window->Editor()->setFocus();
        window->Editor()->moveCursor(QTextCursor::End);
        const QStringList parts = text.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                QTest::keyClick(window->Editor(), Qt::Key_Return);
            QTest::keyClicks(window->Editor(), parts[i]);
        }
    }

private slots:
    void init()
    {
        // QTemporaryDir does not create missing parent directories, so the parent is made first.
        QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
        home_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/home-XXXXXX");
        QVERIFY(home_->isValid());
        // Both variables must be set before InitProgramPaths(), so that the program's paths lead
        // into this test's directory.
        qputenv("LW_HOME", home_->path().toLocal8Bit());
        qputenv("LW_REGISTRY", (home_->path() + "/registry.ini").toLocal8Bit());
        platform::InitProgramPaths();
        core::InitVersion();
        // The clipboard outlives a single test, and text left in it would enable Paste in
        // editMenuEnabling().
        QApplication::clipboard()->clear();
        area_ = std::make_unique<QMdiArea>();
        area_->resize(900, 700);
        area_->show();
    }

    // The windows go before the directory that holds their database. The write failure is switched
    // off here too, because a failed check returns from its test at once and could leave it armed.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        area_.reset();
        platform::FailNthWrite(0);
        home_.reset();
    }

    void typedLongLineStoredAsOneLineWithWrapOn()
    {
        TNoteWin* note = StoredNote("long", {});
        QVERIFY(note->Editor()->Wrapping());
        note->resize(300, 200);
        // 300 characters cannot fit in a window 300 pixels wide, so the editor must break the line
        // on screen.
        const QString line(300, u'x');
        Type(note, line);
        // The layout may come only with later events, so this waits for it. Without a visible wrap
        // the single stored line would prove nothing.
        QTRY_VERIFY(note->Editor()->document()->firstBlock().layout()->lineCount() > 1);
        QVERIFY(note->Save());
        const TStringList stored = Stored("Notes" + kSep + "long");
        QCOMPARE(stored.Count(), 1);
        QCOMPARE(QString::fromStdString(stored[0]), line);
        QVERIFY(!note->Modified());
    }

    void typedLinesKeepTheirBreaks()
    {
        TNoteWin* note = StoredNote("lines", Lines({"first"}));
        Type(note, "\nsecond\n\nfourth");
        QVERIFY(note->Save());
        // The leading Return ends "first", so the typed text starts a line of its own, and the
        // empty line is stored as an empty string.
        QCOMPARE(Stored("Notes" + kSep + "lines"), Lines({"first", "second", "", "fourth"}));
    }

    // A new note keeps its kind after Save as, even though it now has a title, a key and a stored
    // entry.
    void saveAsNewNoteKeepsKindFour()
    {
        BoxResponder boxes;
        auto* note = Add(new TNoteWin);
        QCOMPARE(QString::fromStdString(note->DefaultName()), QString("New Note"));
        Type(note, "hello");
        AnswerSaveDialog("First");
        QVERIFY(note->SaveAs());
        QCOMPARE(note->windowTitle(), QString("Notes: First"));
        QCOMPARE(note->DbKey, "Notes" + kSep + "First");
        QCOMPARE(Stored(note->DbKey), Lines({"hello"}));
        QCOMPARE(int(note->Kind), int(KindNewNote));
        QVERIFY(!note->Modified());
        QCOMPARE(QString::fromStdString(note->DefaultName()), QString("New Note"));

        // Still kind 4: Save asks for a name again; cancelling keeps the text.
        Type(note, " again");
        AnswerSaveDialog(QString());
        QVERIFY(!note->Save());
        QVERIFY(note->Modified());
        QCOMPARE(Stored("Notes" + kSep + "First"), Lines({"hello"}));
        // Neither the unused name nor the cancelled dialog brings up a message box; BoxResponder
        // counts those, not the save dialog.
        QCOMPARE(boxes.Count(), 0);
    }

    // Names are matched without regard to case: typing "old" finds the stored "Old", and the
    // question quotes the name as typed.
    void saveAsOverExistingNoteAsks()
    {
        BoxResponder boxes;
        Store("Notes" + kSep + "Old", Lines({"old text"}));
        auto* note = Add(new TNoteWin);
        Type(note, "new text");
        // The box comes up inside SaveAs(), so its answer is queued beforehand.
        boxes.Answer(platform::IDOK);
        AnswerSaveDialog("old");
        QVERIFY(note->SaveAs());
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().text), QString("The note \"old\" already exists!\n\nOverwrite?"));
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Duplicate Name"));
        QCOMPARE(Stored("Notes" + kSep + "old"), Lines({"new text"}));
    }

    // The note's kind matters for Yes: a stored note is written at once, while a new one first
    // asks for a name, and cancelling that keeps the window open with its text.
    void closeQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("storedNote");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("stored");
        QTest::newRow("yes-stores") << platform::IDYES << true << true << true;
        QTest::newRow("no-discards") << platform::IDNO << true << true << false;
        QTest::newRow("cancel-keeps-window") << platform::IDCANCEL << true << false << false;
        QTest::newRow("yes-then-name-cancelled") << platform::IDYES << false << false << false;
    }

    void closeQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, storedNote);
        QFETCH(bool, closed);
        QFETCH(bool, stored);
        BoxResponder boxes;
        // The QPointer turns null when the window is destroyed, which is how the test tells a
        // closed window from one that stayed.
        QPointer<TNoteWin> note = storedNote ? StoredNote("q", {}) : Add(new TNoteWin);
        Type(note, "changed");
        boxes.Answer(answer);
        if (!storedNote)
            AnswerSaveDialog(QString());
        note->close();
        // A closed window is deleted later, from the event loop, and the test does not return to
        // it here. The pending deletion is therefore carried out by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Save Note"));
        QCOMPARE(QString::fromStdString(boxes.Last().text),
                 QString("Your note is modified. Changes will be lost!\n\nSave it now?"));
        // The low four bits of the flags hold the button set, so the icon and other options do not
        // affect this check.
        QCOMPARE(boxes.Last().flags & 0xF, platform::MB_YESNOCANCEL);
        QCOMPARE(note.isNull(), closed);
        // The note "q" was never written before, so its entry equals "changed" only if the close
        // stored it.
        QCOMPARE(Stored("Notes" + kSep + "q") == Lines({"changed"}), stored);
        if (!closed)
            QVERIFY(note->Modified());
    }

    void unmodifiedCloseNeverAsks()
    {
        BoxResponder boxes;
        QPointer<TNoteWin> note = StoredNote("quiet", Lines({"text"}));
        note->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(note.isNull());
        QCOMPARE(boxes.Count(), 0);
    }

    void okButtonSavesAndCloses()
    {
        BoxResponder boxes;
        QPointer<TNoteWin> note = StoredNote("ok", Lines({"a"}));
        Type(note, "b");
        note->OkBtn()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(note.isNull());
        // Typing goes to the end of the loaded line, so "a" becomes "ab". OK saves without asking
        // whether to.
        QCOMPARE(Stored("Notes" + kSep + "ok"), Lines({"ab"}));
        QCOMPARE(boxes.Count(), 0);
    }

    // Saving can fail in two ways, by an error from a write or by an exception when the database
    // cannot be opened. Both must end in the same message and the same state.
    void storeFailureKeepsTextModified_data()
    {
        QTest::addColumn<bool>("lockFile");
        QTest::newRow("write-error") << false;
        QTest::newRow("open-exception") << true;
    }

    void storeFailureKeepsTextModified()
    {
        QFETCH(bool, lockFile);
        BoxResponder boxes;
        Store("Notes" + kSep + "f", Lines({"before"}));
        TNoteWin* note = StoredNote("f", Lines({"before"}));
        Type(note, " after");
        std::unique_ptr<platform::TLockedFile> holder;
        // While the holder has the database open, Save() cannot open it. In the other case the
        // first write from here on fails.
        if (lockFile)
            holder = std::make_unique<platform::TLockedFile>(core::MainDbFile(),
                                                             platform::TLockedFile::Mode::OpenReadWrite);
        else
            platform::FailNthWrite(1);
        QVERIFY(!note->Save());
        // Both obstacles are cleared before the results are checked, so that only the one Save()
        // runs into them.
        platform::FailNthWrite(0);
        holder.reset();
        // One failure gives one box, whichever way it came about.
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Save Error"));
        QVERIFY(boxes.SawText("Unable to save \"Notes: f\"!"));
        QVERIFY(note->Modified());
        QCOMPARE(note->Editor()->toPlainText(), QString("before after"));
        // The next close still asks, so nothing is lost silently.
        boxes.Answer(platform::IDCANCEL);
        note->close();
        QCOMPARE(boxes.Count(), 2);
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Save Note"));
    }

    // The Edit menu's item changes the window and the stored setting, which windows opened later
    // start from.
    void wordWrapItemStoresSetting()
    {
        TNoteWin* note = Add(new TNoteWin);
        QAction* item = note->EditItems().wordWrap;
        QVERIFY(item->isChecked());
        item->trigger();
        QVERIFY(!note->Editor()->Wrapping());
        QCOMPARE(QString::fromStdString(core::GetSetting("WordWrap", "")), QString("0"));
        auto* next = Add(new TNoteWin);
        QVERIFY(!next->Editor()->Wrapping());
        QVERIFY(!next->EditItems().wordWrap->isChecked());
        next->EditItems().wordWrap->trigger();
        QCOMPARE(QString::fromStdString(core::GetSetting("WordWrap", "")), QString("1"));

        // The popup's item changes this window only and stores nothing.
        emit next->PopupMenu()->aboutToShow();
        QVERIFY(next->PopupItems().wordWrap->isChecked());
        next->PopupItems().wordWrap->trigger();
        QVERIFY(!next->Editor()->Wrapping());
        // The Edit menu's item follows the popup's change, though the setting still says "1".
        QVERIFY(!next->EditItems().wordWrap->isChecked());
        QCOMPARE(QString::fromStdString(core::GetSetting("WordWrap", "")), QString("1"));
    }

    void pasteAsQuotation_data()
    {
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default-marks") << QString() << "one\ntwo"
                                       << "> one\n> two\n";
        // A line break at the end of the clipboard text closes its last line and does not start
        // another, so no lone "> " follows. CRLF and LF count alike.
        QTest::newRow("crlf-and-final-break") << QString() << "one\r\ntwo\r\n"
                                              << "> one\n> two\n";
        QTest::newRow("own-marks") << "| "
                                   << "x"
                                   << "| x\n";
    }

    void pasteAsQuotation()
    {
        QFETCH(QString, marks);
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        // A null value leaves the setting alone, so the default marks apply.
        if (!marks.isNull())
            QCOMPARE(core::PutSetting("QteMarks", marks.toStdString()), 0);
        TNoteWin* note = Add(new TNoteWin);
        QApplication::clipboard()->setText(clipboard);
        note->PasteAsQuotation();
        QCOMPARE(note->Editor()->toPlainText(), expected);
    }

    void unmappableCharacterRefused()
    {
        BoxResponder boxes;
        TNoteWin* note = Add(new TNoteWin);
        // These three bytes are the UTF-8 form of U+4E2D, which has no place in an 8-bit character
        // set. The whole paste is refused, including the "ok " before it.
        QApplication::clipboard()->setText(QString::fromUtf8("ok \xE4\xB8\xAD"));
        note->EditItems().paste->trigger();
        note->PasteAsQuotation();
        QCOMPARE(note->Editor()->toPlainText(), QString());
        // One box for each of the two ways of pasting.
        QCOMPARE(boxes.Count(), 2);
        QVERIFY(boxes.SawText("U+4E2D"));
        // 8-bit marker bytes round-trip through the editor.
        const TStringList marked = Lines({"\xA8\xA9\xAD\xFF"
                                          "end"});
        note->LoadText("marks", marked);
        note->Kind = KindStoredNote;
        // LoadText leaves the window unmodified, so the change is marked by hand before saving.
        note->SetModified(true);
        QVERIFY(note->Save());
        QCOMPARE(Stored("Notes" + kSep + "marks"), marked);
    }

    // Each row turns on one condition: Undo follows the modified flag, Cut and Copy the selection,
    // both Paste items the clipboard, and Select All whether there is text.
    void editMenuEnabling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<bool>("undo");
        QTest::addColumn<bool>("cutCopy");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("selectAll");
        QTest::newRow("empty") << "" << false << false << "" << false << false << false << false;
        QTest::newRow("text-unmodified") << "abc" << false << false << "" << false << false << false << true;
        QTest::newRow("modified") << "abc" << true << false << "" << true << false << false << true;
        QTest::newRow("selection") << "abc" << false << true << "" << false << true << false << true;
        QTest::newRow("clipboard-text") << "abc" << false << false << "clip" << false << false << true << true;
    }

    void editMenuEnabling()
    {
        QFETCH(QString, text);
        QFETCH(bool, modified);
        QFETCH(bool, select);
        QFETCH(QString, clipboard);
        QFETCH(bool, undo);
        QFETCH(bool, cutCopy);
        QFETCH(bool, paste);
        QFETCH(bool, selectAll);
        TNoteWin* note = Add(new TNoteWin);
        // The text column only decides between an empty note and "abc"; its own value is not
        // loaded.
        note->LoadText("e", text.isEmpty() ? TStringList() : Lines({"abc"}));
        note->SetModified(modified);
        if (select)
            note->Editor()->selectAll();
        if (!clipboard.isEmpty())
            QApplication::clipboard()->setText(clipboard);
        // Both menus set their items' state when about to open, so the signal is sent before the
        // items are read, and the same rules must hold in each.
        for (QMenu* menu : {note->EditMenu(), note->PopupMenu()}) {
            emit menu->aboutToShow();
            const auto& items = menu == note->EditMenu() ? note->EditItems() : note->PopupItems();
            QCOMPARE(items.undo->isEnabled(), undo);
            QCOMPARE(items.cut->isEnabled(), cutCopy);
            QCOMPARE(items.copy->isEnabled(), cutCopy);
            QCOMPARE(items.paste->isEnabled(), paste);
            QCOMPARE(items.pasteQuotation->isEnabled(), paste);
            QCOMPARE(items.selectAll->isEnabled(), selectAll);
        }
    }

    // The Edit menu in the order users and the help text name it, and the two
    // undo keys: Ctrl+Z in the menu, Ctrl+D in the popup.
    void editMenuOrderAndUndoKeys()
    {
        auto* note = Add(new TNoteWin);
        // Separators are written as "-", so the comparison covers the grouping as well as the
        // order.
        QStringList captions;
        for (QAction* a : note->EditMenu()->actions())
            captions << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(captions,
                 QStringList({"&Undo", "-", "Cu&t", "&Copy", "&Paste", "Paste as &Quotation", "Select &All", "-",
                              "Insert &Text From File...", "Insert &Filename...", "-", "&Word Wrap"}));
        QCOMPARE(note->EditMenu()->title(), QString("&Edit"));
        QCOMPARE(note->EditItems().undo->shortcut(), QKeySequence("Ctrl+Z"));
        QCOMPARE(note->PopupItems().undo->shortcut(), QKeySequence("Ctrl+D"));
    }

    void deleteStoredNote()
    {
        BoxResponder boxes;
        // The note is written to the database as well as opened, since StoredNote() alone would
        // leave nothing to delete.
        Store("Notes" + kSep + "gone", Lines({"x"}));
        QPointer<TNoteWin> note = StoredNote("gone", Lines({"x"}));
        emit note->SaveMenu()->aboutToShow();
        QVERIFY(note->PopupDeleteItem()->isEnabled());
        boxes.Answer(platform::IDOK);
        note->PopupDeleteItem()->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QString::fromStdString(boxes.Last().text), QString("Delete this note from the LW database?"));
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Confirm"));
        QVERIFY(note.isNull());
        TStringList names;
        // Reading the bare section "Notes" gives the names of its entries, so a deleted note must
        // be missing from that list.
        core::ReadDbStrings(names, "Notes", core::MainDbFile());
        QCOMPARE(names.IndexOf("gone"), -1);
    }

    void newNoteCannotBeDeleted()
    {
        BoxResponder boxes;
        auto* note = Add(new TNoteWin);
        emit note->SaveMenu()->aboutToShow();
        QVERIFY(!note->PopupDeleteItem()->isEnabled());
        QVERIFY(!note->PopupSaveItem()->isEnabled());
        // Triggering the disabled item must have no effect, not even the question whether to
        // delete.
        note->PopupDeleteItem()->trigger();
        QCOMPARE(boxes.Count(), 0);
    }

    void reportWindowIsReadOnly()
    {
        BoxResponder boxes;
        // Report windows start unwrapped whatever the word-wrap setting is; it is not set here,
        // and a new note would wrap.
        QPointer<TReportWin> report = Add(new TReportWin(Lines({"log line"}), nullptr, "Session"));
        QCOMPARE(report->windowTitle(), QString("Session"));
        QVERIFY(!report->Editor()->Wrapping());
        QCOMPARE(report->Editor()->font().pointSize(), 9);
        // The key events reach the editor but must leave the text alone, so that closing has
        // nothing to ask about.
        Type(report, "typed");
        QCOMPARE(report->Editor()->toPlainText(), QString("log line"));
        QVERIFY(!report->Modified());
        report->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(report.isNull());
        QCOMPARE(boxes.Count(), 0);
    }

    void textFileMissingIsNewFile()
    {
        BoxResponder boxes;
        // Only the directory is made, not the file: a path to a file that does not exist opens an
        // empty window titled "New File".
        const std::string path = (home_->path() + "/Mix/New.TXT").toStdString();
        QDir().mkpath(home_->path() + "/Mix");
        QPointer<TTextFileWin> file = Add(new TTextFileWin(nullptr, path));
        QCOMPARE(file->windowTitle(), QString("New File"));
        QVERIFY(!file->Editor()->Wrapping());
        QCOMPARE(file->Editor()->toPlainText(), QString());
        // A text-file window is bound to its path, so Save as reports false and opens no dialog.
        QVERIFY(!file->SaveAs());
        Type(file, "a\nb");
        file->OkBtn()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(file.isNull());
        QFile written(QString::fromStdString(path));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A new file gets LF line ends, and the last line is closed with one although none was
        // typed.
        QCOMPARE(written.readAll(), QByteArray("a\nb\n"));
        QCOMPARE(boxes.Count(), 0);
    }

    // The line ends found in the file are kept for the added line as well. A missing break after
    // the last line is added on saving.
    void textFileKeepsItsLineEnds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("lf") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\nthree\n");
        QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\r\ntwo\r\nthree\r\n");
        QTest::newRow("no-final-break") << QByteArray("one\ntwo") << QByteArray("one\ntwo\nthree\n");
    }

    void textFileKeepsItsLineEnds()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, saved);
        const QString path = home_->path() + "/mlist.txt";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto* file = Add(new TTextFileWin(nullptr, path.toStdString()));
        // The title shortens the directory to dots and keeps the file's own name.
        QCOMPARE(file->windowTitle(), QString("Notes: .../mlist.txt"));
        QVERIFY(!file->Modified());
        // The break that ends the file is not shown as an empty line: the caret stands behind
        // "two", so one Return is enough and no blank line comes before "three".
        Type(file, "\nthree");
        QVERIFY(file->Save());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), saved);
    }

    void textFileQuestionNamesFileUpperCased()
    {
        BoxResponder boxes;
        const QString path = home_->path() + "/MixDir/PubRing.Mix";
        QDir().mkpath(home_->path() + "/MixDir");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("k\n");
        f.close();
        auto* file = Add(new TTextFileWin(nullptr, path.toStdString()));
        Type(file, "x");
        // Cancel keeps the window open, so only the wording of the question is tested: the file
        // name without its directory, in capitals.
        boxes.Answer(platform::IDCANCEL);
        file->close();
        QCOMPARE(QString::fromStdString(boxes.Last().text),
                 QString("PUBRING.MIX has been modified. Changes will be lost!\n\nSave it now?"));
        QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("Save File"));
    }

    void textFileUnwritableStaysOpen()
    {
        BoxResponder boxes;
        // A directory in the file's place: root can write anywhere else.
        const QString path = home_->path() + "/blocked.txt";
        QDir().mkpath(path);
        // A directory at this path does not stop the window from opening; the trouble shows only
        // when the text is to be written.
        QPointer<TTextFileWin> file = Add(new TTextFileWin(nullptr, path.toStdString()));
        Type(file, "text");
        boxes.Answer(platform::IDYES);
        file->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!file.isNull());
        QVERIFY(file->Modified());
        // First the question whether to save, then the message that the file could not be written.
        // After that failure the window must stay, since it holds the only copy of the text.
        QCOMPARE(boxes.Count(), 2);
        QVERIFY(boxes.SawText("Unable to write the file BLOCKED.TXT!"));
    }

    void textFileUnreadableOpensNoWindow()
    {
        // A regular file whose read fails (EIO at offset 0), even for root:
        // no empty "New File" may stand in for it and overwrite it later.
        const std::string path = "/proc/self/mem";
        // The test needs Linux's /proc, and this check stops it early where the path is not there
        // as a regular file.
        QVERIFY(QFileInfo(QString::fromStdString(path)).isFile());
        try {
            // The constructor itself must throw, so that no window object exists afterwards.
            // Reaching the next line is the failure.
            TTextFileWin window(nullptr, path);
            QFAIL("the window opened on a file it could not read");
        } catch (const std::runtime_error& error) {
            // Only the start of the message is fixed; details may follow it.
            QVERIFY2(QString(error.what()).startsWith("Unable to read the file MEM!"), error.what());
        }
    }

    void installDatabaseHoldsDefaults_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("message") << "message" << QStringList({"Host: ", "From: ", "To: ", "Subject: "});
        QTest::newRow("article") << "article" << QStringList({"Host: ", "From: ", "To: ", "Newsgroups: ", "Subject: "});
    }

    void installDatabaseHoldsDefaults()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, headers);
        TStringList lines;
        // This reads the database that ships with the program, not the one in the temporary
        // directory.
        QCOMPARE(core::ReadDbStrings(lines, "default" + kSep + entry.toStdString(), LW_DIST_DIR "/LW.ini"), 0);
        // Header lines with empty values, the empty separator line, a body.
        QVERIFY(lines.Count() > headers.size());
        for (qsizetype i = 0; i < headers.size(); ++i)
            QCOMPARE(QString::fromStdString(lines[int(i)]), headers[i]);
        QCOMPARE(QString::fromStdString(lines[int(headers.size())]), QString());
        // The compose window's caret goes behind the first empty value.
        QVERIFY(lines.Text().find(": \r\n") < lines.Text().find("\r\n\r\n"));
    }

    void loadTextSetsNameAndKey()
    {
        auto* win = Add(new TTextWin);
        win->LoadText("Clipboard Contents...", Lines({"a", "b"}));
        QCOMPARE(win->windowTitle(), QString("Notes: Clipboard Contents..."));
        QCOMPARE(win->DbKey, "Notes" + kSep + "Clipboard Contents...");
        QCOMPARE(win->ItemName, std::string("Clipboard Contents..."));
        QVERIFY(!win->Modified());
        // Loading puts the caret at the start, not behind the last line.
        QCOMPARE(win->Editor()->textCursor().position(), 0);
        QCOMPARE(win->Editor()->Lines(), Lines({"a", "b"}));
    }

    // The text starts at the formatting rectangle's corner: left 4, top 0 in
    // a text window, left 6, top 0 in the getting-started window; the right
    // edge is 8 and 6 short of the client width.
    void textLandsAtTheFormattingRectangle_data()
    {
        QTest::addColumn<bool>("gettingStarted");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("text-window") << false << 4 << 8;
        QTest::newRow("getting-started") << true << 6 << 6;
    }

    // The two windows make their margins in different ways: the getting-started window through the
    // document's root frame, the text window by placing the viewport inside the editor. Each is
    // checked by its numbers first, and then by where an "X" is really drawn.
    void textLandsAtTheFormattingRectangle()
    {
        QFETCH(bool, gettingStarted);
        QFETCH(int, left);
        QFETCH(int, right);
        QImage image;
        QRect area;
        QPoint expected;
        // This window is not put into the MDI area, so the pointer here owns it.
        std::unique_ptr<TGetStartWin> start;
        if (gettingStarted) {
            const QString rtf = home_->path() + "/x.rtf";
            QFile f(rtf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\\rtf1\\ansi X\\par}");
            f.close();
            start = std::make_unique<TGetStartWin>();
            QVERIFY(start->LoadFile(rtf.toStdString()));
            start->show();
            start->resize(400, 300);
            QTextEdit* editor = start->Editor();
            const QTextFrameFormat frame = editor->document()->rootFrame()->frameFormat();
            QCOMPARE(frame.leftMargin(), qreal(left));
            QCOMPARE(frame.topMargin(), 0.0);
            QCOMPARE(frame.rightMargin(), qreal(right));
            QWidget* viewport = editor->viewport();
            image = viewport->grab().toImage();
            area = viewport->rect();
            // The font comes from the loaded text itself, because a rich-text file may set another
            // one than the editor's.
            const QFont font = editor->document()->firstBlock().begin().fragment().charFormat().font();
            expected = GlyphOrigin(font, QPoint(left, 0));
        } else {
            TNoteWin* note = Add(new TNoteWin);
            note->resize(400, 300);
            TTextEditor* editor = note->Editor();
            editor->setPlainText("X");
            // Without focus the editor draws no caret. At the start of the text it would be dark
            // ink to the left of the "X" and spoil the measurement.
            editor->clearFocus();
            const QRect client = editor->contentsRect();
            const QRect viewport = editor->viewport()->geometry();
            QCOMPARE(viewport.left() - client.left(), left);
            QCOMPARE(viewport.top(), client.top());
            // The vertical scroll bar's width is taken off without asking whether it shows, so the
            // text window is expected to keep room for it at all times.
            QCOMPARE(client.right() - editor->verticalScrollBar()->width() - viewport.right(), right);
            image = editor->grab().toImage();
            // The area starts at the client corner, not at the viewport's, so that ink drawn too
            // far to the left is found too. It ends with the viewport, which leaves the scroll
            // bars out.
            area = QRect(client.topLeft(), viewport.bottomRight());
            expected = GlyphOrigin(editor->font(), client.topLeft() + QPoint(left, 0));
        }
        const QRect ink = InkBox(image, area);
        // An empty box means that no letter was drawn at all, and comparing its position would
        // then mean nothing.
        QVERIFY(!ink.isNull());
        // One pixel either way is allowed, since smoothing and rounding can move the edge of the
        // ink.
        QVERIFY2(qAbs(ink.left() - expected.x()) <= 1 && qAbs(ink.top() - expected.y()) <= 1,
                 qPrintable(QString("ink at %1,%2, expected %3,%4")
                                .arg(ink.left())
                                .arg(ink.top())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    void wordWrapHasNoHorizontalScrollBar()
    {
        TNoteWin* note = Add(new TNoteWin);
        // Both states are set here directly, so the result does not depend on the stored setting.
        // Unwrapped text keeps the bar even while it is short enough to fit.
        note->Editor()->SetWrapping(true);
        QCOMPARE(note->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        note->Editor()->SetWrapping(false);
        QCOMPARE(note->Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
};

// The class is declared in a .cpp file, so the generated moc code has to be included below it for
// its slots to be found and run.
QTEST_MAIN(TextWinTest)
#include "textwin_test.moc"
