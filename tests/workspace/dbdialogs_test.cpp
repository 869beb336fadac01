// The database open and save dialogs, the name prompt and the Mailboxes
// dialog: what they offer, their close rules and what they write.
#include "compose_fixture.h"

#include "../core/dbtest.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/mail/MailDlg.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/main/MainMessages.h"
#include "workspace/pickers/NNameDlg.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/pickers/SaveDlg.h"
#include "platform/Cp1252.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <regex>

using namespace compose_test;
using mainwin_test::OnModal;

namespace {

// Takes the base form on purpose: saveFolders passes a TSaveForm here, which converts to
// TOpenForm. Order is that of the box, so a joined result checks both content and sorting.
QStringList LookIn(workspace::TOpenForm* form)
{
    QStringList out;
    for (int i = 0; i < form->LookInBox()->count(); ++i)
        out << form->LookInBox()->itemText(i);
    return out;
}

// Also used on the Mailboxes dialog, as TOMailboxForm converts to TOpenForm too.
QStringList Items(workspace::TOpenForm* form)
{
    QStringList out;
    for (int i = 0; i < form->ListBox()->count(); ++i)
        out << form->ListBox()->item(i)->text();
    return out;
}

// Finds where the record of an entry lies in the main database file by searching a text dump of
// its tree. A dump line such as "  old: entry @4096" gives "4096" for "old". The name goes into
// the pattern as it is, so it must hold no regex metacharacters. The first match wins, and no
// match gives an empty string, which the caller has to rule out before comparing.
std::string OffsetOf(const std::string& name)
{
    const std::string tree = dbtest::Tree(core::MainDbFile());
    std::smatch m;
    const std::regex re("\n\\s*" + name + ": entry @(\\d+)");
    return std::regex_search(tree, m, re) ? std::string(m[1]) : std::string();
}

// Runs action on the open or save dialog and closes it if it is still up.
template <typename T>
void WithDialog(std::function<void(T*)> action)
{
    // Has to be called before the code that opens the dialog, because that code blocks until the
    // dialog closes. The action is captured by value since it runs after this function has
    // returned; what it captures by reference must live in the test function until then. Rejecting
    // a form that is still visible is what lets the blocking call return.
    OnModal<T>([action](T* form) {
        action(form);
        if (form->isVisible())
            form->reject();
    });
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name with
// "_data" added, once per row. A column fetched in a test must therefore match its addColumn call
// in name and type.
class DbDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, also when a check failed and the test function returned
    // early, so no workspace is carried over into the next row.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        ws.reset();
    }
    void shortQueueNames_data();
    void shortQueueNames();
    void lookIn_data();
    void lookIn();
    void openCloseRules_data();
    void openCloseRules();
    void lastQueuedDeletedDisablesQueueButton();
    void logShowsLastFiveOnTop();
    void renameKeepsTextAndRecord();
    void saveFolders_data();
    void saveFolders();
    void saveOverwriteAndRefusals_data();
    void saveOverwriteAndRefusals();
    void newNameCloseRules_data();
    void newNameCloseRules();
    void newNameRefusesTypedSeparator();
    void mailboxesDialogDelete_data();
    void mailboxesDialogDelete();
    void mailboxesDialogRename();
    void renamesAreFollowedByOpenWindows_data();
    void renamesAreFollowedByOpenWindows();
    void mailboxesDialogOkNeedsSomething();

private:
    // Called by the tests that need a workspace, before they store anything. The new workspace is
    // built before the assignment would destroy an old one, so two would overlap if cleanup had
    // not reset the pointer first.
    void Fresh()
    {
        ws = std::make_unique<TWorkspace>();
        ws->Start();
    }
    // Null until Fresh runs; shortQueueNames works without it.
    std::unique_ptr<TWorkspace> ws;
};

// The short form keeps time, direction arrow, address and subject, each of the last two followed
// by four blanks, and drops the rest, such as the "120" of the first row.
void DbDialogsTest::shortQueueNames_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("sent") << QByteArray::fromStdString(Entry("10:00:00", false, 'S', "a@x.invalid", "Hello", "120"))
                          << QByteArray("2026-03-14 10:00:00 ->    a@x.invalid    Hello    ");
    QTest::newRow("received") << QByteArray::fromStdString(Entry("10:00:00", true, 'N', "b@x.invalid", "Re: x"))
                              << QByteArray("2026-03-14 10:00:00 <-    b@x.invalid    Re: x    ");
    // An empty address still keeps its four trailing blanks, so eight blanks stand between the
    // arrow and "Hi".
    QTest::newRow("empty-address") << QByteArray::fromStdString(Entry("10:00:00", false, 'S', "", "Hi"))
                                   << QByteArray("2026-03-14 10:00:00 ->        Hi    ");
    // A line in another layout is not taken apart into fields: only its last word goes, and the
    // blank before it stays.
    QTest::newRow("legacy-drops-the-last-word") << QByteArray("1998-07-14 15:05:00 out me@x.invalid subject")
                                                << QByteArray("1998-07-14 15:05:00 out me@x.invalid ");
}

