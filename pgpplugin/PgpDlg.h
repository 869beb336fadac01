// The PGP job form: a wait dialog the user cannot close that runs one
// library job (sign, encrypt, conventional, sign and encrypt) over its
// buffers and reports the library's result.
#pragma once

#include "core/Mixmaster.h"
#include "pgpplugin/PgpRecips.h"
#include "platform/StringList.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;

namespace pgpplugin {

class TPgpForm : public QDialog {
    Q_OBJECT

public:
    enum Mode { kSign = 1, kEncrypt = 2, kConventional = 3, kSignEncrypt = 5 };

    // Any path may be empty.
    TPgpForm(QWidget* owner, std::string publicRing, std::string secretRing, std::string remailerRing);
    ~TPgpForm() override;

    // The job cannot be cancelled: Esc and the close request do nothing.
    void reject() override {}

    int Result() const { return result_; }
    bool remailer = false;
    bool clearSign = false;

    QLabel* JobLabel = nullptr;
    QPushButton* CancelBtn = nullptr;

    friend int RunPgpForm(TPgpForm& form, int mode);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // Blinks the job text: an empty caption gets it back, any other is emptied.
    void BlinkJobText();
    // Result of a clear signing whose signed part is not the whole body.
    static constexpr int kNotWholeBody = 17;

private:
    void StartJob();
    bool BuffersMade() const;
    int CallLibrary(const std::string& merged);
    // The UTF-8 pass phrase into its buffer and its old Windows-1252 bytes,
    // when they differ, into a second one (core/Passphrase.h).
    void SetPassPhrase(std::string& passPhrase);
    // call with the pass phrase, then with its old bytes when the library
    // refuses the first (-2).
    int WithPassPhrase(const std::function<int(core::MixBuffer*)>& call);
    // pgp_mailenc mode 1, and its output checked to sign the whole body.
    int ClearSignChecked(core::MixBuffer* phrase);

public:
    core::MixBuffer* msg = nullptr;
    core::MixBuffer* pass = nullptr;
    core::MixBuffer* recips = nullptr;
    core::MixBuffer* signer = nullptr;
    std::string publicRing, secretRing, remailerRing;

private:
    int mode_ = 0;
    int result_ = 0;
    bool dropHeaderLine_ = false; // mode 5 clear: an empty header block was put first
    int hashesJoined_ = -1;       // mode 5 clear: where the line before "##" was taken out
    std::string hashesLine_;      // and what it held (empty, or blanks)
    std::string jobText_;
    QTimer* startTimer_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    core::MixBuffer* legacyPass_ = nullptr;

    friend int PgpSignJob(TPgpForm&, platform::TStringList&, const std::string&, std::string&);
    friend int PgpEncryptJob(TPgpForm&, platform::TStringList&, const std::vector<TKeyLine>&);
    friend int PgpConventionalJob(TPgpForm&, platform::TStringList&, std::string&);
    friend int PgpSignEncryptJob(TPgpForm&, platform::TStringList&, const std::string&, bool,
                                 const std::vector<TKeyLine>&, std::string&);
};

// The result field after the run: 0 success, else the library's code.
int RunPgpForm(TPgpForm& form, int mode);
void ShowPgpError(TPgpForm& form, const std::string& text, const char* caption);
// Some address is a case-sensitive substring of a user ID in the remailer ring.
bool RecipientIsRemailer(const TPgpForm& form, const platform::TStringList& addresses);

// The front ends: on success the lines hold the result. The pass phrase is
// burnt as soon as it is in the buffer. signer: "0x" + key ID, or an address.
int PgpSignJob(TPgpForm& form, platform::TStringList& lines, const std::string& signerText, std::string& passPhrase);
int PgpEncryptJob(TPgpForm& form, platform::TStringList& body, const std::vector<TKeyLine>& keys);
int PgpConventionalJob(TPgpForm& form, platform::TStringList& body, std::string& passPhrase);
int PgpSignEncryptJob(TPgpForm& form, platform::TStringList& body, const std::string& signerText, bool clear,
                      const std::vector<TKeyLine>& keys, std::string& passPhrase);

// The merged keyring's name in the Mix directory (the program directory without one).
std::string MergedKeyringPath();

} // namespace pgpplugin
