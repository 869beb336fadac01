// The address book against a real database: the header lines picked, the
// list edited and sorted, direct editing, the Cancel question, a damaged or
// locked database, and the main window's command with a real compose window.
#include "core/DbPath.h"
#include "mainwin_fixture.h"
#include "platform/LockedFile.h"
#include "tests/core/dbtest.h"
#include "workspace/options/AddrsDlg.h"
#include "workspace/main/MainMDI.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/text/TextWin.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <optional>
#include <regex>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TAddressDlg;

namespace {

// The two names are joined by one 0xFF byte. BookBytes gives the same names to the decoder as
// separate arguments, so both must change together.
const std::string kBookKey = std::string("Address Book") + '\xFF' + "General";

// Puts a book in place before the dialog opens. A failed QCOMPARE in a helper returns only from
// the helper; the test is marked as failed but its next lines still run.
void StoreBook(const QString& text)
{
    const TStringList lines(text.toStdString());
    QCOMPARE(core::WriteDbStrings(kBookKey, &lines, core::MainDbFile()), 0);
}

// The entry's bytes as the independent decoder reads them.
std::string BookBytes() { return dbtest::Decode({"get", core::MainDbFile(), "Address Book", "General"}).out; }

// Joins with a bare line feed and none at the end, so an empty list gives an empty string.
QString Joined(const TStringList& lines)
{
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i)
        out << QString::fromStdString(lines[i]);
    return out.join('\n');
}

// These three look widgets up by object name. If a name changes in the dialog they return null,
// and the tests that use the result directly would crash rather than report a failed check.
QListWidget* List(QWidget* d) { return d->findChild<QListWidget*>("AddrsList"); }
workspace::TTextEditor* Editor(QWidget* d) { return d->findChild<workspace::TTextEditor*>("AddrsEditor"); }
QPushButton* Button(QWidget* d, const char* name) { return d->findChild<QPushButton*>(name); }

QStringList Items(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A click on the row as the user makes it; later rows with Ctrl held.
void ClickRow(QListWidget* list, int row, bool add)
{
    // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget itself.
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // Ctrl adds the row to the selection; a plain click would drop the rows picked before.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier, at);
}

// The editor's text replaced as typing would leave it: modified.
void Type(workspace::TTextEditor* editor, const QString& text)
{
    // Replacing through the cursor is an edit like typing. setPlainText would load a new text and
    // clear the modified flag, on which the dialog's behaviour depends.
    editor->selectAll();
    editor->insertPlainText(text);
    editor->document()->setModified(true);
}

// Flips the last stored byte of the entry's record (its zlib check value).
void DamageBook()
{
    const std::string tree = dbtest::Tree(core::MainDbFile());
    std::smatch m;
    // The decoder's tree dump gives the offset and stored length of the record. The pattern has to
    // match its wording exactly.
    QVERIFY(std::regex_search(tree, m, std::regex("General: entry @(\\d+) coding=1 stored=(\\d+)")));
    // The stored data starts 12 bytes into the record. For an entry at 1000 with 40 stored bytes,
    // the last one is at 1000 + 12 + 40 - 1 = 1051.
    const size_t at = size_t(std::stoi(m[1])) + 12 + size_t(std::stoi(m[2])) - 1;
    std::string bytes = ReadAll(core::MainDbFile());
    // XOR with a value other than zero is certain to change the byte, and the file keeps its
    // length.
    bytes[at] = char(bytes[at] ^ 0x5A);
    WriteAll(core::MainDbFile(), bytes);
}

} // namespace

