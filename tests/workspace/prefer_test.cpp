// The Options dialog against a real database in a temporary program
// directory: what the stored settings show, what the fields store, the exit
// corrections, Cancel, a store that fails, and the main window's command.
#include "core/DbPath.h"
#include "core/Settings.h"
#include "mainwin_fixture.h"
#include "platform/LockedFile.h"
#include "tests/core/dbtest.h"
#include "workspace/main/MainMDI.h"
#include "workspace/options/PreferDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>
#include <optional>

using namespace mainwin_test;
using platform::TStringList;
using workspace::TPreferForm;

namespace {

// Stores the text, one setting per line, as the whole list the dialog will read, so it must run
// before the form is built. A failed QCOMPARE in here leaves only this helper; the test is marked
// failed but runs on.
void PutList(const std::string& text)
{
    const TStringList lines(text);
    QCOMPARE(core::WriteDbStrings(core::kDbInitialization, &lines, core::MainDbFile()), 0);
}

// The bytes of the "Initialization" entry as the independent decoder reads them.
std::string DecodedList() { return dbtest::Decode({"get", core::MainDbFile(), "Initialization"}).out; }

// The value of the setting's line, or nothing when no line names it.
std::optional<std::string> StoredLine(std::string_view name)
{
    TStringList lines;
    core::ReadDbStrings(lines, core::kDbInitialization, core::MainDbFile());
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        // The '=' must follow the name directly, so asking for "SendWrapChars" does not match
        // "SendWrapCharsCount=65". The size check comes first so that the index is valid. "Name="
        // gives an empty string, not nothing, and the first matching line wins.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return line.substr(name.size() + 1);
    }
    return std::nullopt;
}

// These look children up by object name and return null for an unknown one. Callers use the result
// unchecked, so renaming a widget in the dialog crashes tests here.
QLineEdit* Edit(QWidget* form, const char* name) { return form->findChild<QLineEdit*>(name); }
QRadioButton* Radio(QWidget* form, const char* name) { return form->findChild<QRadioButton*>(name); }
QPushButton* Button(QWidget* form, const char* name) { return form->findChild<QPushButton*>(name); }

// Shows the form active, so that focus changes are real.
void ShowActive(QWidget& form)
{
    form.show();
    form.activateWindow();
    // Without an active window setFocus() gives no real focus, and the exit corrections would not
    // run.
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

} // namespace

// Each test function, and each data row, runs between its own init() and cleanup(), so no stored
// setting passes from one to the next. The class is declared in a .cpp file, so the .moc include
// at the end is needed for its slots.
class PreferTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir = std::make_unique<TProgramDir>(true, "[Software/Lanternwick]\n");
        boxes = std::make_unique<platform::BoxResponder>();
    }
    // The order matters: unanswered boxes are checked while the responder still exists, and the
    // process leaves the program directory before the object for it is dropped.
    void cleanup()
    {
        testutil::ExpectModalsAnswered();
        QDir::setCurrent(qEnvironmentVariable("LW_TEST_TMP")); // the main window moves into the program directory
        boxes.reset();
        dir.reset();
    }

    void storedShown_data();
    void storedShown();
    void quoteMarksStored_data();
    void quoteMarksStored();
    void exitCorrections_data();
    void exitCorrections();
    void enterStoresUncorrected();
    void wrapButtonsStoreTheCheckedOne();
    void closingWithoutOkStoresNothing_data();
    void closingWithoutOkStoresNothing();
    void okAppendsTheEightInOrder();
    void failedStoreIsReported();
    void installDatabaseHoldsTheShownWrapPolicy();
    void foreignCharacterRefused();
    void mainWindowCommand();

private:
    std::unique_ptr<TProgramDir> dir;
    std::unique_ptr<platform::BoxResponder> boxes;
};

