// The conventional PGP work of the core, through the Mixmaster library:
// enciphering a block of memory, and the byte side of the wait form's jobs
// (message text and whole files). No widgets here; the form is MixmastDlg.
#pragma once

#include "core/BlockCipher.h"

#include <string>
#include <string_view>

class QWidget;

namespace platform {
class TStringList;
}

namespace core {

// Job numbers of the wait form.
constexpr int kJobEncryptFile = 1;
constexpr int kJobDecryptFile = 2;
constexpr int kJobEncryptText = 6;
constexpr int kJobDecryptText = 7;

// The result of a job whose library buffers could not be made (no library).
constexpr int kMixNoBuffer = 1;
// The result of a file job whose output could not be written whole.
constexpr int kMixWriteFailed = 1;

constexpr int kInMemoryKeyLength = 38;

// The key that guards the secure-mode pass phrase in memory: 38 bytes drawn
// at random at the first call, none of them zero, kept in a locked page that
// core dumps leave out.
std::string_view InMemoryKey();

// Job 6: the lines (each + LF) encrypted with pgp_encrypt mode 20; on 0 the
// lines hold the armoured text. Failures show their "PGP Error" box over owner.
int EncryptTextJob(platform::TStringList& lines, std::string& phrase, QWidget* owner);
// Job 7: the lines (each + CR LF) decrypted with the UTF-8 pass phrase, then
// with its old Windows-1252 bytes (core/Passphrase.h); the phrase is burned
// once the library has had it. No box: the caller reads the code.
int DecryptTextJob(platform::TStringList& lines, std::string& phrase);
// Jobs 1 and 2: the source file encrypted (mode 36) or decrypted (UTF-8
// first, then the old bytes) and written to the source path with
// newExtension. Whole files have no size limit.
int EncryptFileJob(const std::string& source, const std::string& newExtension, const std::string& phrase);
int DecryptFileJob(const std::string& source, const std::string& newExtension, const std::string& phrase);

// True when the encrypted file decrypts, through the decrypt job's own
// steps, to exactly the plain file's bytes.
bool EncryptedFileMatches(const std::string& encrypted, const std::string& plain, const std::string& phrase);

// The output a cancelled file job leaves: source with the job's new
// extension (empty: ".pgp" for job 1, ".dbc" for job 2). Deleted, and wiped
// for the plain output of job 2; nothing when absent.
std::string FileJobOutput(int job, const std::string& source, const std::string& newExtension = {});
void RemoveCancelledOutput(int job, const std::string& source, const std::string& newExtension = {});

} // namespace core