// The tests share one pattern. A handler is registered with OnModal, then the call that opens the
// dialog blocks until the handler has closed it. Handlers therefore mostly copy what they see into
// locals, and the checks follow once the call has returned.
class AddrsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every data row, so each starts with a new directory and an empty record of
    // boxes.
    void init()
    {
        dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
        boxes = std::make_unique<platform::BoxResponder>();
    }
    // Runs after failed rows too. The main window goes first, then the modules, and the box
    // recorder and the directory last, so that windows being destroyed still have both.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        QDir::setCurrent(qEnvironmentVariable("LW_TEST_TMP")); // the main window moves into the program directory
        // Stays null in tests that never call StartMain, where the delete does nothing.
        delete form;
        form = nullptr;
        workspace::ReleaseModules();
        boxes.reset();
        dir.reset();
    }

    void pickedLines_data();
    void pickedLines();
    void doneStoresSorted_data();
    void doneStoresSorted();
    void directEditing_data();
    void directEditing();
    void cancelWhileEditing_data();
    void cancelWhileEditing();
    void doubleClickReturnsSelection();
    void damagedEntryIsNotWrittenOver_data();
    void damagedEntryIsNotWrittenOver();
    void failedStoreKeepsTheEdits_data();
    void failedStoreKeepsTheEdits();
    void composeWindowInsertion_data();
    void composeWindowInsertion();

private:
    void StartMain();

    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
    // Owned by the test and deleted in cleanup, which also sets it back to null so that the next
    // row cannot delete it again.
    workspace::TMainForm* form = nullptr;
};

void AddrsTest::StartMain()
{
    form = new workspace::TMainForm;
    QCOMPARE(form->Started(), workspace::TMainForm::StartResult::Run);
    form->show();
    form->activateWindow();
    // Ctrl+L is sent as a key press, and Qt fires a window's shortcuts only while that window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Forgets boxes shown during start-up, so later counts cover just what the test itself causes.
    boxes->Clear();
}

// The radio column holds the object name of the button to press. Expected lines have a comma after
// each address but the last, and the later addresses go on continuation lines that start with a
// blank.
void AddrsTest::pickedLines_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("lines");
    QTest::newRow("alice-and-bob-cc") << "Alice\nBob" << QList<int>{0, 1} << "CcBtn"
                                      << "Cc: Alice,\n Bob";
    QTest::newRow("one-to-no-comma") << "Carol <c@x.invalid>" << QList<int>{0} << "ToBtn"
                                     << "To: Carol <c@x.invalid>";
    QTest::newRow("three-bcc") << "a@x.invalid\nb@x.invalid\nc@x.invalid" << QList<int>{0, 1, 2} << "BccBtn"
                               << "Bcc: a@x.invalid,\n b@x.invalid,\n c@x.invalid";
    // Row 2 is clicked before row 0, yet the result follows the order of the list.
    QTest::newRow("clicked-in-reverse-comes-in-list-order") << "one\ntwo\nthree" << QList<int>{2, 0} << "ToBtn"
                                                            << "To: one,\n three";
    QTest::newRow("nothing-selected") << "one\ntwo" << QList<int>{} << "CcBtn"
                                      << "";
}

void AddrsTest::pickedLines()
{
    QFETCH(QString, stored);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, radio);
    QFETCH(QString, lines);
    StoreBook(stored);
    QString caption, okText;
    QStringList items;
    bool listShown = false, toChecked = false;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        caption = d->windowTitle();
        okText = Button(d, "OkBtn")->text();
        items = Items(List(d));
        listShown = List(d)->isVisible() && d->findChild<QLabel*>("Label1")->isVisible();
        // Read before the handler presses a radio button, so this is the dialog's own default.
        toChecked = d->findChild<QRadioButton*>("ToBtn")->isChecked();
        // The first click is plain and starts the selection; later ones hold Ctrl to extend it.
        for (int i = 0; i < clicks.size(); ++i)
            ClickRow(List(d), clicks[i], i > 0);
        d->findChild<QRadioButton*>(radio)->click();
        Button(d, "OkBtn")->click();
    });
    TStringList picked;
    // Shows that the list is emptied by the call even when nothing is picked, as the last row
    // expects no lines.
    picked.Add("left over");
    // The dialog's mode: 2 picks from the list, 3 edits the book directly. Mode 1 is reached from
    // 2 with the Edit button.
    const bool got = workspace::PickAddresses(2, picked);
    QCOMPARE(caption, QString("Address Book"));
    QCOMPARE(okText, QString("Ok"));
    QCOMPARE(items, stored.split('\n'));
    QVERIFY(listShown);
    QVERIFY(toChecked);
    // The return value tells whether there is anything to insert: Ok without a selection gives
    // false.
    QCOMPARE(got, !lines.isEmpty());
    QCOMPARE(Joined(picked), lines);
}