void DbDialogsTest::shortQueueNames()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(workspace::ShortQueueName(entry.toStdString())), shown);
}

// The folder column is what is asked for; items and selected are what the box then offers and
// shows. Columns is 3 for the stored texts and 1 for queues and logs.
void DbDialogsTest::lookIn_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("mailQueued");
    QTest::addColumn<bool>("problems");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("popup");
    QTest::newRow("notes-queues-empty") << "Notes" << false << false << "Drafts,Notes,Templates"
                                        << "Notes" << 3 << true;
    // Asking for a text folder offers the three text folders plus the queues that hold something,
    // in alphabetical order.
    QTest::newRow("drafts-both-queues") << "Drafts" << true << true
                                        << "Drafts,Mail Queue,Notes,Problems Queue,Templates"
                                        << "Drafts" << 3 << true;
    QTest::newRow("problems-mail-empty") << "Problems Queue" << false << true << "Problems Queue"
                                         << "Problems Queue" << 1 << true;
    // A queue is offered only while it holds items, also when asked for.
    QTest::newRow("empty-queue-asked-is-not-offered") << "Mail Queue" << false << false << ""
                                                      << "" << 1 << true;
    // The queue asked for is empty and so not in the box. Nothing is selected in its place,
    // although another queue is offered.
    QTest::newRow("empty-queue-asked-beside-problems") << "Mail Queue" << false << true << "Problems Queue"
                                                       << "" << 1 << true;
    // A log is offered by itself even with both queues filled, and it is the one row without a
    // context menu.
    QTest::newRow("log-alone") << "Pop3Log" << true << true << "Pop3Log"
                               << "Pop3Log" << 1 << false;
}

void DbDialogsTest::lookIn()
{
    QFETCH(QString, folder);
    QFETCH(bool, mailQueued);
    QFETCH(bool, problems);
    QFETCH(QString, items);
    QFETCH(QString, selected);
    QFETCH(int, columns);
    QFETCH(bool, popup);
    Fresh();
    if (mailQueued)
        Put(Key({"Mail Queue", "q"}), "To: a");
    if (problems)
        Put(Key({"Problems Queue", "p"}), "To: a");
    // Stored for every row, so the rows that ask for another folder also show that a log is not
    // mixed in with the rest.
    Put(Key({"Pop3Log", "Jan 01, 2026 10:00:00 (Thu)"}), "log");
    QStringList seen;
    QString current, caption;
    int cols = 0;
    bool hasPopup = false;
    // The values are copied out and compared after the dialog has closed: a failing QCOMPARE
    // returns only from the function it stands in, which here would be the lambda and not the
    // test.
    WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
        seen = LookIn(form);
        current = form->LookInBox()->currentText();
        caption = form->windowTitle();
        cols = form->ListBox()->Columns();
        hasPopup = form->ListBox()->contextMenuPolicy() == Qt::CustomContextMenu;
    });
    std::string f = folder.toStdString(), name;
    TStringList lines;
    // The dialog is left without a choice, as WithDialog rejects it, so the call has to report
    // that nothing was opened.
    QVERIFY(!workspace::OpenStoredItem(f, name, lines));
    QCOMPARE(seen.join(','), items);
    QCOMPARE(current, selected);
    QCOMPARE(caption, "Open " + QString::fromStdString(workspace::KindName(selected.toStdString())));
    QCOMPARE(cols, columns);
    QCOMPARE(hasPopup, popup);
}

