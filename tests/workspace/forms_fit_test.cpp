// Every label, button and check box of the program's forms holds its text in
// the fonts the set-up installs, measured on the laid-out form.
#include "mainwin_fixture.h"

#include "workspace/AboutDlg.h"
#include "workspace/ClipReply.h"
#include "workspace/Application.h"
#include "workspace/MainMDI.h"
#include "workspace/MsgInWin.h"
#include "workspace/NoteWin.h"

#include "core/PGPpassEx.h"
#include "pgpplugin/PgpClearSign.h"
#include "pgpplugin/PgpDlg.h"
#include "pgpplugin/PgpRecips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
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
    // The order matters. Doubled ampersands are first parked as U+0001, because the removal of
    // single ones would take them too. "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01
    // Exit", and ends as "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// What the widget's text needs beside the rectangle it has; empty when it fits.
QString Misfit(QWidget* w)
{
    const QFontMetrics fm(w->font());
    const QString name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    // An equal size fits; one pixel too many in either direction is a misfit, so a text of 80x15
    // in a room of 80x14 is reported.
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
        const QString text = label->textFormat() == Qt::PlainText ? label->text() : Shown(label->text());
        if (text.isEmpty() || label->objectName() == QLatin1String("qt_msgboxex_icon_label"))
            return {};
        // The contents rectangle leaves out frame and margins, so the text is held against the
        // room it really has.
        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0) |
                          (label->textFormat() == Qt::PlainText ? 0 : Qt::TextShowMnemonic);
        // The width is the label's own and the height is practically unlimited, so a wrapped text
        // comes back as tall as its lines need at that width. The raw text goes in, because
        // TextShowMnemonic makes the metrics handle the ampersands themselves.
        const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 10000), flags, label->text());
        return report(text, need.size(), room.size());
    }
    // Must come before the QAbstractButton case: a check box is one too, and would there be
    // measured without its indicator.
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        const QString text = Shown(box->text());
        if (text.isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(box);
        // The text begins after the indicator and its gap. With 16 and 6 pixels for these, a text
        // of 100 needs a box 122 wide.
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                              box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        return report(text, QSize(indicator + fm.horizontalAdvance(text), fm.height()), box->size());
    }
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
    // Other kinds of widget are not measured and count as fitting.
    return {};
}

} // namespace

// Lets Qt carry the std::function in a QVariant, which addColumn and QFETCH need for the "make"
// column.
Q_DECLARE_METATYPE(FormMaker)

class FormsFit : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any form is made, since the fonts in force decide every measurement.
    void initTestCase() { workspace::SetProgramLook(); }

    void everyTextFits_data()
    {
        // The rows hold makers, not forms: this method runs before the row's TProgramDir exists,
        // and a form must be built inside it. Each maker returns a new widget that everyTextFits
        // then owns.
        QTest::addColumn<FormMaker>("make");
        QTest::newRow("main-window") << FormMaker([] {
            auto* form = new workspace::TMainForm;
            form->resize(565, 350);
            return form;
        });
        const char* modes[] = {"pass-phrase-encrypt", "pass-phrase-sign", "pass-phrase-decrypt",
                               "pass-phrase-secure"};
        // The mode is both the index of the row name and the constructor argument, so the names
        // must stay in mode order. It is captured by value because the maker runs after the loop
        // has ended.
        for (int mode = 0; mode < 4; ++mode)
            QTest::newRow(modes[mode]) << FormMaker([mode] { return new core::TPgpPassForm(mode, nullptr); });
        QTest::newRow("about-box") << FormMaker([] {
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
        QTest::newRow("pgp-recipients") << FormMaker([] { return new pgpplugin::TPgpRecipForm(nullptr); });
        QTest::newRow("pgp-job") << FormMaker([] { return new pgpplugin::TPgpForm(nullptr, "", "", ""); });
        QTest::newRow("pgp-clear-sign") << FormMaker([] {
            return new pgpplugin::TPgpClearSignForm(core::TPgpPassForm::ModeSign, nullptr);
        });
    }

    void everyTextFits()
    {
        QFETCH(FormMaker, make);
        // Declared before the form, so both are in place while it is built and outlive it on an
        // early return.
        TProgramDir dir(true, "[Software/Lanternwick]\n");
        platform::BoxResponder boxes;
        std::unique_ptr<QWidget> form(make());
        form->show();
        QVERIFY(!form->grab().isNull()); // laid out and polished as it is drawn
        QStringList misfits;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Hidden widgets, such as those on a page that is not in front, are skipped, as their
            // layout need not be settled.
            if (!w->isVisibleTo(form.get()))
                continue;
            const QString misfit = Misfit(w);
            if (!misfit.isEmpty())
                misfits << misfit;
        }
        // Checked after the loop, so one failure names all the misfits of the form.
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join("; ")));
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
            // Qt gives a tool bar this button for its overflow menu; it must stay hidden and is
            // not counted as a glyph.
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button")) {
                QVERIFY2(!b->isVisible(), "the row overflows");
                continue;
            }
            if (!b->isVisibleTo(form.get()))
                continue;
            ++glyphs;
            QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
            // Allows widths from 30 to 38 pixels.
            QVERIFY2(qAbs(b->width() - 34) <= 4, qPrintable(b->objectName()));
            if (b->objectName().endsWith("Btn"))
                QVERIFY2(!b->toolTip().isEmpty() && !b->statusTip().isEmpty(), qPrintable(b->objectName()));
        }
        // Without a minimum, an empty panel would pass the loop above.
        QVERIFY(glyphs >= 14);
        form.reset();
        workspace::ReleaseModules();
    }
};

QTEST_MAIN(FormsFit)
#include "forms_fit_test.moc"