void AddrsTest::doneStoresSorted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("bytes");
    QTest::newRow("case-never-decides-the-order")
        << "cherry\napple\nBanana" << QStringList{"apple", "Banana", "cherry"} << "apple\r\nBanana\r\ncherry\r\n";
    // In the typed text b stands before B, and they keep that order since case does not separate
    // them. The line feed at the end makes no further entry, while the empty line in the middle is
    // kept and sorts first.
    QTest::newRow("duplicates-and-empty-lines-kept") << "b\n\nB\na\n"
                                                     << QStringList{"", "a", "b", "B"} << "\r\na\r\nb\r\nB\r\n";
}

void AddrsTest::doneStoresSorted()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, items);
    QFETCH(QString, bytes);
    StoreBook("zed");
    QString editingOk, afterOk;
    QStringList editorLines, after;
    bool editing = false, listBack = false;
    int modeAfter = 0;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        Button(d, "EditBtn")->click();
        editingOk = Button(d, "OkBtn")->text();
        // Going into editing swaps list and label for the editor. The text just loaded must count
        // as unmodified, and the cursor is at the start.
        editing = Editor(d)->isVisible() && !List(d)->isVisible() && !d->findChild<QLabel*>("Label1")->isVisible() &&
            !Editor(d)->document()->isModified() && Editor(d)->textCursor().position() == 0;
        editorLines << Editor(d)->toPlainText();
        Type(Editor(d), typed);
        // The same button has two jobs. Here it stores and returns to the list with the dialog
        // still open; the second click further down closes it.
        Button(d, "OkBtn")->click(); // "Done"
        modeAfter = d->Mode();
        afterOk = Button(d, "OkBtn")->text();
        after = Items(List(d));
        listBack = List(d)->isVisible() && List(d)->selectedItems().isEmpty();
        // Coming back from editing leaves nothing selected, so a row has to be clicked for the
        // call to return a line.
        ClickRow(List(d), 1, false);
        Button(d, "OkBtn")->click();
    });
    TStringList picked;
    QVERIFY(workspace::PickAddresses(2, picked));
    QCOMPARE(editingOk, QString("Done"));
    QVERIFY(editing);
    QCOMPARE(editorLines, QStringList{"zed"});
    QCOMPARE(modeAfter, 2);
    QCOMPARE(afterOk, QString("Ok"));
    QCOMPARE(after, items);
    QVERIFY(listBack);
    QCOMPARE(Joined(picked), "To: " + items[1]);
    // The bytes come from the separate decoder, so the check does not depend on the program's own
    // reading code. Each line ends in CR LF.
    QCOMPARE(QString::fromStdString(BookBytes()), bytes);
    QCOMPARE(boxes->Count(), 0);
}

void AddrsTest::directEditing_data()
{
    QTest::addColumn<QString>("typed"); // empty: the editor is left unmodified
    QTest::addColumn<QString>("bytes");
    QTest::newRow("unmodified-stores-nothing") << ""
                                               << "alpha\r\nbeta\r\n";
    QTest::newRow("modified-stores-the-typed-order") << "zulu\nAlpha\nmike"
                                                     << "zulu\r\nAlpha\r\nmike\r\n";
}