// An empty box column means that no message box may appear, and that in turn means the dialog must
// have closed. The typed column is ignored where selectAll is set.
void DbDialogsTest::openCloseRules_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("queueMessages");
    // The stored name is "Shopping". The match ignores case, and the caller gets the name back as
    // typed, "SHOPPING".
    QTest::newRow("other-case-accepted") << "Notes"
                                         << "SHOPPING" << false << true << true << "" << 0;
    // OK with an empty name closes the dialog like Cancel, without a message.
    QTest::newRow("empty-name-cancels") << "Notes"
                                        << "" << false << true << false << "" << 0;
    QTest::newRow("unknown-name-stays") << "Notes"
                                        << "nope" << false << true << false
                                        << "Invalid Name!\n\nPlease select from the list supplied." << 0;
    // More than one selected item cannot be opened, so OK ends the dialog with no result instead
    // of complaining.
    QTest::newRow("several-selected-cancels") << "Notes"
                                              << "" << true << true << false << "" << 0;
    // Leaving the dialog on a queue reports a queue change even when it was cancelled, while the
    // Notes rows must report none.
    QTest::newRow("queue-cancel-sends") << "Mail Queue"
                                        << "" << false << false << false << "" << 1;
    QTest::newRow("queue-ok-sends") << "Mail Queue"
                                    << "q1" << false << true << true << "" << 1;
}

void DbDialogsTest::openCloseRules()
{
    QFETCH(QString, folder);
    QFETCH(QString, typed);
    QFETCH(bool, selectAll);
    QFETCH(bool, ok);
    QFETCH(bool, opened);
    QFETCH(QString, box);
    QFETCH(int, queueMessages);
    Fresh();
    Put(Key({"Notes", "Shopping"}), "milk");
    Put(Key({"Notes", "todo"}), "call");
    Put(Key({"Mail Queue", "q1"}), "To: a\r\n\r\nqueued");
    // Drops the messages counted during start and setup, so that only those sent by the dialog are
    // left to check.
    ws->form->counts.clear();
    bool stayed = false;
    WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
        if (selectAll)
            form->ListBox()->selectAll();
        else
            form->Name()->setText(typed);
        (ok ? form->OkBtn() : form->CancelBtn())->click();
        stayed = form->isVisible();
        // After a refusal the wrong name is gone and the cursor is back in the name box, ready for
        // another try.
        if (stayed)
            QVERIFY(form->Name()->text().isEmpty() && form->focusWidget() == form->Name());
    });
    std::string f = folder.toStdString(), name;
    TStringList lines;
    QCOMPARE(workspace::OpenStoredItem(f, name, lines), opened);
    QCOMPARE(stayed, !box.isEmpty());
    QCOMPARE(QString::fromStdString(ws->boxes.Count() ? ws->boxes.Last().text : ""), box);
    if (opened) {
        // The name comes back as typed, not in its stored spelling.
        QCOMPARE(name, typed.toStdString());
        QVERIFY(!lines.IsEmpty());
    } else {
        QVERIFY(name.empty());
    }
    // Only whether a message was sent is compared. Several for one dialog would pass as well, so
    // the exact number is not part of the rule.
    const int sent = ws->form->counts[workspace::UM_QUEUECHANGED];
    QCOMPARE(sent >= 1, queueMessages >= 1);
}

void DbDialogsTest::lastQueuedDeletedDisablesQueueButton()
{
    Fresh();
    Put(Key({"Mail Queue", Entry("10:00:00", false, 'S', "a@x.invalid", "s")}), "To: a");
    // Makes the main window look at the queue again. The button has to be enabled here, because
    // click() on a disabled button does nothing and the dialog would not open.
    ws->form->Perform(workspace::UM_QUEUECHANGED, 0, 0);
    auto* button = ws->form->findChild<QToolButton*>("OpenQueueBtn");
    QVERIFY(button->isEnabled());
    // Answers are queued before the box appears, since the box is answered while trigger() below
    // is still running.
    ws->boxes.Answer(platform::IDOK);
    WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
        QVERIFY(form->ListBox()->shortNames);
        form->ListBox()->selectAll();
        // Emits the signal without showing the menu, so the handlers that prepare its items run
        // and the enabled state can be checked without a popup on screen.
        QMetaObject::invokeMethod(form->PopupMenu(), "aboutToShow");
        QVERIFY(form->PopDeleteItems()->isEnabled());
        form->PopDeleteItems()->trigger();
        QCOMPARE(form->ListBox()->count(), 0);
        form->CancelBtn()->click();
    });
    // Returns only after the dialog has closed; the lambda above has run in full by then.
    button->click();
    QCOMPARE(ws->boxes.Boxes().at(0).text, std::string("Delete selected Message(s)!\n\nAre you sure?"));
    // The queue was emptied inside the dialog, so this shows that the main window learned of it
    // without a further message from the test.
    QVERIFY(!button->isEnabled());
}

