/*
 * Runs a tabbed options dialog that copies the program's settings into widgets and writes them
 * back when it ends with 1. The constructor builds the pages before loading, because LoadSettings
 * fills the controls that BuildPages creates. While the dialog is open, a validator refuses
 * characters the settings cannot hold, and an event filter corrects the two number fields when
 * focus leaves them. Both buttons end in done, which calls StoreSettings for 1 alone. Until then
 * changes live only in the widgets, so Cancel has nothing to undo.
 */
#include "workspace/options/PreferDlg.h"

#include "core/GuiUtil.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <climits>
#include <exception>
#include <optional>
#include <string_view>

namespace workspace {

namespace {

constexpr std::string_view kCaption = "Lanternwick Options";
constexpr int kClientWidth = 337;
constexpr int kClientHeight = 351;
constexpr size_t kQuoteMarksKept = 16;

// A typed or pasted character the 8-bit settings cannot hold is refused with
// a box, never turned into "?".
class TStorableValidator : public QValidator {
public:
    explicit TStorableValidator(QWidget* field) : QValidator(field) {}

    // Runs on each edit of the field, so it must not open a box itself: it gives its verdict at
    // once and leaves the message to a timer.
    State validate(QString& input, int&) const override
    {
        if (!platform::FirstUnmappable(input))
            return Acceptable;
        // The box waits until the key press that brought the text is done.
        QTimer::singleShot(0, parent(), [field = QPointer<QWidget>(qobject_cast<QWidget*>(parent())), input] {
            // The field may be gone when the timer fires; the guarded pointer is then null and no
            // box appears.
            if (field)
                core::AcceptStorableText(input, field->window(), kCaption);
        });
        // Invalid makes the line edit drop the change and keep its former text.
        return Invalid;
    }
};

// Line ends are dropped, not turned into blanks: "a", a line break and "b" give "ab".
std::string Bytes(const QString& text)
{
    std::string out;
    platform::FromWidgetText(text, out);
    // A value with a line break would add lines to the settings list.
    std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
    return out;
}

// The whole text as a number, or nothing.
std::optional<int> NumberOf(std::string_view text)
{
    // INT_MIN serves as the mark for "no number", which lets callers tell bad text from a real 0.
    const int value = platform::IntegerOr(text, INT_MIN);
    if (value == INT_MIN)
        return std::nullopt; // INT_MIN itself is below every limit the fields have
    return value;
}

// The setting is read with an empty default, so a missing value and one that is no number both end
// at the fallback.
int SettingInteger(std::string_view name, int fallback)
{
    return platform::IntegerOr(core::GetSetting(name, ""), fallback);
}

QLineEdit* Field(const char* name, QWidget* parent, bool blue)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The field is the validator's parent: it owns the validator, and validate finds the field
    // through parent().
    edit->setValidator(new TStorableValidator(edit));
    if (blue) {
        QPalette p = edit->palette();
        p.setColor(QPalette::Text, Qt::blue);
        edit->setPalette(p);
    }
    return edit;
}

QRadioButton* Radio(const char* name, const char* text, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// Takes off the quotation marks that LoadSettings puts round the value to make trailing blanks
// visible. The field text "> " with its quotes loses the first quote, then the last, and leaves
// the two characters > and blank. Marks typed without quotes are kept as they are.
std::string StoredQuoteMarks(std::string text)
{
    // The cut counts what follows the opening quote, the closing one included. With 20 characters
    // between the quotes the first 16 remain, and there is no closing quote left to remove. Text
    // without an opening quote is not cut.
    if (!text.empty() && text.front() == '"')
        text = text.substr(1, kQuoteMarksKept);
    // Tested for empty again, because a lone quote has become an empty string by now.
    if (!text.empty() && text.back() == '"')
        text.pop_back();
    return text;
}

bool ShowPreferences()
{
    TPreferForm form(MainWidget());
    core::CenterOver(&form, MainWidget());
    return form.exec() == 1;
}

TPreferForm::TPreferForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("PreferForm");
    setWindowTitle(QString::fromLatin1(kCaption.data(), qsizetype(kCaption.size())));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BuildPages();
    LoadSettings();
    pages_->setCurrentIndex(0);
    // Laid out first, so that the size is final before the dialog is centred.
    layout()->activate();
    resize(kClientWidth, kClientHeight);
}

void TPreferForm::BuildPages()
{
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    pages_->setUsesScrollButtons(false); // every page caption in view
    layout->addWidget(pages_);

    // General
    auto* general = new QWidget;
    general->setObjectName("GeneralSheet");
    auto* generalLayout = new QVBoxLayout(general);
    auto* replies = new QGroupBox("Creating Replys", general);
    replies->setObjectName("RepliesGroup");
    auto* repliesLayout = new QVBoxLayout(replies);
    auto* quoteLabel = new QLabel("&Characters for 'quoting' original message", replies);
    quoteMarkEdit_ = Field("QuoteMarkEdit", replies, false);
    // The buddy makes the label's Alt key move the focus to the field; the other labels with a
    // marked letter and a field work the same way.
    quoteLabel->setBuddy(quoteMarkEdit_);
    repliesLayout->addWidget(quoteLabel);
    repliesLayout->addWidget(quoteMarkEdit_);
    auto* stats = new QGroupBox("Statistics Updates", general);
    stats->setObjectName("StatsGroup");
    auto* statsLayout = new QHBoxLayout(stats);
    auto* allowLabel = new QLabel("&Allow ", stats);
    statsMinutes_ = Field("StatsMinutes", stats, true);
    statsMinutes_->setText("0");
    statsMinutes_->setMaximumWidth(48);
    allowLabel->setBuddy(statsMinutes_);
    statsLayout->addWidget(allowLabel);
    statsLayout->addWidget(statsMinutes_);
    statsLayout->addWidget(new QLabel("minutes between auto-updates on send", stats));
    statsLayout->addStretch();
    generalLayout->addWidget(replies);
    generalLayout->addWidget(stats);
    generalLayout->addStretch();
    // The pages are created without a parent; adding them to the tab widget hands over their
    // ownership.
    pages_->addTab(general, "  General  ");

    // Editor
    auto* editorPage = new QWidget;
    editorPage->setObjectName("EditorSheet");
    auto* editorLayout = new QVBoxLayout(editorPage);
    auto* editorWrap = new QGroupBox("Word Wrap", editorPage);
    editorWrap->setObjectName("EditorWrapGroup");
    auto* editorWrapLayout = new QVBoxLayout(editorWrap);
    // Radio buttons exclude each other among the children of one parent, so this group box keeps
    // its pair apart from the send-wrap buttons.
    edWrapWinBtn_ = Radio("EdWrapWinBtn", "&Wrap to editor window", editorWrap);
    edWrapNotBtn_ = Radio("EdWrapNotBtn", "&No wrap", editorWrap);
    editorWrapLayout->addWidget(edWrapWinBtn_);
    editorWrapLayout->addWidget(edWrapNotBtn_);
    edWrapShowBox_ = new QCheckBox("&Show wrap checkbox on editor toolbar", editorPage);
    edWrapShowBox_->setObjectName("EdWrapShowBox");
    // Hidden but still loaded and stored, so the user's existing setting passes through the dialog
    // unchanged.
    edWrapShowBox_->hide();
    auto* showBoxLabel = new QLabel("Toolbar checkbox toggles wrap on individual message", editorPage);
    showBoxLabel->setObjectName("EdWrapShowLabel");
    showBoxLabel->hide();
    editorLayout->addWidget(editorWrap);
    editorLayout->addWidget(edWrapShowBox_);
    editorLayout->addWidget(showBoxLabel);
    editorLayout->addStretch();
    pages_->addTab(editorPage, "  Editor  ");

    // Proxies: the groups carry no settings yet.
    auto* proxies = new QWidget;
    proxies->setObjectName("ProxiesSheet");
    auto* proxiesLayout = new QGridLayout(proxies);
    const char* const proxyGroups[] = {"HTTP", "FTP", "SMTP", "POP3"};
    for (int i = 0; i < 4; ++i)
        proxiesLayout->addWidget(new QGroupBox(proxyGroups[i], proxies), i / 2, i % 2);
    pages_->addTab(proxies, "  Proxies  ");

    // Sending Mail
    auto* sending = new QWidget;
    sending->setObjectName("SendingSheet");
    auto* sendingLayout = new QVBoxLayout(sending);
    auto* sendWrap = new QGroupBox("Word Wrap on Send", sending);
    sendWrap->setObjectName("SendWrapGroup");
    auto* sendWrapLayout = new QVBoxLayout(sendWrap);
    sendWrapWinBtn_ = Radio("SendWrapWinBtn", "&Wrap to editor window", sendWrap);
    sendWrapNotBtn_ = Radio("SendWrapNotBtn", "&No wrap", sendWrap);
    // Sits in a row layout of its own, yet has the group box as parent like the other two, so all
    // three exclude one another.
    sendWrapCharBtn_ = Radio("SendWrapCharBtn", "Wrap at ", sendWrap);
    sendWrapCharEdit_ = Field("SendWrapCharEdit", sendWrap, true);
    sendWrapCharEdit_->setMaximumWidth(48);
    auto* charsLabel = new QLabel("&characters", sendWrap);
    charsLabel->setBuddy(sendWrapCharEdit_);
    auto* charsRow = new QHBoxLayout;
    charsRow->addWidget(sendWrapCharBtn_);
    charsRow->addWidget(sendWrapCharEdit_);
    charsRow->addWidget(charsLabel);
    charsRow->addStretch();
    sendWrapLayout->addWidget(sendWrapWinBtn_);
    sendWrapLayout->addWidget(sendWrapNotBtn_);
    sendWrapLayout->addLayout(charsRow);
    sendingLayout->addWidget(sendWrap);
    sendingLayout->addStretch();
    pages_->addTab(sending, "  Sending Mail  ");

    auto* receiving = new QWidget;
    receiving->setObjectName("ReceivingSheet");
    pages_->addTab(receiving, "  Receiving Mail  ");

    okBtn_ = new QPushButton("Ok", this);
    okBtn_->setObjectName("OkBtn");
    okBtn_->setDefault(true);
    cancelBtn_ = new QPushButton("Cancel", this);
    cancelBtn_->setObjectName("CancelBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn_);
    layout->addLayout(buttons);
    connect(okBtn_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancelBtn_, &QPushButton::clicked, this, [this] { done(2); });

    // The clicked signal comes from the user's clicks, not from setChecked, which is why
    // LoadSettings has to call the handler itself.
    for (QRadioButton* b : {sendWrapWinBtn_, sendWrapNotBtn_, sendWrapCharBtn_})
        connect(b, &QRadioButton::clicked, this, &TPreferForm::SendWrapBtnClick);
    // Both number fields report their events to this dialog, whose eventFilter corrects them on
    // leaving.
    statsMinutes_->installEventFilter(this);
    sendWrapCharEdit_->installEventFilter(this);
}

void TPreferForm::LoadSettings()
{
    const std::string marks = core::GetSetting(core::kSetQteMarks, "");
    // An empty setting shows as the default mark, > and a blank, so the field starts with a usable
    // value.
    quoteMarkEdit_->setText(platform::ToWidgetText("\"" + (marks.empty() ? std::string("> ") : marks) + "\""));
    const std::string minutes = core::GetSetting(core::kSetStatsMinUpdates, "");
    statsMinutes_->setText(platform::ToWidgetText(minutes.empty() ? std::string("0") : minutes));
    // Wrapping to the window is the default when nothing is stored.
    if (SettingInteger(core::kSetWordWrap, 1) != 0)
        edWrapWinBtn_->setChecked(true);
    else
        edWrapNotBtn_->setChecked(true);
    edWrapShowBox_->setChecked(SettingInteger(core::kSetWordWrapShowBox, 0) != 0);
    // The buttons start unchecked; checking one unchecks the others, so in
    // this order "SendWrapNot" wins over "SendWrapWin" over "SendWrapChars".
    if (SettingInteger(core::kSetSendWrapChars, 0) != 0)
        sendWrapCharBtn_->setChecked(true);
    const std::string count = core::GetSetting(core::kSetSendWrapCharsCount, "");
    sendWrapCharEdit_->setText(platform::ToWidgetText(count.empty() ? std::string("65") : count));
    // The fallback of 1 makes this the choice when nothing is stored. StoreSettings writes an
    // explicit 0 here whenever another button is checked, and that 0 is what lets "SendWrapChars"
    // survive this line at the next load.
    if (SettingInteger(core::kSetSendWrapWin, 1) != 0)
        sendWrapWinBtn_->setChecked(true);
    if (SettingInteger(core::kSetSendWrapNot, 0) != 0)
        sendWrapNotBtn_->setChecked(true);
    // Brings the count field in line with the button just chosen, since no click has done so.
    SendWrapBtnClick();
}

void TPreferForm::SendWrapBtnClick()
{
    const bool on = sendWrapCharBtn_->isChecked();
    // Starts from the field's own palette, so that its blue text colour stays.
    QPalette p = sendWrapCharEdit_->palette();
    const QColor base = on ? palette().color(QPalette::Base) : palette().color(QPalette::Button);
    // The disabled group is set as well, because the field is drawn from it once it is switched
    // off below.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, base);
    sendWrapCharEdit_->setPalette(p);
    sendWrapCharEdit_->setEnabled(on);
}

// Text that is no number and anything below 16 become 16: "9" turns into "16", while "72" stays.
// There is no upper limit here.
void TPreferForm::SendWrapCharEditExit()
{
    const auto value = NumberOf(Bytes(sendWrapCharEdit_->text()));
    if (!value || *value < 16)
        sendWrapCharEdit_->setText("16");
}

// Zero is allowed here; negative numbers and text that is no number become "0".
void TPreferForm::StatsMinutesExit()
{
    const auto value = NumberOf(Bytes(statsMinutes_->text()));
    if (!value || *value < 0)
        statsMinutes_->setText("0");
}

bool TPreferForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Leaving the field, not the window or a popup over it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a menu would otherwise rewrite a number that is
        // only half typed.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == sendWrapCharEdit_)
                SendWrapCharEditExit();
            else if (watched == statsMinutes_)
                StatsMinutesExit();
        }
    }
    // The event is passed on, not consumed, so the field still does its own work on losing focus.
    return QDialog::eventFilter(watched, event);
}

