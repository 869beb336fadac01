// Decryption in the incoming-message window through the real Mixmaster
// library, against messages gpg made; a damaged database opens empty.
#include "msgin_fixture.h"
#include "tests/common/GpgRun.h"

#include <QProcess>
#include <QTemporaryDir>

#include <QtTest>

using namespace msgin_test;

// The gpg home is made once and shared by all tests, since it holds only keys and settings, while
// each test or data row gets a workspace of its own. A test puts its message into the database,
// opens the window and reads the boxes and the editor.
class MsgInDecryptTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { ws = std::make_unique<TWorkspace>(); }
    void cleanup() { EndTest(ws); }
    void cleanupTestCase();

    void decryptWithGpgMessages_data();
    void decryptWithGpgMessages();
    void decryptFailures_data();
    void decryptFailures();
    void decryptCodesFromScriptedLibrary_data();
    void decryptCodesFromScriptedLibrary();
    void noMixmasterHidesDecrypt();
    void damagedDatabaseOpensEmpty();

private:
    int Gpg(const QStringList& args, const QByteArray& input, QByteArray* out);
    std::string GpgArmor(const QStringList& how, const QByteArray& plain);
    std::unique_ptr<TWorkspace> ws;
    QString gnupg_;
    // Holds the directory that gnupg_ lies in and removes it when destroyed, so it has to live
    // until the last gpg call is done.
    std::unique_ptr<QTemporaryDir> gpgRoot_;
};

