// The pass-phrase dialog: one form for conventional encryption, signing,
// decryption and secure mode, with a strength estimate of a new pass phrase.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace core {

class TPgpPassForm : public QDialog {
    Q_OBJECT

public:
    enum Mode { ModeEncrypt = 0, ModeSign = 1, ModeDecrypt = 2, ModeSecure = 3 };

    TPgpPassForm(int mode, QWidget* owner);
    ~TPgpPassForm() override;

    int PassMode() const { return mode_; }
    // The pass phrase as UTF-8 bytes, as OpenPGP takes it (core/Passphrase.h).
    std::string PhraseText() const;
    // Overwrites the pass-phrase field and empties it, leaving no undo
    // history (see WipeLineEdit for what stays out of reach). The dialog's
    // end wipes the confirmation field too.
    void WipePhrase();

    // OK (1) runs the mode's checks and may keep the dialog open.
    void done(int result) override;
    // Escape and the close box give Cancel (2), not Qt's 0.
    void reject() override { done(2); }

    QGroupBox* QualityBox = nullptr;
    QProgressBar* QualityBar = nullptr;
    QLabel* PhraseLabel = nullptr;
    QCheckBox* HideTypeBox = nullptr;
    QLineEdit* Phrase = nullptr;
    QLabel* ConfirmLabel = nullptr;
    QLineEdit* Cnfrm = nullptr;
    QLabel* KeyLabel = nullptr;
    QComboBox* Keyid = nullptr;
    QPushButton* ClearModeBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    // Shows and places the mode's controls and sets caption and height. A
    // derived form with controls of its own calls it again from its constructor.
    virtual void ApplyModeLayout();
    void showEvent(QShowEvent* event) override;

private:
    void HideTypeBoxClick();
    void PhraseChange();
    void ClearModeBtnClick();
    bool CloseChecksPass();

    int mode_;
};

// 0-100: length × log2(alphabet of the character ranges used), 128 bits = 100.
int PassphraseQuality(std::string_view text);

// Mode 0 over owner; true on OK with the pass phrase in out.
bool AskEncryptPassphrase(std::string& out, QWidget* owner);
// Mode 2 over the main window; an empty pass phrase is accepted.
bool AskDecryptPassphrase(std::string& out);
// Mode 3 over the main window. flag in: secure mode is on (only then is Clear
// Secure Mode offered). OK: true, flag 0; Cancel: false, flag 0; a confirmed
// Clear Secure Mode: false, flag 1.
bool AskSecureModePassphrase(unsigned char& flag, std::string& out);

} // namespace core
