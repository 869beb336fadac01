// The recipient chooser and the clear-sign prompt offscreen, over the fixture
// rings and a remailer ring.
#include "pgpplugin/PgpClearSign.h"
#include "pgpplugin/PgpRecips.h"

#include "gpg_helper.h"
#include "platform/MessageBox.h"
#include "support.h"
#include "tests/common/ModalWait.h"
#include "v3key.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <source_location>

using namespace pgpplugin;

namespace {

// Runs act on the modal dialog of type T once its loop runs (the dialogs
// pump events while they are built, so this waits for the dialog itself).
template <typename T>
void WhenShown(std::function<void(T*)> act, std::source_location where = std::source_location::current())
{
    // The default argument is evaluated where WhenShown() is called, so handing it on makes a
    // report point to the test and not to this wrapper.
    testutil::OnModal<T>(std::move(act), where);
}

platform::TStringList List(std::initializer_list<const char*> items)
{
    platform::TStringList l;
    for (const char* i : items)
        l.Add(i);
    return l;
}

// Reads the user ID stored with each item rather than the text shown, so marks such as "
// [revoked]" are left out. fromLatin1 maps each byte to one character, which is fine for comparing
// two lists but not for displaying a UTF-8 name.
QStringList UserIds(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << QString::fromLatin1(TPgpRecipForm::LineOf(list->item(i)).userId.c_str());
    return out;
}

} // namespace

// Covers the chooser in two ways: some tests build a TPgpRecipForm and work on its lists directly,
// others go through ChooseRecipients() or AskClearSignPassphrase(), which block until the dialog
// closes. For the latter, WhenShown() has to be set up before the call. A BoxResponder stands in
// for the user at message boxes and counts them. The rings are found through the PGPPATH
// environment variable, so a test that changes it has to set it back.
class ChooserTest : public QObject {
    Q_OBJECT

    pgptest::KeyDirs dirs_;
    // Full key IDs of 16 hex digits, compared with fullKeyId; the last 8 digits are the short ID.
    std::string alice_, bob_;

private slots:
    void cleanup() { testutil::ExpectModalsAnswered(); }
    void initTestCase()
    {
        pgptest::LoadLibraries();
        dirs_ = pgptest::MakeKeyDirs("chooser");
        alice_ = pgptest::FixtureKeyId("alice");
        bob_ = pgptest::FixtureKeyId("bob");
        // An empty ID would make substr(8) throw further down. A failure in initTestCase() stops
        // the run before any test uses the IDs.
        QVERIFY(!alice_.empty() && !bob_.empty());
    }

