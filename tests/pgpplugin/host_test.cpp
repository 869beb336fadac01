// "LWpgp.so" loaded by the host's wrappers with the real library, its
// dialogs answered offscreen, and every result checked with gpg.
#include "core/PlugIns.h"
#include "core/Settings.h"

#include "gpg_helper.h"
#include "support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <optional>

namespace {

using TextFn = const char* (*)(const char*);

// One message box as the Driver saw it, kept as plain strings so that a test can compare them
// after the box is gone.
struct Box {
    std::string caption, text;
};

// Answers every modal window the plug-in opens: boxes are recorded and
// confirmed, the chooser and the prompt get the test's actions.
class Driver : public QObject {
public:
    // Unless a test replaces it, the chooser is confirmed as it opens, so the recipients are those
    // the plug-in preselected from the message's To line.
    std::function<void(QDialog*)> onChooser = [](QDialog* d) { Click(d, "OkBtn"); };
    // Has no default. Poll skips an empty handler, but by then the prompt is already stored in
    // last_ and is not looked at again, so it would stay open. A test whose export asks for a pass
    // phrase must set this before the call.
    std::function<void(QDialog*)> onPrompt;
    std::vector<Box> boxes;

    // The export blocks the test until its dialogs close, yet a modal dialog runs its own event
    // loop and timeouts are still delivered there. That is how Poll gets to answer, so the Driver
    // has to exist before the export is called.
    Driver()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &Driver::Poll);
        timer_.start();
    }

    // Looks the button up by object name among all descendants. A name that is not found does
    // nothing, and neither does a click on a disabled button, so a wrong name shows up as a dialog
    // that stays open.
    static void Click(QWidget* w, const char* name)
    {
        if (auto* b = w->findChild<QPushButton*>(name))
            b->click();
    }
    static void Type(QWidget* w, const char* name, const QString& text)
    {
        if (auto* e = w->findChild<QLineEdit*>(name))
            e->setText(text);
    }

private:
    // Runs every 5 ms and answers at most one window each time. Which answer a window gets depends
    // on its class for message boxes and on its object name for the dialogs.
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        // A dialog stays the active modal widget over many ticks; comparing it with last_ makes
        // sure it is answered once.
        if (w == nullptr || w == last_)
            return;
        // A modal window of this name is left to run by itself. It is not stored in last_ either,
        // so the dialog answered before it remains the remembered one.
        if (w->objectName() == "PgpForm")
            return;
        last_ = w;
        // Boxes are tested first and do not count in answered_. Of the other windows, the first
        // six of a Driver go to the handlers; from the seventh on each just gets a click on its
        // cancel button, which ends the export instead of hanging the test.
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->accept();
        } else if (++answered_ > 6) {
            // A dialog that keeps coming back would loop for ever: give up.
            Click(w, "CancelBtn");
        } else if (w->objectName() == "PgpRecipForm") {
            onChooser(static_cast<QDialog*>(w));
        } else if (w->objectName() == "PgpPassForm" && onPrompt) {
            onPrompt(static_cast<QDialog*>(w));
        }
    }

    QTimer timer_;
    // A QPointer turns null when its widget is deleted. With a plain pointer, a new dialog
    // allocated at the old address would be taken for the one already answered.
    QPointer<QWidget> last_;
    // Never reset, so the limit covers the whole life of the Driver. Each test function, and so
    // each data row, makes its own.
    int answered_ = 0;
};

// Watches a directory for one file name being created and removed; the job
// blocks the GUI thread while the file exists, so a thread reads the events.
class FileWatch {
public:
    // The kernel queues events from the moment the watch is added, and the thread starts after
    // that, so a file created once the constructor has returned is not missed. A rename away from
    // the directory is watched as well, because it also makes the name disappear.
    FileWatch(const std::string& dir, const std::string& name) : name_(name)
    {
        fd_ = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM);
        thread_ = std::thread([this] { Read(); });
    }
    // The order matters: the thread uses fd_ until it has been joined, so the descriptor is closed
    // last. Read notices stop_ after at most one poll timeout of 20 ms.
    ~FileWatch()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // Both flags stay set once they are set, so they tell that something happened at some time,
    // not that the file exists now.
    bool Created() const { return created_; }
    bool Removed() const { return removed_; }

private:
    void Read()
    {
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of the event structure.
        alignas(inotify_event) char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Covers the timeout as well as an error; either way the loop goes back to look at
            // stop_. A blocking read here could keep the destructor waiting for ever.
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(fd_, buf, sizeof buf);
            // One read may return several events of different length. After a failed read n is -1
            // and the loop body does not run.
            for (ssize_t i = 0; i < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
                // An event without a name has len 0 and concerns the directory itself. Otherwise
                // the name is zero-terminated, so it can be compared as a C string.
                if (e->len > 0 && name_ == e->name) {
                    // The watch asks for three kinds of event, so a named one that is not a
                    // creation is a deletion or a move away.
                    if (e->mask & IN_CREATE)
                        created_ = true;
                    else
                        removed_ = true;
                }
                // The name field is padded and len includes the padding. For "pubring.pkr.tmp", 15
                // characters and a zero byte, len is 16, and with the 16-byte header the next
                // event starts 32 bytes further on.
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    std::string name_;
    int fd_ = -1;
    // Atomic because two threads share them: Read sets the results that the GUI thread asks for,
    // and the destructor sets stop_ for Read.
    std::atomic<bool> stop_{false}, created_{false}, removed_{false};
    std::thread thread_;
};

// Calls an export directly by name, which lets a data row choose it. The result is copied at once,
// so later calls cannot change it. A null result gives nullopt, and so does a name the module does
// not export; an empty string stays an empty string.
std::optional<std::string> Call(const char* exportName, const std::string& text)
{
    auto fn = reinterpret_cast<TextFn>(core::PluginExport(core::PgpModule(), exportName));
    if (fn == nullptr)
        return std::nullopt;
    const char* r = fn(text.c_str());
    return r ? std::optional<std::string>(r) : std::nullopt;
}

// The empty line belongs to head, so head + body is the whole text again.
struct Split {
    std::string head, body;
};

// Cuts after the first CR LF CR LF; later empty lines stay in the body. "A: b\r\n\r\nhi\r\n" is
// found at 4 and cut at 8, giving "A: b\r\n\r\n" and "hi\r\n". A separator line holding blanks or
// tabs is not recognised, and without a match everything is head.
Split AtEmptyLine(const std::string& text)
{
    const size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos)
        return {text, ""};
    return {text.substr(0, blank + 4), text.substr(blank + 4)};
}