void MsgInDecryptTest::initTestCase()
{
    StartCase();
    // QTemporaryDir does not make missing parent folders, so the base is created first.
    QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
    gpgRoot_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/gpg-XXXXXX");
    gnupg_ = gpgRoot_->path() + "/g";
    QVERIFY(QDir().mkpath(gnupg_));
    // gpg warns about a home directory that others can enter, so it is limited to its owner.
    QFile::setPermissions(gnupg_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The agent gpg started works in this home and would otherwise outlive the tests, so it is stopped
// before the directory goes.
void MsgInDecryptTest::cleanupTestCase() { testutil::StopGpgAgent(gnupg_); }

int MsgInDecryptTest::Gpg(const QStringList& args, const QByteArray& input, QByteArray* out)
{
    return testutil::RunGpg(gnupg_, args, input, out);
}

// Returns the armoured message from gpg's standard output, or an empty string when gpg fails.
std::string MsgInDecryptTest::GpgArmor(const QStringList& how, const QByteArray& plain)
{
    QByteArray out;
    if (Gpg(how + QStringList{"--armor", "-o", "-"}, plain, &out) != 0)
        return {};
    return out.toStdString();
}

// ---------------------------------------------------------------- decrypt

void MsgInDecryptTest::decryptWithGpgMessages_data()
{
    QTest::addColumn<QStringList>("how");
    QTest::addColumn<bool>("markerFirst");
    QTest::newRow("default-cipher") << QStringList{"--symmetric"} << false;
    QTest::newRow("cast5") << QStringList{"--symmetric", "--cipher-algo", "CAST5"} << false;
    QTest::newRow("idea") << QStringList{"--symmetric", "--cipher-algo", "IDEA"} << false;
    QTest::newRow("marker-as-first-line") << QStringList{"--symmetric"} << true;
}

void MsgInDecryptTest::decryptWithGpgMessages()
{
    QFETCH(QStringList, how);
    QFETCH(bool, markerFirst);
    StartWithMix(*ws);
    // A wrong pass phrase can pass the early checks of a symmetric message by chance and then fail
    // with another error. The message is therefore made through a helper that knows the phrase
    // "wrong", so that the first attempt below gets a steady answer.
    const std::string armour = testutil::MessageRefusing(gnupg_, {"wrong"}, [&] {
                                   return QByteArray::fromStdString(GpgArmor(
                                       QStringList{"--passphrase", "right one"} + how, "secret\nsecond line\n"));
                               }).toStdString();
    QVERIFY(!armour.empty());
    const std::string stored = markerFirst ? armour
                                           : "From: a@x.invalid\r\nSubject: enc\r\n\r\nbefore\r\n" + armour + "after";
    PutMessage("inbox", kReadEntry, stored);
    // Passing the text through TStringList gives it the line ends that the stored message is later
    // compared with.
    const std::string before = TStringList(stored).Text();
    TMessageInWin* w = Open("inbox", kReadEntry);
    QVERIFY(w->PGPcdecBtn()->isVisible());
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    // A wrong pass phrase first.
    TypePhrase("wrong");
    w->PGPcdecBtn()->click();
    QCOMPARE(ws->boxes.Last().text, std::string("Unable to decrypt! Bad passphrase"));
    QCOMPARE(ws->boxes.Last().caption, std::string("PGP Error"));
    // A failed attempt leaves the message unmodified, and the button can be used again at once.
    QVERIFY(!w->Modified());
    TypePhrase("right one");
    w->PGPcdecBtn()->click();
    const TStringList view = w->Editor()->Lines();
    const int b = view.IndexOf("-----BEGIN PGP DECRYPTED MESSAGE-----");
    QVERIFY(b >= 0);
    // The plain text takes the place of the armour between markers of its own: two lines of text
    // put the end marker at b + 3.
    QCOMPARE(view[b + 1], std::string("secret"));
    QCOMPARE(view[b + 2], std::string("second line"));
    QCOMPARE(view[b + 3], std::string("-----END PGP DECRYPTED MESSAGE-----"));
    if (!markerFirst) {
        QCOMPARE(b, 4);
        QCOMPARE(view[0], std::string("From: a@x.invalid"));
        QCOMPARE(view[view.Count() - 1], std::string("after"));
    } else {
        QCOMPARE(b, 0);
    }
    QCOMPARE(w->Editor()->textCursor().blockNumber(), b);
    QVERIFY(w->Modified());
    QVERIFY(w->HeadersBtn()->isChecked() && w->EditBtn()->isChecked());
    // The edit button is down, yet the decrypted view stays read-only.
    QVERIFY(w->Editor()->isReadOnly());
    QVERIFY(!w->PGPcdecBtn()->isEnabled());
    QCOMPARE(w->ShowAll, 0);
    // Decryption changes only the view; the database still holds the ciphertext until the user
    // saves.
    QCOMPARE(Decoded(w->DbKey), before);
    // Save is offered; OK asks, and No leaves the ciphertext stored.
    w->SaveMenu()->popup(QPoint(0, 0));
    QVERIFY(w->SaveMenu()->findChild<QAction*>("PopupSaveItem")->isEnabled());
    w->SaveMenu()->hide();
    // The pointer turns null when the window is destroyed. That may wait for the event loop, so
    // the check below polls for it instead of testing once.
    QPointer<TMessageInWin> guard(w);
    ws->boxes.Answer(platform::IDNO);
    w->OkBtn()->click();
    QTRY_VERIFY(!guard);
    QCOMPARE(ws->boxes.Last().text, std::string("Save changes to message?"));
    // Read by its key and not through w, which no longer exists.
    QCOMPARE(Decoded(Key({"Mailboxes", "inbox", kReadEntry})), before);
}

void MsgInDecryptTest::decryptFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("box");
    const QString marker = "Unable to decrypt message!\n\nThis message has some appearances of being\nPGP encrypted, "
                           "but I have found a problem in\nthe beginning and/or ending PGP markers.";
    QTest::newRow("end-before-begin") << "end-first" << marker;
    QTest::newRow("indented-marker") << "indented" << marker;
    QTest::newRow("public-key-message") << "public"
                                        << "Unable to decrypt! ";
}

void MsgInDecryptTest::decryptFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, box);
    StartWithMix(*ws);
    std::string stored;
    // The proper BEGIN and END pair does not help here, because an END marker comes first. The
    // next case has one blank in front of BEGIN, which is enough for the marker not to count.
    if (kind == "end-first")
        stored = "To: t\r\n\r\n-----END PGP MESSAGE-----\r\nxx\r\n-----BEGIN PGP MESSAGE-----\r\nyy\r\n"
                 "-----END PGP MESSAGE-----";
    else if (kind == "indented")
        stored = "To: t\r\n\r\n -----BEGIN PGP MESSAGE-----\r\nyy\r\n-----END PGP MESSAGE-----";
    else {
        // The empty pass phrase lets gpg make the key without asking anything.
        QCOMPARE(Gpg({"--passphrase", "", "--quick-gen-key", "Tester <t@x.invalid>", "default", "default", "never"}, {},
                     nullptr),
                 0);
        // The trust model keeps gpg from asking whether the new key belongs to its user.
        stored = "To: t\r\n\r\n" +
            GpgArmor({"--trust-model", "always", "--encrypt", "-r", "t@x.invalid"}, "to a key\n");
    }
    PutMessage("inbox", kReadEntry, stored);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // The button is enabled even for damaged markers; the problem is reported only on the click.
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    const std::string before = Text(w);
    TypePhrase("any");
    w->PGPcdecBtn()->click();
    // Only the start is compared, since the public-key row leaves the reason open.
    QVERIFY(QString::fromStdString(ws->boxes.Last().text).startsWith(box));
    QCOMPARE(ws->boxes.Last().caption, std::string("PGP Error"));
    QCOMPARE(Text(w), before);
    QVERIFY(!w->Modified());
    QVERIFY(w->PGPcdecBtn()->isEnabled());
    // Cancel on the pass phrase: nothing at all.
    ws->boxes.Clear();
    OnModal<core::TPgpPassForm>([](core::TPgpPassForm* dialog) { dialog->CancelBtn->click(); });
    w->PGPcdecBtn()->click();
    QCOMPARE(ws->boxes.Count(), 0);
}