void DbDialogsTest::logShowsLastFiveOnTop()
{
    Fresh();
    // Padding to two digits, "Log 01" to "Log 16", makes the alphabetical order the same as the
    // numeric one.
    for (int i = 1; i <= 16; ++i)
        Put(Key({"SmtpLog", QString("Log %1").arg(i, 2, 10, QChar('0')).toStdString()}), "line");
    // The last five of sixteen start at index 11. In a taller list the scroll range ends earlier:
    // if ten rows fit, the maximum is 6 and "Log 07" is on top.
    int top = -1, lastTop = -1;
    QString family;
    bool popup = true;
    WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
        top = form->ListBox()->indexAt(QPoint(2, 2)).row();
        // As far as the list scrolls: "Log 12" on top when the rest fits below.
        lastTop = std::min(11, form->ListBox()->verticalScrollBar()->maximum());
        family = form->ListBox()->font().family();
        // A menu could be reached through the policy or through an action added to the list, so
        // both ways must be closed for a log.
        popup = form->ListBox()->contextMenuPolicy() != Qt::NoContextMenu ||
            form->ListBox()->actions().contains(form->PopDeleteItems());
    });
    std::string f = "SmtpLog", name;
    TStringList lines;
    workspace::OpenStoredItem(f, name, lines);
    QCOMPARE(top, lastTop);
    // Guards the comparison above: if all rows fitted into the list, both values would be 0 and
    // the test would pass without any scrolling.
    QVERIFY(lastTop > 0);
    QCOMPARE(family, QString("Courier New"));
    QVERIFY(!popup);
}

// Checks that a rename changes only the key: the record must stay at the same offset and its bytes
// must stay as they were.
void DbDialogsTest::renameKeepsTextAndRecord()
{
    Fresh();
    // Bytes above ASCII would show up any conversion on the way. 0xFF is left out, as it separates
    // the parts of a key.
    const std::string text = "bytes \xA0\xAD\xFE kept";
    Put(Key({"Notes", "old"}), text);
    const std::string offset = OffsetOf("old");
    QVERIFY(!offset.empty());
    WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
        form->ListBox()->item(0)->setSelected(true);
        // The handler for the inner dialog is set up before trigger(), which blocks until that
        // dialog has been answered.
        OnModal<workspace::TNewNameDlg>([](workspace::TNewNameDlg* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Rename Note"));
            QCOMPARE(dialog->Name()->text(), QString("old"));
            dialog->Name()->setText("new");
            dialog->OkBtn()->click();
        });
        form->PopRenameItem()->trigger();
        // The list must show the new name while the dialog is still open.
        QCOMPARE(Items(form), QStringList{"new"});
    });
    std::string f = "Notes", name;
    TStringList lines;
    workspace::OpenStoredItem(f, name, lines);
    QCOMPARE(OffsetOf("new"), offset);
    // Passing the expected text through TStringList gives it the same line ends as the stored
    // side.
    QCOMPARE(Stored(Key({"Notes", "new"})).Text(), TStringList(text).Text());
    QVERIFY(Stored(Key({"Notes", "old"})).IsEmpty());
}

// The spec is a request and not simply a folder name: two of the forms narrow the box to one
// folder, whereas "Drafts" offers all three and selects itself.
void DbDialogsTest::saveFolders_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("selected");
    QTest::newRow("notes-only") << "Notesonly"
                                << "Notes"
                                << "Notes";
    QTest::newRow("templates-only") << "TemplatesOnly"
                                    << "Templates"
                                    << "Templates";
    QTest::newRow("drafts-offers-three") << "Drafts"
                                         << "Drafts,Notes,Templates"
                                         << "Drafts";
}

void DbDialogsTest::saveFolders()
{
    QFETCH(QString, spec);
    QFETCH(QString, offered);
    QFETCH(QString, selected);
    Fresh();
    QStringList seen;
    QString current, caption, name;
    bool nameFocused = false;
    WithDialog<workspace::TSaveForm>([&](workspace::TSaveForm* form) {
        seen = LookIn(form);
        current = form->LookInBox()->currentText();
        caption = form->windowTitle();
        // Reading the selected text instead of the whole text proves that the proposed name is
        // fully selected, so that typing replaces it.
        name = form->Name()->selectedText();
        nameFocused = form->focusWidget() == form->Name();
        form->OkBtn()->click();
    });
    const std::string key = workspace::SaveStoredItem(spec.toStdString(), "proposed");
    QCOMPARE(seen.join(','), offered);
    QCOMPARE(current, selected);
    QCOMPARE(caption, "Save " + QString::fromStdString(workspace::KindName(selected.toStdString())));
    QCOMPARE(name, QString("proposed"));
    QVERIFY(nameFocused);
    // The result is a database key and not a bare name: folder, byte 0xFF, name.
    QCOMPARE(key, selected.toStdString() + "\xFF" + "proposed");
}

