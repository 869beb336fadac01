// The outgoing road up to the queue, through the real main window: the
// compose window's checks, the queue box and the newsgroups limit.
#include "sendroad_fixture.h"

#include <QtTest>

using namespace sendroad_test;

// Most tests open a compose window, set up answers for the dialogs to come, call one step of the
// road and then look at the result, the boxes shown and the queue's names. The workspace is
// rebuilt for each test and data row, so queues and settings do not carry over.
class SendRoadQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<compose_test::TWorkspace> ws;

private slots:
    void init() { StartRoad(ws); }
    void cleanup() { EndRoad(ws); }

    void pureRules();
    void queueBox();
    void queueCancel_data();
    void queueCancel();
    void fixNewsgroups_data();
    void fixNewsgroups();
    void newsgroupsFilledOnShow();
    void composeChecks();
    void problemQuestion();
};

void SendRoadQueueTest::pureRules()
{
    // The first blank line parts header and body even if it holds spaces or tabs. Here " \t" at
    // index 1 is emptied, so that later steps can look for a truly empty line.
    TStringList lines("To: a\r\n \t\r\n\r\nx");
    QVERIFY(workspace::ClearSeparatorLine(lines));
    QCOMPARE(lines[1], std::string());
    // The cut is made at the last mark, not the first. The mark at index 3 stays as text, while
    // the one at index 5, which matches despite its trailing space, goes together with "z" below
    // it.
    TStringList cut("To: a\r\n\r\nx\r\n~~\r\ny\r\n~~ \r\nz");
    QVERIFY(workspace::TrimAtCutmarks(cut, "~~"));
    QCOMPARE(cut.Text(), std::string("To: a\r\n\r\nx\r\n~~\r\ny\r\n"));
    // A mark above the separator is part of the header and must not cut anything, so the call
    // reports false.
    TStringList top("~~\r\n\r\nx");
    QVERIFY(!workspace::TrimAtCutmarks(top, "~~"));
    // The fold comes after the first comma and starts the next line with a space, which marks it
    // as a continuation of the same header.
    QCOMPARE(workspace::FoldGroups("a.b,c.d,e"), std::string("a.b,\r\n c.d,e"));
    // "Subject: " is 9 characters and 71 more make 80, which is still allowed; one more makes 81
    // and gives the line's index, 0. The body line of 100 is ignored, because the search ends with
    // the header, and -1 means that no line is too long.
    TStringList header(std::string("Subject: ") + std::string(71, 's') + "\r\n\r\n" + std::string(100, 'b'));
    QCOMPARE(workspace::LongHeaderLine(header), -1);
    header[0] += "s";
    QCOMPARE(workspace::LongHeaderLine(header), 0);
}

void SendRoadQueueTest::queueBox()
{
    // The "#" lines above the first header are an old banner and are taken off. "#keep" stands
    // below a header and has to stay, both in the queue and in the editor.
    TMessageWin* w = Compose("#####\r\n#  old banner\r\nTo: a@b.org\r\n#keep\r\n\r\nbody");
    w->SetModified(true);
    QVERIFY(workspace::QueueMessage(w->Editor(), 72, true));
    const TStringList names = Names(core::kDbMailQueue);
    QCOMPARE(names.Count(), 1);
    const TStringList stored = Stored(Key({"Mail Queue", names[0]}));
    QCOMPARE(stored.Text(), std::string("Word-Wrap: 72\r\nTo: a@b.org\r\n#keep\r\n\r\nbody\r\n"));
    // The editor loses the old banner too, but the Word-Wrap line goes into the stored copy alone.
    QCOMPARE(w->Editor()->Lines().Text(), std::string("To: a@b.org\r\n#keep\r\n\r\nbody\r\n"));
    // The same message again in the same second keeps both.
    QVERIFY(workspace::QueueMessage(w->Editor(), 72, false));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 2);
}

void SendRoadQueueTest::queueCancel_data()
{
    QTest::addColumn<bool>("afterWrite");
    AddRow("before the write", false);
    AddRow("after the write", true);
}

void SendRoadQueueTest::queueCancel()
{
    QFETCH(bool, afterWrite);
    TMessageWin* w = Compose("To: a@b.org\r\n\r\nbody");
    // The box is modal, so its handler is set up before QueueMessage opens it. One row cancels at
    // once, the other waits until the entry exists, and both must end with an empty queue.
    OnModal<workspace::TQueueForm>([afterWrite](workspace::TQueueForm* box) {
        if (!afterWrite) {
            box->CancelBtn->click();
            return;
        }
        // WrittenName() stays empty until the message has been written, so the poll finds the
        // moment when Cancel has an entry to take back. The timer belongs to the box and dies with
        // it, and it is stopped first so that Cancel is pressed once.
        auto* poll = new QTimer(box);
        QObject::connect(poll, &QTimer::timeout, box, [box, poll] {
            if (!box->WrittenName().empty()) {
                poll->stop();
                box->CancelBtn->click();
            }
        });
        poll->start(5);
    });
    QVERIFY(!workspace::QueueMessage(w->Editor(), 0, true));
    QVERIFY(ws->boxes.SawText("      Operation cancelled!      "));
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
}