// The rows fix how stored lines become widget states. A missing SendWrapWin counts as 1, the other
// two send flags as 0, and the count defaults to 65. The count field is enabled only while the
// character button is checked.
void PreferTest::storedShown_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<bool>("editorWrap");
    QTest::addColumn<QString>("sendChecked"); // the checked send button, or empty
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("countEnabled");
    QTest::newRow("empty-list") << ""
                                << "\"> \""
                                << "0" << true << "SendWrapWinBtn"
                                << "65" << false;
    // With both flags on, SendWrapNot beats SendWrapWin.
    QTest::newRow("win-and-not-not-wins") << "SendWrapWin=1\nSendWrapNot=1"
                                          << "\"> \""
                                          << "0" << true << "SendWrapNotBtn"
                                          << "65" << false;
    // SendWrapWin has no line here, so its default of 1 applies and beats the stored
    // SendWrapChars=1. Character wrapping shows only when SendWrapWin=0 is stored too, as in the
    // next row.
    QTest::newRow("chars-with-win-missing-win-wins") << "SendWrapChars=1"
                                                     << "\"> \""
                                                     << "0" << true << "SendWrapWinBtn"
                                                     << "65" << false;
    QTest::newRow("chars-alone") << "SendWrapChars=1\nSendWrapWin=0\nSendWrapCharsCount=40"
                                 << "\"> \""
                                 << "0" << true << "SendWrapCharBtn"
                                 << "40" << true;
    // Explicit zeros are not replaced by the default, so no send button is checked.
    QTest::newRow("all-three-zero") << "SendWrapChars=0\nSendWrapWin=0\nSendWrapNot=0"
                                    << "\"> \""
                                    << "0" << true << ""
                                    << "65" << false;
    // Showing a stored count does not correct it; that happens on leaving the field or on OK.
    QTest::newRow("count-abc-shown-as-stored") << "SendWrapCharsCount=abc"
                                               << "\"> \""
                                               << "0" << true << "SendWrapWinBtn"
                                               << "abc" << false;
    QTest::newRow("wordwrap-zero") << "WordWrap=0"
                                   << "\"> \""
                                   << "0" << false << "SendWrapWinBtn"
                                   << "65" << false;
    // Only "0" turns editor wrapping off, so "WordWrap=x" still shows as on. The blank after the
    // bar survives, which the quotes around the shown marks make visible.
    QTest::newRow("values-shown") << "QteMarks=| \nStatsMinUpdates=30\nWordWrap=x"
                                  << "\"| \""
                                  << "30" << true << "SendWrapWinBtn"
                                  << "65" << false;
}

void PreferTest::storedShown()
{
    QFETCH(QString, list);
    QFETCH(QString, quote);
    QFETCH(QString, minutes);
    QFETCH(bool, editorWrap);
    QFETCH(QString, sendChecked);
    QFETCH(QString, count);
    QFETCH(bool, countEnabled);
    // The empty row writes nothing, so the dialog reads the database as init() left it.
    if (!list.isEmpty())
        PutList(list.toStdString());
    TPreferForm form(nullptr);
    QCOMPARE(form.windowTitle(), QString("Lanternwick Options"));
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    QCOMPARE(pages->currentIndex(), 0);
    QStringList captions;
    for (int i = 0; i < pages->count(); ++i)
        captions << pages->tabText(i);
    QCOMPARE(captions,
             QStringList({"  General  ", "  Editor  ", "  Proxies  ", "  Sending Mail  ", "  Receiving Mail  "}));
    QCOMPARE(Edit(&form, "QuoteMarkEdit")->text(), quote);
    QCOMPARE(Edit(&form, "StatsMinutes")->text(), minutes);
    QCOMPARE(Radio(&form, "EdWrapWinBtn")->isChecked(), editorWrap);
    QCOMPARE(Radio(&form, "EdWrapNotBtn")->isChecked(), !editorWrap);
    // An empty sendChecked equals none of the names, so that row demands all three buttons
    // unchecked.
    for (const char* name : {"SendWrapWinBtn", "SendWrapNotBtn", "SendWrapCharBtn"})
        QVERIFY2(Radio(&form, name)->isChecked() == (sendChecked == name), name);
    QCOMPARE(Edit(&form, "SendWrapCharEdit")->text(), count);
    QCOMPARE(Edit(&form, "SendWrapCharEdit")->isEnabled(), countEnabled);
    QVERIFY(Button(&form, "OkBtn")->isDefault());
    // The form is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // asks whether the box would appear with the form, which proves it is hidden on its own
    // account.
    QVERIFY(!form.findChild<QCheckBox*>("EdWrapShowBox")->isVisibleTo(&form));
}