// An answer of 0 means that no box is expected. The saved column covers the outcome: a refused
// name leaves the dialog open and gives an empty key.
void DbDialogsTest::saveOverwriteAndRefusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("saved");
    // "shop" is stored, so the existence check ignores case. The question quotes the name as
    // typed, and its wording depends on the folder.
    QTest::newRow("note-wording-ok") << "Notes"
                                     << "SHOP" << platform::IDOK << "The note \"SHOP\" already exists!\n\nOverwrite?"
                                     << 0 << true;
    QTest::newRow("template-wording-cancel")
        << "Templates"
        << "reply" << platform::IDCANCEL << "The Template \"reply\" already exists!\n\nOverwrite?" << 0 << false;
    QTest::newRow("draft-wording") << "Drafts"
                                   << "draft" << platform::IDOK << "The message \"draft\" already exists!\n\nOverwrite?"
                                   << 0 << true;
    // Byte 0xFF would split the name into two key parts, so the name is refused with a beep and no
    // box.
    QTest::newRow("separator-byte-beeps") << "Notes" << QString("a") + QChar(0xFF) + "b" << 0 << "" << 1 << false;
    QTest::newRow("pasted-line-break-beeps") << "Notes"
                                             << "a\nb" << 0 << "" << 1 << false;
    QTest::newRow("new-name-saves") << "Notes"
                                    << "fresh" << 0 << "" << 0 << true;
}

void DbDialogsTest::saveOverwriteAndRefusals()
{
    QFETCH(QString, folder);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, box);
    QFETCH(int, beeps);
    QFETCH(bool, saved);
    Fresh();
    Put(Key({"Notes", "shop"}), "x");
    Put(Key({"Templates", "Reply"}), "x");
    Put(Key({"Drafts", "Draft"}), "x");
    // Queued only for rows that expect the overwrite question.
    if (answer)
        ws->boxes.Answer(answer);
    bool stayed = false;
    WithDialog<workspace::TSaveForm>([&](workspace::TSaveForm* form) {
        // Choosing the folder inside the dialog works for all rows because the dialog is opened
        // for "Drafts" below, which offers the three folders.
        form->LookInBox()->setCurrentText(folder);
        form->Name()->setText(typed);
        form->OkBtn()->click();
        stayed = form->isVisible();
    });
    const std::string key = workspace::SaveStoredItem("Drafts", "proposed");
    QCOMPARE(QString::fromStdString(ws->boxes.Count() ? ws->boxes.Last().text : ""), box);
    QCOMPARE(ws->beeps.Count(), beeps);
    QCOMPARE(stayed, !saved);
    if (saved) {
        std::string bytes;
        // The key holds Windows-1252 bytes, so the typed text is converted the same way before it
        // is compared.
        QVERIFY(platform::FromWidgetText(typed, bytes));
        QCOMPARE(key, folder.toStdString() + "\xFF" + bytes);
    } else {
        QVERIFY(key.empty());
    }
}

// Two names exist in every row, "Work" and "home". A duplicate puts the name box back to the old
// name, which is empty for a new mailbox; the other refusals leave the typed text in place.
void DbDialogsTest::newNameCloseRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("left"); // the name box afterwards
    QTest::addColumn<int>("beeps");
    const int rename = workspace::TNewNameDlg::Rename, create = workspace::TNewNameDlg::NewMailbox;
    QTest::newRow("new-duplicate-other-case") << create << ""
                                              << "work" << false << "The mailbox \"work\" already exists!"
                                              << "" << 0;
    // The item's own name does not count as a duplicate, which allows changing only its case.
    QTest::newRow("rename-own-name-other-case") << rename << "Work"
                                                << "work" << true << ""
                                                << "work" << 0;
    // "HOME" meets the stored "home", so the rename is refused and the box returns to "Work".
    QTest::newRow("rename-onto-another") << rename << "Work"
                                         << "HOME" << false << "The name \"HOME\" already exists!"
                                         << "Work" << 0;
    // Names are not trimmed: leading and trailing blanks become part of the name.
    QTest::newRow("blanks-kept") << create << ""
                                 << " spaced " << true << ""
                                 << " spaced " << 0;
    QTest::newRow("empty-beeps") << create << ""
                                 << "" << false << ""
                                 << "" << 1;
    QTest::newRow("pasted-line-break-beeps") << create << ""
                                             << "a\rb" << false << ""
                                             << "a\rb" << 1;
    // This refusal names the character in a box and does not beep, unlike an empty name or a line
    // break.
    QTest::newRow("outside-1252-box")
        << create << "" << QString("x") + QChar(0x4E2D) << false
        << "The character U+4E2D cannot be stored: only the characters of the Windows-1252 set can."
        << QString("x") + QChar(0x4E2D) << 0;
}