void AddrsTest::directEditing()
{
    QFETCH(QString, typed);
    QFETCH(QString, bytes);
    StoreBook("alpha\nbeta");
    StartMain();
    // The whole file is kept, not just the entry, to show that closing an unmodified editor writes
    // nothing at all.
    const std::string fileBefore = ReadAll(core::MainDbFile());
    int mode = 0;
    QString okText;
    QPointer<QWidget> owner;
    bool centred = false;
    QSize client;
    int tabWidth = 0;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        mode = d->Mode();
        okText = Button(d, "OkBtn")->text();
        owner = d->parentWidget();
        const QRect o = form->frameGeometry();
        // Centred on the main window's frame, which includes its title bar, and not on its client
        // area.
        centred = d->pos() == QPoint(o.left() + (o.width() - d->width()) / 2, o.top() + (o.height() - d->height()) / 2);
        client = d->size();
        tabWidth = d->findChild<QTabBar*>()->tabRect(0).width();
        if (!typed.isEmpty())
            Type(Editor(d), typed);
        Button(d, "OkBtn")->click();
    });
    // No compose window: Ctrl+L opens the list for editing.
    QCOMPARE(form->findChild<QAction*>("ToolsAddressBookItem")->shortcut(), QKeySequence("Ctrl+L"));
    // Returns only after the handler has closed the dialog, so the values captured above are set
    // by the time they are checked.
    QTest::keyClick(form, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(mode, 3);
    QCOMPARE(okText, QString("Ok"));
    QCOMPARE(owner.data(), static_cast<QWidget*>(form));
    QVERIFY(centred);
    QCOMPARE(client, QSize(476, 331));
    QCOMPARE(tabWidth, 85);
    // Direct editing keeps the order as typed: zulu stays ahead of Alpha, whereas Done in list
    // editing would sort them.
    QCOMPARE(QString::fromStdString(BookBytes()), bytes);
    if (typed.isEmpty())
        QCOMPARE(ReadAll(core::MainDbFile()), fileBefore);
    QCOMPARE(boxes->Count(), 0);
    QCOMPARE(form->MdiArea()->subWindowList().size(), 0);
}

void AddrsTest::cancelWhileEditing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<int>("answer");
    QTest::newRow("no-stays-in-editing") << false << platform::IDNO;
    QTest::newRow("yes-back-to-the-unchanged-list") << false << platform::IDYES;
    QTest::newRow("escape-asks-the-same") << true << platform::IDYES;
}

void AddrsTest::cancelWhileEditing()
{
    QFETCH(bool, escape);
    QFETCH(int, answer);
    StoreBook("Alice\nBob");
    const std::string before = BookBytes();
    // The reply has to be set before the dialog opens, as the question comes up inside the
    // handler.
    boxes->Answer(answer);
    int modeAfter = 0;
    bool modifiedAfter = false;
    QString editorAfter;
    QStringList itemsAfter;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        Button(d, "EditBtn")->click();
        Type(Editor(d), "Mallory");
        if (escape)
            QTest::keyClick(Editor(d), Qt::Key_Escape);
        else
            Button(d, "CancelBtn")->click();
        modeAfter = d->Mode();
        modifiedAfter = Editor(d)->document()->isModified();
        editorAfter = Editor(d)->toPlainText();
        itemsAfter = Items(List(d));
        // After No the editor still holds changes. Clearing the flag keeps the next Cancel from
        // asking again, which would break the count of one box.
        if (d->Mode() == 1)
            Editor(d)->document()->setModified(false);
        // After No two clicks are needed: the first leaves editing, the second closes the dialog.
        // After Yes the dialog is back in the list already.
        Button(d, "CancelBtn")->click();
        Button(d, "CancelBtn")->click();
    });
    TStringList picked;
    QVERIFY(!workspace::PickAddresses(2, picked));
    QCOMPARE(boxes->Count(), 1);
    QCOMPARE(boxes->Boxes()[0].caption, std::string("Address Book"));
    QCOMPARE(boxes->Boxes()[0].text, std::string("Your Address Book is modified!\n\nAre you sure you want to cancel?"));
    // The low four bits of the flags select the buttons; icon and default button lie above them
    // and are left out of the comparison.
    QCOMPARE(boxes->Boxes()[0].flags & 0xF, platform::MB_YESNO);
    if (answer == platform::IDNO) {
        QCOMPARE(modeAfter, 1);
        QVERIFY(modifiedAfter);
        QCOMPARE(editorAfter, QString("Mallory"));
    } else {
        QCOMPARE(modeAfter, 2);
    }
    // Whatever the answer, the typed Mallory must not reach the list, the database or the caller.
    QCOMPARE(itemsAfter, QStringList({"Alice", "Bob"}));
    QCOMPARE(BookBytes(), before);
    QVERIFY(picked.IsEmpty());
}

