// The conventional PGP jobs and their wait form: in-memory enciphering, text
// and whole files in both directions against gpg, and the form's results,
// Cancel and an early Escape with a library that answers as told.
#include "core/DataBuf.h"
#include "core/MixmastDlg.h"
#include "core/Mixmaster.h"
#include "core/MixmasterJobs.h"
#include "core/Passphrase.h"

#include "mixbind/scratch.h"
#include "platform/MessageBox.h"
#include "tests/common/GpgRun.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace core;
using mixbind::Exists;
using mixbind::ReadAll;
using mixbind::WriteAll;

namespace {

// RTLD_NOW resolves every symbol at load, so an incomplete library fails here and not in the
// middle of a test. RTLD_LOCAL keeps one library's symbols from answering for the other's, which
// is why functions are later looked up through a handle. qFatal ends the process, so a returned
// handle is never null.
void* Open(const char* path)
{
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        qFatal("cannot load %s: %s", path, ::dlerror());
    return handle;
}

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes in every run and a failing case can be repeated.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = char(gen() & 0xFF);
    return bytes;
}

platform::TStringList Lines(std::initializer_list<const char*> lines)
{
    platform::TStringList list;
    for (const char* l : lines)
        list.Add(l);
    return list;
}

TMixForm* ActiveMixForm() { return qobject_cast<TMixForm*>(QApplication::activeModalWidget()); }

// Runs inside the scripted library's PGP call: the user presses Cancel while
// the library works, and the form gets to see the click.
void PressCancelInsideTheCall()
{
    QApplication::processEvents();
    if (TMixForm* form = ActiveMixForm())
        form->CancelBtn->click();
    // click() runs the button's handlers at once; this second pass delivers whatever they queued
    // while the library call is still on the stack.
    QApplication::processEvents();
}

} // namespace

// The scratch directory and the two library handles last for the whole run, so a file written by
// one test can still be there for the next. QVERIFY and QCOMPARE leave the test function on
// failure, so the library, the hook and the scripted result are reset in init() and not at the end
// of a test.
class MixJobsTest : public QObject {
    Q_OBJECT

private:
    mixbind::Scratch scratch_;
    void* real_ = nullptr;
    void* scripted_ = nullptr;
    QString gnupg_;