void DbDialogsTest::newNameCloseRules()
{
    QFETCH(int, mode);
    QFETCH(QString, old);
    QFETCH(QString, typed);
    QFETCH(bool, closes);
    QFETCH(QString, box);
    QFETCH(QString, left);
    QFETCH(int, beeps);
    Fresh();
    workspace::CreateMailbox("Work");
    workspace::CreateMailbox("home");
    bool stayed = false;
    QString after;
    OnModal<workspace::TNewNameDlg>([&](workspace::TNewNameDlg* dialog) {
        dialog->Name()->setText(typed);
        dialog->OkBtn()->click();
        stayed = dialog->isVisible();
        // Read while the dialog is still up, after the click has had its effect on the name box.
        after = dialog->Name()->text();
        if (stayed)
            dialog->reject();
    });
    // The two modes have separate entry points; the old name matters only for a rename.
    const std::string result = mode == workspace::TNewNameDlg::Rename
        ? workspace::AskNewName(old.toStdString(), "Rename Mailbox", "Mailboxes")
        : workspace::AskNewMailboxName();
    QCOMPARE(!stayed, closes);
    QCOMPARE(QString::fromStdString(ws->boxes.Count() ? ws->boxes.Last().text : ""), box);
    QCOMPARE(after, left);
    QCOMPARE(ws->beeps.Count(), beeps);
    // A name that was accepted comes back exactly as typed, and a dismissed dialog gives an empty
    // string.
    QCOMPARE(QString::fromStdString(result), closes ? typed : QString());
}

// Typing goes through key events, unlike setText in the row tests, so this covers the refusal of
// the separator before it reaches the name box.
void DbDialogsTest::newNameRefusesTypedSeparator()
{
    Fresh();
    QString caption, label, text;
    OnModal<workspace::TNewNameDlg>([&](workspace::TNewNameDlg* dialog) {
        caption = dialog->windowTitle();
        label = dialog->PromptLabel()->text();
        QTest::keyClicks(dialog->Name(), "ab");
        QTest::keyClicks(dialog->Name(), QString(QChar(0xFF)));
        // Sent to the button and not to the edit: the key is refused with a beep wherever the
        // focus is, hence two beeps in total.
        QTest::keyClicks(dialog->OkBtn(), QString(QChar(0xFF)));
        text = dialog->Name()->text();
        dialog->reject();
    });
    QVERIFY(workspace::AskNewMailboxName().empty());
    QCOMPARE(caption, QString("Create New Mailbox"));
    QCOMPARE(label, QString("Enter name :"));
    QCOMPARE(text, QString("ab"));
    QCOMPARE(ws->beeps.Count(), 2);
}

// The second column answers the second of two questions; the first is answered with OK in each
// row.
void DbDialogsTest::mailboxesDialogDelete_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("second");
    QTest::newRow("one-deleted") << 1 << platform::IDOK;
    QTest::newRow("three-deleted") << 3 << platform::IDOK;
    QTest::newRow("cancel-second-box-keeps-bytes") << 3 << platform::IDCANCEL;
}

