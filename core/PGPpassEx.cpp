#include "core/PGPpassEx.h"

#include <algorithm>

#include "core/GuiUtil.h"
#include "core/Passphrase.h"
#include "platform/Cp1252.h"
#include "platform/Secrets.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace core {

namespace {

// The form heights below count the title bar and borders; these are the
// client heights that remain.
constexpr int kNonClient = 27;
constexpr int kClientWidth = 345;
// Follows from the coordinates in ApplyModeLayout: 10 + 325 for the pass phrase fields and 22 +
// 313 for the key list.
constexpr int kFieldRight = 335; // the right edge of the fields and the buttons

const char* const kEmptyText = "You must enter a passphrase or click on \"Cancel\".";
const char* const kMismatchText = "Passphrase entries do not match. Please try again.";

// A character the 8-bit table cannot hold is refused, never turned into "?":
// a pass phrase must also have its old Windows-1252 form, under which what
// was written before opens.
class Cp1252Validator : public QValidator {
public:
    // The parent must be the field itself: it owns the validator and also serves as the owner of
    // the warning box.
    explicit Cp1252Validator(QObject* parent) : QValidator(parent) {}

    State validate(QString& input, int&) const override
    {
        // An empty refusal means the text can be stored. Returning Invalid makes the line edit
        // reject the change and keep its former text.
        const std::string refusal = UnstorableTextRefusal(input);
        if (refusal.empty())
            return Acceptable;
        // Only the refusal travels on, never a copy of the typed text.
        QTimer::singleShot(0, parent(), [owner = qobject_cast<QWidget*>(parent()), refusal] {
            // Runs from the event loop once validate has returned, so no modal box opens while the
            // field is still handling the key. The parent is the context object, so Qt drops the
            // call if the field is destroyed first.
            platform::ShowMessageBox(refusal, "PGP Warning", platform::MB_OK, owner);
        });
        return Invalid;
    }
};

// Returns a plain copy of the field's text as bytes; the caller has to burn it, as PhraseChange
// does.
std::string BytesOf(const QLineEdit* edit)
{
    std::string bytes;
    platform::FromWidgetText(edit->text(), bytes);
    return bytes;
}

void CentreOver(QWidget& form, QWidget* owner)
{
    if (owner != nullptr) {
        CenterOver(&form, owner);
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    form.move(area.left() + (area.width() - form.width()) / 2, area.top() + (area.height() - form.height()) / 2);
}

struct ModeLayout {
    const char* caption;
    const char* prompt;
    int formHeight;
};

// Indexed by the mode number, so the rows must stay in the order of the form's mode constants.
const ModeLayout kModes[4] = {
    {"Passphrase for Conventional Encryption", "&Enter passphrase for encryption :", 269},
    {"PGP Signing Passphrase", "&Enter passphrase for above key :", 192},
    {"PGP Enter Passphrase", "&Enter passphrase for decryption :", 141},
    {"Secure Mode", "&Enter passphrase for encryption : ", 269},
};

} // namespace

int PassphraseQuality(std::string_view text)
{
    struct Range {
        int last;
        int size;
    };
    // First range that holds the code; digits count with blank and punctuation.
    static constexpr Range kRanges[7] = {{31, 32}, {64, 33}, {90, 26}, {96, 6}, {122, 26}, {127, 5}, {255, 128}};
    bool used[7] = {};
    for (unsigned char c : text)
        for (int r = 0; r < 7; ++r)
            if (c <= kRanges[r].last) {
                used[r] = true;
                break;
            }
    int alphabet = 0;
    for (int r = 0; r < 7; ++r)
        if (used[r])
            alphabet += kRanges[r].size;
    if (alphabet == 0)
        return 0;
    const long long bits = static_cast<long long>(std::floor(text.size() * std::log2(alphabet)));
    const long long quality = bits * 100 / 128;
    return quality > 100 ? 100 : static_cast<int>(quality);
}

TPgpPassForm::TPgpPassForm(int mode, QWidget* owner) : QDialog(owner), mode_(mode)
{
    setObjectName("PgpPassForm");
    setWindowTitle("Passphrase for Conventional Encryption");
    // A dialog border with only the system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    QualityBox = new QGroupBox("Passphrase Quality", this);
    QualityBox->setObjectName("QualityBox");
    QualityBar = new QProgressBar(QualityBox);
    QualityBar->setObjectName("ProgressBar1");
    QualityBar->setRange(0, 100);
    QualityBar->setValue(0);
    QualityBar->setTextVisible(false);
    QualityBar->setGeometry(32, 20, 265, 12);

    PhraseLabel = new QLabel(this);
    PhraseLabel->setObjectName("Label2");
    HideTypeBox = new QCheckBox("Hide T&yping", this);
    HideTypeBox->setObjectName("HideTypeBox");

    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setValidator(new Cp1252Validator(edit));
        // No drag out of the field, no context menu with Copy on it.
        edit->setDragEnabled(false);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        return edit;
    };
    Phrase = makeEdit("Phrase");
    ConfirmLabel = new QLabel("Con&firmation :", this);
    ConfirmLabel->setObjectName("Label3");
    Cnfrm = makeEdit("Cnfrm");