void SendRoadQueueTest::fixNewsgroups_data()
{
    QTest::addColumn<std::string>("groups");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("result");
    QTest::addColumn<std::string>("after");
    // The limit of 80 counts the 12 characters of "Newsgroups: " as well. 30 + 1 + 37 is 68, and
    // with the 12 that makes exactly 80; the "c" added in the other rows makes it 81.
    const std::string g68 = std::string(30, 'a') + "," + std::string(37, 'b'); // 68
    AddRow("68 accepted", g68, "ok", true, g68);
    AddRow("69 refused, then one removed", (g68 + "c"), "drop-first", true, (std::string(37, 'b') + "c"));
    // Removing every group is a valid answer: the call succeeds and leaves an empty value, whereas
    // Cancel in the next row fails and leaves the value as it was.
    AddRow("select all", (g68 + "c"), "all", true, std::string());
    AddRow("cancel", (g68 + "c"), "cancel", false, (g68 + "c"));
}

void SendRoadQueueTest::fixNewsgroups()
{
    QFETCH(std::string, groups);
    QFETCH(QString, action);
    QFETCH(bool, result);
    QFETCH(std::string, after);
    // Selected entries are the ones to be removed. OK takes them out and closes the dialog if the
    // rest fits.
    OnModal<workspace::TDelGroupsDlg>([action](workspace::TDelGroupsDlg* d) {
        if (action == "cancel") {
            d->CancelBtn->click();
            return;
        }
        if (action == "ok" || action == "drop-first") {
            if (action == "drop-first") {
                d->OkBtn->click(); // still too long: a box, and the dialog stays
                // Dropping the group of 30 leaves 38 characters, or 50 with the header name, so
                // the second OK goes through.
                d->GroupList->item(0)->setSelected(true);
            }
            d->OkBtn->click();
            return;
        }
        d->GroupList->selectAll();
        d->OkBtn->click();
    });
    std::string value = groups;
    QCOMPARE(workspace::FixNewsgroups(value, nullptr), result);
    QCOMPARE(value, after);
    if (action == "drop-first")
        QVERIFY(ws->boxes.SawText("Newsgroups total length is still\nmore than 80 chars!\n"));
}

// The length and the list are filled when the dialog shows.
void SendRoadQueueTest::newsgroupsFilledOnShow()
{
    workspace::TDelGroupsDlg d(nullptr, "alt.a, alt.b");
    QCOMPARE(d.LengthEd->text(), QString(" Length:"));
    QCOMPARE(d.GroupList->count(), 0);
    d.show();
    // "alt.a, alt.b" is 12 characters and "Newsgroups: " another 12, which gives 24.
    QCOMPARE(d.LengthEd->text(), QString(" Length: 24"));
    QCOMPARE(d.GroupList->count(), 2);
    d.GroupList->item(0)->setSelected(true);
    // Selecting a group already counts it as removed: "alt.b" is 5 characters, plus 12 makes 17.
    QCOMPARE(d.LengthEd->text(), QString(" Length: 17"));
}