void DbDialogsTest::mailboxesDialogDelete()
{
    QFETCH(int, count);
    QFETCH(int, second);
    Fresh();
    for (const char* b : {"a1", "a2", "a3", "keep"}) {
        PutMessage(b, Entry("10:00:00", true, 'N', "x@x.invalid", "s"));
        workspace::AddToMailboxMenu(b);
    }
    // An open window and a menu line for "a1" give the deletion something to clear up besides the
    // mail itself.
    workspace::OpenMailboxWindow("a1");
    // Taken after all setup, so that any later difference in the file comes from the dialog.
    const std::string before = mainwin_test::ReadAll(core::MainDbFile());
    ws->boxes.Answer(platform::IDOK);
    ws->boxes.Answer(second);
    WithDialog<workspace::TOMailboxForm>([&](workspace::TOMailboxForm* form) {
        // "outbox" is listed although this test did not create it. It sorts last, so the first
        // rows by index are the mailboxes to delete.
        QCOMPARE(Items(form), (QStringList{"a1", "a2", "a3", "keep", "outbox"}));
        QCOMPARE(form->windowTitle(), QString("Open Mailbox"));
        for (int i = 0; i < count; ++i)
            form->ListBox()->item(i)->setSelected(true);
        form->DeleteClick();
    });
    // False because the dialog was dismissed without OK, even though mailboxes were deleted in it.
    QVERIFY(!workspace::RunMailboxesDialog());
    const std::string suffix = count > 1 ? "es" : "";
    QCOMPARE(ws->boxes.Boxes().at(0).text, "Delete selected mailbox" + suffix + " and contents!\n\nAre you sure?");
    QCOMPARE(ws->boxes.Boxes().at(1).text, "Mail in deleted mailbox" + suffix + " will be lost forever!");
    if (second == platform::IDCANCEL) {
        // Cancelling the second box must leave the file identical byte for byte, not merely keep
        // the mailboxes. The checks below describe a deletion, hence the return.
        QVERIFY(mainwin_test::ReadAll(core::MainDbFile()) == before);
        return;
    }
    // Four were created, so deleting three leaves 1. "outbox" is not part of this count, unlike in
    // the dialog's list.
    QCOMPARE(workspace::MailboxNames().Count(), 4 - count);
    QCOMPARE(Stored("Mailbox Menu").Count(), 4 - count);
    QVERIFY(!workspace::FindMailboxWindow("a1"));
    // rfind with position 0 tests for a prefix: no remaining line may hold a window position for
    // "a1".
    for (int i = 0; i < Stored("Mailbox Pos").Count(); ++i)
        QVERIFY(Stored("Mailbox Pos")[i].rfind("a1=", 0) != 0);
}

// Renames one mailbox that is on the menu and one that is not, to show that the menu line follows
// the first and that the second does not gain one.
void DbDialogsTest::mailboxesDialogRename()
{
    Fresh();
    PutMessage("onmenu", Entry("10:00:00", true, 'N', "x@x.invalid", "s"));
    PutMessage("offmenu", Entry("10:00:00", true, 'N', "x@x.invalid", "s"));
    workspace::AddToMailboxMenu("onmenu");
    Put("Mailbox Pos", "onmenu=1\r\noffmenu=1");
    workspace::OpenMailboxWindow("onmenu");
    for (const auto& [from, to] : {std::pair<QString, QString>{"onmenu", "renamed"}, {"offmenu", "moved"}}) {
        QString current;
        // The init-captures are needed because a lambda cannot capture structured bindings
        // directly before C++20.
        WithDialog<workspace::TOMailboxForm>([&, from = from, to = to](workspace::TOMailboxForm* form) {
            form->ListBox()->findItems(from, Qt::MatchExactly).at(0)->setSelected(true);
            OnModal<workspace::TNewNameDlg>([to](workspace::TNewNameDlg* dialog) {
                dialog->Name()->setText(to);
                dialog->OkBtn()->click();
            });
            form->RenameClick();
            // The renamed entry stays current and selected, so a following action in the dialog
            // would apply to it.
            current = form->ListBox()->currentItem()->text();
            QVERIFY(form->ListBox()->currentItem()->isSelected());
        });
        workspace::RunMailboxesDialog();
        QCOMPARE(current, to);
    }
    // A single line: "renamed" replaced "onmenu", and "moved" was not added.
    QCOMPARE(Stored("Mailbox Menu").Text(), std::string("renamed\r\n"));
    // Stored window positions are dropped on a rename and not carried over to the new name.
    QCOMPARE(Stored("Mailbox Pos").Count(), 0);
    QVERIFY(!workspace::FindMailboxWindow("onmenu"));
    // The one message put in at the start is now found under the new name.
    QCOMPARE(Stored(Key({"Mailboxes", "renamed"})).Count(), 1);
    QVERIFY(!workspace::MailboxExists("onmenu"));
}