    KeyLabel = new QLabel("&Signing Key :", this);
    KeyLabel->setObjectName("Label1");
    Keyid = new QComboBox(this);
    Keyid->setObjectName("Keyid");
    Keyid->setMaxVisibleItems(16);

    ClearModeBtn = new QPushButton("  &Clear Secure Mode...", this);
    ClearModeBtn->setObjectName("ClearModeBtn");
    ClearModeBtn->setAutoDefault(false);
    OkBtn = new QPushButton("&Ok", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("&Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setAutoDefault(false);

    PhraseLabel->setBuddy(Phrase);
    ConfirmLabel->setBuddy(Cnfrm);
    KeyLabel->setBuddy(Keyid);

    for (QWidget* w : std::initializer_list<QWidget*>{QualityBox, PhraseLabel, HideTypeBox, Phrase, ConfirmLabel, Cnfrm,
                                                      KeyLabel, Keyid, ClearModeBtn, OkBtn, CancelBtn})
        w->hide();

    connect(HideTypeBox, &QCheckBox::toggled, this, &TPgpPassForm::HideTypeBoxClick);
    connect(Phrase, &QLineEdit::textChanged, this, &TPgpPassForm::PhraseChange);
    connect(ClearModeBtn, &QPushButton::clicked, this, &TPgpPassForm::ClearModeBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });

    HideTypeBox->setChecked(true);
    Phrase->clear();
    Cnfrm->clear();
    ApplyModeLayout();
    HideTypeBoxClick();
    CentreOver(*this, owner);
}

TPgpPassForm::~TPgpPassForm()
{
    // Neither field outlives the dialog with a pass phrase in it; after a
    // mismatch the confirmation stays for the user to compare, so only here.
    WipePhrase();
    WipeLineEdit(Cnfrm);
}

void TPgpPassForm::ApplyModeLayout()
{
    const int m = mode_ >= 0 && mode_ <= 3 ? mode_ : ModeEncrypt;
    const ModeLayout& layout = kModes[m];
    setWindowTitle(layout.caption);
    PhraseLabel->setText(layout.prompt);

    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        const int wanted = w->sizeHint().width();
        if (w == HideTypeBox) {
            // Right-aligned with the fields, off the border; Linux fonts run
            // wider, so the box grows to the left.
            width = std::max(width, wanted);
            left = kFieldRight - width;
        } else if (w == ClearModeBtn && wanted > width) {
            width = std::min(wanted, 150);
        } else if (qobject_cast<QLineEdit*>(w)) {
            // A single-line field at its own height, centred in its row.
            const int single = w->sizeHint().height();
            top += (height - single) / 2;
            height = single;
        }
        w->setGeometry(left, top, width, height);
        w->show();
    };
    // Labels get 16 pixels rather than 13 so Linux fonts fit.
    if (m == ModeEncrypt || m == ModeSecure) {
        place(QualityBox, 10, 12, 325, 44);
        place(PhraseLabel, 10, 66, 217, 16);
        place(HideTypeBox, 256, 66, 89, 17);
        place(Phrase, 10, 85, 325, 47);
        place(ConfirmLabel, 10, 136, 217, 16);
        place(Cnfrm, 10, 152, 325, 47);
        place(OkBtn, 168, 209, 75, 23);
        place(CancelBtn, 256, 209, 75, 23);
        if (m == ModeSecure)
            place(ClearModeBtn, 16, 209, 129, 23);
    } else if (m == ModeSign) {
        place(KeyLabel, 8, 15, 81, 16);
        place(Keyid, 22, 32, 313, 21);
        place(PhraseLabel, 10, 62, 217, 16);
        place(HideTypeBox, 256, 62, 89, 17);
        place(Phrase, 10, 80, 325, 47);
        place(OkBtn, 168, 135, 75, 23);
        place(CancelBtn, 256, 135, 75, 23);
    } else {
        place(PhraseLabel, 10, 8, 217, 16);
        place(HideTypeBox, 256, 8, 89, 17);
        place(Phrase, 10, 30, 325, 47);
        place(OkBtn, 168, 84, 75, 23);
        place(CancelBtn, 256, 84, 75, 23);
    }
    setFixedSize(kClientWidth, layout.formHeight - kNonClient);
}

void TPgpPassForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    HideTypeBoxClick();
    // Set when shown, so typing starts in the pass phrase even where the key list stands above it.
    Phrase->setFocus(Qt::OtherFocusReason);
}

void TPgpPassForm::HideTypeBoxClick()
{
    // Password echo, not text painted in the background colour: a hidden
    // pass phrase can then be neither seen, selected nor copied.
    const QLineEdit::EchoMode echo = HideTypeBox->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
    Phrase->setEchoMode(echo);
    Cnfrm->setEchoMode(echo);
}

void TPgpPassForm::PhraseChange()
{
    std::string bytes = BytesOf(Phrase);
    QualityBar->setValue(PassphraseQuality(bytes));
    platform::BurnString(bytes);
}

void TPgpPassForm::ClearModeBtnClick()
{
    const int answer = platform::ShowMessageBox(
        "You have asked to remove password encryption from your LW database\n\nAre you sure?", "Cancel Secure Mode",
        platform::MB_YESNO, this);
    if (answer == platform::IDYES)
        done(3);
}

// The field's text is shared, not copied; only the UTF-8 bytes are new.
std::string TPgpPassForm::PhraseText() const { return PassphraseUtf8(Phrase->text()); }

void TPgpPassForm::WipePhrase() { WipeLineEdit(Phrase); }

// True when Ok may close the form. Decryption has no check here, so an empty phrase is accepted in
// that mode.
bool TPgpPassForm::CloseChecksPass()
{
    const QString phrase = Phrase->text();
    const char* problem = nullptr;
    if (mode_ == ModeEncrypt || mode_ == ModeSecure) {
        const QString confirm = Cnfrm->text();
        // Only two empty fields count as nothing entered; if just one is empty, the comparison
        // below reports a mismatch.
        if (phrase.isEmpty() && confirm.isEmpty())
            problem = kEmptyText;
        else if (phrase != confirm)
            problem = kMismatchText;
    } else if (mode_ == ModeSign) {
        // The index is -1 when no key is selected, so signing needs both a phrase and a key.
        if (phrase.isEmpty() || Keyid->currentIndex() < 0)
            problem = kEmptyText;
    }
    if (problem == nullptr)
        return true;
    platform::ShowMessageBox(problem, "PGP Warning", platform::MB_OK, this);
    // After the box the phrase has to be typed again, into a form that is still open.
    WipePhrase();
    return false;
}

void TPgpPassForm::done(int result)
{
    // Only OK is checked; Cancel and Clear Secure Mode always close.
    if (result == 1 && !CloseChecksPass())
        return;
    QDialog::done(result);
}

namespace {

QWidget* MainWindow() { return platform::DefaultBoxOwner(); }

} // namespace

bool AskEncryptPassphrase(std::string& out, QWidget* owner)
{
    platform::BurnString(out);
    TPgpPassForm form(TPgpPassForm::ModeEncrypt, owner);
    if (form.exec() != 1)
        return false;
    out = form.PhraseText();
    return true;
}

bool AskDecryptPassphrase(std::string& out)
{
    platform::BurnString(out);
    TPgpPassForm form(TPgpPassForm::ModeDecrypt, MainWindow());
    if (form.exec() != 1)
        return false;
    out = form.PhraseText();
    return true;
}

bool AskSecureModePassphrase(unsigned char& flag, std::string& out)
{
    platform::BurnString(out);
    TPgpPassForm form(TPgpPassForm::ModeSecure, MainWindow());
    if (flag == 0)
        form.ClearModeBtn->hide();
    const int result = form.exec();
    flag = result == 3 ? 1 : 0;
    if (result != 1)
        return false;
    out = form.PhraseText();
    return true;
}

} // namespace core