// One leading and one trailing quote are taken off before storing, and blanks inside them are
// kept. Nothing left means the line is removed, not stored empty.
void PreferTest::quoteMarksStored_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("stored");
    QTest::newRow("quoted-marks-and-blank") << "\">> \"" << true << ">> ";
    QTest::newRow("unquoted-long-stored-as-typed")
        << "abcdefghijklmnopqrstuvwxyz" << true << "abcdefghijklmnopqrstuvwxyz";
    // The 16-character limit is seen on quoted text: 20 digits lose their last four. The unquoted
    // row above keeps all 26 letters.
    QTest::newRow("quoted-longer-than-16-keeps-16") << "\"12345678901234567890\"" << true << "1234567890123456";
    // A closing quote is dropped even without an opening one, leaving the bar and its blank.
    QTest::newRow("trailing-quote-without-leading") << "| \"" << true << "| ";
    QTest::newRow("lone-quote-removes") << "\"" << false << "";
    QTest::newRow("empty-removes") << "" << false << "";
    QTest::newRow("two-quotes-remove") << "\"\"" << false << "";
}

void PreferTest::quoteMarksStored()
{
    QFETCH(QString, typed);
    QFETCH(bool, kept);
    QFETCH(QString, stored);
    // An old value is stored first, so the removing rows prove that a line went away and not
    // merely that none was written.
    PutList("QteMarks=old");
    TPreferForm form(nullptr);
    Edit(&form, "QuoteMarkEdit")->setText(typed);
    Button(&form, "OkBtn")->click();
    // The form ends with 1 for OK and 2 for every other way out; the 2 is its own value, not
    // QDialog::Rejected, which is 0.
    QCOMPARE(form.result(), 1);
    const auto line = StoredLine("QteMarks");
    QCOMPARE(line.has_value(), kept);
    if (kept)
        QCOMPARE(QString::fromStdString(*line), stored);
    else
        QCOMPARE(core::GetSetting("QteMarks", "> "), std::string("> "));
    QCOMPARE(boxes->Count(), 0);
}

// A count below 16 is raised to 16 and minutes below 0 become 0. Text that is no number counts as
// 0 first, so "x7" ends as 16 in the count but "x" as 0 in the minutes.
void PreferTest::exitCorrections_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("count-below-16") << "SendWrapCharEdit"
                                    << "10"
                                    << "16";
    QTest::newRow("count-no-number") << "SendWrapCharEdit"
                                     << "x7"
                                     << "16";
    QTest::newRow("count-kept") << "SendWrapCharEdit"
                                << "70"
                                << "70";
    QTest::newRow("minutes-letters") << "StatsMinutes"
                                     << "x"
                                     << "0";
    QTest::newRow("minutes-negative") << "StatsMinutes"
                                      << "-5"
                                      << "0";
    QTest::newRow("minutes-kept") << "StatsMinutes"
                                  << "15"
                                  << "15";
}

void PreferTest::exitCorrections()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // These two lines check the character button; otherwise the count field would be disabled and
    // could not take the focus.
    PutList("SendWrapChars=1\nSendWrapWin=0");
    TPreferForm form(nullptr);
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    QLineEdit* edit = Edit(&form, field.toLatin1().constData());
    // The field sits in a container on its page, so the page is two parents up. It must be the
    // current one, since a widget on a hidden page cannot get the focus.
    pages->setCurrentWidget(edit->parentWidget()->parentWidget());
    ShowActive(form);
    edit->setFocus();
    QVERIFY(edit->hasFocus());
    edit->setText(typed);
    // setText() alone corrects nothing. Moving the focus away is what triggers the correction, and
    // Cancel is only focused here, not clicked.
    Button(&form, "CancelBtn")->setFocus();
    QCOMPARE(edit->text(), shown);
}

// Return presses the default OK button without moving the focus, so no exit correction runs.
// Storing has its own rule: the count is still raised from 10 to 16, while the minutes go in as
// typed, -5 included.
void PreferTest::enterStoresUncorrected()
{
    PutList("SendWrapChars=1\nSendWrapWin=0");
    TPreferForm form(nullptr);
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    QLineEdit* minutes = Edit(&form, "StatsMinutes");
    QLineEdit* count = Edit(&form, "SendWrapCharEdit");
    minutes->setText("-5");
    // Page 3, counted from 0, is "  Sending Mail  ", which holds the count field.
    pages->setCurrentIndex(3);
    ShowActive(form);
    count->setFocus();
    count->setText("10");
    QTest::keyClick(count, Qt::Key_Return);
    QCOMPARE(form.result(), 1);
    QCOMPARE(count->text(), QString("10")); // not corrected: the focus never left
    QCOMPARE(StoredLine("SendWrapCharsCount"), std::optional<std::string>("16"));
    QCOMPARE(StoredLine("StatsMinUpdates"), std::optional<std::string>("-5"));
}