// Removes every CR, not just those before an LF, so "a\rb" becomes "ab". Used to bring the
// plug-in's CR LF text to the line ends that gpg's output is compared in.
std::string Lf(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != '\r')
            out.push_back(c);
    return out;
}

// True if each LF follows a CR and the text ends with an LF. Empty text is false, so an empty
// result cannot pass. A lone CR is not looked for.
bool EveryLineCrLf(const std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return false;
    return !s.empty() && s.back() == '\n';
}

// Text as a signature covers it (RFC 4880 §7.1): LF line ends, trailing
// blanks and tabs of each line and the final line ends not counted.
std::string AsSigned(const std::string& text)
{
    // For example "a \t\r\nb\r\n\r\n" first becomes "a \t\nb\n\n", then loses the blank and tab
    // before the first LF, and ends as "a\nb".
    std::string out;
    for (const char c : Lf(text)) {
        // Blanks are taken off before the LF is added. The inner loop stops at the LF of the line
        // before, so a line of nothing but blanks becomes empty yet still counts as a line.
        if (c == '\n')
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
                out.pop_back();
        out.push_back(c);
    }
    // Also takes the blanks of a last line that has no LF, which the loop above never reaches.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

// The body has an empty line of its own, to show that it is not cut at the second one, and a line
// starting with a dash, which clear signing has to escape. From matches the key "alice"; To names
// two recipients.
const char* const kMessage = "From: Alice Rsa <alice@example.org>\r\n"
                             "To: bob@example.org, carol@example.org\r\n"
                             "Subject: sealed\r\n"
                             "\r\n"
                             "first line\r\n"
                             "- dashed\r\n"
                             "\r\n"
                             "last line\r\n";

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name plus
// "_data" exists runs once per row. The plug-in is initialised once for all of them, and they
// share the key rings, the settings file and gpg's home. A test that adds keys to the rings
// therefore writes the saved rings back, and one that depends on "ClearSignMessage" stores it
// first.
class HostTest : public QObject {
    Q_OBJECT

    pgptest::KeyDirs dirs_;
    QWidget owner_;
    std::string tmp_;

    // gpg's status for decrypting the armour with the person's pass phrase.
    std::string GpgDecrypt(const std::string& armour, const std::string& pass, std::string* plain)
    {
        // Decrypts from files, and the status text rather than an exit code goes back to the
        // caller. It holds DECRYPTION_OKAY and, for a signature inside the message, GOODSIG as
        // well.
        pgptest::WriteAll(tmp_ + "in.asc", armour);
        std::string status;
        std::vector<std::string> args = {"--trust-model",  "always",    "-o",
                                         tmp_ + "out.txt", "--decrypt", tmp_ + "in.asc"};
        // Put in front because gpg expects its options before the file argument, which is last in
        // the list.
        args.insert(args.begin(), {"--passphrase", pass});
        // A file left by an earlier call could otherwise be read as the plain text of this one.
        unlink((tmp_ + "out.txt").c_str());
        mixtest::Gpg::Call(args, &status);
        if (plain)
            *plain = pgptest::ReadAll(tmp_ + "out.txt");
        return status;
    }

    // The caller looks for GOODSIG followed by a key ID, which proves which key signed and not
    // just that some signature is good.
    std::string GpgVerify(const std::string& signedText)
    {
        pgptest::WriteAll(tmp_ + "signed.asc", signedText);
        std::string status;
        mixtest::Gpg::Call({"--verify", tmp_ + "signed.asc"}, &status);
        return status;
    }

    // Reads the same settings file that the tests write with PutSetting, so it shows what the
    // plug-in left there. A missing entry reads as empty.
    std::string Setting(const char* name) { return core::GetSetting(name, "", dirs_.home + "LW.dbc"); }

private slots:
    // Runs once before the tests. The module has to be set before CallPgpInit, which is given no
    // plug-in handle of its own. A failed check here makes Qt Test skip all the tests.
    void initTestCase()
    {
        dirs_ = pgptest::MakeKeyDirs("host");
        tmp_ = pgptest::FreshDir("host-tmp");
        mixtest::Gpg::Start();
        owner_.resize(600, 400);
        owner_.show();
        void* plugin = core::LoadPluginLibrary(LWPGP_SO);
        QVERIFY(plugin != nullptr);
        core::SetPgpModule(plugin);
        // RTLD_NOW resolves every symbol at load, so a missing one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the symbols out of the global scope; the plug-in is
        // handed the two libraries as handles.
        void* mix = dlopen(MIXLIB_SO, RTLD_NOW | RTLD_LOCAL);
        void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        QVERIFY(mix && crypto);
        core::CallPgpInit(mix, crypto, &owner_, &owner_);
    }

    void cleanupTestCase()
    {
        mixtest::Gpg::Stop();
        core::SetPgpModule(nullptr); // widgets of it may still be queued for deletion
    }

    void encryptToChosenKeys()
    {
        Driver d;
        const std::string merged = dirs_.mix + "pubring.pkr.tmp";
        std::optional<std::string> out;
        bool created = false, removed = false;
        {
            // Made before the call so that the creation is seen. The braces end the watch, and
            // with it its thread, before the results are checked.
            FileWatch watch(dirs_.mix, "pubring.pkr.tmp");
            out = core::CallPgpEncryptMessage(kMessage);
            // The events arrive on another thread and may still be on their way when the export
            // has returned, hence the wait of up to five seconds. Creation is queued ahead of
            // removal, so once Removed is true, Created has its final value as well.
            QTRY_VERIFY_WITH_TIMEOUT(watch.Removed(), 5000);
            created = watch.Created();
            removed = watch.Removed();
        }
        QVERIFY(out.has_value());
        const Split in = AtEmptyLine(kMessage), got = AtEmptyLine(*out);
        QCOMPARE(got.head, in.head);
        QVERIFY(EveryLineCrLf(*out));
        // rfind with position 0 can match at the start alone, so this means "starts with". The
        // same form is used throughout the tests.
        QVERIFY(got.body.rfind("-----BEGIN PGP MESSAGE-----\r\n", 0) == 0);
        // Each recipient opens the message with their own key and pass phrase, which shows that it
        // was encrypted to both of them.
        for (const char* who : {"bob", "carol"}) {
            std::string plain;
            const std::string status = GpgDecrypt(got.body, std::string(who) + " pass", &plain);
            QVERIFY2(status.find("DECRYPTION_OKAY") != std::string::npos, status.c_str());
            QCOMPARE(plain, Lf(in.body));
        }
        QVERIFY(created && removed);
        QVERIFY(access(merged.c_str(), F_OK) != 0);
        QVERIFY(d.boxes.empty());
    }

    // Two keys with one user ID: only the key picked in the chooser gets it.
    void encryptToThePickedTwin()
    {
        for (int i = 0; i < 2; ++i)
            QCOMPARE(mixtest::Gpg::Call({"--passphrase", "twin pass", "--quick-gen-key", "Twin <twin@example.org>",
                                         "future-default", "default", "never"})
                         .code,
                     0);
        // The tests that follow use this ring too, so its content is kept and written back after
        // both twins have had their turn.
        const std::string ring = dirs_.pgp + "pubring.pgp";
        const std::string saved = pgptest::ReadAll(ring);
        QCOMPARE(mixtest::Gpg::Call({"-o", tmp_ + "twins.pgp", "--export", "twin@example.org"}).code, 0);
        // A binary OpenPGP key ring is a plain sequence of packets, so exported keys can simply be
        // appended.
        pgptest::WriteAll(ring, saved + pgptest::ReadAll(tmp_ + "twins.pgp"));
        std::vector<pgptest::ListedKey> twins;
        for (const auto& k : pgptest::GpgListing(tmp_ + "twins.pgp"))
            twins.push_back(k);
        QCOMPARE(twins.size(), size_t(2));
        for (const auto& chosen : twins) {
            Driver d;
            // The shared user ID could not tell the twins apart, so the To line names the key by
            // its short ID and the Driver just confirms. Dropping the first eight digits of
            // 0123456789ABCDEF leaves 89ABCDEF.
            const std::string text = "From: a@b\r\nTo: 0x" + chosen.keyId.substr(8) + "\r\n\r\nfor one twin\r\n";
            const auto out = core::CallPgpEncryptMessage(text);
            QVERIFY(out.has_value() && !out->empty());
            pgptest::WriteAll(tmp_ + "twin.asc", AtEmptyLine(*out).body);
            const mixtest::Proc p = mixtest::Run({"gpg", "--list-packets", tmp_ + "twin.asc"});
            // The loop variable is a reference into twins, so comparing addresses tells which of
            // the two it is.
            const std::string other = (&chosen == &twins[0] ? twins[1] : twins[0]).keyId;
            const std::string subs = mixtest::Gpg::Call({"--with-colons", "--list-keys", "0x" + chosen.keyId}).out;
            // The message is encrypted to the subkey, so the packet carries the subkey's ID and
            // not that of the primary key. It is taken from the first "sub" record of the colon
            // listing.
            const size_t sub = subs.find("\nsub:");
            QVERIFY(sub != std::string::npos);
            QStringList fields =
                QString::fromStdString(subs.substr(sub + 1, subs.find('\n', sub + 1) - sub - 1)).split(':');
            // Counted from 0, field 4 of a colon record is the key ID: "sub:u:255:18:ABCD" gives
            // "ABCD".
            const std::string subId = fields.value(4).toStdString();
            // First and last match at the same place means there is no second recipient packet.
            // With no packet at all both are npos and equal too; the check for the subkey ID below
            // rules that out.
            QCOMPARE(p.out.find(":pubkey enc packet:"), p.out.rfind(":pubkey enc packet:"));
            QVERIFY2(p.out.find("keyid " + subId) != std::string::npos, p.out.c_str());
            QVERIFY(p.out.find(other) == std::string::npos);
            QVERIFY(d.boxes.empty());
        }
        pgptest::WriteAll(ring, saved);
    }

    // No recipient key is involved here: the pass phrase alone opens the message, so the prompt
    // has a second field to confirm it and both must be filled.
    void conventional()
    {
        Driver d;
        d.onChooser = [](QDialog* f) {
            // click toggles the box, so this relies on it being unticked when the chooser opens.
            f->findChild<QCheckBox*>("Conventional")->click();
            Driver::Click(f, "OkBtn");
        };
        d.onPrompt = [](QDialog* f) {
            Driver::Type(f, "Phrase", "conv pass");
            Driver::Type(f, "Cnfrm", "conv pass");
            Driver::Click(f, "OkBtn");
        };
        const auto out = core::CallPgpEncryptMessage(kMessage);
        QVERIFY(out.has_value() && !out->empty());
        std::string plain;
        const std::string status = GpgDecrypt(AtEmptyLine(*out).body, "conv pass", &plain);
        QVERIFY2(status.find("DECRYPTION_OKAY") != std::string::npos, status.c_str());
        QCOMPARE(plain, Lf(AtEmptyLine(kMessage).body));
    }

    // The remailer's key is found by its address, and its message must start with the "::" block
    // that tells a remailer to decrypt what follows. The second call shows that the block depends
    // on the kind of key.
    void remailerBlockBeforeTheBody()
    {
        Driver d;
        const auto out = core::CallPgpEncryptMessage(
            "From: a@b\r\nTo: rem@remailer.example\r\n\r\nto the remailer\r\n");
        QVERIFY(out.has_value());
        const std::string body = AtEmptyLine(*out).body;
        QVERIFY2(body.rfind("::\r\nEncrypted: PGP\r\n\r\n-----BEGIN PGP MESSAGE-----\r\n", 0) == 0, body.c_str());
        pgptest::WriteAll(tmp_ + "rem.asc", body);
        // The file still starts with the remailer block; gpg skips text ahead of the armour's
        // BEGIN line.
        const mixtest::Proc p = mixtest::Run({"gpg", "--list-packets", tmp_ + "rem.asc"});
        QVERIFY2(p.out.find("keyid " + dirs_.remailerId) != std::string::npos, p.out.c_str());
        // A user key only: no remailer block.
        const auto user = core::CallPgpEncryptMessage("From: a@b\r\nTo: bob@example.org\r\n\r\nto bob\r\n");
        QVERIFY(user.has_value() && AtEmptyLine(*user).body.rfind("-----BEGIN PGP MESSAGE", 0) == 0);
    }

    void sign_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("pick"); // the user ID picked in the prompt ("" keeps the preselection)
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("expectedBlock"); // what stands between the headers and the signed text
        QTest::newRow("from_preselects")
            << "From: Alice Rsa <alice@example.org>\r\nTo: bob@example.org\r\n\r\nhello\r\n"
            << ""
            << "alice"
            << "";
        QTest::newRow("picked_key_signs") << "From: someone@else.example\r\nTo: bob@example.org\r\n\r\nhello\r\n"
                                          << "Carol Ed <carol@example.org>"
                                          << "carol"
                                          << "";
        // The body opens with a "::" block. It ends at its own empty line and has to come back
        // ahead of the signed text, since a remailer reads it there.
        QTest::newRow("remailer_block_unsigned")
            << "From: Alice Rsa <alice@example.org>\r\nTo: rem@remailer.example\r\n\r\n::\r\nAnon-To: x@y.example\r\n"
               "\r\nhello\r\n"
            << ""
            << "alice"
            << "::\r\nAnon-To: x@y.example\r\n\r\n";
        QTest::newRow("colons_further_down_stay_signed")
            << "From: Alice Rsa <alice@example.org>\r\nTo: rem@remailer.example\r\n\r\nhello\r\n::\r\nnot a block\r\n"
            << ""
            << "alice"
            << "";
    }

    void sign()
    {
        QFETCH(QString, message);
        QFETCH(QString, pick);
        QFETCH(QString, signer);
        QFETCH(QString, expectedBlock);
        Driver d;
        bool clearBoxShown = false, locked = false;
        d.onPrompt = [&](QDialog* f) {
            auto* box = f->findChild<QCheckBox*>("ClearSignBox");
            // Visibility has to be read while the prompt is open; after it closes, isVisible is
            // false for any box. Signing without encryption has no other form than clear-signed,
            // so the box is expected ticked and locked.
            clearBoxShown = box && box->isVisible() && box->isChecked();
            locked = box && !box->isEnabled();
            if (!pick.isEmpty()) {
                auto* keys = f->findChild<QComboBox*>("Keyid");
                // findText gives -1 for a user ID that is not listed, and index -1 clears the
                // selection, so no other key is quietly used in its place.
                keys->setCurrentIndex(keys->findText(pick));
            }
            Driver::Type(f, "Phrase", signer + " pass");
            Driver::Click(f, "OkBtn");
        };
        const std::string text = message.toStdString();
        const auto out = core::CallPgpSignMessage(text);
        QVERIFY(out.has_value() && !out->empty());
        QVERIFY(clearBoxShown && locked);
        const Split in = AtEmptyLine(text), got = AtEmptyLine(*out);
        QCOMPARE(got.head, in.head);
        const std::string block = expectedBlock.toStdString();
        // For rows without a block this compares two empty strings, and the signed part then
        // starts at the first byte of the body.
        QCOMPARE(got.body.substr(0, block.size()), block);
        const std::string signedPart = got.body.substr(block.size());
        QVERIFY2(signedPart.rfind("-----BEGIN PGP SIGNED MESSAGE-----\r\n", 0) == 0, out->c_str());
        // A clear-text signature is made over canonical line ends, so changing CR LF to LF does
        // not break it.
        const std::string status = GpgVerify(Lf(signedPart));
        const std::string id = pgptest::FixtureKeyId(signer.toStdString());
        QVERIFY2(status.find("GOODSIG " + id) != std::string::npos, status.c_str());
        QVERIFY(d.boxes.empty());
    }

    // Whatever line ends the header block, every byte after it is signed:
    // gpg verifies the signature and gives back exactly the body.
    void signedPartIsTheWholeBody_data()
    {
        QTest::addColumn<QString>("exportName");
        QTest::addColumn<QString>("clear"); // the stored "ClearSignMessage" for the sign-and-encrypt export
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("head"); // the header block that comes back unsigned
        QTest::addColumn<QString>("body"); // what the signature holds
        // Ends with a single line end. The separator of each row supplies the line that closes the
        // headers, which is why that line can hold blanks or tabs.
        const QString h = "From: Alice Rsa <alice@example.org>\r\nTo: bob@example.org\r\nSubject: s\r\n";
        const QString paragraphs = "para1\r\n\r\npara2\r\n";
        const struct {
            const char* name;
            QString separator, body;
        } rows[] = {
            {"empty_line", "\r\n", paragraphs},
            {"blanks", "  \r\n", paragraphs},
            {"tab", "\t\r\n", "para1\r\n"},
            {"blanks_and_tab", " \t \r\n", "- dashed\r\nFrom the start\r\n"},
            {"several_paragraphs_with_blank_lines", "\r\n", "one\r\n \r\ntwo\r\n\t\r\nthree\r\n\r\nfour\r\n"},
        };
        // Every entry gives three rows: signed, signed in clear then encrypted, and signed inside
        // the encryption. Five entries make 15 rows, and the two with a lone CR below bring it to
        // 17.
        for (const auto& r : rows) {
            const QString message = h + r.separator + r.body;
            QTest::newRow((std::string("sign_") + r.name).c_str()) << "PgpSignMessage"
                                                                   << "" << message << h + r.separator << r.body;
            for (const char* clear : {"1", "0"})
                QTest::newRow((std::string("sign_encrypt_") + (*clear == '1' ? "clear_" : "inside_") + r.name).c_str())
                    << "PgpEncryptSignMessage" << clear << message << h + r.separator << r.body;
        }
        // A lone CR ends a line too; the lines come back with CR LF.
        QTest::newRow("sign_cr_only") << "PgpSignMessage"
                                      << "" << h + "\r" + paragraphs << h + "\r\n"
                                      << paragraphs;
        QTest::newRow("sign_encrypt_clear_cr_only") << "PgpEncryptSignMessage"
                                                    << "1" << h + "\r" + paragraphs << h + "\r\n"
                                                    << paragraphs;
    }

    void signedPartIsTheWholeBody()
    {
        QFETCH(QString, exportName);
        QFETCH(QString, clear);
        QFETCH(QString, message);
        QFETCH(QString, head);
        QFETCH(QString, body);
        // Stored before the call because the prompt takes the state of its clear-sign box from it,
        // and no handler here touches that box.
        core::PutSetting("ClearSignMessage", clear.toStdString(), dirs_.home + "LW.dbc");
        Driver d;
        d.onPrompt = [](QDialog* f) {
            Driver::Type(f, "Phrase", "alice pass");
            Driver::Click(f, "OkBtn");
        };
        // The temporary byte array lives until the end of this statement, so the name stays valid
        // during the call.
        const auto out = Call(exportName.toLatin1().constData(), message.toStdString());
        QVERIFY(out.has_value() && !out->empty());
        QVERIFY(d.boxes.empty());
        const std::string h = head.toStdString();
        // Compared by length and not with AtEmptyLine, which would miss a separator such as "
        // \r\n" and cut at a later empty line of the body.
        QCOMPARE(out->substr(0, h.size()), h);
        std::string signedPart = out->substr(h.size());
        const std::string alice = pgptest::FixtureKeyId("alice");
        if (exportName == "PgpEncryptSignMessage") {
            std::string plain;
            const std::string status = GpgDecrypt(signedPart, "bob pass", &plain);
            QVERIFY2(status.find("DECRYPTION_OKAY") != std::string::npos, status.c_str());
            // The signature is inside the encrypted message, so gpg checked it while decrypting
            // and reported it in the same status. There is no clear-signed text left to look at.
            if (clear == "0") {
                QVERIFY2(status.find("GOODSIG " + alice) != std::string::npos, status.c_str());
                QCOMPARE(AsSigned(plain), AsSigned(body.toStdString()));
                return;
            }
            // The plain text is itself a clear-signed message and goes through the same checks as
            // the result of plain signing.
            signedPart = plain;
        }
        QVERIFY2(Lf(signedPart).rfind("-----BEGIN PGP SIGNED MESSAGE-----\n", 0) == 0, out->c_str());
        // Nothing but the signature after the signed text.
        const std::string end = "-----END PGP SIGNATURE-----\n";
        QCOMPARE(Lf(signedPart).substr(Lf(signedPart).size() - end.size()), end);
        pgptest::WriteAll(tmp_ + "whole.asc", Lf(signedPart));
        unlink((tmp_ + "whole.txt").c_str());
        std::string status;
        // For a clear-signed file, --decrypt verifies the signature and writes the signed text
        // with the dash escapes removed, so "- - dashed" comes back as "- dashed".
        mixtest::Gpg::Call({"-o", tmp_ + "whole.txt", "--decrypt", tmp_ + "whole.asc"}, &status);
        QVERIFY2(status.find("GOODSIG " + alice) != std::string::npos, status.c_str());
        QCOMPARE(AsSigned(pgptest::ReadAll(tmp_ + "whole.txt")), AsSigned(body.toStdString()));
    }

    // RFC 4880 §3.7, §5.11: pass phrases and user IDs are UTF-8. A key
    // protected under the UTF-8 bytes and one under the old Windows-1252
    // bytes both sign; the From value (Windows-1252 message text)
    // preselects a UTF-8 user ID, which the prompt shows as it is.
    void nonAsciiPassPhrasesAndUserIds_data()
    {
        // A byte array, because the value goes into the message as Windows-1252 bytes and must not
        // be converted on the way.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QString>("shown"); // the preselected item of the prompt
        QTest::addColumn<QString>("uid");   // whose key signs
        QTest::newRow("utf8_protected_key")
            << QByteArray("J\xFCrgen Umlaut <juergen@example.org>")
            << QString::fromUtf8("J\xC3\xBCrgen Umlaut <juergen@example.org>") << "juergen@example.org";
        QTest::newRow("key_protected_under_the_old_bytes")
            << QByteArray("Old Pass <oldpass@example.org>") << "Old Pass <oldpass@example.org>"
            << "oldpass@example.org";
    }

    void nonAsciiPassPhrasesAndUserIds()
    {
        QFETCH(QByteArray, from);
        QFETCH(QString, shown);
        QFETCH(QString, uid);
        const std::string pub = dirs_.pgp + "pubring.pgp", sec = dirs_.pgp + "secring.pgp";
        const std::string savedPub = pgptest::ReadAll(pub), savedSec = pgptest::ReadAll(sec);
        // The keys stay in gpg's home between the rows, so the first row makes both and the second
        // reuses them.
        static bool made = false;
        // The same word in two encodings: the a with umlaut is the single byte E4 in Windows-1252
        // and the pair C3 A4 in UTF-8. Files hand gpg exactly these bytes.
        pgptest::WriteAll(tmp_ + "old.pass", "p\xE4sswort");
        pgptest::WriteAll(tmp_ + "new.pass", "p\xC3\xA4sswort");
        if (!made) {
            made = true;
            QCOMPARE(mixtest::Gpg::Call({"--passphrase-file", tmp_ + "new.pass", "--quick-gen-key",
                                         "J\xC3\xBCrgen Umlaut <juergen@example.org>", "ed25519", "sign,cert", "never"})
                         .code,
                     0);
            QCOMPARE(mixtest::Gpg::Call({"--passphrase-file", tmp_ + "old.pass", "--quick-gen-key",
                                         "Old Pass <oldpass@example.org>", "ed25519", "sign,cert", "never"})
                         .code,
                     0);
        }
        const std::string who = uid.toStdString();
        QCOMPARE(mixtest::Gpg::Call({"-o", tmp_ + "u.pub", "--export", who}).code, 0);
        QCOMPARE(mixtest::Gpg::Call({"--passphrase-file", tmp_ + (who[0] == 'j' ? "new.pass" : "old.pass"), "-o",
                                     tmp_ + "u.sec", "--export-secret-keys", who})
                     .code,
                 0);
        pgptest::WriteAll(pub, savedPub + pgptest::ReadAll(tmp_ + "u.pub"));
        pgptest::WriteAll(sec, savedSec + pgptest::ReadAll(tmp_ + "u.sec"));
        Driver d;
        QString preselected;
        d.onPrompt = [&preselected](QDialog* f) {
            auto* keys = f->findChild<QComboBox*>("Keyid");
            preselected = keys->currentText();
            // Both rows type the same characters. For the second key they work only if the plug-in
            // also tries their Windows-1252 bytes.
            Driver::Type(f, "Phrase", QString::fromUtf8("p\xC3\xA4sswort"));
            // Nothing preselected: Ok would be refused and the prompt stay open.
            Driver::Click(f, keys->currentIndex() < 0 ? "CancelBtn" : "OkBtn");
        };
        const std::string message = "From: " + from.toStdString() + "\r\nTo: bob@example.org\r\n\r\nsigned\r\n";
        const auto out = core::CallPgpSignMessage(message);
        // The rings are restored before the checks, because a failing check returns at once and
        // would leave the extra keys to the tests that follow.
        pgptest::WriteAll(pub, savedPub);
        pgptest::WriteAll(sec, savedSec);
        QVERIFY(out.has_value() && !out->empty());
        QCOMPARE(preselected, shown);
        QVERIFY(d.boxes.empty());
        const std::string status = GpgVerify(Lf(AtEmptyLine(*out).body));
        std::string keyId;
        // These keys have no subkeys and the primary key signs, so the ID in the "pub" record is
        // the one that GOODSIG names.
        for (const QString& line :
             QString::fromStdString(mixtest::Gpg::Call({"--with-colons", "--list-keys", who}).out).split('\n'))
            if (line.startsWith("pub:"))
                keyId = line.split(':').value(4).toStdString();
        QVERIFY(!keyId.empty());
        QVERIFY2(status.find("GOODSIG " + keyId) != std::string::npos, status.c_str());
    }

    // What is written from now on uses UTF-8: gpg opens it with those bytes.
    void conventionalPassPhraseIsUtf8()
    {
        Driver d;
        d.onChooser = [](QDialog* f) {
            f->findChild<QCheckBox*>("Conventional")->click();
            Driver::Click(f, "OkBtn");
        };
        // The literal is split because a hex escape takes every hex digit after it: without the
        // break, the "e" would become part of \x9F.
        const QString phrase = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                 "e 2027");
        d.onPrompt = [phrase](QDialog* f) {
            Driver::Type(f, "Phrase", phrase);
            Driver::Type(f, "Cnfrm", phrase);
            Driver::Click(f, "OkBtn");
        };
        const auto out = core::CallPgpEncryptMessage(kMessage);
        QVERIFY(out.has_value() && !out->empty());
        pgptest::WriteAll(tmp_ + "conv.asc", AtEmptyLine(*out).body);
        pgptest::WriteAll(tmp_ + "conv.pass",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e 2027");
        unlink((tmp_ + "conv.txt").c_str());
        std::string status;
        // Without --no-symkey-cache gpg could open the message with a cached pass phrase, and the
        // bytes in the file would prove nothing.
        mixtest::Gpg::Call({"--no-symkey-cache", "--passphrase-file", tmp_ + "conv.pass", "-o", tmp_ + "conv.txt",
                            "--decrypt", tmp_ + "conv.asc"},
                           &status);
        QVERIFY2(status.find("DECRYPTION_OKAY") != std::string::npos, status.c_str());
        QCOMPARE(pgptest::ReadAll(tmp_ + "conv.txt"), Lf(AtEmptyLine(kMessage).body));
    }

    void signAndEncrypt_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("after");
        // With nothing stored the box starts unticked, and the successful run then writes that
        // state as "0".
        QTest::newRow("unset") << "" << false << true << "0";
        QTest::newRow("one") << "1" << true << true << "1";
        // A stored "2" ticks the box and locks it. After a successful run the setting is rewritten
        // from the box, as "1", so the lock does not outlast one message.
        QTest::newRow("two_locked") << "2" << true << false << "1";
    }

    void signAndEncrypt()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        QFETCH(bool, enabled);
        QFETCH(QString, after);
        core::PutSetting("ClearSignMessage", stored.toStdString(), dirs_.home + "LW.dbc");
        Driver d;
        bool sawTicked = false, sawEnabled = false;
        // The state of the box is noted before Ok is clicked, as the prompt is gone by the time
        // the export returns.
        d.onPrompt = [&](QDialog* f) {
            auto* box = f->findChild<QCheckBox*>("ClearSignBox");
            sawTicked = box->isChecked();
            sawEnabled = box->isEnabled();
            Driver::Type(f, "Phrase", "alice pass");
            Driver::Click(f, "OkBtn");
        };
        const auto out = Call("PgpEncryptSignMessage", kMessage);
        QVERIFY(out.has_value() && !out->empty());
        QCOMPARE(sawTicked, ticked);
        QCOMPARE(sawEnabled, enabled);
        QCOMPARE(Setting("ClearSignMessage"), after.toStdString());
        const Split in = AtEmptyLine(kMessage), got = AtEmptyLine(*out);
        QCOMPARE(got.head, in.head);
        std::string plain;
        const std::string status = GpgDecrypt(got.body, "bob pass", &plain);
        QVERIFY2(status.find("DECRYPTION_OKAY") != std::string::npos, status.c_str());
        const std::string alice = pgptest::FixtureKeyId("alice");
        if (ticked) {
            // Clear-signed inside: the whole body, first paragraph too.
            QVERIFY2(plain.rfind("-----BEGIN PGP SIGNED MESSAGE-----\n", 0) == 0, plain.c_str());
            // Clear signing puts "- " in front of a line that starts with a dash, so "- dashed"
            // appears as "- - dashed". The empty line in the middle shows that both paragraphs are
            // under the signature.
            QVERIFY(plain.find("\nfirst line\n- - dashed\n\nlast line\n-----BEGIN PGP SIGNATURE") != std::string::npos);
            const std::string verify = GpgVerify(plain);
            QVERIFY2(verify.find("GOODSIG " + alice) != std::string::npos, verify.c_str());
        } else {
            QVERIFY2(status.find("GOODSIG " + alice) != std::string::npos, status.c_str());
            QCOMPARE(plain, Lf(in.body));
        }
    }

    // Unticking the box would store "0" if the run succeeded. Since the pass phrase is wrong, "1"
    // must survive, so the setting may be written only after the message has been made.
    void failedSignAndEncryptKeepsTheSetting()
    {
        core::PutSetting("ClearSignMessage", "1", dirs_.home + "LW.dbc");
        Driver d;
        d.onPrompt = [](QDialog* f) {
            f->findChild<QCheckBox*>("ClearSignBox")->setChecked(false);
            Driver::Type(f, "Phrase", "wrong pass");
            Driver::Click(f, "OkBtn");
        };
        const auto out = Call("PgpEncryptSignMessage", kMessage);
        QVERIFY(out.has_value());
        // A refused pass phrase gives an empty string and not null, and the user sees one box.
        QCOMPARE(*out, std::string());
        QCOMPARE(Setting("ClearSignMessage"), std::string("1"));
        QCOMPARE(d.boxes.size(), size_t(1));
        QCOMPARE(d.boxes[0].text, std::string("Bad signature passphrase!"));
        QCOMPARE(d.boxes[0].caption, std::string("PGP Error"));
    }

    // Fixes how the exports report an end without a message: null and no box when the user
    // cancels, null and a box when no line separates headers and body, an empty string and a box
    // when nothing is left to process. Each of the three exports has one row for each case.
    void nullAndEmpty_data()
    {
        QTest::addColumn<QString>("exportName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("caption");
        const QString noEmpty = "Your message does not appear to have an empty\nline between headers and body!";
        QTest::newRow("encrypt_cancel") << "PgpEncryptMessage" << kMessage << true << true << ""
                                        << "";
        QTest::newRow("encrypt_no_empty_line")
            << "PgpEncryptMessage"
            << "From: a@b\r\nTo: bob@example.org\r\nbody" << false << true << noEmpty << "LW PGP Encrypt Error";
        // The tab line ends the headers, and the body starts at once with "~~". Everything from
        // that line on is cut off, which leaves nothing to encrypt.
        QTest::newRow("encrypt_body_cut_away") << "PgpEncryptMessage"
                                               << "From: a@b\r\nTo: bob@example.org\r\n\t\r\n~~\r\nsig\r\n\r\n"
                                               << false << false << "Nothing to encrypt!"
                                               << "LW PGP Encrypt Error";
        QTest::newRow("sign_cancel") << "PgpSignMessage" << kMessage << true << true << ""
                                     << "";
        QTest::newRow("sign_no_empty_line")
            << "PgpSignMessage"
            << "From: Alice Rsa <alice@example.org>\r\nSubject: x" << false << true << noEmpty << "PGP Sign Error";
        QTest::newRow("sign_empty_body") << "PgpSignMessage"
                                         << "From: Alice Rsa <alice@example.org>\r\nSubject: s\r\n \r\n\r\n"
                                         << false << false << "Nothing to sign!"
                                         << "PGP Sign Error";
        QTest::newRow("sign_encrypt_cancel") << "PgpEncryptSignMessage" << kMessage << true << true << ""
                                             << "";
        QTest::newRow("sign_encrypt_no_empty_line")
            << "PgpEncryptSignMessage"
            << "From: Alice Rsa <alice@example.org>\r\nTo: bob@example.org\r\nSubject: s" << false << true << noEmpty
            << "LW PGP Encrypt Error";
        // The message ends right after the separator line. The caption differs from that of the
        // row before, though the export is the same.
        QTest::newRow("sign_encrypt_empty_body")
            << "PgpEncryptSignMessage"
            << "From: Alice Rsa <alice@example.org>\r\nTo: bob@example.org\r\nSubject: s\r\n\t\r\n"
            << false << false << "Nothing to sign!"
            << "PGP Error";
    }

    void nullAndEmpty()
    {
        QFETCH(QString, exportName);
        QFETCH(QString, message);
        QFETCH(bool, cancel);
        QFETCH(bool, null);
        QFETCH(QString, box);
        QFETCH(QString, caption);
        Driver d;
        d.onChooser = [cancel](QDialog* f) { Driver::Click(f, cancel ? "CancelBtn" : "OkBtn"); };
        // The chooser gets the same treatment, so a cancelled row ends at whichever dialog its
        // export opens first.
        d.onPrompt = [cancel](QDialog* f) {
            Driver::Type(f, "Phrase", "alice pass");
            Driver::Click(f, cancel ? "CancelBtn" : "OkBtn");
        };
        const auto out = Call(exportName.toLatin1().constData(), message.toStdString());
        // Null and empty are kept apart on purpose: the first check is about null alone, and the
        // text is compared when there is one.
        QCOMPARE(!out.has_value(), null);
        if (out)
            QCOMPARE(*out, std::string());
        if (box.isEmpty()) {
            QVERIFY(d.boxes.empty());
        } else {
            QCOMPARE(d.boxes.size(), size_t(1));
            QCOMPARE(QString::fromStdString(d.boxes[0].text), box);
            QCOMPARE(QString::fromStdString(d.boxes[0].caption), caption);
        }
    }

    // A host timer may call in while a dialog of an export runs.
    void callDuringAnExportGivesNull()
    {
        // nested starts as true so that the test fails if the chooser never opened and the inner
        // call was never made.
        Driver d;
        bool nested = true, prompted = false;
        d.onChooser = [&nested](QDialog* f) {
            // This runs inside the chooser of the outer call, which is still waiting for its
            // answer. The inner call has to return null without opening its own prompt.
            nested = core::CallPgpSignMessage(kMessage).has_value();
            Driver::Click(f, "CancelBtn");
        };
        d.onPrompt = [&prompted](QDialog* f) {
            prompted = true;
            Driver::Click(f, "CancelBtn");
        };
        QVERIFY(!core::CallPgpEncryptMessage(kMessage).has_value());
        QVERIFY(!nested);
        QVERIFY(!prompted);
    }

    void resultStaysUntilTheSameExportRuns()
    {
        Driver d;
        // Fetched as a raw function because the wrapper returns a string of its own, and this test
        // needs the very pointer that the plug-in handed out.
        auto encrypt = reinterpret_cast<TextFn>(core::PluginExport(core::PgpModule(), "PgpEncryptMessage"));
        auto name = reinterpret_cast<const char* (*)()>(core::PluginExport(core::PgpModule(), "GetPgpLibName"));
        const char* first = encrypt("From: a@b\r\nTo: bob@example.org\r\n\t\r\n~~\r\n");
        QVERIFY(first != nullptr);
        const std::string copy = first;
        d.onPrompt = [](QDialog* f) { Driver::Click(f, "CancelBtn"); };
        // A different export runs in between. It may fail or be cancelled, but the text behind the
        // first pointer has to stay readable and unchanged.
        QVERIFY(!core::CallPgpSignMessage(kMessage).has_value());
        QCOMPARE(std::string(first), copy);
        QCOMPARE(std::string(name()), std::string("LWPGP PlugIn"));
    }
};

// Creates the QApplication before the HostTest object, which is what allows the class to have a
// QWidget as a member. The class is declared in a .cpp file, so its moc output has to be included
// after it.
QTEST_MAIN(HostTest)
#include "host_test.moc"