void AddrsTest::doubleClickReturnsSelection()
{
    StoreBook("Alice\nBob\nCarol");
    OnModal<TAddressDlg>([](TAddressDlg* d) {
        ClickRow(List(d), 0, false);
        ClickRow(List(d), 2, true);
        QListWidget* list = List(d);
        // Ctrl is held so that the double-click does not reduce the selection to the row under the
        // mouse; Alice has to come back as well.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                           list->visualItemRect(list->item(2)).center());
    });
    TStringList picked;
    QVERIFY(workspace::PickAddresses(2, picked));
    QVERIFY(Joined(picked).startsWith("To: Alice"));
    QVERIFY(Joined(picked).contains("Carol"));
}

void AddrsTest::damagedEntryIsNotWrittenOver_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("done-in-list-editing") << 1;
    QTest::newRow("ok-in-direct-editing") << 3;
}

void AddrsTest::damagedEntryIsNotWrittenOver()
{
    QFETCH(int, mode);
    StoreBook("Alice\nBob");
    DamageBook();
    // Taken after the damage, so the comparison at the end shows that the damaged record was left
    // as it was.
    const std::string fileBefore = ReadAll(core::MainDbFile());
    // Starts at -1 so that a handler that never ran is not mistaken for an empty list.
    int shownItems = -1, modeAfter = 0;
    QStringList itemsAfter;
    int result = 0;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        shownItems = List(d)->count();
        if (mode == 1)
            Button(d, "EditBtn")->click();
        Type(Editor(d), "Carol");
        Button(d, "OkBtn")->click(); // "Done" or, editing directly, the close
        modeAfter = d->Mode();
        itemsAfter = Items(List(d));
        // List editing returns to the list and leaves the dialog open, while direct editing has
        // closed it by now.
        if (d->isVisible())
            Button(d, "CancelBtn")->click();
        result = d->result();
    });
    TStringList picked;
    QVERIFY(!workspace::PickAddresses(mode == 1 ? 2 : 3, picked));
    QCOMPARE(shownItems, 0);
    // The store's own box on the damaged record comes first.
    QCOMPARE(std::count_if(boxes->Boxes().begin(), boxes->Boxes().end(),
                           [](const platform::BoxRequest& b) { return b.caption == "Address Book"; }),
             1);
    QCOMPARE(boxes->Last().caption, std::string("Address Book"));
    QCOMPARE(boxes->Last().text, std::string("Your Address Book could not be read, so it was not saved."));
    // The dialog goes on as if stored: the list takes the edits, or it closes with OK.
    QCOMPARE(modeAfter, mode == 1 ? 2 : 3);
    QCOMPARE(itemsAfter, mode == 1 ? QStringList{"Carol"} : QStringList{});
    // 2 is the result after Cancel in the list, 1 the result after Ok closed the direct editor.
    QCOMPARE(result, mode == 1 ? 2 : 1);
    QCOMPARE(ReadAll(core::MainDbFile()), fileBefore);
}

void AddrsTest::failedStoreKeepsTheEdits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("done-in-list-editing") << 1;
    QTest::newRow("ok-in-direct-editing") << 3;
}

