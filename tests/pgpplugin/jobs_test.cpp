// The job form over a scripted library (result codes, call counts, the
// merged keyring's life, a job that cannot be cancelled), and the exports'
// text helpers.
#include "pgpplugin/LWPGP.h"
#include "pgpplugin/PgpDlg.h"

#include "core/Mixmaster.h"
#include "platform/MessageBox.h"
#include "support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

using namespace pgpplugin;

namespace {

// Handle of the scripted library. `initTestCase` fills it in before any test runs; `Calls` and
// `SetHook` look their symbols up through it, and `cleanup` installs it again after each test.
void* scripted = nullptr;
// Filled by `ReadMerged` from inside a job, because the merged keyring is gone again by the time
// the job returns and a test could no longer read it.
std::string mergedDuringCall;
bool cancelIgnored = false;

// The counter runs on across tests and is not reset here, so callers take the value before a job
// and compare the difference, never the absolute number.
int Calls() { return reinterpret_cast<int (*)()>(dlsym(scripted, "mixbind_calls"))(); }

// The hook is a plain function pointer without arguments, so hooks report back through the
// file-level variables above. Passing null takes the hook out, as `cleanup` does.
void SetHook(void (*hook)()) { reinterpret_cast<void (*)(void (*)())>(dlsym(scripted, "mixbind_set_hook"))(hook); }

void ReadMerged() { mergedDuringCall = pgptest::ReadAll(MergedKeyringPath()); }

// Runs as a hook, so the job is still in progress and its form is the active modal widget. If no
// such form is found it returns early and leaves `cancelIgnored` false, which makes the calling
// test fail rather than pass without having tried anything.
void TryToCancel()
{
    QWidget* form = QApplication::activeModalWidget();
    if (form == nullptr || form->objectName() != "PgpForm")
        return;
    // Two ways out are tried, Escape and closing the window, before visibility is read once. Had
    // either one worked, the form would be hidden by then.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &esc);
    form->close();
    cancelIgnored = form->isVisible();
}

platform::TStringList Lines(std::initializer_list<const char*> items)
{
    platform::TStringList l;
    for (const char* i : items)
        l.Add(i);
    return l;
}

// What the scripted library makes of head and body: a clear-signed message
// behind the header block.
QStringList ClearSigned(const QStringList& head, const QStringList& body)
{
    // The head stays in front of the signature armour, so it is outside the signed text. With an
    // empty head the result starts directly with the BEGIN line.
    QStringList out = head;
    out << "-----BEGIN PGP SIGNED MESSAGE-----"
        << "Hash: SHA256"
        << "";
    // Clear-signed text escapes lines that start with a dash, so that they cannot be mistaken for
    // armour lines: "-x" becomes "- -x", while "text" goes through unchanged.
    for (const QString& line : body)
        out << (line.startsWith('-') ? "- " + line : line);
    out << "-----BEGIN PGP SIGNATURE-----"
        << "SIG"
        << "-----END PGP SIGNATURE-----";
    return out;
}

// Turns the job's lines into a type that QCOMPARE can compare and print, so a failing row reports
// where the two lists differ.
QStringList Listed(const platform::TStringList& lines)
{
    QStringList got;
    for (int i = 0; i < lines.Count(); ++i)
        got << QString::fromStdString(lines[i]);
    return got;
}

// One recipient for the encrypting jobs. The short id is the last eight digits of the full one;
// keep the two in step when changing either.
std::vector<TKeyLine> BobLine()
{
    TKeyLine bob;
    bob.userId = "Bob Dsa <bob@example.org>";
    bob.keyIdText = "0x12345678";
    bob.fullKeyId = "ABCDEF0012345678";
    bob.path = "pubring.pgp";
    return {bob};
}

// Runs one front end: 1 sign, 2 encrypt, 3 conventional, 5 sign+encrypt
// (clear when mode is 6).
int RunJob(int mode, platform::TStringList& text)
{
    // The form and the passphrase are fresh for each run, so nothing a job leaves in them can
    // reach the next run. A test that needs to look at the form afterwards, or to set `remailer`,
    // has to build its own instead of calling this.
    TPgpForm form(nullptr, "", "", "");
    std::string pass = "secret";
    switch (mode) {
    case 1: return PgpSignJob(form, text, "0xABCDEF0012345678", pass);
    case 2: return PgpEncryptJob(form, text, BobLine());
    case 3: return PgpConventionalJob(form, text, pass);
    // Modes 5 and 6 both end here and differ in one argument: `mode == 6` asks for a clear
    // signature first, which makes it two library calls instead of one.
    default: return PgpSignEncryptJob(form, text, "0xABCDEF0012345678", mode == 6, BobLine(), pass);
    }
}

} // namespace

