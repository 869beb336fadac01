// Every label, button and check box of the program's forms holds its text in
// the fonts the set-up installs, measured on the laid-out form.
#include "mainwin_fixture.h"

#include "workspace/main/AboutDlg.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/main/Application.h"
#include "workspace/mail/MBoxWin.h"
#include "workspace/mail/MailDlg.h"
#include "workspace/main/MainMDI.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/NNameDlg.h"
#include "workspace/text/NoteWin.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/pickers/PicBoxDlg.h"
#include "workspace/compose/QueueDlg.h"
#include "workspace/pickers/SaveDlg.h"

#include "core/DbPath.h"
#include "platform/Cp1252.h"

#include "core/PGPpassEx.h"
#include "pgpplugin/PgpClearSign.h"
#include "pgpplugin/PgpDlg.h"
#include "pgpplugin/PgpRecips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace mainwin_test;

namespace {

using FormMaker = std::function<QWidget*()>;

// The text as drawn: "&&" stays one "&", a single "&" only marks a key.
QString Shown(QString text)
{
    // Each pair is parked as character 1 before the single marks go: "A && &B" turns into "A \x01
    // &B", then "A \x01 B", then "A & B". Removing "&" first would take both halves of the pair.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// A list item, or a mailbox cell, whose text its cell cuts off.
QString ListMisfit(QWidget* w)
{
    const QFontMetrics fm(w->font());
    // The class name stands in for a missing object name, so a failure still says which widget it
    // means.
    const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    // This branch returns on its own, so such a box is judged by its grid cell and never reaches
    // the plain list rule below.
    if (auto* db = qobject_cast<workspace::TDbListBox*>(w)) {
        // The delegate draws 4 pixels in and cuts 4 off the right edge.
        for (int i = 0; i < db->count(); ++i) {
            // This is the list box's own Shown member, which takes an item, not the helper above
            // that strips key marks.
            const QString text = platform::ToWidgetText(db->Shown(db->item(i)));
            // The 8 is the two margins of 4 together: a text 92 pixels wide needs 100 and just
            // fits a cell of 100.
            if (fm.horizontalAdvance(text) + 8 > db->gridSize().width())
                return QString("%1 item \"%2\" needs %3, has %4")
                    .arg(name, text)
                    .arg(fm.horizontalAdvance(text) + 8)
                    .arg(db->gridSize().width());
        }
        return {};
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) {
            // Seen whole without scrolling sideways.
            const int room = list->viewport()->width();
            // The style's focus margin counts on both sides, plus 2 pixels: with a margin of 3, a
            // text of 100 needs 108.
            const int need = fm.horizontalAdvance(list->item(i)->text()) +
                2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 2;
            if (need > room)
                return QString("%1 item \"%2\" needs %3, has %4").arg(name, list->item(i)->text()).arg(need).arg(room);
        }
        return {};
    }
    if (auto* grid = qobject_cast<workspace::TMailGrid*>(w)) {
        const std::vector<int> widths = grid->ColumnWidths();
        // With four columns the date stands in the second one; with another number of columns it
        // is looked for in the first.
        const size_t date = widths.size() == 4 ? 1 : 0;
        // Row 0 is not measured. Of the other rows only the date is judged, so a long address or
        // subject may be cut off without failing the test.
        for (int r = 1; r < grid->Rows().Count(); ++r) {
            const QString text = platform::ToWidgetText(workspace::MailDateText(grid->Rows()[r]));
            // 6 pixels before the text, 4 after it.
            if (fm.horizontalAdvance(text) + 10 > widths[date])
                return QString("%1 date \"%2\" needs %3, has %4")
                    .arg(name, text)
                    .arg(fm.horizontalAdvance(text) + 10)
                    .arg(widths[date]);
        }
        return {};
    }
    // Empty means either that all items fit or that the widget is no list at all; Misfit then goes
    // on to its own checks.
    return {};
}

// What the widget's text needs beside the rectangle it has; empty when it fits.
QString Misfit(QWidget* w)
{
    // Lists come first because their text belongs to items, which the label and button checks
    // below can't see.
    if (QString misfit = ListMisfit(w); !misfit.isEmpty())
        return misfit;
    const QFontMetrics fm(w->font());
    const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    // One dimension too small is enough for a report: a need of 120x15 against 118x20 fails on
    // width alone. The empty string stands for a fit, as it does in ListMisfit.
    auto report = [&](const QString& text, QSize need, QSize have) {
        if (need.width() <= have.width() && need.height() <= have.height())
            return QString();
        return QString("%1 \"%2\" needs %3x%4, has %5x%6")
            .arg(name, text)
            .arg(need.width())
            .arg(need.height())
            .arg(have.width())
            .arg(have.height());
    };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // In a plain text label "&" is an ordinary character, so only other formats have their
        // marks stripped. This string serves the empty test and the message; the measuring below
        // takes the raw text and lets the flags deal with the marks.
        const QString text = label->textFormat() == Qt::PlainText ? label->text() : Shown(label->text());
        // The icon label of a message box is left out by its object name.
        if (text.isEmpty() || label->objectName() == QLatin1String("qt_msgboxex_icon_label"))
            return {};
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) |
            (label->textFormat() == Qt::PlainText ? 0 : Qt::TextShowMnemonic);
        // The width is the label's real one and the height is practically unlimited, so wrapped
        // text grows downwards. Three lines of 15 pixels in a room 30 high give a need of 45 and
        // are reported; a single word wider than the room shows up as width instead.
        const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 10000), flags, label->text());
        return report(text, need.size(), room.size());
    }
    // A QCheckBox is also a QAbstractButton, so it must be tested first; the button rule below
    // would leave out the room the indicator takes.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        const QString text = Shown(box->text());
        if (text.isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(box);
        // The style decides the indicator's size and its gap to the text. With 13 and 6 pixels, a
        // text of 80 needs a box 99 wide.
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
            box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        return report(text, QSize(indicator + fm.horizontalAdvance(text), fm.height()), box->size());
    }
    // Any button other than a check box is judged here, with its frame added: a text 60 wide in a
    // font 15 high needs 64x17.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (auto* tool = qobject_cast<QToolButton*>(w);
            tool && !tool->icon().isNull() && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return {}; // a glyph button shows its text as tool tip only
        const QString text = Shown(button->text());
        if (text.isEmpty())
            return {};
        // Two pixels of frame on each side.
        return report(text, QSize(fm.horizontalAdvance(text) + 4, fm.height() + 2), button->size());
    }
    // Other kinds of widget, such as edit fields and plain containers, are not judged.
    return {};
}

} // namespace