void AddrsTest::failedStoreKeepsTheEdits()
{
    QFETCH(int, mode);
    StoreBook("Alice");
    const std::string fileBefore = ReadAll(core::MainDbFile());
    int modeAfter = 0;
    bool openAfter = false, modifiedAfter = false;
    QString editorAfter;
    std::string bytesWhileHeld;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        if (mode == 1)
            Button(d, "EditBtn")->click();
        Type(Editor(d), "Zoe\nAdam");
        {
            // Holding the file open makes the save fail. The lock ends with this block, so the
            // second click on Ok can store.
            platform::TLockedFile held(core::MainDbFile(), platform::TLockedFile::Mode::OpenRead);
            Button(d, "OkBtn")->click();
        }
        // Read before the second click, so it shows what the failed attempt left in the file.
        bytesWhileHeld = ReadAll(core::MainDbFile());
        modeAfter = d->Mode();
        openAfter = d->isVisible();
        modifiedAfter = Editor(d)->document()->isModified();
        editorAfter = Editor(d)->toPlainText();
        Button(d, "OkBtn")->click(); // the lock is gone: stored now
        if (d->isVisible())
            Button(d, "CancelBtn")->click();
    });
    TStringList picked;
    QVERIFY(!workspace::PickAddresses(mode == 1 ? 2 : 3, picked));
    // One box in total: the first attempt reports its failure and the second stores without a
    // message.
    QCOMPARE(boxes->Count(), 1);
    QCOMPARE(boxes->Last().caption, std::string("Address Book"));
    QCOMPARE(boxes->Last().text, std::string("Your Address Book could not be saved."));
    QCOMPARE(bytesWhileHeld, fileBefore);
    QCOMPARE(modeAfter, mode);
    QVERIFY(openAfter);
    QVERIFY(modifiedAfter);
    QCOMPARE(editorAfter, QString("Zoe\nAdam"));
    // The retry stores the kept edits by the rule of each mode, sorted after Done and as typed in
    // direct editing.
    QCOMPARE(BookBytes(), std::string(mode == 1 ? "Adam\r\nZoe\r\n" : "Zoe\r\nAdam\r\n"));
}

// An existing line of the chosen kind is replaced where it stands. Otherwise the new lines go in
// front of Subject, or of the empty separator if there is no Subject. A message with neither is
// left unchanged.
void AddrsTest::composeWindowInsertion_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("button"); // AddressBtn instead of Ctrl+L
    QTest::addColumn<QString>("result");
    QTest::newRow("to-replaced-in-place") << "To: old@x.invalid\nSubject: s\n\nbody"
                                          << "ToBtn" << false << "To: Alice,\n Bob\nSubject: s\n\nbody";
    QTest::newRow("cc-before-subject") << "To: t@x.invalid\nSubject: s\n\nbody"
                                       << "CcBtn" << true << "To: t@x.invalid\nCc: Alice,\n Bob\nSubject: s\n\nbody";
    QTest::newRow("cc-before-separator") << "To: t@x.invalid\n\nbody"
                                         << "CcBtn" << false << "To: t@x.invalid\nCc: Alice,\n Bob\n\nbody";
    QTest::newRow("no-qualifying-line-inserts-nothing") << "To: t@x.invalid"
                                                        << "BccBtn" << false << "To: t@x.invalid";
}

void AddrsTest::composeWindowInsertion()
{
    QFETCH(QString, message);
    QFETCH(QString, radio);
    QFETCH(bool, button);
    QFETCH(QString, result);
    StoreBook("Alice\nBob");
    StartMain();
    QMdiSubWindow* compose = workspace::OpenComposeWindow(TStringList(message.toStdString()), "", "", "", 0, false);
    QVERIFY(compose);
    // With a compose window active the command opens the dialog for picking, mode 2; without one,
    // directEditing expects mode 3.
    QVERIFY(workspace::IsComposeWindow(form->MdiArea()->activeSubWindow()));
    int mode = 0;
    OnModal<TAddressDlg>([&](TAddressDlg* d) {
        mode = d->Mode();
        ClickRow(List(d), 0, false);
        ClickRow(List(d), 1, true);
        d->findChild<QRadioButton*>(radio)->click();
        Button(d, "OkBtn")->click();
    });
    if (button)
        form->findChild<QToolButton*>("AddressBtn")->click();
    else
        QTest::keyClick(form, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(mode, 2);
    auto* window = workspace::AsComposeWindow(compose);
    // The expected text goes through a TStringList as well, so both sides get the same line ends.
    QCOMPARE(QString::fromStdString(window->Editor()->Lines().Text()),
             QString::fromStdString(TStringList(result.toStdString()).Text()));
    QCOMPARE(boxes->Count(), 0);
}

QTEST_MAIN(AddrsTest)
#include "addrs_test.moc"