    // Returns gpg's exit status, 0 for success. Standard output is not collected, so callers have
    // gpg write to a file with -o and read that back.
    int Gpg(const QStringList& args, QByteArray* err = nullptr)
    {
        return testutil::RunGpg(gnupg_, args, {}, nullptr, err);
    }
    QString File(const char* name) const { return QString::fromStdString(scratch_.File(name)); }
    // The library is already loaded, so the result it must give goes through the environment. It
    // stays set until the next call here or until init() removes it.
    void UseScripted(int result)
    {
        SetMixModule(scripted_);
        qputenv("MIXBIND_PGP_RESULT", QByteArray::number(result));
    }
    // The hook stays in the scripted library until it is replaced, and a null pointer takes it
    // out. The cast must match the exported function, since dlsym gives no type to check against.
    void SetHook(void (*hook)())
    {
        auto set = reinterpret_cast<void (*)(void (*)())>(::dlsym(scripted_, "mixbind_set_hook"));
        set(hook);
    }
    // A running count that the tests do not reset: they note it before a job and compare the
    // difference afterwards.
    int ScriptedCalls() { return reinterpret_cast<int (*)()>(::dlsym(scripted_, "mixbind_calls"))(); }

private slots:
    void initTestCase()
    {
        real_ = Open(MIXBIND_MIXLIB);
        scripted_ = Open(MIXBIND_SCRIPTED);
        SetCryptoModule(LoadCryptoLibrary(""));
        SetMixFormDelays(20, 0); // the form's half-second pauses add nothing here
        gnupg_ = File("gnupg");
        QVERIFY(QDir().mkpath(gnupg_));
        QFile::setPermissions(gnupg_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void init()
    {
        SetMixModule(real_);
        SetHook(nullptr);
        qunsetenv("MIXBIND_PGP_RESULT");
    }

    void cleanupTestCase()
    {
        testutil::StopGpgAgent(gnupg_);
        SetMixModule(nullptr);
    }

    // ---- in-memory enciphering ----

    void inMemoryKeyIsRandomAndKeptOutOfDumps()
    {
        // Two calls must give the same buffer, because text enciphered with one call's key is
        // deciphered with the next call's, as in dataBufCodingStates(). The view points into that
        // buffer, so its address can be used below to find the memory mapping.
        const std::string_view key = InMemoryKey();
        QCOMPARE(int(key.size()), 38);
        QVERIFY(key.find('\0') == std::string_view::npos);
        QVERIFY(InMemoryKey().data() == key.data());
        // The page that holds it carries the "dd" (do not dump) flag.
        std::ifstream maps("/proc/self/smaps");
        const auto address = reinterpret_cast<uintptr_t>(key.data());
        std::string line;
        bool inside = false, flagged = false;
        while (std::getline(maps, line)) {
            const std::string first = line.substr(0, line.find(' '));
            unsigned long lo = 0, hi = 0;
            // A mapping starts with a header such as "7f10-7f20 rw-p", while its detail lines
            // start with a name and a colon. Only a header changes the inside flag. The range is
            // half open: for that header, address 0x7f20 is already outside.
            if (!first.empty() && first.back() != ':' && std::sscanf(first.c_str(), "%lx-%lx", &lo, &hi) == 2) {
                inside = address >= lo && address < hi;
                continue;
            }
            // VmFlags belongs to the mapping named by the last header, so the flag is taken from
            // the key's own mapping alone. The blank in " dd" anchors the match at the start of a
            // two-letter flag.
            if (inside && line.rfind("VmFlags:", 0) == 0)
                flagged = line.find(" dd") != std::string::npos;
        }
        QVERIFY(flagged);
    }

    // The text has 23 bytes and the block 24, the last being a terminator that length does not
    // count. Enciphering makes length larger than 23, so bytes[length] then lies beyond the first
    // allocation, which works because the call can put a larger block into the pointer. Keep no
    // second pointer across a call; what the variable holds at the end is freed with delete[].
    void blockRoundTripAndWrongKey()
    {
        const std::string plain = "secure-mode pass phrase";
        auto* bytes = new unsigned char[plain.size() + 1];
        std::memcpy(bytes, plain.c_str(), plain.size() + 1);
        int32_t length = int32_t(plain.size());
        const std::string_view key = InMemoryKey();
        const auto* k = reinterpret_cast<const unsigned char*>(key.data());
        QCOMPARE(EncryptBlock(bytes, length, k, int32_t(key.size())), 0);
        QVERIFY(length > int32_t(plain.size()));
        QCOMPARE(bytes[length], 0);
        const std::string cipher(reinterpret_cast<char*>(bytes), size_t(length));
        QVERIFY(cipher.find(plain) == std::string::npos);

        const unsigned char wrong[] = "another key";
        // The 11 counts the key's characters without the terminator. A refused call must leave
        // length and bytes as they were, because the right key is then tried on the same block.
        QVERIFY(DecryptBlock(bytes, length, wrong, 11) != 0);
        QCOMPARE(std::string(reinterpret_cast<char*>(bytes), size_t(length)), cipher);

        QCOMPARE(DecryptBlock(bytes, length, k, int32_t(key.size())), 0);
        QCOMPARE(std::string(reinterpret_cast<char*>(bytes), size_t(length)), plain);
        QCOMPARE(bytes[length], 0);
        delete[] bytes;
    }

    // The coding state may change only after enciphering has succeeded. A buffer marked enciphered
    // while it still held "abc" would later be deciphered as if it were cipher text.
    void blockWithoutLibraryFailsAndKeepsTheBlock()
    {
        SetMixModule(nullptr);
        TDataBuf buf;
        buf.SetData("abc", 3);
        QVERIFY(buf.EncipherBuf(InMemoryKey()) != 0);
        QCOMPARE(int(buf.Coding()), int(CodingPlain));
        QCOMPARE(buf.Bytes(), std::string("abc"));
    }

    void dataBufCodingStates()
    {
        TDataBuf buf;
        buf.SetData("pass phrase", 11);
        QCOMPARE(buf.EncipherBuf(InMemoryKey()), 0);
        QCOMPARE(int(buf.Coding()), int(CodingEnciphered));
        QVERIFY(buf.Bytes() != "pass phrase");
        QCOMPARE(buf.DecipherBuf(InMemoryKey()), 0);
        QCOMPARE(int(buf.Coding()), int(CodingPlain));
        QCOMPARE(buf.Bytes(), std::string("pass phrase"));
    }

    // ---- text jobs against gpg ----

    void textEncryptedReadsInGpg()
    {
        // The 0xE9 bytes are single 8-bit characters and not valid UTF-8. The message body must
        // pass through unconverted, so the same bytes are expected back from gpg.
        platform::TStringList lines = Lines({"To: someone", "", "Hello \xE9t\xE9", "last line"});
        platform::BoxResponder boxes;
        QCOMPARE(MixEncryptText(lines, "text pass"), 1);
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(lines[0].rfind("-----BEGIN PGP MESSAGE-----", 0) == 0);
        WriteAll(scratch_.File("text.asc"), lines.Text());
        QFile::remove(File("text.out"));
        QCOMPARE(Gpg({"--passphrase", "text pass", "-o", File("text.out"), "-d", File("text.asc")}), 0);
        // Each line with LF, as the message travels.
        QCOMPARE(ReadAll(scratch_.File("text.out")), std::string("To: someone\n\nHello \xE9t\xE9\nlast line\n"));
    }

    void gpgTextDecrypts()
    {
        WriteAll(scratch_.File("plain.txt"), "alpha\nbeta \xFC\n\ngamma\n");
        QFile::remove(File("sym.asc"));
        QCOMPARE(Gpg({"--passphrase", "gpg pass", "--symmetric", "--armor", "-o", File("sym.asc"), File("plain.txt")}),
                 0);
        platform::TStringList lines(ReadAll(scratch_.File("sym.asc")));
        // 99 is no expected result, so the check for 0 below fails if the job does not set the
        // code.
        int code = 99;
        QCOMPARE(MixDecryptText(lines, "gpg pass", code), 1);
        QCOMPARE(code, 0);
        QVERIFY(lines == Lines({"alpha", "beta \xFC", "", "gamma"}));
    }

    // RFC 4880 §3.7: a pass phrase is UTF-8. Text made under the old
    // Windows-1252 bytes of the same pass phrase opens too; a wrong pass
    // phrase stays wrong in both forms.
    void nonAsciiPassPhraseOpensBothForms_data()
    {
        QTest::addColumn<QByteArray>("madeWith"); // the bytes gpg encrypted under
        QTest::addColumn<QByteArray>("typed");    // the UTF-8 pass phrase given
        QTest::addColumn<int>("result");          // 1 opened, 2 refused
        QTest::addColumn<int>("code");
        // The literals are split because a hex escape takes in every hex digit after it: "\x9Fe"
        // would be read as one escape too large for a char. In UTF-8 the two letters are C3 BC and
        // C3 9F, in Windows-1252 the single bytes FC and DF.
        const QByteArray utf8("Gr\xC3\xBC\xC3\x9F"
                              "e 2027"),
            old("Gr\xFC\xDF"
                "e 2027");
        QTest::newRow("utf8") << utf8 << utf8 << 1 << 0;
        QTest::newRow("old_windows_1252_bytes") << old << utf8 << 1 << 0;
        QTest::newRow("wrong") << old
                               << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                             "e 2026")
                               << 2 << -2;
    }

    void nonAsciiPassPhraseOpensBothForms()
    {
        QFETCH(QByteArray, madeWith);
        QFETCH(QByteArray, typed);
        QFETCH(int, result);
        QFETCH(int, code);
        // The pass phrase goes to gpg in a file because a QString argument could not carry the
        // lone bytes FC and DF unchanged.
        WriteAll(scratch_.File("pass.txt"), madeWith.toStdString());
        WriteAll(scratch_.File("plain.txt"), "text under a non-ASCII pass phrase\n");
        // A refused pass phrase is tried in both its forms.
        const QList<QByteArray> refused = result == 1
            ? QList<QByteArray>{}
            : QList<QByteArray>{typed, QByteArray::fromStdString(LegacyPassphrase(typed.toStdString()))};
        const QByteArray armour = testutil::MessageRefusing(gnupg_, refused, [this] {
            QByteArray out;
            // This code is gpg's exit status and hides the expected code of the test row.
            // --no-symkey-cache turns off the agent's store of symmetric pass phrases, so an
            // earlier run cannot affect this one.
            const int code = testutil::RunGpg(gnupg_,
                                              {"--no-symkey-cache", "--passphrase-file", File("pass.txt"),
                                               "--symmetric", "--armor", "-o", "-", File("plain.txt")},
                                              {}, &out);
            return code == 0 ? out : QByteArray();
        });
        QVERIFY(!armour.isEmpty());
        platform::TStringList lines(armour.toStdString());
        int got = 99;
        QCOMPARE(MixDecryptText(lines, typed.toStdString(), got), result);
        QCOMPARE(got, code);
        if (result == 1)
            QVERIFY(lines == Lines({"text under a non-ASCII pass phrase"}));
    }

    // The secure-mode database written under the old bytes opens with the
    // typed pass phrase, and is written again under UTF-8, which gpg reads.
    void secureModeFileMovesToUtf8()
    {
        const std::string db = RandomBytes(50000, 13);
        const std::string dbc = scratch_.File("sm.dbc");
        WriteAll(dbc, db);
        TDataBuf phrase;
        phrase.SetData("p\xE4sswort", 8); // as the program wrote it before
        platform::BoxResponder boxes;
        QCOMPARE(MixEncryptFile(phrase, dbc, ".pgp"), 1);
        std::filesystem::remove(dbc);
        phrase.SetData("p\xC3\xA4sswort", 9);
        QCOMPARE(MixDecryptFile(phrase, scratch_.File("sm.pgp"), ".dbc"), 1);
        QVERIFY(ReadAll(dbc) == db);
        // Overwrites sm.pgp. gpg is then given the UTF-8 bytes alone, so its success shows that
        // the new file was made under them; MixDecryptFile() would not show this, as it opens
        // files made under the old bytes too.
        QCOMPARE(MixEncryptFile(phrase, dbc, ".pgp"), 1);
        WriteAll(scratch_.File("sm.pass"), "p\xC3\xA4sswort");
        QFile::remove(File("sm.out"));
        QCOMPARE(Gpg({"--no-symkey-cache", "--passphrase-file", File("sm.pass"), "-o", File("sm.out"), "-d",
                      File("sm.pgp")}),
                 0);
        QVERIFY(ReadAll(scratch_.File("sm.out")) == db);
        QCOMPARE(boxes.Count(), 0);
    }

    void wrongPassphraseKeepsTheLines()
    {
        const QByteArray message = testutil::MessageRefusing(gnupg_, {"wrong"}, [] {
            platform::TStringList text = Lines({"secret text"});
            return MixEncryptText(text, "right") == 1 ? QByteArray::fromStdString(text.Text()) : QByteArray();
        });
        QVERIFY(!message.isEmpty());
        platform::TStringList lines(message.toStdString());
        // Kept to compare with: a refused pass phrase must leave the armoured lines as they were,
        // since the same list is decrypted again below with the right one.
        const platform::TStringList armoured = lines;
        int code = 0;
        platform::BoxResponder boxes;
        QCOMPARE(MixDecryptText(lines, "wrong", code), 2);
        QCOMPARE(code, -2);
        QVERIFY(lines == armoured);
        QCOMPARE(boxes.Count(), 0);
        QCOMPARE(MixDecryptText(lines, "right", code), 1);
        QCOMPARE(code, 0);
        QVERIFY(lines == Lines({"secret text"}));
    }

    // ---- file jobs against gpg ----

    void fileEncryptedReadsInGpgWithoutSizeLimit()
    {
        // Larger than a message file may be: a database must still encrypt.
        const std::string db = RandomBytes(2101248 + 5000, 7);
        const std::string dbc = scratch_.File("big.dbc");
        WriteAll(dbc, db);
        QFile::remove(File("big.pgp"));
        TDataBuf phrase;
        phrase.SetData("db pass", 7);
        // This job gets an enciphered buffer, where secureModeFileMovesToUtf8() starts with a
        // plain one. It has to use the phrase and still hand the buffer back enciphered.
        QCOMPARE(phrase.EncipherBuf(InMemoryKey()), 0);
        platform::BoxResponder boxes;
        QCOMPARE(MixEncryptFile(phrase, dbc, ".pgp"), 1);
        QCOMPARE(boxes.Count(), 0);
        QCOMPARE(int(phrase.Coding()), int(CodingEnciphered));
        QVERIFY(Exists(scratch_.File("big.pgp")));
        QFile::remove(File("big.out"));
        QCOMPARE(Gpg({"--passphrase", "db pass", "-o", File("big.out"), "-d", File("big.pgp")}), 0);
        QVERIFY(ReadAll(scratch_.File("big.out")) == db);

        // A second run finds the buffer enciphered, uses it, and leaves it so.
        QCOMPARE(MixEncryptFile(phrase, dbc, ".pgp"), 1);
        QCOMPARE(int(phrase.Coding()), int(CodingEnciphered));
        QCOMPARE(phrase.DecipherBuf(InMemoryKey()), 0);
        QCOMPARE(phrase.Bytes(), std::string("db pass"));

        // And the file it wrote opens again, however large.
        std::filesystem::remove(dbc);
        QCOMPARE(phrase.EncipherBuf(InMemoryKey()), 0);
        QCOMPARE(MixDecryptFile(phrase, scratch_.File("big.pgp"), ".dbc"), 1);
        QVERIFY(ReadAll(dbc) == db);
    }

    void gpgFileDecryptsPrivately()
    {
        const std::string db = RandomBytes(100000, 11);
        WriteAll(scratch_.File("gpg.bin"), db);
        QFile::remove(File("gpgdb.pgp"));
        QCOMPARE(Gpg({"--passphrase", "gpg db", "--symmetric", "-o", File("gpgdb.pgp"), File("gpg.bin")}), 0);
        TDataBuf phrase;
        phrase.SetData("gpg db", 6);
        QCOMPARE(MixDecryptFile(phrase, scratch_.File("gpgdb.pgp"), ".dbc"), 1);
        QVERIFY(ReadAll(scratch_.File("gpgdb.dbc")) == db);
        // The mask below drops the file type: a regular file reports octal 100600, which leaves
        // 0600, readable and writable by the owner alone. The decrypted database is plain data, so
        // no wider mode is accepted.
        struct stat st {};
        QCOMPARE(::stat(scratch_.File("gpgdb.dbc").c_str(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        std::filesystem::remove(scratch_.File("gpgdb.dbc"));
        phrase.SetData("wrong", 5);
        QCOMPARE(MixDecryptFile(phrase, scratch_.File("gpgdb.pgp"), ".dbc"), 2);
        QVERIFY(!Exists(scratch_.File("gpgdb.dbc")));
    }

    void missingSourceFails()
    {
        TDataBuf phrase;
        phrase.SetData("p", 1);
        QCOMPARE(MixEncryptFile(phrase, scratch_.File("absent.dbc"), ".pgp"), 2);
        QVERIFY(!Exists(scratch_.File("absent.pgp")));
    }

    // ---- the form with a library that answers as told ----

    void textResults_data()
    {
        // The library column is what the scripted call returns, and expected is what the job makes
        // of it: 0 becomes 1, and the other codes tried here become 2. The codes -1 and -2 have
        // texts of their own, while 7 is put into the general text as a number.
        QTest::addColumn<int>("library");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("box");
        QTest::newRow("success") << 0 << 1 << "";
        QTest::newRow("bad-signature-passphrase") << -2 << 2 << "Bad signature passphrase!";
        QTest::newRow("key-not-found") << -1 << 2 << "Specified key not found!";
        QTest::newRow("other-code") << 7 << 2 << "PGP encrypt error: 7";
    }

    void textResults()
    {
        QFETCH(int, library);
        QFETCH(int, expected);
        QFETCH(QString, box);
        UseScripted(library);
        platform::TStringList lines = Lines({"a", "b"});
        platform::BoxResponder boxes;
        QCOMPARE(MixEncryptText(lines, "p"), expected);
        if (box.isEmpty()) {
            QCOMPARE(boxes.Count(), 0);
            QVERIFY(lines == Lines({"ENC:a", "b"}));
        } else {
            QCOMPARE(boxes.Count(), 1);
            QCOMPARE(QString::fromStdString(boxes.Last().text), box);
            QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("PGP Error"));
            QVERIFY(lines == Lines({"a", "b"}));
        }

        // Decryption never shows a box and hands the code back.
        boxes.Clear();
        int code = 99;
        platform::TStringList in = Lines({"x"});
        QCOMPARE(MixDecryptText(in, "p", code), expected);
        QCOMPARE(code, library);
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(in == (library == 0 ? Lines({"DEC:x"}) : Lines({"x"})));
    }

    void withoutLibraryNothingIsCalled()
    {
        SetMixModule(nullptr);
        platform::BoxResponder boxes;
        platform::TStringList lines = Lines({"a"});
        QCOMPARE(MixEncryptText(lines, "p"), 2);
        // Starts at 0, the success value, so the check below shows that the job itself reports a
        // failure code when there is no library.
        int code = 0;
        QCOMPARE(MixDecryptText(lines, "p", code), 2);
        QVERIFY(code != 0);
        QCOMPARE(boxes.Count(), 0);
        QVERIFY(lines == Lines({"a"}));
    }

    void cancelDuringFileJob_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("extension");
        QTest::newRow("encrypt-deletes-pgp") << true << ".pgp";
        QTest::newRow("decrypt-wipes-dbc") << false << ".dbc";
        // Secure mode writes the new copy under the temporary name: a cancel
        // takes that, never the encrypted copy beside it.
        QTest::newRow("encrypt-to-temporary-name-keeps-pgp") << true << ".pgp.tmp";
    }

    void cancelDuringFileJob()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, extension);
        UseScripted(0);
        SetHook(&PressCancelInsideTheCall);
        const std::string source = scratch_.File(encrypt ? "cancel.dbc" : "cancel.pgp");
        const std::string output = scratch_.File("cancel" + extension.toStdString());
        WriteAll(source, "database bytes");
        std::filesystem::remove(output);
        const std::string beside = scratch_.File("cancel.pgp");
        // True for the third row alone. In the first row the output is cancel.pgp itself, and in
        // the second the source is, so writing here would spoil the set-up. In the third the
        // output is cancel.pgp.tmp, and the cancel.pgp beside it has to survive.
        if (output != beside && beside != source)
            WriteAll(beside, "the encrypted copy");
        TDataBuf phrase;
        phrase.SetData("p", 1);
        const int calls = ScriptedCalls();
        const int result = encrypt ? MixEncryptFile(phrase, source, extension.toStdString())
                                   : MixDecryptFile(phrase, source, extension.toStdString());
        SetHook(nullptr);
        QCOMPARE(result, 2);
        // The library finished its work (and enciphered the pass phrase
        // again afterwards), then the output went.
        QCOMPARE(ScriptedCalls(), calls + 2);
        QVERIFY(!Exists(output));
        QCOMPARE(ReadAll(source), std::string("database bytes"));
        if (output != beside && beside != source)
            QCOMPARE(ReadAll(beside), std::string("the encrypted copy"));
    }