namespace {

// Called only while a form maker runs, so nothing is written before everyTextFits has made the
// program directory for its row.
void Store(const std::string& key, const std::string& text)
{
    platform::TStringList lines(text);
    core::WriteDbStrings(key, &lines, core::MainDbFile());
}

// Entry names of the mail road at their widest: a pm time, a long address
// and subject.
std::string RoadEntry(const std::string& time, bool received, const std::string& subject)
{
    // The fields are separated by the byte \xAD. The literal is closed right after it because a
    // hex escape swallows all hex digits that follow, and the "c" of "correspondent" is one.
    return "2027-01-04 " + time + (received ? " <-\xA8 " : " ->\xA9S") + "\xAD" +
        "correspondent.with.a.long.name@remailer.example.org\xAD" + subject + "\xAD" + "1234";
}

const std::string kLongSubject = "Re: the minutes of Thursday's meeting, with the corrected figures attached";

// Stores its two entries before the form is told to look in the folder. The form has no parent, so
// the caller owns it.
workspace::TOpenForm* QueueDialog(const std::string& folder)
{
    Store(core::JoinKey({folder, RoadEntry("23:58:00", false, kLongSubject)}), "To: a@x\r\n\r\nb");
    Store(core::JoinKey({folder, RoadEntry("00:36:00", false, "short")}), "To: a@x\r\n\r\nb");
    auto* form = new workspace::TOpenForm(nullptr, "Open ", "&Open");
    // A single column, so the long entry name is measured against the one cell width this form
    // gives.
    form->ListBox()->SetColumns(1);
    form->SetLookIn({folder}, folder);
    return form;
}

} // namespace

