// The wait form of the Mixmaster jobs and the four entry functions that run
// a conventional PGP job in it (message text and whole database files).
#pragma once

#include "platform/StringList.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace core {

class TDataBuf;

class TMixForm : public QDialog {
    Q_OBJECT

public:
    explicit TMixForm(QWidget* owner);
    ~TMixForm() override;

    // Fields set by the entry functions.
    std::string PassPhrase;
    std::string LabelText;
    std::string SourcePath;
    std::string NewExtension;
    std::string PublicRing; // handed to the text encryption as the keyring path: empty
    platform::TStringList Lines;
    int Job = 0;
    int JobResult = 0;

    QLabel* JobLabel = nullptr;
    QPushButton* CancelBtn = nullptr;
    QTimer* StartTimer = nullptr;

    // The modal result once one is set (Cancel, Escape, or the job's end).
    void done(int result) override;
    // Escape and the close box give Cancel (2), not Qt's 0.
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void StartJob();
    void FormCloseQuery(int result);
    void RunJob();

    bool running_ = false;
    bool resultSet_ = false;
    int modalResult_ = 0;
};

// Test seam: the delay before the job starts and the wait on closing
// (500 ms each unless a test sets them).
void SetMixFormDelays(int startMs, int closeMs);

// Job 6 over the lines; 1 when they now hold the encrypted text, else 2.
int MixEncryptText(platform::TStringList& lines, const std::string& phrase);
// Job 7; 1 when the lines now hold the plain text, else 2. code gets the
// library's result (-2 for a wrong pass phrase).
int MixDecryptText(platform::TStringList& lines, const std::string& phrase, int& code);
// Jobs 1 and 2 over a whole file, with the secure-mode pass phrase buffer,
// which is deciphered for the run and enciphered again afterwards. 1 or 2.
int MixEncryptFile(TDataBuf& phrase, const std::string& source, const std::string& newExtension);
// code (when given) gets the job's own result: 0, the library's (-2 for a
// wrong pass phrase), or 1 for an output that could not be written.
int MixDecryptFile(TDataBuf& phrase, const std::string& source, const std::string& newExtension, int* code = nullptr);
// True when the encrypted file decrypts with the buffer's pass phrase, the
// way MixDecryptFile would, to exactly the plain file's bytes.
bool MixCheckEncryptedFile(TDataBuf& phrase, const std::string& encrypted, const std::string& plain);

} // namespace core