    void earlyEscape_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }

    void earlyEscape()
    {
        QFETCH(bool, encrypt);
        UseScripted(0);
        const std::string source = scratch_.File(encrypt ? "esc.dbc" : "esc.pgp");
        const std::string output = scratch_.File(encrypt ? "esc.pgp" : "esc.dbc");
        WriteAll(source, "database bytes");
        // An early Escape takes this file too, although the job never wrote to it: the cancel goes
        // by the output's name.
        WriteAll(output, "an older output of that name");
        TDataBuf phrase;
        phrase.SetData("p", 1);
        const int calls = ScriptedCalls();
        bool pressed = false;
        // The shot is queued before the job opens its modal form and fires in that form's event
        // loop. The captured locals stay valid because the job returns to this function after that
        // loop has ended.
        QTimer::singleShot(0, [&] {
            if (TMixForm* form = ActiveMixForm()) {
                // The waiting text shows that the job had not begun. The variable also stays false
                // if the form never became modal, so its check rules out a pass without any key
                // press.
                pressed = form->JobLabel->text() == "  wait...";
                QTest::keyClick(form, Qt::Key_Escape);
            }
        });
        const int result = encrypt ? MixEncryptFile(phrase, source, ".pgp") : MixDecryptFile(phrase, source, ".dbc");
        QVERIFY(pressed);
        QCOMPARE(result, 2);
        // Only the pass phrase was enciphered again: the job never ran.
        QCOMPARE(ScriptedCalls(), calls + 1);
        QVERIFY(!Exists(output));
        QCOMPARE(int(phrase.Coding()), int(CodingEnciphered));
    }

    // The job starts only after the form has been shown, after the set delay.
    void jobWaitsForTheShowDelay()
    {
        SetMixFormDelays(500, 500);
        TMixForm form(nullptr);
        // The form took its delays in the constructor, so the short ones are put back at once for
        // later tests; init() does not reset them. Doing this before the checks keeps a failure
        // from leaving the long ones in place.
        SetMixFormDelays(20, 0);
        QCOMPARE(form.StartTimer->interval(), 500);
        QVERIFY(!form.StartTimer->isActive());
    }
};

// Supplies main() with the QApplication that the form needs. The .moc include has to follow,
// because a Q_OBJECT class defined in a .cpp file gets its meta-object code compiled in that way.
QTEST_MAIN(MixJobsTest)
#include "mixbind_jobs_test.moc"