    void findRecipientKey_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("userId"); // of the line found, or the bare address
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QString>("ring"); // "pgp", "mix" or ""
        // Skipping the first 8 of 16 digits leaves the short ID, which with "0x" in front is an
        // address the chooser can look up.
        const QString a = QString::fromStdString(alice_.substr(8));
        const QString r = QString::fromStdString(dirs_.remailerId.substr(8));
        QTest::newRow("user_key_id") << "0x" + a << "Alice Rsa <alice@example.org>" << false << "pgp";
        QTest::newRow("remailer_key_id") << "0x" + r << "Remailer <rem@remailer.example>" << false << "mix";
        // The ID is matched with its case: written in lower case it finds no key and comes back
        // unchanged as a bare address.
        QTest::newRow("lower_case_id") << "0x" + a.toLower() << "0x" + a.toLower() << true << "";
        // Part of a user ID is enough to find the key, but the case has to match, as the next row
        // shows.
        QTest::newRow("substring") << "bob@example"
                                   << "Bob Dsa <bob@example.org>" << false << "pgp";
        QTest::newRow("other_case") << "BOB@example.org"
                                    << "BOB@example.org" << true << "";
        // Alice's key is in both rings, and the line has to come from the PGP ring; the remailer
        // ring supplies only what the first one lacks.
        QTest::newRow("in_both_rings") << "alice@example.org"
                                       << "Alice Rsa <alice@example.org>" << false << "pgp";
        QTest::newRow("remailer_address") << "rem@remailer"
                                          << "Remailer <rem@remailer.example>" << false << "mix";
        QTest::newRow("no_key") << "nobody@nowhere"
                                << "nobody@nowhere" << true << "";
    }

    void findRecipientKey()
    {
        QFETCH(QString, address);
        QFETCH(QString, userId);
        QFETCH(bool, bare);
        QFETCH(QString, ring);
        platform::BoxResponder boxes;
        TPgpRecipForm form(nullptr);
        // The form is never shown, as the lookup works on the rings that were read while it was
        // built.
        const TKeyLine line = form.FindRecipientKey(address.toStdString());
        QCOMPARE(QString::fromStdString(line.userId), userId);
        QCOMPARE(line.bare, bare);
        // The path tells which ring the line came from. For a bare address the column is empty and
        // the path is not checked.
        if (ring == "pgp")
            QCOMPARE(line.path, dirs_.pgp + "pubring.pgp");
        else if (ring == "mix")
            QCOMPARE(line.path, dirs_.mix + "pubring.asc");
        if (!bare) {
            // "0x" and 8 digits make the 10 characters; fullKeyId has all 16 digits and no prefix.
            QCOMPARE(line.keyIdText.substr(0, 2), std::string("0x"));
            QCOMPARE(line.keyIdText.size(), size_t(10));
            QCOMPARE(line.fullKeyId.size(), size_t(16));
        }
        QCOMPARE(boxes.Count(), 0);
    }

    void okKeepsFoundKeysInOrder()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        // Set up before ChooseRecipients(), which does not return until the dialog closes; the
        // handler runs inside the dialog's own event loop.
        WhenShown<TPgpRecipForm>([](TPgpRecipForm* f) {
            QCOMPARE(f->RecipientList->count(), 3);
            // An address without a key keeps its place in the list, between the two that have one.
            // OK leaves it out, so 3 rows give 2 keys, in the order of the addresses and not that
            // of the ring.
            QVERIFY(TPgpRecipForm::LineOf(f->RecipientList->item(1)).bare);
            f->OkBtn->click();
        });
        QVERIFY(ChooseRecipients(List({"bob@example.org", "nobody@x", "alice@example.org"}), true, chosen, nullptr));
        QVERIFY(!chosen.conventional);
        QCOMPARE(chosen.keys.size(), size_t(2));
        QCOMPARE(chosen.keys[0].fullKeyId, bob_);
        QCOMPARE(chosen.keys[1].fullKeyId, alice_);
    }

    void conventionalAndItsToggle()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        WhenShown<TPgpRecipForm>([](TPgpRecipForm* f) {
            // Taken before the first click, so the comparison after the second click covers the
            // bare "nobody@x" as well as Bob.
            const QStringList before = UserIds(f->RecipientList);
            f->Conventional->click();
            QCOMPARE(f->RecipientList->count(), 0);
            QCOMPARE(f->KeyList->count(), 0);
            QVERIFY(!f->KeyList->isEnabled() && !f->RecipientList->isEnabled());
            QVERIFY(!f->MyKeys->isEnabled() && !f->RemKeys->isEnabled() && !f->SortBox->isEnabled());
            // Switching back must restore the recipients, fill the key list again and enable the
            // controls, so a click made by mistake costs the user nothing.
            f->Conventional->click();
            QCOMPARE(UserIds(f->RecipientList), before);
            QVERIFY(f->KeyList->count() > 0);
            QVERIFY(f->RemKeys->isEnabled());
            // The third click leaves the mode on. OK then returns no keys although Bob was in the
            // list, as conventional encryption uses a pass phrase instead.
            f->Conventional->click();
            f->OkBtn->click();
        });
        QVERIFY(ChooseRecipients(List({"bob@example.org", "nobody@x"}), true, chosen, nullptr));
        QVERIFY(chosen.conventional);
        QVERIFY(chosen.keys.empty());
    }

    void emptyRecipientsKeepTheDialogOpen()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        bool stayed = false;
        WhenShown<TPgpRecipForm>([&stayed](TPgpRecipForm* f) {
            f->OkBtn->click();
            // click() returns only after the warning box has been answered, so visibility read
            // here shows whether OK was refused. Cancel then has to end the dialog, or
            // ChooseRecipients() would never return.
            stayed = f->isVisible();
            f->CancelBtn->click();
        });
        QVERIFY(!ChooseRecipients(List({}), true, chosen, nullptr));
        QVERIFY(stayed);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(boxes.Last().caption, std::string("No Recipients Selected"));
    }

    void bareAddressesOnlyGiveAnEmptyList()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        // Preset to true so that the check below proves the call sets the field and does not
        // merely leave it alone.
        chosen.conventional = true;
        WhenShown<TPgpRecipForm>([](TPgpRecipForm* f) { f->OkBtn->click(); });
        // The list is not empty, so there is no warning, unlike with no recipients at all. The
        // call returns true with no keys and conventional false, a result callers have to be ready
        // for.
        QVERIFY(ChooseRecipients(List({"nobody@x", "nobody@y"}), true, chosen, nullptr));
        QVERIFY(!chosen.conventional);
        QVERIFY(chosen.keys.empty());
        QCOMPARE(boxes.Count(), 0);
    }

    void conventionalNotAllowed()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        // Starts as true, so the test also fails if the handler never runs.
        bool enabled = true;
        WhenShown<TPgpRecipForm>([&enabled](TPgpRecipForm* f) {
            enabled = f->Conventional->isEnabled();
            f->CancelBtn->click();
        });
        QVERIFY(!ChooseRecipients(List({"bob@example.org"}), false, chosen, nullptr));
        QVERIFY(!enabled);
    }

    void moves()
    {
        platform::BoxResponder boxes;
        TPgpRecipForm form(nullptr);
        const int keys = form.KeyList->count();
        QVERIFY(keys > 0);
        // Double-click copies.
        form.KeyList->setCurrentRow(0);
        // The signal is emitted directly instead of simulating mouse events. The current row is
        // set first, as a real double-click would do.
        emit form.KeyList->itemDoubleClicked(form.KeyList->item(0));
        QCOMPARE(form.KeyList->count(), keys);
        QCOMPARE(form.RecipientList->count(), 1);
        // A drop moves.
        form.KeyList->setCurrentRow(1);
        // Read before the drop, because the drop takes the item out of the key list and another
        // one moves up to row 1.
        const std::string moved = TPgpRecipForm::LineOf(form.KeyList->item(1)).userId;
        // DropFrom() takes the current row of the source list. Unlike a double-click it removes
        // the item there, hence keys - 1.
        form.RecipientList->DropFrom(form.KeyList);
        QCOMPARE(form.KeyList->count(), keys - 1);
        QCOMPARE(form.RecipientList->count(), 2);
        QCOMPARE(TPgpRecipForm::LineOf(form.RecipientList->item(1)).userId, moved);
        // Back by a drop the other way, and by a confirmed double-click.
        form.RecipientList->setCurrentRow(1);
        form.KeyList->DropFrom(form.RecipientList);
        QCOMPARE(form.KeyList->count(), keys);
        // The answer is queued before the signal, since the confirmation box opens while the
        // signal is being handled. Cancel leaves the recipient where it is.
        boxes.Answer(platform::IDCANCEL);
        emit form.RecipientList->itemDoubleClicked(form.RecipientList->item(0));
        QCOMPARE(form.RecipientList->count(), 1);
        boxes.Answer(platform::IDOK);
        emit form.RecipientList->itemDoubleClicked(form.RecipientList->item(0));
        QCOMPARE(form.RecipientList->count(), 0);
        // The remaining recipient was made by copying, so its original never left the key list.
        // Removing it puts the copy there as well, which gives keys + 1.
        QCOMPARE(form.KeyList->count(), keys + 1);
        QCOMPARE(boxes.Last().text, std::string("Remove this recipient?"));
        QCOMPARE(boxes.Last().caption, std::string("Confirm"));
    }

    void radiosAndSorting()
    {
        platform::BoxResponder boxes;
        TPgpRecipForm form(nullptr);
        QVERIFY(form.RemKeys->isEnabled());
        // The remailer ring holds Alice's key besides the remailer's own, which is why
        // findRecipientKey() can test an address found in both rings.
        form.RemKeys->click();
        QCOMPARE(UserIds(form.KeyList),
                 QStringList({"Alice Rsa <alice@example.org>", "Remailer <rem@remailer.example>"}));
        form.MyKeys->click();
        QStringList sorted = UserIds(form.KeyList);
        QCOMPARE(sorted.first(), QString("Alice Rsa <alice@example.org>"));
        form.SortBox->click();
        // Only the number of keys is compared after the click on the sort box: changing the order
        // must not lose or double a line.
        QCOMPARE(UserIds(form.KeyList).size(), sorted.size());
    }

    // A UTF-8 user ID holds the byte 0xAD ("í" is C3 AD): it stays one recipient.
    void userIdWithTheSeparatorByte()
    {
        mixtest::Gpg::Start();
        // The escapes end where they should because the space and the "n" after them are no hex
        // digits; a letter from a to f there would be read as part of the byte.
        const std::string uid = "Jos\xC3\xA9 Mart\xC3\xADnez <jm@example.org>";
        // The empty pass phrase keeps gpg from asking for one, and "never" keeps the key from
        // expiring.
        QCOMPARE(
            mixtest::Gpg::Call({"--passphrase", "", "--quick-gen-key", uid, "future-default", "default", "never"}).code,
            0);
        const std::string ring = pgptest::FreshDir("utf8") + "pubring.pgp";
        QCOMPARE(mixtest::Gpg::Call({"-o", ring, "--export", "jm@example.org"}).code, 0);
        mixtest::Gpg::Stop();
        const std::string saved = dirs_.pgp;
        // "pubring.pgp" has 11 characters, so cutting them off leaves the directory with its final
        // slash.
        qputenv("PGPPATH", QByteArray(ring.substr(0, ring.size() - 11).c_str()));
        platform::BoxResponder boxes;
        TChosen chosen;
        WhenShown<TPgpRecipForm>([](TPgpRecipForm* f) { f->OkBtn->click(); });
        QVERIFY(ChooseRecipients(List({"jm@example.org"}), true, chosen, nullptr));
        // Put back before the result is looked at: a failing QCOMPARE leaves the function at once,
        // and later tests would then read this ring.
        qputenv("PGPPATH", QByteArray(saved.c_str()));
        QCOMPARE(chosen.keys.size(), size_t(1));
        // The ID has to come back byte for byte, not cut off at 0xAD.
        QCOMPARE(chosen.keys[0].userId, uid);
        QCOMPARE(chosen.keys[0].fullKeyId.size(), size_t(16));
    }

    // --- keys that cannot be used ---

    void unusableKeysListedMarked_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("shown");
        // Both the expected box text and the switch between the two outcomes: an empty value means
        // the key is accepted.
        QTest::addColumn<QString>("why"); // a fragment of the refusal, "" when it is taken
        QTest::newRow("usable") << "Alice Rsa <alice@example.org>"
                                << "Alice Rsa <alice@example.org>"
                                << "";
        QTest::newRow("revoked_key") << "Dave Revoked <dave@example.org>"
                                     << "Dave Revoked <dave@example.org> [revoked]"
                                     << "is revoked";
        QTest::newRow("expired_key") << "Erin Expired <erin@example.org>"
                                     << "Erin Expired <erin@example.org> [expired]"
                                     << "has expired";
    }

    void unusableKeysListedMarked()
    {
        QFETCH(QString, userId);
        QFETCH(QString, shown);
        QFETCH(QString, why);
        platform::BoxResponder boxes;
        TPgpRecipForm form(nullptr);
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < form.KeyList->count(); ++i)
            if (TPgpRecipForm::LineOf(form.KeyList->item(i)).userId == userId.toStdString())
                item = form.KeyList->item(i);
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(), shown);
        const int keys = form.KeyList->count();
        // Double-click and drop: a marked key is refused at once, and says why.
        form.KeyList->setCurrentItem(item);
        emit form.KeyList->itemDoubleClicked(item);
        form.RecipientList->DropFrom(form.KeyList);
        if (why.isEmpty()) {
            QCOMPARE(boxes.Count(), 0);
            // The double-click copied the key and the drop then moved the original, so the same
            // key is in the list twice.
            QCOMPARE(form.RecipientList->count(), 2);
            return;
        }
        // One box for the double-click and one for the drop; after both, neither list has changed.
        QCOMPARE(boxes.Count(), 2);
        QCOMPARE(boxes.Last().caption, std::string("Key Not Usable"));
        QVERIFY2(boxes.SawText(why.toStdString()), boxes.Last().text.c_str());
        QVERIFY(boxes.SawText("'" + userId.toStdString() + "'"));
        QCOMPARE(form.RecipientList->count(), 0);
        QCOMPARE(form.KeyList->count(), keys);
    }

    // A To address whose only key is unusable is refused before the chooser
    // opens; it stays struck out and is not returned.
    void unusableKeyOfAnAddressIsRefusedAtOnce()
    {
        platform::BoxResponder boxes;
        TChosen chosen;
        bool bare = false;
        // Starts at -1 so that a handler that never ran is not mistaken for a count of 0. The
        // value 1 shows that the refusal came before the dialog's own loop began.
        int boxesBefore = -1;
        WhenShown<TPgpRecipForm>([&](TPgpRecipForm* f) {
            boxesBefore = boxes.Count();
            // Dave is in the ring, yet his line is bare like that of an unknown address. That is
            // what makes OK return Alice alone.
            bare = f->RecipientList->count() == 2 && TPgpRecipForm::LineOf(f->RecipientList->item(0)).bare;
            f->OkBtn->click();
        });
        QVERIFY(ChooseRecipients(List({"dave@example.org", "alice@example.org"}), true, chosen, nullptr));
        QCOMPARE(boxesBefore, 1);
        QVERIFY(boxes.SawText("Dave Revoked <dave@example.org>' is revoked"));
        QVERIFY(bare);
        QCOMPARE(chosen.keys.size(), size_t(1));
        QCOMPARE(chosen.keys[0].fullKeyId, alice_);
    }

    void unusableSigningKeyIsMarkedAndRefused()
    {
        platform::BoxResponder boxes;
        QStringList items;
        bool stayed = false;
        WhenShown<TPgpClearSignForm>([&](TPgpClearSignForm* f) {
            for (int i = 0; i < f->Keyid->count(); ++i)
                items << f->Keyid->itemText(i);
            // Index 1 is the revoked key. OK is refused, the dialog stays open and the pass phrase
            // is cleared, so it has to be typed again after switching to the good key.
            f->Keyid->setCurrentIndex(1);
            f->Phrase->setText("typed");
            f->OkBtn->click();
            stayed = f->isVisible() && f->Phrase->text().isEmpty();
            f->Keyid->setCurrentIndex(0);
            f->Phrase->setText("typed");
            f->OkBtn->click();
        });
        int index = -1, state = 2;
        std::string pass;
        // The last list runs parallel to the names: an empty entry marks a usable key, any other
        // is shown in brackets after the name and makes OK refuse it.
        QVERIFY(AskClearSignPassphrase({"Good <g@x>", "Gone <gone@x>", "Old <old@x>"}, index, pass, nullptr, state,
                                       {"", "revoked", "expired"}));
        QCOMPARE(items, QStringList({"Good <g@x>", "Gone <gone@x> [revoked]", "Old <old@x> [expired]"}));
        QVERIFY(stayed);
        // index went in as -1 and comes back as the key chosen at last, not the refused one.
        QCOMPARE(index, 0);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(boxes.Last().caption, std::string("Key Not Usable"));
        QVERIFY(boxes.SawText("revoked"));
    }

    // --- user IDs are UTF-8 ---

    // RFC 4880 §5.11: shown as UTF-8, bytes that are no UTF-8 as Windows-1252;
    // the message's addresses (Windows-1252) find them.
    void userIdsReadAsUtf8_data()
    {
        QTest::addColumn<QByteArray>("userId");
        QTest::addColumn<QByteArray>("address"); // as the message holds it
        QTest::addColumn<QString>("shown");
        // "ø" is C3 B8 in the user ID but F8 in the address. A plain byte comparison would find
        // nothing, so one side has to be converted first.
        QTest::newRow("utf8_o_slash") << QByteArray("Car\xC3\xB8l Utf <c8@example.org>") << QByteArray("Car\xF8l")
                                      << QString::fromUtf8("Car\xC3\xB8l Utf <c8@example.org>");
        QTest::newRow("utf8_u_umlaut") << QByteArray("J\xC3\xBCrgen Utf <j8@example.org>")
                                       << QByteArray("J\xFCrgen Utf")
                                       << QString::fromUtf8("J\xC3\xBCrgen Utf <j8@example.org>");
        // The byte FC can never occur in UTF-8, so this ID is read as Windows-1252, where FC is
        // "ü". It is shown just like an ID that held C3 BC.
        QTest::newRow("windows_1252_bytes") << QByteArray("W\xFCrde Alt <w1252@example.org>") << QByteArray("W\xFCrde")
                                            << QString::fromUtf8("W\xC3\xBCrde Alt <w1252@example.org>");
    }

    void userIdsReadAsUtf8()
    {
        QFETCH(QByteArray, userId);
        QFETCH(QByteArray, address);
        QFETCH(QString, shown);
        // The key is built in the test because its user ID has to hold exactly these bytes,
        // including ones that are no valid UTF-8.
        const mixtest::V3Key key = mixtest::MakeV3RsaKey(userId.toStdString(), 1024);
        const std::string dir = pgptest::FreshDir("utf8-uids");
        pgptest::WriteAll(dir + "pubring.pgp", key.publicRing);
        pgptest::WriteAll(dir + "secring.pgp", key.secretRing);
        qputenv("PGPPATH", QByteArray(dir.c_str()));
        platform::BoxResponder boxes;
        {
            TPgpRecipForm form(nullptr);
            // The fresh directory holds this one key, so item 0 is certain to be the one under
            // test.
            QCOMPARE(form.KeyList->count(), 1);
            QCOMPARE(form.KeyList->item(0)->text(), shown);
            const TKeyLine line = form.FindRecipientKey(address.toStdString());
            QVERIFY(!line.bare);
            QCOMPARE(line.fullKeyId, key.keyId);
        }
        QString item;
        WhenShown<TPgpClearSignForm>([&item](TPgpClearSignForm* f) {
            item = f->Keyid->itemText(0);
            f->CancelBtn->click();
        });
        int index = 0, state = 2;
        std::string pass;
        // The handler cancels, so the return value says nothing here; only the text of the item
        // matters. The prompt gets the raw bytes and has to decode them the same way as the
        // chooser.
        AskClearSignPassphrase({userId.toStdString()}, index, pass, nullptr, state);
        QCOMPARE(item, shown);
        qputenv("PGPPATH", QByteArray(dirs_.pgp.c_str()));
        QCOMPARE(boxes.Count(), 0);
    }

    // --- keyring files ---

    // The names the library is handed: "pubring.pkr" and "secring.skr" too.
    void pkrAndSkrRingsAreRead()
    {
        platform::BoxResponder boxes;
        int withPgpNames = 0;
        {
            TPgpRecipForm form(nullptr);
            // Counted with the usual file names first, as the figure the renamed rings have to
            // reach.
            withPgpNames = form.KeyList->count();
        }
        const std::string dir = pgptest::FreshDir("pkr");
        // The same fixture rings under other names, so a different count can only come from the
        // names.
        pgptest::WriteAll(dir + "pubring.pkr", pgptest::ReadAll(mixtest::Fixture("pubring.pgp")));
        pgptest::WriteAll(dir + "secring.skr", pgptest::ReadAll(mixtest::Fixture("secring.pgp")));
        qputenv("PGPPATH", QByteArray(dir.c_str()));
        int withPkrNames = 0;
        TKeyLine line;
        {
            TPgpRecipForm form(nullptr);
            withPkrNames = form.KeyList->count();
            line = form.FindRecipientKey("bob@example.org");
        }
        // Set back before the checks, because a failing one would leave the function and later
        // tests would read the wrong directory.
        qputenv("PGPPATH", QByteArray(dirs_.pgp.c_str()));
        // Without this, two empty lists would count as equal and the test would prove nothing.
        QVERIFY(withPgpNames > 0);
        QCOMPARE(withPkrNames, withPgpNames);
        QCOMPARE(line.path, dir + "pubring.pkr");
        QCOMPARE(boxes.Count(), 0);
    }

    // --- the clear-sign prompt ---

    void clearSignStates_data()
    {
        // The state goes in as 0 to 3 and comes back as just 0 or 1, for whether the box was
        // ticked at OK. State 3 therefore starts ticked and returns 1.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("tick"); // the user clicks the box
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("result");
        QTest::newRow("0_untouched") << 0 << false << false << true << 0;
        QTest::newRow("0_ticked_by_user") << 0 << true << false << true << 1;
        QTest::newRow("1_kept") << 1 << false << true << true << 1;
        // The box is ticked and disabled. click() does nothing on a disabled button, so the user's
        // attempt changes nothing and the result stays 1.
        QTest::newRow("2_locked") << 2 << true << true << false << 1;
        QTest::newRow("3_ticked_enabled") << 3 << false << true << true << 1;
    }

    void clearSignStates()
    {
        QFETCH(int, state);
        QFETCH(bool, tick);
        QFETCH(bool, ticked);
        QFETCH(bool, enabled);
        QFETCH(int, result);
        platform::BoxResponder boxes;
        bool sawTicked = false, sawEnabled = false, visible = false;
        WhenShown<TPgpClearSignForm>([&](TPgpClearSignForm* f) {
            // Box state is recorded before the click, so these values show how the dialog opened
            // and not what the user made of it.
            sawTicked = f->ClearSignBox->isChecked();
            sawEnabled = f->ClearSignBox->isEnabled();
            visible = f->ClearSignBox->isVisible();
            if (tick)
                f->ClearSignBox->click();
            f->Phrase->setText("secret");
            f->OkBtn->click();
        });
        int index = 1;
        // The old value has to be replaced by what was typed.
        std::string pass = "old";
        QVERIFY(AskClearSignPassphrase({"one", "two"}, index, pass, nullptr, state));
        QCOMPARE(sawTicked, ticked);
        QCOMPARE(sawEnabled, enabled);
        QVERIFY(visible);
        QCOMPARE(state, result);
        QCOMPARE(index, 1);
        QCOMPARE(pass, std::string("secret"));
    }

    void clearSignCancelKeepsStateAndIndex()
    {
        platform::BoxResponder boxes;
        WhenShown<TPgpClearSignForm>([](TPgpClearSignForm* f) {
            f->Phrase->setText("typed");
            // The box is ticked before Cancel, so a state still at 0 afterwards shows that the
            // change was thrown away.
            f->ClearSignBox->click();
            f->CancelBtn->click();
        });
        int index = 0, state = 0;
        std::string pass = "old";
        QVERIFY(!AskClearSignPassphrase({"one"}, index, pass, nullptr, state));
        QCOMPARE(index, 0);
        QCOMPARE(state, 0);
        // Cancel keeps index and state but empties the pass phrase: "old" is gone, and so is
        // "typed".
        QVERIFY(pass.empty());
    }

    void clearSignIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << -1 << -1;
        // Two keys have the indexes 0 and 1, so 2 is just past the end. It selects nothing, the
        // same as -1, and not the last key.
        QTest::newRow("count") << 2 << -1;
        QTest::newRow("valid") << 1 << 1;
    }

    void clearSignIndex()
    {
        QFETCH(int, index);
        QFETCH(int, shown);
        platform::BoxResponder boxes;
        // -2 is neither a valid index nor "none", so a handler that never ran cannot pass for a
        // correct result.
        int seen = -2;
        WhenShown<TPgpClearSignForm>([&seen](TPgpClearSignForm* f) {
            seen = f->Keyid->currentIndex();
            f->CancelBtn->click();
        });
        int state = 0;
        std::string pass;
        AskClearSignPassphrase({"one", "two"}, index, pass, nullptr, state);
        QCOMPARE(seen, shown);
    }

    void clearSignOkRefusals()
    {
        platform::BoxResponder boxes;
        bool open = false;
        WhenShown<TPgpClearSignForm>([&open, &boxes](TPgpClearSignForm* f) {
            // The two refusals are tested one after the other: first a key without a pass phrase,
            // then a pass phrase without a key. Each raises one box, hence the count of 2.
            f->OkBtn->click(); // no pass phrase
            f->Keyid->setCurrentIndex(-1);
            f->Phrase->setText("typed");
            f->OkBtn->click(); // no key
            // Worked out inside the handler, as the dialog is gone once the call returns. The
            // second refusal must also have cleared the typed pass phrase.
            open = f->isVisible() && f->Phrase->text().isEmpty() && boxes.Count() == 2;
            f->CancelBtn->click();
        });
        int index = 0, state = 2;
        std::string pass;
        QVERIFY(!AskClearSignPassphrase({"one"}, index, pass, nullptr, state));
        QVERIFY(open);
        QCOMPARE(boxes.Last().caption, std::string("PGP Warning"));
    }

    void clearSignBoxOnlyInSigningMode()
    {
        for (int mode = 0; mode < 4; ++mode) {
            TPgpClearSignForm form(mode, nullptr);
            // A child widget counts as visible only while its window is shown, so without show()
            // the check would be false in signing mode too.
            form.show();
            QCOMPARE(form.ClearSignBox->isVisible(), mode == core::TPgpPassForm::ModeSign);
            if (mode == core::TPgpPassForm::ModeSign) {
                // The box has a fixed place in the dialog; moving it means changing these two
                // numbers as well.
                QCOMPARE(form.ClearSignBox->y(), 137);
                QCOMPARE(form.ClearSignBox->x(), 18);
            }
        }
    }
};

QTEST_MAIN(ChooserTest)
#include "chooser_test.moc"
