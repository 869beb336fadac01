// The incoming-message window's view: the header filter, the captions, the
// status letters, edit mode and the questions before storing.
#include "msgin_fixture.h"

#include <QtTest>

using namespace msgin_test;

// The slots without a _data twin drive real windows through their buttons and menu items; the
// paired ones call free functions of workspace with one table row at a time.
class MsgInViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { StartCase(); }
    // Qt Test runs this before each test function and each data row, so windows, queued answers
    // and beep counts start out fresh every time.
    void init() { ws = std::make_unique<TWorkspace>(); }
    void cleanup() { EndTest(ws); }

    void filterHeaders_data();
    void filterHeaders();
    void captions_data();
    void captions();
    void pgpErrorText_data();
    void pgpErrorText();
    void emptyNamesOpenNothing();
    void openingMarksReadAndReloadsGrid();
    void headersToggleAndEditMode();
    void readOnlyViewRefusesInserts();
    void wrapKeepsModifiedFlag();
    void okAsksBeforeStoring();

private:
    std::unique_ptr<TWorkspace> ws;
};

void MsgInViewTest::filterHeaders_data()
{
    // The expected view ends in a line break even where the stored text has none, because Text()
    // closes every line with CR LF.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("view");
    // Header names match in any case, and the kept lines stay in stored order with their own
    // spelling; X-Mailer is left out.
    QTest::newRow("names-in-other-case-kept-in-order")
        << QByteArray("X-Mailer: m\r\nSUBJECT: Hi\r\nfrom: a@x\r\nDATE: d\r\n\r\nbody")
        << QByteArray("SUBJECT: Hi\r\nfrom: a@x\r\nDATE: d\r\n\r\nbody\r\n");
    // A name counts only when a blank follows its colon, so "Subject:x" goes while "To: t" stays.
    QTest::newRow("colon-without-blank-dropped") << QByteArray("Subject:x\r\nTo: t\r\nCc: c\r\nComments: k\r\n\r\nb")
                                                 << QByteArray("To: t\r\nCc: c\r\nComments: k\r\n\r\nb\r\n");
    // The space-indented line under the kept Subject stays, and the tab-indented line under the
    // dropped Received goes with it.
    QTest::newRow("continuation-lines-of-their-own")
        << QByteArray("Subject: one\r\n two\r\nReceived: r\r\n\tmore\r\n\r\nb")
        << QByteArray("Subject: one\r\n two\r\n\r\nb\r\n");
    // Without an empty line the whole text is headers: "X: y" is dropped and the view still closes
    // its header part with one empty line.
    QTest::newRow("no-separator-gives-one-empty-line") << QByteArray("To: t\r\nX: y") << QByteArray("To: t\r\n\r\n");
    // The first line is no wanted header, so it is dropped. The empty line then ends the headers,
    // and the rest passes through unfiltered, closing marker included.
    QTest::newRow("marker-first-line-is-taken-as-a-header")
        << QByteArray("-----BEGIN PGP MESSAGE-----\r\n\r\nabc\r\n-----END PGP MESSAGE-----")
        << QByteArray("\r\nabc\r\n-----END PGP MESSAGE-----\r\n");
    // The first empty line alone separates headers from body; later ones are content and must not
    // be collapsed.
    QTest::newRow("body-keeps-its-empty-lines")
        << QByteArray("To: t\r\n\r\n\r\nb\r\n\r\nc") << QByteArray("To: t\r\n\r\n\r\nb\r\n\r\nc\r\n");
}

void MsgInViewTest::filterHeaders()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, view);
    const TStringList lines(stored.toStdString());
    // The second argument asks for all headers: false filters, true must hand the lines back
    // unchanged.
    QCOMPARE(QByteArray::fromStdString(workspace::FilterHeaderLines(lines, false).Text()), view);
    QCOMPARE(workspace::FilterHeaderLines(lines, true).Text(), lines.Text());
}

void MsgInViewTest::captions_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("new-keeps-its-letter")
        << QByteArray::fromStdString(kNewEntry) << QByteArray("inbox: 2026-03-14 10:00:00 <- N a@x.invalid hello ");
    // Only the received mark becomes a blank.
    QTest::newRow("sent-mark-stays") << QByteArray::fromStdString(Entry("10:00:00", false, 'S', "a", "s"))
                                     << QByteArray("inbox: 2026-03-14 10:00:00 ->\xA9S a s ");
    // An entry with no blank in it yields just the mailbox prefix, with none of its text.
    QTest::newRow("no-blank-at-all") << QByteArray("abc") << QByteArray("inbox: ");
}