void SendRoadQueueTest::composeChecks()
{
    // A chained message's header line of 81 characters stops the road with the caret on it.
    const std::string subject81 = "Subject: " + std::string(72, 's');
    TMessageWin* w = Compose("Chain: a,b\r\nTo: a@b.org\r\n" + subject81 + "\r\n\r\nbody");
    ws->boxes.Clear();
    QVERIFY(!workspace::QueueThisMessage(w, false));
    QCOMPARE(ws->boxes.Boxes().at(0).caption, std::string("Header Length Problem"));
    // Blocks count from 0, so the caret stands on the third line, the Subject.
    QCOMPARE(w->Editor()->textCursor().blockNumber(), 2);
    // At 80 it passes to the checks; without Mixmaster's key the chain is refused.
    TMessageWin* ok = Compose("Chain: a,b\r\nHost: h\r\nFrom: me@x.org\r\nTo: a@b.org\r\n" + subject81.substr(0, 80) +
                              "\r\n\r\nbody");
    ws->boxes.Clear();
    QVERIFY(!workspace::QueueThisMessage(ok, false));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("Message contains a 'Chain:' header, but\nMixmaster is not installed!\n\n"
                         "Please remove the 'Chain:' header."));
    // Delivery headers.
    const std::pair<std::string, std::string> rows[] = {
        {"Host: \r\nFrom: a@x\r\nTo: b@y", "Valid entries"},
        {"Host: h\r\nFrom: @x\r\nTo: b@y", "Valid entries"},
        {"Host: h\r\nFrom: a@x", "Valid entries"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: \xFF"
         "box",
         "\"\xFF"
         "box\"is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: b\xFFox", "is not a valid mailbox name!"},
        {"Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: box\r\n more", "is not a valid mailbox name!"},
    };
    // Each row breaks one rule: an empty Host, a From without a local part, no recipient, or an
    // Fcc that holds \xFF or runs over two lines. "\xFF" is cut off from "box" because "b" would
    // be read as part of the escape.
    for (const auto& [header, box] : rows) {
        TMessageWin* m = Compose(header + "\r\n\r\nbody");
        ws->boxes.Clear();
        QVERIFY2(!workspace::ValidateHeaders(*m), header.c_str());
        QVERIFY2(ws->boxes.SawText(box), header.c_str());
    }
    TMessageWin* good = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\nFcc: Sent\r\n\r\nbody");
    QVERIFY(workspace::ValidateHeaders(*good));
    core::PutSetting("SendWrapWin", "0");
    core::PutSetting("SendWrapChars", "0");
    QCOMPARE(workspace::SendWrapWidth(*good), 0);
    core::PutSetting("SendWrapChars", "1");
    core::PutSetting("SendWrapCharsCount", "");
    // Wrapping at a character count is switched on but the count is empty, so the width falls back
    // to 68.
    QCOMPARE(workspace::SendWrapWidth(*good), 68);
    // A failed write keeps the window open and modified: a short write,
    // which root meets as well, and a database file that cannot be opened
    // for writing.
    good->SetModified(true);
    ws->boxes.Clear();
    // The first write to come is made to fail. The setting goes back to 0 before any check,
    // because a failing check leaves the function and the fault would hit later tests.
    platform::FailNthWrite(1);
    const bool shortWritten = workspace::QueueThisMessage(good, false);
    platform::FailNthWrite(0);
    QVERIFY(!shortWritten);
    QVERIFY(ws->boxes.SawText("could not be queued"));
    QVERIFY(good->Modified());
    QFile::setPermissions(QString::fromStdString(core::MainDbFile()), QFileDevice::ReadOwner);
    ws->boxes.Clear();
    const bool queued = workspace::QueueThisMessage(good, false);
    // Write permission is given back before the checks for the same reason, as a database left
    // read-only would spoil what follows.
    QFile::setPermissions(QString::fromStdString(core::MainDbFile()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Root is not held back by permission bits, so for root the write may succeed and the outcome
    // is not checked.
    if (::getuid() != 0) {
        QVERIFY(!queued);
        QVERIFY(ws->boxes.SawText("could not be queued"));
        QVERIFY(good->Modified());
    }
}

void SendRoadQueueTest::problemQuestion()
{
    TMessageWin* w = Compose("Host: h\r\nFrom: a@x\r\nTo: b@y\r\n\r\nbody");
    Put(Key({"Problems Queue", "one"}), "To: x\r\n\r\ny");
    // The answer has to be in place before the box opens. Cancel at this question stops the send.
    ws->boxes.Answer(platform::IDCANCEL);
    QVERIFY(!workspace::SendThisMessage(w));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("There is 1 message in the PROBLEM Queue.\n\nTake a look, now?"));
    Put(Key({"Problems Queue", "two"}), "To: x\r\n\r\ny");
    ws->boxes.Clear();
    ws->boxes.Answer(platform::IDYES);
    // Yes opens the problems queue's chooser.
    OnModal<QDialog>([](QDialog* d) { d->reject(); });
    QVERIFY(!workspace::SendThisMessage(w));
    QCOMPARE(ws->boxes.Boxes().at(0).text,
             std::string("There are 2 messages in the PROBLEM Queue.\n\nTake a look, now?"));
    // The count covers both sends, so the first answer, Cancel, did not ask for the problems queue
    // to be opened.
    QCOMPARE(ws->form->counts[int(core::UM_OPENPROBLEMS)], 1);
    // Neither answer queues the message: even after Yes the user has to press Send again.
    QCOMPARE(Names(core::kDbMailQueue).Count(), 0);
}

QTEST_MAIN(SendRoadQueueTest)
#include "sendroad_queue_test.moc"