bool TPreferForm::StoreSettings()
{
    const auto flag = [](const QAbstractButton* b) { return b->isChecked() ? std::string("1") : std::string("0"); };
    // The lower limit is applied again because Enter can press the default button while the cursor
    // is still in the field, before its exit correction has run. Text that is no number gives 0
    // and so ends at 16 too.
    int count = platform::IntegerOr(Bytes(sendWrapCharEdit_->text()), 0);
    if (count < 16)
        count = 16;
    // The three send-wrap flags are all written, the unchecked ones as 0, so that no older 1 wins
    // at the next load.
    const std::pair<std::string_view, std::string> values[] = {
        {core::kSetQteMarks, StoredQuoteMarks(Bytes(quoteMarkEdit_->text()))},
        {core::kSetStatsMinUpdates, Bytes(statsMinutes_->text())},
        {core::kSetWordWrap, flag(edWrapWinBtn_)},
        {core::kSetWordWrapShowBox, flag(edWrapShowBox_)},
        {core::kSetSendWrapChars, flag(sendWrapCharBtn_)},
        {core::kSetSendWrapCharsCount, std::to_string(count)},
        {core::kSetSendWrapWin, flag(sendWrapWinBtn_)},
        {core::kSetSendWrapNot, flag(sendWrapNotBtn_)},
    };
    bool stored = true;
    // A failure does not end the loop: the remaining settings are still tried, so a false result
    // can mean that part of them was stored.
    for (const auto& [name, value] : values) {
        try {
            if (core::PutSetting(name, value) != 0)
                stored = false;
        } catch (const std::exception&) {
            // Caught for each setting, so that one throwing store neither skips the rest nor
            // leaves the dialog through done.
            stored = false;
        }
    }
    return stored;
}

// Storing comes before the close, so the error box still has the dialog as its owner. The dialog
// closes with 1 even when storing failed, so ShowPreferences tells that OK was chosen, not that
// everything was saved.
void TPreferForm::done(int result)
{
    if (result == 1 && !StoreSettings())
        platform::ShowMessageBox("Your options could not be saved.", kCaption, platform::MB_OK | platform::MB_ICONERROR,
                                 this);
    QDialog::done(result);
}

} // namespace workspace