void MsgInViewTest::captions()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, caption);
    QCOMPARE(QByteArray::fromStdString(workspace::IncomingCaption("inbox", entry.toStdString())), caption);
}

void MsgInViewTest::pgpErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-3") << -3 << "Bad signature";
    QTest::newRow("-2") << -2 << "Bad passphrase";
    QTest::newRow("-1") << -1 << "The message can't be read!";
    // Both 0 and the unlisted 5 give an empty text, so a caller can't tell them apart by the
    // message.
    QTest::newRow("0") << 0 << "";
    QTest::newRow("2") << 2 << "Message is not an OpenPGP message";
    QTest::newRow("3") << 3 << "Message does not contain user data.";
    QTest::newRow("4") << 4 << "Can't verify signature";
    QTest::newRow("5") << 5 << "";
}

void MsgInViewTest::pgpErrorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(workspace::PgpErrorText(code)), text);
}

// ---------------------------------------------------------------- view

void MsgInViewTest::emptyNamesOpenNothing()
{
    StartWithMix(*ws, false);
    QVERIFY(!workspace::OpenIncomingMessage("", kNewEntry));
    QVERIFY(!workspace::OpenIncomingMessage("inbox", ""));
    QCOMPARE(ws->Children(), 0);
}

void MsgInViewTest::openingMarksReadAndReloadsGrid()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kNewEntry, kMessage);
    // The mailbox window has to be open before the message, or there would be no grid whose reload
    // could be seen.
    workspace::TMailboxWin* box = workspace::OpenMailboxWindow("inbox");
    QVERIFY(box);
    QCOMPARE(box->Grid()->Rows()[1], kNewEntry);
    ws->form->counts.clear();
    TMessageInWin* w = Open("inbox", kNewEntry);
    QVERIFY(w);
    std::string read = kNewEntry;
    // Counting from 0, the date fills 0 to 9, the time 11 to 18, the arrow 20 and 21, the mark 22
    // and the status letter 23. Blanking 23 turns the new entry into a read one.
    read[23] = ' ';
    QCOMPARE(Names("inbox").Text(), read + "\r\n");
    QCOMPARE(box->Grid()->Rows()[1], read);
    // Opening renames the entry, so the key has to follow the new name, while EntryName and the
    // caption keep the name the window was opened with.
    QCOMPARE(w->DbKey, Key({"Mailboxes", "inbox", read}));
    QCOMPARE(w->EntryName, kNewEntry);
    QCOMPARE(w->Kind, workspace::KindIncoming);
    QCOMPARE(w->Caption(), std::string("inbox: 2026-03-14 10:00:00 <- N a@x.invalid hello "));
    QCOMPARE(Text(w), std::string("From: a@x.invalid\r\nSubject: hello\r\n\r\nline one\r\nline two\r\n"));
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(!w->Modified());
    QCOMPARE(w->HeadersBtn()->statusTip(), QString("Show all message headers"));
    QCOMPARE(w->OkBtn()->toolTip(), QString("Close"));
    QCOMPARE(w->PGPcdecBtn()->statusTip(), QString("Decrypt conventionaly encrypted PGP message"));
    // The stored bytes are the message as it came.
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(kMessage).Text());
    // The grid's open path opens the same window for a read message.
    box->Grid()->SetCurrent(1);
    box->Grid()->SelectAll();
    QCOMPARE(box->Grid()->OpenSelected(), 1);
    // The three are the mailbox window, w and one more: opening the message again from the grid
    // does not reuse w.
    QCOMPARE(ws->Children(), 3);
}