void PreferTest::wrapButtonsStoreTheCheckedOne()
{
    PutList("SendWrapCharsCount=abc\nWordWrap=1");
    TPreferForm form(nullptr);
    QRadioButton* chars = Radio(&form, "SendWrapCharBtn");
    QLineEdit* count = Edit(&form, "SendWrapCharEdit");
    QVERIFY(!count->isEnabled());
    // Taken while the field is disabled, to show that its background changes along with its
    // enabled state.
    const QColor disabledBase = count->palette().color(QPalette::Base);
    // click() acts as the user would and sends clicked(), which setChecked() does not.
    chars->click();
    QVERIFY(count->isEnabled());
    QVERIFY(count->palette().color(QPalette::Base) != disabledBase);
    Radio(&form, "EdWrapNotBtn")->click();
    Button(&form, "OkBtn")->click();
    QCOMPARE(StoredLine("SendWrapChars"), std::optional<std::string>("1"));
    QCOMPARE(StoredLine("SendWrapWin"), std::optional<std::string>("0"));
    QCOMPARE(StoredLine("SendWrapNot"), std::optional<std::string>("0"));
    QCOMPARE(StoredLine("SendWrapCharsCount"), std::optional<std::string>("16")); // no number: 0, raised
    QCOMPARE(StoredLine("WordWrap"), std::optional<std::string>("0"));
    // The box for this setting is hidden, yet its line is still written, as 0.
    QCOMPARE(StoredLine("WordWrapShowBox"), std::optional<std::string>("0"));
}

void PreferTest::closingWithoutOkStoresNothing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("cancel-button") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close-box") << 2;
}

void PreferTest::closingWithoutOkStoresNothing()
{
    QFETCH(int, how);
    PutList("UpdateOnSend=1\nQteMarks=> ");
    // Two snapshots are compared: the decoded entry shows that no setting changed, the raw bytes
    // that the file was not even rewritten with equal content.
    const std::string before = DecodedList();
    const std::string fileBefore = ReadAll(core::MainDbFile());
    TPreferForm form(nullptr);
    ShowActive(form);
    // Real edits are needed here; with untouched fields a mistaken store could go unnoticed.
    Edit(&form, "QuoteMarkEdit")->setText("\"# \"");
    Radio(&form, "SendWrapNotBtn")->click();
    if (how == 0)
        Button(&form, "CancelBtn")->click();
    else if (how == 1)
        QTest::keyClick(&form, Qt::Key_Escape);
    else
        form.close();
    QCOMPARE(form.result(), 2);
    QCOMPARE(DecodedList(), before);
    QCOMPARE(ReadAll(core::MainDbFile()), fileBefore);
}

// Lines the dialog does not own keep their place and value, and its eight are added after them in
// a fixed order. The values are the defaults, since none was stored. Adding a setting to the
// dialog or reordering them changes this text.
void PreferTest::okAppendsTheEightInOrder()
{
    PutList("UpdateOnSend=1\nFontName=Courier New");
    TPreferForm form(nullptr);
    Button(&form, "OkBtn")->click();
    QCOMPARE(DecodedList(),
             std::string("UpdateOnSend=1\r\nFontName=Courier New\r\n"
                         "QteMarks=> \r\nStatsMinUpdates=0\r\nWordWrap=1\r\nWordWrapShowBox=0\r\n"
                         "SendWrapChars=0\r\nSendWrapCharsCount=65\r\nSendWrapWin=1\r\n"
                         "SendWrapNot=0\r\n"));
    QCOMPARE(dbtest::Check(core::MainDbFile()), std::string("ok\n"));
}

void PreferTest::failedStoreIsReported()
{
    PutList("QteMarks=> ");
    const std::string fileBefore = ReadAll(core::MainDbFile());
    TPreferForm form(nullptr);
    Edit(&form, "QuoteMarkEdit")->setText("\"# \"");
    {
        // Holding the database open makes the store fail. The block releases it before the file is
        // read back below.
        platform::TLockedFile held(core::MainDbFile(), platform::TLockedFile::Mode::OpenRead);
        Button(&form, "OkBtn")->click();
    }
    QCOMPARE(boxes->Count(), 1);
    QCOMPARE(boxes->Last().caption, std::string("Lanternwick Options"));
    QCOMPARE(boxes->Last().text, std::string("Your options could not be saved."));
    // The dialog still closes as OK after the failure; the box is the only sign that nothing was
    // saved.
    QCOMPARE(form.result(), 1);
    QCOMPARE(ReadAll(core::MainDbFile()), fileBefore);
}

