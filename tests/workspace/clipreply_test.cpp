// Replies and follow-ups: the builders over their edge cases, the template
// chooser, and the Clipboard menu's items on the real main window.
#include "compose_fixture.h"

#include "workspace/compose/ClipReply.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/text/TextWin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

using namespace compose_test;
using mainwin_test::OnModal;

namespace {

// Headers use CRLF, a blank line ends them, and the last body line has no break. The builder rows
// below spell out its date, sender, subject and body, so a change here must be repeated in their
// expected results.
const char* const kMail = "From: Ann <a@x.invalid>\r\nDate: Mon, 2 Mar 2026\r\nSubject: hi\r\n"
                          "Message-ID: <1@x.invalid>\r\n\r\nline 1\r\nline 2\r\nline 3";

QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Yields null when the active child is some other kind of window; clipboardMenu relies on that to
// show that a refused clipboard opened no compose window.
workspace::TMessageWin* ActiveCompose() { return workspace::AsComposeWindow(workspace::MainForm()->ActiveChild()); }

} // namespace

class ClipReplyTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no templates,
    // boxes or windows carry over from one row to the next.
    void init()
    {
        ws = std::make_unique<TWorkspace>();
        ws->Start();
    }
    void cleanup()
    {
        // Asked while the workspace still stands; the reset below deletes the main window.
        testutil::ExpectModalsAnswered();
        ws.reset();
    }

    void builders_data();
    void builders();
    void chooserOrderAndKeys();
    void chooserRefusesOkWithoutSelection();
    void clipboardMenu_data();
    void clipboardMenu();
    void clipboardCharacterOutsideTheTable();
    void bugReportReadsTheChosenKey();

private:
    QAction* Action(const char* name) { return ws->form->findChild<QAction*>(name); }
    // Acts as a user opening the menu and picking an item. The name must belong to an existing
    // action, since the result of the lookup is used unchecked.
    void Trigger(const char* name)
    {
        // Emits the signal by name without popping the menu up, so whatever is connected to it
        // runs before the enabled state is read.
        QMetaObject::invokeMethod(ws->form->findChild<QMenu*>("ClipboardMenu"), "aboutToShow");
        // A failure here returns from Trigger only, not from the calling test, which goes on with
        // its own checks.
        QVERIFY(Action(name)->isEnabled());
        Action(name)->trigger();
    }

    std::unique_ptr<TWorkspace> ws;
};