void MsgInDecryptTest::decryptCodesFromScriptedLibrary_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-3") << -3 << "Unable to decrypt! Bad signature";
    QTest::newRow("-1") << -1 << "Unable to decrypt! The message can't be read!";
    QTest::newRow("2") << 2 << "Unable to decrypt! Message is not an OpenPGP message";
    QTest::newRow("3") << 3 << "Unable to decrypt! Message does not contain user data.";
    QTest::newRow("4") << 4 << "Unable to decrypt! Can't verify signature";
    // A code without a text of its own gives the bare prefix, which the exact comparison in the
    // test confirms.
    QTest::newRow("5-unnamed") << 5 << "Unable to decrypt! ";
}

void MsgInDecryptTest::decryptCodesFromScriptedLibrary()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    mainwin_test::WriteAll(ws->dir.registry, ws->dir.MixRegistry());
    // The scripted library takes the real one's file name in the Mix directory, so the program
    // loads it in the usual way. It has to be there, with the registry written, before Start.
    QFile::copy(MIXBIND_SCRIPTED, QString::fromStdString(ws->dir.mixDir + "mixlib.so"));
    // The environment carries the wanted result to the library, which runs in this same process;
    // each row overwrites the value of the last.
    qputenv("MIXBIND_PGP_RESULT", QByteArray::number(code));
    ws->Start();
    PutMessage("inbox", kReadEntry, "To: t\r\n\r\n-----BEGIN PGP MESSAGE-----\r\nx\r\n-----END PGP MESSAGE-----");
    TMessageInWin* w = Open("inbox", kReadEntry);
    TypePhrase("p");
    w->PGPcdecBtn()->click();
    QCOMPARE(QString::fromStdString(ws->boxes.Last().text), text);
}

void MsgInDecryptTest::noMixmasterHidesDecrypt()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, "To: t\r\n\r\n-----BEGIN PGP MESSAGE-----\r\nx\r\n-----END PGP MESSAGE-----");
    TMessageInWin* w = Open("inbox", kReadEntry);
    QVERIFY(!w->PGPcdecBtn()->isVisible());
    // The wrap panel moves 32 pixels left from its place beside the button.
    QCOMPARE(w->PGPcdecBtn()->geometry().right() + 3 - w->WordWrap()->parentWidget()->x(), 32);
}

void MsgInDecryptTest::damagedDatabaseOpensEmpty()
{
    StartWithMix(*ws, false);
    PutMessage("inbox", kReadEntry, kMessage);
    TMessageInWin* w = Open("inbox", kReadEntry);
    // The good bytes are kept and the file is replaced while a window is open on it, so both a new
    // open and a rebuild of that window meet the damage.
    const std::string intact = mainwin_test::ReadAll(core::MainDbFile());
    mainwin_test::WriteAll(core::MainDbFile(), "lwdb1 damaged");
    ws->boxes.Clear();
    // A file that cannot be opened: a box, and no window.
    QVERIFY(!workspace::OpenIncomingMessage("inbox", kReadEntry));
    QVERIFY(ws->boxes.SawText("The database could not be opened"));
    // The open window's rebuilds say so and show nothing.
    ws->boxes.Clear();
    w->HeadersBtn()->click();
    QVERIFY(ws->boxes.SawText("The database could not be opened"));
    QCOMPARE(Text(w), std::string());
    // Putting the file back shows that the errors left nothing behind: the mailbox lists its one
    // entry again, and cleanup works on a readable database.
    mainwin_test::WriteAll(core::MainDbFile(), intact);
    QCOMPARE(Names("inbox").Text(), kReadEntry + "\r\n");
}

QTEST_MAIN(MsgInDecryptTest)
#include "msgin_decrypt_test.moc"