void MsgInViewTest::headersToggleAndEditMode()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // Wrapping is switched on first, so that edit mode has something to turn off and later to
    // restore.
    w->WordWrap()->click();
    QVERIFY(w->Editor()->Wrapping());
    w->HeadersBtn()->click();
    QCOMPARE(Text(w), TStringList(kMessage).Text());
    QCOMPARE(w->ShowAll, 1);
    // The hint names what the next click will do, not the present state.
    QCOMPARE(w->HeadersBtn()->toolTip(), QString("Fewer headers"));
    w->HeadersBtn()->click();
    QCOMPARE(w->HeadersBtn()->statusTip(), QString("Show all message headers"));
    QCOMPARE(w->ShowAll, 0);
    // Edit on: all headers, wrap off and the box disabled, Reply disabled.
    w->EditBtn()->click();
    QVERIFY(w->EditBtn()->isChecked());
    QVERIFY(w->HeadersBtn()->isChecked());
    QVERIFY(!w->Editor()->isReadOnly());
    QVERIFY(!w->ReplyBtn()->isEnabled());
    QVERIFY(!w->WordWrap()->isEnabled());
    QVERIFY(!w->Editor()->Wrapping());
    QCOMPARE(Text(w), TStringList(kMessage).Text());
    // Headers while editing: it stays down, a beep, nothing else.
    const int beeps = ws->beeps.Count();
    // A click flips a checkable button by itself, so the window has to press it down again.
    w->HeadersBtn()->click();
    QVERIFY(w->HeadersBtn()->isChecked());
    QCOMPARE(ws->beeps.Count(), beeps + 1);
    // An edit, then Edit off: Cancel keeps edit mode.
    w->Editor()->moveCursor(QTextCursor::End);
    w->Editor()->insertPlainText("!");
    // The answer is queued before the click, since the question comes up and is answered while
    // click() runs.
    ws->boxes.Answer(platform::IDCANCEL);
    w->EditBtn()->click();
    QVERIFY(w->EditBtn()->isChecked());
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    QCOMPARE(ws->boxes.Last().caption, std::string("Save Message"));
    // Yes stores the full text, then the minimum view comes back wrapped.
    ws->boxes.Answer(platform::IDYES);
    w->EditBtn()->click();
    QVERIFY(!w->EditBtn()->isChecked());
    QVERIFY(!w->HeadersBtn()->isChecked());
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(w->WordWrap()->isChecked() && w->WordWrap()->isEnabled());
    QVERIFY(w->Editor()->Wrapping());
    QVERIFY(w->ReplyBtn()->isEnabled());
    // The "!" joins the last line, "line two", and the list's Text() adds the closing line break
    // on both sides.
    QCOMPARE(Stored(w->DbKey).Text(), TStringList(std::string(kMessage) + "!").Text());
    QVERIFY(ws->form->StatusPanel(0)->text().toStdString().find(" ... saved!") != std::string::npos);
    QCOMPARE(Text(w), std::string("From: a@x.invalid\r\nSubject: hello\r\n\r\nline one\r\nline two!\r\n"));
}

void MsgInViewTest::readOnlyViewRefusesInserts()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    const std::string before = Text(w);
    // With an empty clipboard the pastes below would change nothing anyway and prove nothing.
    QApplication::clipboard()->setText("pasted");
    // The selection gives cut something to remove; without it the unchanged text would say nothing
    // about the read-only state.
    w->Editor()->selectAll();
    for (const auto* items : {&w->EditItems(), &w->PopupItems()}) {
        items->paste->trigger();
        items->pasteQuotation->trigger();
        items->cut->trigger();
    }
    // The shortcuts go to the editor as key presses, a separate way in from triggering the menu
    // items.
    QTest::keyClick(w->Editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(w->Editor(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(Text(w), before);
    QVERIFY(!w->Modified());
    // Writable in edit mode.
    w->EditBtn()->click();
    w->Editor()->moveCursor(QTextCursor::End);
    // The same item now works, which shows that the refusals above came from the read-only state.
    w->EditItems().paste->trigger();
    QVERIFY(Text(w).find("pasted") != std::string::npos);
}

void MsgInViewTest::wrapKeepsModifiedFlag()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    w->WordWrap()->click();
    QVERIFY(!w->Modified());
    // The flag is set without touching the text, so both cases are covered: wrapping on must not
    // raise it, and wrapping off must not clear it.
    w->SetModified(true);
    w->WordWrap()->click();
    QVERIFY(w->Modified());
    QVERIFY(!w->Editor()->Wrapping());
}

void MsgInViewTest::okAsksBeforeStoring()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // The guarded pointer turns null when the window is destroyed; w itself would dangle after the
    // second OK.
    QPointer<TMessageInWin> guard(w);
    w->EditBtn()->click();
    w->Editor()->moveCursor(QTextCursor::End);
    w->Editor()->insertPlainText("?");
    ws->boxes.Answer(platform::IDCANCEL);
    w->OkBtn()->click();
    QVERIFY(guard);
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    ws->boxes.Answer(platform::IDNO);
    w->OkBtn()->click();
    // The window may be deleted only after click() has returned, so this keeps events running
    // until the pointer clears.
    QTRY_VERIFY(!guard);
    // The key is built anew because w is gone. The entry was already marked read, so opening it
    // did not change its name.
    QCOMPARE(Stored(Key({"Mailboxes", "inbox", kReadEntry})).Text(), TStringList(kMessage).Text());
}

// The macro supplies main() with a QApplication, which widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MsgInViewTest)
#include "msgin_view_test.moc"