void ClipReplyTest::builders_data()
{
    QTest::addColumn<bool>("followup");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("templ");
    QTest::addColumn<QByteArray>("quote");
    QTest::addColumn<QByteArray>("result");
    const QByteArray mail(kMail);
    const QByteArray quoted = "On Mon, 2 Mar 2026, you wrote:\n> \n> line 1\n> line 2\n> line 3\n\n";
    QTest::newRow("from-kept-to-and-subject-replaced")
        << false << mail << QByteArray("From: me\r\nTo: old\r\nSubject: old\r\n\r\nsig") << QByteArray("> ")
        << "From: me\nTo: Ann <a@x.invalid>\nSubject: Re: hi\n\n" + quoted + "sig";
    // The template's names are matched without regard to case, and the replaced lines come out in
    // the standard spelling: "SUBJECT: old" becomes "Subject: Re: hi".
    QTest::newRow("names-of-any-case-answer")
        << false << mail << QByteArray("to: old\r\nSUBJECT: old\r\n\r\nsig") << QByteArray("> ")
        << "To: Ann <a@x.invalid>\nSubject: Re: hi\n\n" + quoted + "sig";
    QTest::newRow("missing-to-and-subject-added-to-first")
        << false << mail << QByteArray("From: me\r\n\r\nsig") << QByteArray("> ")
        << "From: me\nTo: Ann <a@x.invalid>\nSubject: Re: hi\n\n" + quoted + "sig";
    // A Reply-To line in the template is enough to pass for a To line, so only Subject is added
    // and the sender's address appears nowhere in the headers.
    QTest::newRow("reply-to-line-counts-as-to")
        << false << mail << QByteArray("Reply-To: me@x\r\n\r\nsig") << QByteArray("> ")
        << "Reply-To: me@x\nSubject: Re: hi\n\n" + quoted + "sig";
    // The message's Reply-To wins over its From, a subject that already has "Re: " gets no second
    // one, and a missing Date leaves the gap in "On , you wrote:".
    QTest::newRow("reply-to-of-the-message-answers")
        << false << QByteArray("From: a@x\r\nReply-To: list@x\r\nSubject: Re: s\r\n\r\nb") << QByteArray()
        << QByteArray("> ") << QByteArray("To: list@x\nSubject: Re: s\n\nOn , you wrote:\n> \n> b\n\n");
    // Blank lines at the end of the template are dropped, while the one between "first" and "last"
    // is kept.
    QTest::newRow("bar-quote-and-trailing-template-lines")
        << false << mail << QByteArray("To: x\r\n\r\nfirst\r\n\r\nlast\r\n\r\n\r\n") << QByteArray("| ")
        << QByteArray("To: Ann <a@x.invalid>\nSubject: Re: hi\n\nOn Mon, 2 Mar 2026, you wrote:\n| \n| line 1\n"
                      "| line 2\n| line 3\n\nfirst\n\nlast");
    // With neither From nor Reply-To there is nobody to answer, so the template's To line goes
    // away instead of keeping its old "x".
    QTest::newRow("no-sender-drops-the-to-line")
        << false << QByteArray("Subject: s\r\n\r\nb") << QByteArray("To: x\r\nCc: c\r\n\r\n") << QByteArray("> ")
        << QByteArray("Cc: c\nSubject: Re: s\n\nOn , you wrote:\n> \n> b\n\n");
    // Without a blank line no body is found, so the "you wrote" line stands alone with no quoted
    // line under it.
    QTest::newRow("message-without-separator-quotes-nothing")
        << false << QByteArray("From: a@x\r\nSubject: s") << QByteArray() << QByteArray("> ")
        << QByteArray("To: a@x\nSubject: Re: s\n\nOn , you wrote:\n\n");
    // Followup-To supplies the groups when Newsgroups is missing. A comma list is folded to one
    // group per line, each continuation starting with a blank, and the Message-ID alone forms
    // References.
    QTest::newRow("followup-to-without-newsgroups")
        << true << QByteArray("From: f@x\r\nFollowup-To: alt.a,alt.b\r\nMessage-ID: <m@x>\r\nSubject: s\r\n\r\nb")
        << QByteArray("Newsgroups: old\r\nSubject: old\r\nOrganization: o\r\n\r\nsig") << QByteArray("> ")
        << QByteArray("Newsgroups: alt.a,\n alt.b\nSubject: Re: s\nOrganization: o\nReferences: <m@x>\n\n"
                      "In article <m@x>\nf@x wrote: \n> \n> b\n\nsig");
    // The message's own id is appended to the References it already had, on a folded line. The
    // template's "references: x" is replaced where it stands, and the missing headers follow it.
    QTest::newRow("followup-references-chain")
        << true
        << QByteArray("From: f@x\r\nNewsgroups: alt.a\r\nReferences: <r@x>\r\nMessage-ID: <m@x>\r\n"
                      "Subject: Re: s\r\n\r\nb")
        << QByteArray("references: x\r\n\r\n") << QByteArray("> ")
        << QByteArray("References: <r@x>\n <m@x>\nNewsgroups: alt.a\nSubject: Re: s\n\nIn article <m@x>\n"
                      "f@x wrote: \n> \n> b\n\n");
    // Missing values leave headers and attribution in place with nothing filled in; no line is
    // dropped, unlike the To line of a reply without a sender.
    QTest::newRow("followup-without-id-or-from")
        << true << QByteArray("Newsgroups: alt.a\r\n\r\nb") << QByteArray() << QByteArray("> ")
        << QByteArray("References: \nNewsgroups: alt.a\nSubject: Re: \n\nIn article \n wrote: \n> \n> b\n\n");
}