// A window showing an item renamed in a dialog keeps storing it under its
// current name: no second item under the old one.
void DbDialogsTest::renamesAreFollowedByOpenWindows_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("draft-renamed-in-the-open-dialog") << "draft";
    QTest::newRow("mailbox-renamed-under-an-incoming-window") << "mailbox";
}

void DbDialogsTest::renamesAreFollowedByOpenWindows()
{
    QFETCH(QString, what);
    Fresh();
    workspace::TTextWin* window = nullptr;
    std::string expected;
    if (what == "draft") {
        Put(Key({"Drafts", "old"}), "To: a@x.invalid\r\n\r\ndraft");
        // The window is opened on the key of the stored draft, so the rename below happens while
        // it still refers to "old".
        window = workspace::AsTextWin(workspace::OpenComposeWindow(TStringList("To: a@x.invalid\r\n\r\ndraft"), "old",
                                                                   "Drafts", Key({"Drafts", "old"}),
                                                                   workspace::KindDraft, false));
        WithDialog<workspace::TOpenForm>([&](workspace::TOpenForm* form) {
            form->ListBox()->item(0)->setSelected(true);
            OnModal<workspace::TNewNameDlg>([](workspace::TNewNameDlg* dialog) {
                dialog->Name()->setText("new");
                dialog->OkBtn()->click();
            });
            form->PopRenameItem()->trigger();
        });
        std::string f = "Drafts", name;
        TStringList lines;
        workspace::OpenStoredItem(f, name, lines);
        expected = Key({"Drafts", "new"});
    } else {
        const std::string entry = Entry("10:00:00", true, ' ', "x@x.invalid", "s");
        PutMessage("old", entry, "From: x@x.invalid\r\n\r\nbody");
        QVERIFY(workspace::OpenIncomingMessage("old", entry));
        // Read right after opening, while the incoming message window is the active child.
        window = workspace::AsTextWin(ws->form->ActiveChild());
        WithDialog<workspace::TOMailboxForm>([&](workspace::TOMailboxForm* form) {
            form->ListBox()->findItems("old", Qt::MatchExactly).at(0)->setSelected(true);
            OnModal<workspace::TNewNameDlg>([](workspace::TNewNameDlg* dialog) {
                dialog->Name()->setText("new");
                dialog->OkBtn()->click();
            });
            form->RenameClick();
        });
        workspace::RunMailboxesDialog();
        // A message key has three parts. Only the mailbox part changes, and the entry stays the
        // same.
        expected = Key({"Mailboxes", "new", entry});
    }
    QVERIFY(window);
    // The key must already be updated by the rename itself, before anything is saved.
    QCOMPARE(window->DbKey, expected);
    window->Editor()->moveCursor(QTextCursor::End);
    window->Editor()->setReadOnly(false);
    window->Editor()->insertPlainText(" edited");
    // The cast gives null for the compose window, so this step applies only to the mailbox row.
    if (auto* in = qobject_cast<workspace::TMessageInWin*>(window))
        in->HeadersBtn()->setChecked(true); // the full view is stored
    QVERIFY(window->Save());
    QVERIFY(Stored(expected).Text().find(" edited") != std::string::npos);
    // The folder lists its items one per line, so this exact text proves that saving made no
    // second draft under "old".
    if (what == "draft")
        QCOMPARE(Stored("Drafts").Text(), std::string("new\r\n"));
    else
        QVERIFY(!workspace::MailboxExists("old"));
    // Clears the modified mark before cleanup destroys the workspace together with this window.
    window->SetModified(false);
}

// First OK with neither a selection nor a name, which must beep and keep the dialog open, then OK
// with a selection, which must close it and open the mailbox.
void DbDialogsTest::mailboxesDialogOkNeedsSomething()
{
    Fresh();
    bool stayed = false;
    WithDialog<workspace::TOMailboxForm>([&](workspace::TOMailboxForm* form) {
        form->ListBox()->clearSelection();
        form->Name()->clear();
        form->OkBtn()->click();
        stayed = form->isVisible();
        form->ListBox()->item(0)->setSelected(true); // "outbox"
        form->OkBtn()->click();
    });
    QVERIFY(workspace::RunMailboxesDialog());
    QVERIFY(stayed);
    // One beep in all: the second OK went through without one.
    QCOMPARE(ws->beeps.Count(), 1);
    QVERIFY(workspace::FindMailboxWindow("outbox"));
}

// Supplies main() with an application object for the widgets. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DbDialogsTest)
#include "dbdialogs_test.moc"