// Tests steer the scripted library through environment variables and a hook, run a job, then check
// four things: the result code, the lines, the message boxes and the number of library calls. Rows
// must not depend on each other, since `cleanup` resets the steering after each of them.
class JobsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        pgptest::LoadLibraries();
        pgptest::MakeKeyDirs("jobs");
        // RTLD_LOCAL keeps the library's symbols out of the global scope, which is why the helpers
        // go through `dlsym` with this handle.
        scripted = dlopen(SCRIPTED_SO, RTLD_NOW | RTLD_LOCAL);
        // A failed check returns from here before the module is installed, and Qt Test then skips
        // the test functions, so none of them runs with a null handle.
        QVERIFY(scripted != nullptr);
        core::SetMixModule(scripted);
    }

    // Qt Test calls this after each test function and each data row, also when a check failed and
    // the test returned early. Resetting here instead of at the end of a test therefore keeps a
    // forced result code or a hook from leaking into the next one.
    void cleanup()
    {
        qunsetenv("MIXBIND_PGP_RESULT");
        qunsetenv("MIXBIND_MAILENC_SHORT");
        SetHook(nullptr);
        // Undoes the null module that `withoutTheLibraryNothingPassesForDone` installs.
        core::SetMixModule(scripted);
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Four jobs times three codes give twelve rows, named like "sign_-2". The jobs differ in
        // their texts: for -2 signing shows the bare number, while the other three speak of the
        // passphrase.
        const struct {
            const char* name;
            int mode;
            const char* badPass;
            const char* noKey;
            const char* other;
        } jobs[] = {
            {"sign", 1, "PGP signing error: -2", "Specified signing key not found!", "PGP signing error: 7"},
            {"encrypt", 2, "Bad signature passphrase!", "Specified public key not found!", "PGP encrypt error: 7"},
            {"conventional", 3, "Bad signature passphrase!", "Specified key not found!", "PGP encrypt error: 7"},
            {"sign_encrypt", 5, "Bad signature passphrase!", "Specified public key not found!",
             "PGP encrypt error: 7"}};
        for (const auto& j : jobs) {
            // The temporary string may be used for the name because `newRow` copies it.
            QTest::newRow((std::string(j.name) + "_-2").c_str()) << j.mode << -2 << j.badPass;
            QTest::newRow((std::string(j.name) + "_-1").c_str()) << j.mode << -1 << j.noKey;
            QTest::newRow((std::string(j.name) + "_7").c_str()) << j.mode << 7 << j.other;
        }
    }

    void errorTexts()
    {
        QFETCH(int, mode);
        QFETCH(int, code);
        QFETCH(QString, text);
        // Has to be set before the job starts; the code given here must come back unchanged as the
        // job's own result.
        qputenv("MIXBIND_PGP_RESULT", QByteArray(std::to_string(code).c_str()));
        platform::BoxResponder boxes;
        platform::TStringList lines = Lines({"body", "line"});
        QCOMPARE(RunJob(mode, lines), code);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().text), text);
        QCOMPARE(boxes.Last().caption, std::string("PGP Error"));
        // On failure the caller's text must be left as it was, or a user would lose the message to
        // a failed job.
        QVERIFY(lines == Lines({"body", "line"}));
    }

    void successReplacesTheLines_data()
    {
        QTest::addColumn<int>("mode");
        // Number of library calls the job may make; a second one shows that a separate signing
        // step ran first.
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("first");
        // Lines without a header block are signed whole.
        QTest::newRow("sign") << 1 << 1 << "-----BEGIN PGP SIGNED MESSAGE-----";
        QTest::newRow("encrypt") << 2 << 1 << "ENC:body";
        QTest::newRow("conventional") << 3 << 1 << "ENC:body";
        QTest::newRow("sign_encrypt") << 5 << 1 << "ENC:body";
        // The signed text (all lines, after the empty header block put first
        // and taken away again) is what is encrypted.
        QTest::newRow("clear_sign_then_encrypt") << 6 << 2 << "ENC:-----BEGIN PGP SIGNED MESSAGE-----";
    }

    void successReplacesTheLines()
    {
        QFETCH(int, mode);
        QFETCH(int, calls);
        QFETCH(QString, first);
        platform::BoxResponder boxes;
        platform::TStringList lines = Lines({"body", "line"});
        // Taken directly before the job, since the counter still holds the calls of earlier tests.
        const int before = Calls();
        QCOMPARE(RunJob(mode, lines), 0);
        QCOMPARE(Calls() - before, calls);
        QCOMPARE(QString::fromStdString(lines[0]), first);
        QCOMPARE(boxes.Count(), 0);
    }

    void failedClearSignIsNotEncrypted()
    {
        qputenv("MIXBIND_PGP_RESULT", QByteArray("-2"));
        platform::BoxResponder boxes;
        platform::TStringList lines = Lines({"body"});
        const int before = Calls();
        // Mode 6 would make two calls if it went on after the failed signature. The difference of
        // 1 shows that it stopped there, so unsigned text is never encrypted as if it were signed.
        QCOMPARE(RunJob(6, lines), -2);
        QCOMPARE(Calls() - before, 1);
    }

    void mergedKeyringLivesOnlyDuringTheCall_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << -1;
    }

    void mergedKeyringLivesOnlyDuringTheCall()
    {
        QFETCH(int, code);
        qputenv("MIXBIND_PGP_RESULT", QByteArray(std::to_string(code).c_str()));
        platform::BoxResponder boxes;
        mergedDuringCall.clear();
        SetHook(&ReadMerged);
        // Both modes encrypt to a recipient's key, so both need the merged keyring: 2 encrypts
        // alone, 5 signs as well.
        for (int mode : {2, 5}) {
            platform::TStringList lines = Lines({"body"});
            RunJob(mode, lines);
            QVERIFY(!mergedDuringCall.empty());
            // The cast matters: where `char` is signed, the byte 0x99 reads as -103 and would not
            // equal 153.
            QCOMPARE(static_cast<unsigned char>(mergedDuringCall[0]), 0x99);
            // Checked after the job has returned, for success and failure alike, so an error path
            // that skips the removal is caught too.
            QVERIFY(access(MergedKeyringPath().c_str(), F_OK) != 0);
        }
    }

    void leftoverOrLinkIsReplaced()
    {
        platform::BoxResponder boxes;
        const std::string merged = MergedKeyringPath();
        const std::string target = pgptest::FreshDir("elsewhere") + "target";
        pgptest::WriteAll(target, "keep me");
        // `symlink` fails if the path already exists, so this line also relies on earlier jobs
        // having removed their merged keyring.
        QCOMPARE(symlink(target.c_str(), merged.c_str()), 0);
        SetHook(&ReadMerged);
        platform::TStringList lines = Lines({"body"});
        QCOMPARE(RunJob(2, lines), 0);
        // Opening the path for writing without removing the link first would follow it and
        // overwrite the target with key data.
        QCOMPARE(pgptest::ReadAll(target), std::string("keep me"));
        QCOMPARE(static_cast<unsigned char>(mergedDuringCall.at(0)), 0x99);
    }

    void jobCannotBeCancelled()
    {
        platform::BoxResponder boxes;
        // Reset first, because `TryToCancel` leaves the flag alone when it finds no form.
        cancelIgnored = false;
        SetHook(&TryToCancel);
        platform::TStringList lines = Lines({"body"});
        // Result 0 together with the encrypted line below shows that the job ran to its end in
        // spite of the attempts.
        QCOMPARE(RunJob(3, lines), 0);
        QVERIFY(cancelIgnored);
        QCOMPARE(QString::fromStdString(lines[0]), QString("ENC:body"));
    }

    void withoutTheLibraryNothingPassesForDone()
    {
        core::SetMixModule(nullptr);
        platform::BoxResponder boxes;
        for (int mode : {1, 2, 3, 5}) {
            platform::TStringList lines = Lines({"body"});
            // With no module the jobs must report an error of their own, here 1, and leave the
            // lines alone. Returning 0 would let plain text pass for encrypted.
            QCOMPARE(RunJob(mode, lines), 1);
            QVERIFY(lines == Lines({"body"}));
        }
        // One box for each of the four modes; the last one comes from mode 5, hence the encrypt
        // text.
        QCOMPARE(boxes.Count(), 4);
        QCOMPARE(boxes.Last().text, std::string("PGP encrypt error: 1"));
    }

    // The job takes out the blank line before a block, so the library sees one unbroken header
    // block and leaves it unsigned, and puts the line back afterwards. In the first row "To: r@x",
    // "", "::" is sent as "To: r@x", "::", and the result has the empty line at index 1 again.
    void remailerSignKeepsBlocksOut_data()
    {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("signedText"); // what the library gave back
        QTest::addColumn<QStringList>("out");
        QTest::newRow("colons_after_headers") << QStringList{"To: r@x", "", "::", "Anon-To: a@b", "", "text"}
                                              << ClearSigned({"To: r@x", "::", "Anon-To: a@b", ""}, {"text"})
                                              << ClearSigned({"To: r@x", "", "::", "Anon-To: a@b", ""}, {"text"});
        QTest::newRow("colons_then_hashes")
            << QStringList{"To: r@x", "", "::", "Anon-To: a@b", "", "##", "Subject: s", "", "text"}
            << ClearSigned({"To: r@x", "::", "Anon-To: a@b", "##", "Subject: s", ""}, {"text"})
            << ClearSigned({"To: r@x", "", "::", "Anon-To: a@b", "", "##", "Subject: s", ""}, {"text"});
        // Here "text" stands between the headers and the "::", so that block belongs to the body.
        // It is signed as it is, and the two expected lists are equal.
        QTest::newRow("colons_further_down_untouched") << QStringList{"To: r@x", "", "text", "", "::", "more"}
                                                       << ClearSigned({"To: r@x", ""}, {"text", "", "::", "more"})
                                                       << ClearSigned({"To: r@x", ""}, {"text", "", "::", "more"});
        // A line of blanks ends the header block as an empty one does, and
        // comes back as it was.
        QTest::newRow("blank_line_before_colons")
            << QStringList{"To: r@x", " \t", "::", "Anon-To: a@b", "", "text"}
            << ClearSigned({"To: r@x", "::", "Anon-To: a@b", ""}, {"text"})
            << ClearSigned({"To: r@x", " \t", "::", "Anon-To: a@b", ""}, {"text"});
    }

    void remailerSignKeepsBlocksOut()
    {
        QFETCH(QStringList, in);
        QFETCH(QStringList, signedText);
        QFETCH(QStringList, out);
        platform::BoxResponder boxes;
        platform::TStringList lines;
        for (const QString& l : in)
            lines.Add(l.toStdString());
        TPgpForm form(nullptr, "", "", "");
        // Must be set before the job runs, since the job decides by it whether to rearrange the
        // blocks.
        form.remailer = true;
        std::string pass = "p";
        QCOMPARE(PgpSignJob(form, lines, "0x1", pass), 0);
        QCOMPARE(Listed(lines), out);
        // The form's buffer still holds the library's own output, while `lines` has the blanks put
        // back; comparing both shows the rearranging as well as its undoing.
        QStringList sent = QString::fromStdString(core::BufText(form.msg)).split('\n');
        // The text ends in a newline, so splitting gives one empty item too many: "a\nb\n" yields
        // "a", "b" and "".
        sent.removeLast();
        QCOMPARE(sent, signedText);
        QCOMPARE(boxes.Count(), 0);
    }

    // A library that signs less than the whole body (another header rule)
    // is refused: nothing passes for signed, the lines stay as they were.
    void signedPartShortOfTheBodyIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("calls");
        QTest::newRow("sign") << 1 << 1;
        // One call and not two: the refusal comes after signing and before encryption.
        QTest::newRow("clear_sign_then_encrypt") << 6 << 1;
    }

    void signedPartShortOfTheBodyIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(int, calls);
        qputenv("MIXBIND_MAILENC_SHORT", QByteArray("1"));
        platform::BoxResponder boxes;
        platform::TStringList lines = Lines({"Subject: s", "", "first", "second"});
        const int before = Calls();
        // This result is the form's own constant, not a code from the library, which takes its
        // signature for a success.
        QCOMPARE(RunJob(mode, lines), TPgpForm::kNotWholeBody);
        QCOMPARE(Calls() - before, calls);
        QVERIFY(lines == Lines({"Subject: s", "", "first", "second"}));
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(boxes.Last().text,
                 std::string("PGP signing error: the signature would not hold the whole message "
                             "body, so nothing was signed."));
        QCOMPARE(boxes.Last().caption, std::string("PGP Error"));
    }

    // The blink timer blinks the caption; the label itself stays shown.
    void timer2BlinksTheCaption()
    {
        platform::BoxResponder boxes;
        TPgpForm form(nullptr, "", "", "");
        std::string pass = "p";
        platform::TStringList lines = Lines({"body"});
        QCOMPARE(PgpSignJob(form, lines, "0x1", pass), 0);
        form.JobLabel->setText("...signing message...");
        form.BlinkJobText();
        // Two calls make one full blink: the first empties the caption, the second brings the same
        // text back.
        QCOMPARE(form.JobLabel->text(), QString());
        // `isHidden` reports the label's own state. `isVisible` would also depend on whether the
        // form is on screen.
        QVERIFY(!form.JobLabel->isHidden());
        form.BlinkJobText();
        QCOMPARE(form.JobLabel->text(), QString("...signing message..."));
        QVERIFY(!form.JobLabel->isHidden());
    }

    // With `remailer` set, the encrypted text gets a "::" block of its own in front. "ENC:::" is
    // the library's "ENC:" followed by the "::" that opened the text. Without it, the output
    // starts with "ENC:" and the BEGIN line.
    void remailerClearSignThenEncrypt_data()
    {
        QTest::addColumn<bool>("remailer");
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("out");
        // The "##" block joins the "::" block, which the library leaves
        // unsigned; its empty line is back before the text is encrypted.
        QTest::newRow("remailer_blocks") << true
                                         << QStringList{"::", "Anon-To: a@b", "", "##", "Subject: s", "", "text"}
                                         << QStringList{"::", "Encrypted: PGP", ""} +
                ClearSigned({"ENC:::", "Anon-To: a@b", "", "##", "Subject: s", ""}, {"text"});
        // A "##" block further down is signed text: nothing is taken out of
        // it or put back into it, so the signature holds.
        QTest::newRow("hashes_further_down_stay_signed")
            << true << QStringList{"::", "Anon-To: a@b", "", "text", "", "##", "x"}
            << QStringList{"::", "Encrypted: PGP", ""} +
                ClearSigned({"ENC:::", "Anon-To: a@b", ""}, {"text", "", "##", "x"});
        // An ordinary body gets an empty header block first, so all of it is
        // signed, a first line of blanks too.
        QTest::newRow("ordinary_body")
            << false << QStringList{"first", "", "second"}
            << QStringList{"ENC:" + ClearSigned({}, {"first", "", "second"}).join('\n')}.join('\n').split('\n');
        // A line of blanks can end a header block, so without the empty block in front " " would
        // be taken for that end and fall outside the signature.
        QTest::newRow("body_starting_with_blanks")
            << false << QStringList{" ", "first"}
            << QStringList{"ENC:" + ClearSigned({}, {" ", "first"}).join('\n')}.join('\n').split('\n');
    }

    void remailerClearSignThenEncrypt()
    {
        QFETCH(bool, remailer);
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        platform::BoxResponder boxes;
        platform::TStringList lines;
        for (const QString& l : in)
            lines.Add(l.toStdString());
        TPgpForm form(nullptr, "", "", "");
        form.remailer = remailer;
        std::string pass = "p";
        QCOMPARE(PgpSignEncryptJob(form, lines, "0x1", true, BobLine(), pass), 0);
        QCOMPARE(Listed(lines), out);
    }

    // --- the exports' helpers ---

    void trimMessageTail_data()
    {
        QTest::addColumn<QStringList>("in");
        QTest::addColumn<QStringList>("out");
        QTest::newRow("mark_mid_body") << QStringList{"a", "", "b", "~~", "sig", "x"} << QStringList{"a", "", "b"};
        QTest::newRow("only_a_blank_padded_mark")
            << QStringList{"a", "", "b", "~~ ", "sig"} << QStringList{"a", "", "b", "~~ ", "sig"};
        QTest::newRow("padded_mark_stops_after_exact_one")
            << QStringList{"a", "~~", "b", "~~  ", "c"} << QStringList{"a", "~~", "b"};
        QTest::newRow("mark_on_last_line") << QStringList{"a", "", "b", "~~"} << QStringList{"a", "", "b"};
        QTest::newRow("trailing_empty_lines") << QStringList{"a", "", "b", "", ""} << QStringList{"a", "", "b"};
        // Trailing lines are dropped when they are empty; one holding a space counts as text and
        // stays.
        QTest::newRow("trailing_blank_line_kept") << QStringList{"a", "", "b", " "} << QStringList{"a", "", "b", " "};
    }

    void trimMessageTail()
    {
        QFETCH(QStringList, in);
        QFETCH(QStringList, out);
        platform::TStringList lines;
        for (const QString& l : in)
            lines.Add(l.toStdString());
        TrimMessageTail(lines);
        QStringList got;
        for (int i = 0; i < lines.Count(); ++i)
            got << QString::fromStdString(lines[i]);
        QCOMPARE(got, out);
    }

    // Either bracket may be missing: what precedes "<" and the closing ">" are dropped
    // independently, so all four rows give "a@x".
    void signerOf_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("signer");
        QTest::newRow("name_and_address") << "Alice <a@x>"
                                          << "a@x";
        QTest::newRow("address") << "a@x"
                                 << "a@x";
        QTest::newRow("no_closing") << "Alice <a@x"
                                    << "a@x";
        QTest::newRow("no_opening") << "a@x>"
                                    << "a@x";
    }

    void signerOf()
    {
        QFETCH(QString, from);
        QFETCH(QString, signer);
        QCOMPARE(QString::fromStdString(SignerOf(from.toStdString())), signer);
    }
};

// Provides the `main` with the QApplication that the forms need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(JobsTest)
#include "jobs_test.moc"