void ClipReplyTest::builders()
{
    QFETCH(bool, followup);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, templ);
    QFETCH(QByteArray, quote);
    QFETCH(QByteArray, result);
    const TStringList m(message.toStdString()), t(templ.toStdString());
    const TStringList built = followup ? workspace::FollowupLines(m, t, quote.toStdString())
                                       : workspace::ReplyLines(m, t, quote.toStdString());
    // Expected results are written with bare LF, so both sides go through TStringList to get the
    // same line ends before they are compared.
    QCOMPARE(QByteArray::fromStdString(built.Text()),
             QByteArray::fromStdString(TStringList(result.toStdString()).Text()));
}

void ClipReplyTest::chooserOrderAndKeys()
{
    // Stored out of order and with one capital: a plain byte sort would put "Banana" before
    // "apple", so the list checked below proves an order that ignores case.
    Put(Key({"Templates", "cherry"}), "To: c");
    Put(Key({"Templates", "apple"}), "To: a");
    Put(Key({"Templates", "Banana"}), "To: b");
    QStringList shown;
    // The responder has to be armed before ChooseTemplate is called, because that call does not
    // return until the dialog is closed.
    OnModal<workspace::TMergeForm>([&shown](workspace::TMergeForm* form) {
        shown = Items(form->NameList);
        QCOMPARE(form->NameList->currentRow(), 0);
        QCOMPARE(form->windowTitle(), QString("Reply using..."));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->OkBtn));
        // Row 0 is the built-in entry, so row 2 is "Banana". The double click alone must accept
        // it; OK is not pressed in this round.
        form->NameList->setCurrentRow(2);
        emit form->NameList->itemDoubleClicked(form->NameList->item(2));
    });
    // The literal is split because a hex escape takes in every hex digit after it: in one piece,
    // the "Ba" of "Banana" would be read as part of \xFF.
    QCOMPARE(workspace::ChooseTemplate("Reply using...", 0),
             std::string("Templates\xFF"
                         "Banana"));
    QCOMPARE(shown, (QStringList{"<new nessage>", "apple", "Banana", "cherry"}));
    OnModal<workspace::TMergeForm>([](workspace::TMergeForm* form) { form->OkBtn->click(); });
    QCOMPARE(workspace::ChooseTemplate("Reply using...", 0), std::string(core::kDbDefaultMessage));
    OnModal<workspace::TMergeForm>([&shown](workspace::TMergeForm* form) {
        shown = Items(form->NameList);
        form->OkBtn->click();
    });
    // The article flag changes both the text of the first row and the default key which that row
    // returns.
    QCOMPARE(workspace::ChooseTemplate("Followup using...", workspace::kTemplateArticle),
             std::string(core::kDbDefaultArticle));
    QCOMPARE(shown.front(), QString("<new article>"));
    OnModal<workspace::TMergeForm>([](workspace::TMergeForm* form) { form->CancelBtn->click(); });
    // An empty key is how the chooser reports Cancel, distinct from the default key returned for
    // the first row.
    QCOMPARE(workspace::ChooseTemplate("Reply using...", 0), std::string());
}

void ClipReplyTest::chooserRefusesOkWithoutSelection()
{
    bool stayed = false;
    OnModal<workspace::TMergeForm>([&stayed](workspace::TMergeForm* form) {
        form->NameList->clearSelection();
        form->OkBtn->click();
        // Read between the two clicks, while the dialog is still running. The second click, with a
        // row selected, is needed to end it; otherwise ChooseTemplate would not return.
        stayed = form->isVisible();
        form->NameList->setCurrentRow(0);
        form->OkBtn->click();
    });
    QCOMPARE(workspace::ChooseTemplate("Reply using...", 0), std::string(core::kDbDefaultMessage));
    QVERIFY(stayed);
    // Exactly one box: the first OK raised it and the second, with a selection, did not.
    QCOMPARE(ws->boxes.Count(), 1);
    QCOMPARE(ws->boxes.Last().text, std::string("You must select a template!"));
    QCOMPARE(ws->boxes.Last().caption, std::string("Nothing Selected"));
}