void PreferTest::installDatabaseHoldsTheShownWrapPolicy()
{
    // QFile::copy never overwrites, so this also needs the main database not to exist yet.
    QVERIFY(QFile::copy(QString::fromStdString(core::InstallDbFile()), QString::fromStdString(core::MainDbFile())));
    for (auto [name, value] : {std::pair{"WordWrap", "1"},
                               {"WordWrapShowBox", "0"},
                               {"SendWrapWin", "1"},
                               {"SendWrapChars", "0"},
                               {"SendWrapCharsCount", "65"},
                               {"SendWrapNot", "0"}})
        QVERIFY2(StoredLine(name) == std::optional<std::string>(value), name);
    // What the dialog shows there is what an empty list shows, so it is in force.
    TPreferForm form(nullptr);
    QVERIFY(Radio(&form, "EdWrapWinBtn")->isChecked());
    QVERIFY(Radio(&form, "SendWrapWinBtn")->isChecked());
    QCOMPARE(Edit(&form, "SendWrapCharEdit")->text(), QString("65"));
    const std::string before = DecodedList();
    Button(&form, "OkBtn")->click();
    // OK on the untouched dialog must rewrite the same values in the same places, so the installed
    // list already holds all eight lines as the dialog would store them.
    QCOMPARE(DecodedList(), before);
}

void PreferTest::foreignCharacterRefused()
{
    PutList("QteMarks=> ");
    TPreferForm form(nullptr);
    ShowActive(form);
    QLineEdit* quote = Edit(&form, "QuoteMarkEdit");
    quote->setFocus();
    // Puts the cursor at the end with nothing selected, so an accepted character would be appended
    // and not replace the text.
    quote->end(false);
    // The event is built by hand because QTest::keyClick takes a plain char, which cannot carry
    // U+2603.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x2603)));
    QApplication::sendEvent(quote, &press);
    QCOMPARE(quote->text(), QString("\"> \""));
    // The box may come up after sendEvent() has returned, so the count is polled for up to five
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(boxes->Count(), 1, 5000);
    QVERIFY(boxes->SawText("U+2603"));
    QCOMPARE(boxes->Last().caption, std::string("Lanternwick Options"));
    Button(&form, "OkBtn")->click();
    QCOMPARE(StoredLine("QteMarks"), std::optional<std::string>("> "));
}

void PreferTest::mainWindowCommand()
{
    auto* form = new workspace::TMainForm;
    QCOMPARE(form->Started(), workspace::TMainForm::StartResult::Run);
    form->show();
    form->setGeometry(100, 100, 600, 500);
    // Forgets any boxes from start-up, so the zero count at the end covers only the Options
    // dialogs.
    boxes->Clear();
    QAction* options = form->findChild<QAction*>("ToolsOptionsItem");
    bool centred = false;
    // The handler has to be in place before trigger(), which does not return until the dialog is
    // closed.
    OnModal<TPreferForm>([&](TPreferForm* dialog) {
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget*>(form));
        // CenterOver's arithmetic on the sizes the dialog had before it was shown.
        const QRect o = form->frameGeometry();
        // With an owner frame of 600 by 500 at (100, 100), a dialog of 400 by 300 belongs at (200,
        // 200): 100 + (600 - 400) / 2 and 100 + (500 - 300) / 2.
        centred = dialog->pos() ==
            QPoint(o.left() + (o.width() - dialog->width()) / 2, o.top() + (o.height() - dialog->height()) / 2);
        Edit(dialog, "StatsMinutes")->setText("45");
        Button(dialog, "OkBtn")->click();
    });
    options->trigger();
    // Set only inside the handler, so this also fails if the dialog never opened.
    QVERIFY(centred);
    QCOMPARE(StoredLine("StatsMinUpdates"), std::optional<std::string>("45"));
    OnModal<TPreferForm>([](TPreferForm* dialog) { Button(dialog, "CancelBtn")->click(); });
    // ShowPreferences() tells its caller how the dialog ended: false after Cancel, true after OK.
    QVERIFY(!workspace::ShowPreferences());
    OnModal<TPreferForm>([](TPreferForm* dialog) { Button(dialog, "OkBtn")->click(); });
    QVERIFY(workspace::ShowPreferences());
    QCOMPARE(boxes->Count(), 0);
    delete form;
    workspace::ReleaseModules();
}

QTEST_MAIN(PreferTest)
#include "prefer_test.moc"