// Lets the test table carry a std::function, through addColumn and QFETCH. It has to stand at
// global scope, before the first use of the type in the class below.
Q_DECLARE_METATYPE(FormMaker)

class FormsFit : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests, so the forms are measured with the program's own look and not
    // with Qt's defaults.
    void initTestCase() { workspace::SetProgramLook(); }

    void everyTextFits_data()
    {
        // A row holds a function that makes the form, not the form itself: this table is filled
        // before the test body runs, when there is no program directory and no box responder yet.
        QTest::addColumn<FormMaker>("make");
        QTest::newRow("main-window") << FormMaker([] {
            auto* form = new workspace::TMainForm;
            // The same size as in toolPanelIsOneRowOfGlyphs; change both together.
            form->resize(565, 350);
            return form;
        });
        const char* modes[] = {"pass-phrase-encrypt", "pass-phrase-sign", "pass-phrase-decrypt", "pass-phrase-secure"};
        // The row name is picked by the same number that is passed as mode, so the order of the
        // names must follow the mode numbers. The lambda copies the number, since it runs long
        // after the loop has ended.
        for (int mode = 0; mode < 4; ++mode)
            QTest::newRow(modes[mode]) << FormMaker([mode] { return new core::TPgpPassForm(mode, nullptr); });
        QTest::newRow("about-box") << FormMaker([] {
            // A loaded plug-in with name and version is described here, so the box is measured
            // with those details given.
            workspace::TAboutPlugins plugins;
            plugins.pop3Loaded = true;
            plugins.pop3Name = "LWpop3 plug-in";
            plugins.pop3Version = "1.0";
            return new workspace::TAboutBox(nullptr, plugins);
        });
        QTest::newRow("getting-started") << FormMaker([] { return new workspace::TGetStartWin; });
        QTest::newRow("note-window") << FormMaker([] { return new workspace::TNoteWin; });
        QTest::newRow("incoming-message-window")
            << FormMaker([] { return new workspace::TMessageInWin("inbox", nullptr, "entry"); });
        QTest::newRow("template-chooser") << FormMaker([] { return new workspace::TMergeForm(nullptr); });
        // The mail road's lists and dialogs.
        QTest::newRow("mailbox-window") << FormMaker([] {
            // The three entries differ only in their time, which keeps their keys apart and gives
            // the date column an evening, a noon and a midnight hour to hold.
            for (const char* time : {"23:58:00", "12:44:00", "00:36:00"})
                Store(core::JoinKey({"Mailboxes", "inbox", RoadEntry(time, true, kLongSubject)}), "From: a@x\r\n\r\nb");
            return new workspace::TMailboxWin("inbox");
        });
        QTest::newRow("open-problem-dialog") << FormMaker([] { return QueueDialog("Problems Queue"); });
        QTest::newRow("open-queue-dialog") << FormMaker([] { return QueueDialog("Mail Queue"); });
        QTest::newRow("open-drafts-dialog") << FormMaker([] {
            Store(core::JoinKey({"Drafts", "Letter to the editor"}), "To: a@x");
            Store(core::JoinKey({"Drafts", "New Message"}), "To: a@x");
            auto* form = new workspace::TOpenForm(nullptr, "Open ", "&Open");
            form->SetLookIn({"Drafts", "Notes", "Templates"}, "Drafts");
            return form;
        });
        QTest::newRow("save-dialog") << FormMaker([] {
            auto* form = new workspace::TSaveForm(nullptr);
            form->SetLookIn({"Drafts", "Notes", "Templates"}, "Drafts");
            return form;
        });
        QTest::newRow("mailboxes-dialog") << FormMaker([] {
            // A mailbox is stored under a key of two parts, while a message in it has the entry
            // name as a third.
            for (const char* box : {"inbox", "Mailing lists", "work"})
                Store(core::JoinKey({"Mailboxes", box}), "");
            return new workspace::TOMailboxForm(nullptr);
        });
        QTest::newRow("mailbox-picker") << FormMaker([] {
            auto* form = new workspace::TPickBoxForm(nullptr);
            // This list is filled by hand; nothing is stored in the database for it.
            for (const char* box : {"inbox", "Mailing lists 2027", "outbox", "work"})
                form->ListBox()->addItem(box);
            return form;
        });
        QTest::newRow("new-mailbox-name") << FormMaker([] {
            auto* form = new workspace::TNewNameDlg(nullptr);
            // The mode, title and prompt are set from outside, before the form is shown. The
            // "rename-item" row measures the same class as it is constructed.
            form->mode = workspace::TNewNameDlg::NewMailbox;
            form->setWindowTitle("Create New Mailbox");
            form->PromptLabel()->setText("Enter name :");
            return form;
        });
        QTest::newRow("rename-item") << FormMaker([] { return new workspace::TNewNameDlg(nullptr); });
        QTest::newRow("queue-box") << FormMaker([] { return new workspace::TQueueForm(nullptr); });
        QTest::newRow("compose-window") << FormMaker(
            [] { return new workspace::TMessageWin(platform::TStringList("To: a@x\r\n\r\nbody"), nullptr, "", ""); });
        QTest::newRow("pgp-recipients") << FormMaker([] { return new pgpplugin::TPgpRecipForm(nullptr); });
        QTest::newRow("pgp-job") << FormMaker([] { return new pgpplugin::TPgpForm(nullptr, "", "", ""); });
        QTest::newRow("pgp-clear-sign") << FormMaker(
            [] { return new pgpplugin::TPgpClearSignForm(core::TPgpPassForm::ModeSign, nullptr); });
    }

    void everyTextFits()
    {
        QFETCH(FormMaker, make);
        // Directory and responder are made before the form, so on an early return they are
        // destroyed after it.
        TProgramDir dir(true, "[Software/Lanternwick]\n");
        platform::BoxResponder boxes;
        std::unique_ptr<QWidget> form(make());
        form->show();
        QVERIFY(!form->grab().isNull()); // laid out and polished as it is drawn
        QStringList misfits;
        // The search goes through all levels of children, but does not include the form itself.
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Asks whether the widget would show whenever the form does, so parts hidden on
            // purpose are passed over.
            if (!w->isVisibleTo(form.get()))
                continue;
            const QString misfit = Misfit(w);
            if (!misfit.isEmpty())
                misfits << misfit;
        }
        // The misfits are gathered first, so one failing run names all of them for that form.
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join("; ")));
        // The form has to be gone before the modules are released, and both happen while the
        // program directory still exists.
        form.reset();
        workspace::ReleaseModules();
    }

    // The tool panel at the window's first width: one row of glyph buttons
    // with their hints as tool tips, no overflow menu, and a window icon.
    void toolPanelIsOneRowOfGlyphs()
    {
        TProgramDir dir(true, "[Software/Lanternwick]\n");
        platform::BoxResponder boxes;
        auto form = std::make_unique<workspace::TMainForm>();
        form->resize(565, 350);
        form->show();
        QVERIFY(!form->grab().isNull());
        QVERIFY(!QApplication::windowIcon().isNull());
        auto* panel = form->findChild<QToolBar*>("ToolPanel");
        QVERIFY(panel);
        int glyphs = 0;
        for (QToolButton* b : panel->findChildren<QToolButton*>()) {
            // Qt keeps this overflow button as a child of the tool bar even when all fits. It must
            // be hidden, and it must not count as a glyph.
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) {
                QVERIFY2(!b->isVisible(), "the row overflows");
                continue;
            }
            if (!b->isVisibleTo(form.get()))
                continue;
            ++glyphs;
            QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
            // Widths from 30 to 38 pixels pass, which leaves the style some play.
            QVERIFY2(qAbs(b->width() - 34) <= 4, qPrintable(b->objectName()));
            // Only buttons whose name ends in "Btn" must carry both hints, the tool tip and the
            // status bar text.
            if (b->objectName().endsWith("Btn"))
                QVERIFY2(!b->toolTip().isEmpty() && !b->statusTip().isEmpty(), qPrintable(b->objectName()));
        }
        // A lower bound, so adding a button doesn't fail the test but losing some does.
        QVERIFY(glyphs >= 14);
        form.reset();
        workspace::ReleaseModules();
    }
};

// Supplies main() with a QApplication. The moc output is included below it because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(FormsFit)
#include "forms_fit_test.moc"