// A filled "problem" column marks a clipboard that must be refused. In those rows "firstLine"
// stays empty and is not looked at.
void ClipReplyTest::clipboardMenu_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("problem");
    QTest::newRow("reply-to-only-is-mail") << "ClipReplyItem"
                                           << "Reply-To: r@x.invalid\nSubject: s\n\nbody"
                                           << "To: r@x.invalid"
                                           << "";
    // Having To and Subject is not enough to be taken for mail; the row before passes with
    // Reply-To and no From.
    QTest::newRow("to-and-subject-is-no-mail") << "ClipReplyItem"
                                               << "To: t@x.invalid\nSubject: s\n\nbody"
                                               << ""
                                               << "Reply Problem";
    QTest::newRow("followup-to-is-news") << "ClipFollowupItem"
                                         << "From: f@x\nFollowup-To: alt.b\n\nbody"
                                         << "Newsgroups: alt.b"
                                         << "";
    QTest::newRow("mail-is-no-article") << "ClipFollowupItem"
                                        << "From: f@x\nSubject: s\n\nbody"
                                        << ""
                                        << "Followup Problem";
}

void ClipReplyTest::clipboardMenu()
{
    QFETCH(QString, item);
    QFETCH(QString, clip);
    QFETCH(QString, firstLine);
    QFETCH(QString, problem);
    Put(std::string(core::kDbDefaultMessage), "To: \r\nSubject: \r\n\r\n-- \r\nme");
    Put(std::string(core::kDbDefaultArticle), "Newsgroups: \r\nSubject: \r\n\r\n");
    QApplication::clipboard()->setText(clip);
    bool chooserShown = false;
    // A refused clipboard never shows the chooser; no responder may wait for it.
    if (problem.isEmpty())
        OnModal<workspace::TMergeForm>([&chooserShown](workspace::TMergeForm* form) {
            chooserShown = true;
            form->OkBtn->click();
        });
    Trigger(item.toLatin1().constData());
    if (problem.isEmpty()) {
        QVERIFY(chooserShown);
        workspace::TMessageWin* reply = ActiveCompose();
        QVERIFY(reply);
        QCOMPARE(QString::fromStdString(reply->Editor()->Lines()[0]), firstLine);
        // A clipboard reply answers no stored entry, so there is no mailbox key whose status could
        // be changed when the window closes.
        QVERIFY(reply->RepliedKey.empty());
        QVERIFY(reply->Editor()->Lines().IndexOf("> body") >= 0);
        return;
    }
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(QString::fromStdString(ws->boxes.Last().caption), problem);
    // On refusal the user gets the clipboard text in a notes window, looked up here by its exact
    // caption.
    auto* contents = workspace::AsTextWin(ws->form->FindChildByCaption("Notes: Clipboard Contents..."));
    QVERIFY(contents);
    QCOMPARE(contents->Editor()->Lines().Text(), TStringList(clip.toStdString()).Text());
    QVERIFY(!ActiveCompose());
}

void ClipReplyTest::clipboardCharacterOutsideTheTable()
{
    // The three escaped bytes are a single UTF-8 character that Windows-1252 cannot hold. The From
    // line would otherwise let the text pass as mail.
    QApplication::clipboard()->setText(QString::fromUtf8("From: a@x\n\n\xE6\x97\xA5"));
    Trigger("ClipReplyItem");
    QCOMPARE(ws->boxes.Count(), 1);
    // Neither a reply nor the window with the clipboard's contents is opened; the box is the sole
    // result.
    QCOMPARE(ws->Children(), 0);
}

void ClipReplyTest::bugReportReadsTheChosenKey()
{
    Put(Key({"Templates", "mine"}), "To: x\r\nSubject: y\r\n\r\nmy body");
    OnModal<workspace::TMergeForm>([](workspace::TMergeForm* form) {
        // The program directory is fresh, so row 0 is the built-in entry and row 1 the single
        // template stored above.
        form->NameList->setCurrentRow(1);
        form->OkBtn->click();
    });
    QAction* bug = ws->form->findChild<QAction*>("FileNewBugReportItem");
    QVERIFY(bug);
    bug->trigger();
    workspace::TMessageWin* w = ActiveCompose();
    QVERIFY(w);
    // This line exists only in the stored template, so finding it shows that the key returned by
    // the chooser was the one read.
    QVERIFY(w->Editor()->Lines().IndexOf("my body") >= 0);
}

QTEST_MAIN(ClipReplyTest)
#include "clipreply_test.moc"
