// The pass-phrase dialog offscreen: the mode table, the close checks and
// their boxes, secure mode's flag, hidden typing, wiping, the 8-bit bytes of
// what is typed, and the quality estimate.
#include "core/PGPpassEx.h"
#include "core/Passphrase.h"

#include "platform/MessageBox.h"
#include "tests/common/ModalWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <source_location>

using core::TPgpPassForm;

namespace {

// Null once the dialog has closed, so after a click it tells an accepted close from a refused one.
TPgpPassForm* ActivePassForm() { return qobject_cast<TPgpPassForm*>(QApplication::activeModalWidget()); }

// Runs act on the dialog once its modal loop is running.
void WhenShown(std::function<void(TPgpPassForm*)> act, std::source_location where = std::source_location::current())
{
    // The Ask functions block in a modal loop, so this has to be called before them. The default
    // for where is evaluated at the caller, so it names the test's line and not this helper.
    testutil::OnModal<TPgpPassForm>(std::move(act), where);
}

// Types characters that have no key of their own, as an input method would.
void TypeText(QWidget* w, const QString& text)
{
    // One key press and release go out per UTF-16 unit. The characters used here take one unit
    // each; one beyond U+FFFF would arrive as two halves.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

const char* const kEmpty = "You must enter a passphrase or click on \"Cancel\".";
const char* const kMismatch = "Passphrase entries do not match. Please try again.";

} // namespace

class PassDlgTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testutil::ExpectModalsAnswered(); }

    void modeTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("height");
        const QStringList all{"QualityBox", "Label2", "HideTypeBox",  "Phrase", "Label3",   "Cnfrm",
                              "Label1",     "Keyid",  "ClearModeBtn", "OkBtn",  "CancelBtn"};
        // The shown column lists the widgets visible in a mode, and modeTable() expects those left
        // out to be hidden. The height is an upper bound: for 269 the form may be 230 to 268 high.
        QTest::newRow("encrypt") << 0 << "Passphrase for Conventional Encryption"
                                 << "&Enter passphrase for encryption :"
                                 << QStringList{"QualityBox", "Label2", "HideTypeBox", "Phrase",
                                                "Label3",     "Cnfrm",  "OkBtn",       "CancelBtn"}
                                 << 269;
        QTest::newRow("sign") << 1 << "PGP Signing Passphrase"
                              << "&Enter passphrase for above key :"
                              << QStringList{"Label1", "Keyid", "Label2", "HideTypeBox", "Phrase", "OkBtn", "CancelBtn"}
                              << 192;
        QTest::newRow("decrypt") << 2 << "PGP Enter Passphrase"
                                 << "&Enter passphrase for decryption :"
                                 << QStringList{"Label2", "HideTypeBox", "Phrase", "OkBtn", "CancelBtn"} << 141;
        // The form itself shows the clear button in this mode. The row off-no-clear-button-ok of
        // secureMode_data() expects it hidden, which AskSecureModePassphrase() brings about from
        // the flag.
        QTest::newRow("secure-mode-final-blank")
            << 3 << "Secure Mode"
            << "&Enter passphrase for encryption : " << QStringList{"QualityBox",   "Label2", "HideTypeBox",
                                                                    "Phrase",       "Label3", "Cnfrm",
                                                                    "ClearModeBtn", "OkBtn",  "CancelBtn"}
            << 269;
    }

    void modeTable()
    {
        QFETCH(int, mode);
        QFETCH(QString, caption);
        QFETCH(QString, prompt);
        QFETCH(QStringList, shown);
        QFETCH(int, height);
        TPgpPassForm form(mode, nullptr);
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(form.PhraseLabel->text(), prompt);
        const QStringList all{"QualityBox", "Label2", "HideTypeBox",  "Phrase", "Label3",   "Cnfrm",
                              "Label1",     "Keyid",  "ClearModeBtn", "OkBtn",  "CancelBtn"};
        for (const QString& name : all) {
            auto* w = form.findChild<QWidget*>(name);
            QVERIFY2(w != nullptr, qPrintable(name));
            // The form has not been shown yet, so isVisible() would be false for every widget.
            // isVisibleTo() tells whether the widget would appear along with the form.
            QCOMPARE(w->isVisibleTo(&form), shown.contains(name));
        }
        QCOMPARE(form.width(), 345);
        QVERIFY(form.height() < height && form.height() > height - 40);
        QVERIFY(form.HideTypeBox->isChecked());
        QCOMPARE(form.OkBtn->text(), QString("&Ok"));
        QVERIFY(form.OkBtn->isDefault());
        QCOMPARE(form.CancelBtn->text(), QString("&Cancel"));
        QCOMPARE(form.HideTypeBox->text(), QString("Hide T&yping"));
        QCOMPARE(form.QualityBox->title(), QString("Passphrase Quality"));
        QCOMPARE(form.ConfirmLabel->text(), QString("Con&firmation :"));
        QCOMPARE(form.KeyLabel->text(), QString("&Signing Key :"));
        QCOMPARE(form.ClearModeBtn->text(), QString("  &Clear Secure Mode..."));
        QCOMPARE(form.Keyid->maxVisibleItems(), 16);
        QCOMPARE(form.QualityBar->maximum(), 100);
        form.show();
        // focusWidget() names the child that has the focus or would get it, so this holds
        // offscreen too, where the window may never become active.
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.Phrase));
    }

    void encryptChecks_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("box");
        QTest::newRow("same-twice") << "correct horse"
                                    << "correct horse"
                                    << "";
        QTest::newRow("mismatch") << "one"
                                  << "two" << kMismatch;
        // A mismatch takes precedence over emptiness: one filled field against an empty one counts
        // as a mismatch, and the other text is reserved for two empty fields.
        QTest::newRow("only-confirmation") << ""
                                           << "two" << kMismatch;
        QTest::newRow("only-phrase") << "one"
                                     << "" << kMismatch;
        QTest::newRow("both-empty") << ""
                                    << "" << kEmpty;
    }

    void encryptChecks()
    {
        QFETCH(QString, phrase);
        QFETCH(QString, confirm);
        QFETCH(QString, box);
        platform::BoxResponder boxes;
        QString phraseAfter, confirmAfter;
        bool openAfter = false;
        WhenShown([&](TPgpPassForm* form) {
            QTest::keyClicks(form->Phrase, phrase);
            QTest::keyClicks(form->Cnfrm, confirm);
            form->OkBtn->click();
            // A refused OK leaves the dialog modal. Its fields are read now, because they are
            // wiped when it goes, and Cancel then ends the loop; without that
            // AskEncryptPassphrase() would not return. After an accepted OK this part is skipped.
            if (ActivePassForm() == form) {
                openAfter = form->isVisible();
                phraseAfter = form->Phrase->text();
                confirmAfter = form->Cnfrm->text();
                confirmAfter.detach(); // the dialog's end overwrites the shared buffer
                form->CancelBtn->click();
            }
        });
        // A value that no row expects: the function must replace it, with the phrase on success
        // and with an empty string otherwise.
        std::string out = "stale";
        const bool ok = core::AskEncryptPassphrase(out, nullptr);
        if (box.isEmpty()) {
            QVERIFY(ok);
            QCOMPARE(QString::fromStdString(out), phrase);
            QCOMPARE(boxes.Count(), 0);
        } else {
            QVERIFY(!ok);
            QCOMPARE(out, std::string());
            QCOMPARE(boxes.Count(), 1);
            QCOMPARE(QString::fromStdString(boxes.Last().text), box);
            QCOMPARE(QString::fromStdString(boxes.Last().caption), QString("PGP Warning"));
            QVERIFY(openAfter);
            QCOMPARE(phraseAfter, QString());
            QCOMPARE(confirmAfter, confirm);
        }
    }

    void decryptAcceptsEmptyAndEnterPressesOk()
    {
        platform::BoxResponder boxes;
        // Decryption takes an empty phrase, which encryption refuses. "stale" therefore has to
        // become empty even though the call succeeds.
        WhenShown([](TPgpPassForm* form) { QTest::keyClick(form->Phrase, Qt::Key_Return); });
        std::string out = "stale";
        QVERIFY(core::AskDecryptPassphrase(out));
        QCOMPARE(out, std::string());
        QCOMPARE(boxes.Count(), 0);

        WhenShown([](TPgpPassForm* form) {
            QTest::keyClicks(form->Phrase, "typed");
            // Key_Enter is the keypad key and Key_Return the main one. Qt reports them apart, and
            // either must press the default button.
            QTest::keyClick(form->Phrase, Qt::Key_Enter);
        });
        QVERIFY(core::AskDecryptPassphrase(out));
        QCOMPARE(out, std::string("typed"));
    }

    void escapeCancels()
    {
        WhenShown([](TPgpPassForm* form) {
            QTest::keyClicks(form->Phrase, "abc");
            QTest::keyClick(form, Qt::Key_Escape);
        });
        std::string out = "stale";
        QVERIFY(!core::AskDecryptPassphrase(out));
        QCOMPARE(out, std::string());
    }

    void signChecks()
    {
        platform::BoxResponder boxes;
        TPgpPassForm form(TPgpPassForm::ModeSign, nullptr);
        bool stayed = false;
        QTimer::singleShot(0, [&] {
            QTest::keyClicks(form.Phrase, "pw");
            form.OkBtn->click(); // no key chosen
            stayed = form.isVisible();
            form.Keyid->addItem("Alice <alice@example.org>");
            form.Keyid->setCurrentIndex(0);
            // Typed again because the refusal wiped the field. Had it kept the first entry, the
            // result would be "pwpw" and the last check would fail.
            QTest::keyClicks(form.Phrase, "pw");
            form.OkBtn->click();
        });
        QCOMPARE(form.exec(), 1);
        QVERIFY(stayed);
        QCOMPARE(boxes.Count(), 1);
        QCOMPARE(QString::fromStdString(boxes.Last().text), QString(kEmpty));
        // The phrase can still be read after exec() because an accepted close does not wipe the
        // field; that happens when the form is destroyed.
        QCOMPARE(form.PhraseText(), std::string("pw"));
    }

    void secureMode_data()
    {
        QTest::addColumn<int>("flagIn");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("clearShown");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("flagOut");
        QTest::addColumn<QString>("phrase");
        // The flag means different things in the two directions. Going in, 1 says that secure mode
        // is on and shows the clear button; coming out, 1 says that the user confirmed turning it
        // off. Cancel and clear both return false with an empty phrase, so the flag is what tells
        // them apart: 0 for on-cancel and 1 for the last row.
        QTest::newRow("off-no-clear-button-ok") << 0 << "ok" << false << true << 0 << "new pass";
        QTest::newRow("on-ok") << 1 << "ok" << true << true << 0 << "new pass";
        QTest::newRow("on-cancel") << 1 << "cancel" << true << false << 0 << "";
        QTest::newRow("on-clear-no-then-yes") << 1 << "clear" << true << false << 1 << "";
    }

    void secureMode()
    {
        QFETCH(int, flagIn);
        QFETCH(QString, action);
        QFETCH(bool, clearShown);
        QFETCH(bool, result);
        QFETCH(int, flagOut);
        QFETCH(QString, phrase);
        platform::BoxResponder boxes;
        boxes.Answer(platform::IDNO);
        boxes.Answer(platform::IDYES);
        bool shown = false, openAfterNo = false;
        WhenShown([&](TPgpPassForm* form) {
            shown = form->ClearModeBtn->isVisible();
            QTest::keyClicks(form->Phrase, "new pass");
            QTest::keyClicks(form->Cnfrm, "new pass");
            if (action == "ok") {
                form->OkBtn->click();
            } else if (action == "cancel") {
                form->CancelBtn->click();
            } else {
                form->ClearModeBtn->click(); // No
                openAfterNo = ActivePassForm() == form && form->isVisible();
                form->ClearModeBtn->click(); // Yes
            }
        });
        unsigned char flag = static_cast<unsigned char>(flagIn);
        std::string out = "stale";
        QCOMPARE(core::AskSecureModePassphrase(flag, out), result);
        QCOMPARE(shown, clearShown);
        QCOMPARE(int(flag), flagOut);
        QCOMPARE(QString::fromStdString(out), phrase);
        if (action == "clear") {
            QVERIFY(openAfterNo);
            QCOMPARE(boxes.Count(), 2);
            QCOMPARE(boxes.Last().caption, std::string("Cancel Secure Mode"));
            QCOMPARE(
                boxes.Last().text,
                std::string("You have asked to remove password encryption from your LW database\n\nAre you sure?"));
            // The low four bits of a message box's flags hold the button set; the mask drops the
            // icon and other bits.
            QCOMPARE(boxes.Last().flags & 0xF, platform::MB_YESNO);
        }
    }

    void hideTypingUsesPasswordEcho()
    {
        TPgpPassForm form(TPgpPassForm::ModeEncrypt, nullptr);
        form.show();
        QCOMPARE(form.Phrase->echoMode(), QLineEdit::Password);
        QCOMPARE(form.Cnfrm->echoMode(), QLineEdit::Password);
        // The click lands near the left edge, where the check indicator sits, since the widget may
        // be wider than its indicator and text. The later click() needs no mouse position.
        QTest::mouseClick(form.HideTypeBox, Qt::LeftButton, {}, QPoint(4, form.HideTypeBox->height() / 2));
        QVERIFY(!form.HideTypeBox->isChecked());
        QCOMPARE(form.Phrase->echoMode(), QLineEdit::Normal);
        QCOMPARE(form.Cnfrm->echoMode(), QLineEdit::Normal);
        form.HideTypeBox->click();
        QCOMPARE(form.Phrase->echoMode(), QLineEdit::Password);
        QCOMPARE(form.Cnfrm->echoMode(), QLineEdit::Password);
    }

    void wipeLeavesNoUndoAndKeepsConfirmation()
    {
        TPgpPassForm form(TPgpPassForm::ModeEncrypt, nullptr);
        form.show();
        form.HideTypeBox->click(); // normal echo, where undo is offered
        QTest::keyClicks(form.Phrase, "secret");
        QTest::keyClicks(form.Cnfrm, "secret");
        // Shows that there was something to undo, so that the same question after the wipe proves
        // something.
        QVERIFY(form.Phrase->isUndoAvailable());
        form.WipePhrase();
        QCOMPARE(form.Phrase->text(), QString());
        QVERIFY(!form.Phrase->isUndoAvailable());
        QCOMPARE(form.Cnfrm->text(), QString("secret"));
    }

    // The characters are overwritten where the field holds them: a copy that
    // shares the field's buffer sees zeros, not the pass phrase. Both fields
    // are wiped when the dialog goes.
    void wipeOverwritesTheFieldsOwnBuffer()
    {
        // Declared outside the block so that they outlive the form. They must stay untouched once
        // assigned: QString shares its buffer until one side detaches, and a detached copy would
        // keep the phrase and never see the zeros.
        QString phraseSpy, confirmSpy;
        {
            TPgpPassForm form(TPgpPassForm::ModeEncrypt, nullptr);
            form.show();
            QTest::keyClicks(form.Phrase, "secret phrase");
            QTest::keyClicks(form.Cnfrm, "secret phrase");
            phraseSpy = form.Phrase->text();
            form.WipePhrase();
            // The 13 is the length of "secret phrase". The spy keeps its length and loses its
            // characters, which tells overwriting from a field that just let go of its buffer.
            QCOMPARE(phraseSpy, QString(13, QChar(u'\0')));
            confirmSpy = form.Cnfrm->text();
            QCOMPARE(confirmSpy, QString("secret phrase"));
        }
        // The form was destroyed at the brace above, and that wiped the confirmation, which
        // WipePhrase() had left alone.
        QCOMPARE(confirmSpy, QString(13, QChar(u'\0')));
    }

    // RFC 4880 §3.7: OpenPGP takes the pass phrase as UTF-8. A character
    // without a Windows-1252 byte is still refused: the old form must exist.
    void typedTextIsUtf8()
    {
        platform::BoxResponder boxes;
        TPgpPassForm form(TPgpPassForm::ModeDecrypt, nullptr);
        form.show();
        TypeText(form.Phrase, QString::fromUtf8("\xC3\xA9\xE2\x82\xAC")); // é €
        // The two characters give five UTF-8 bytes, C3 A9 and E2 82 AC. In Windows-1252 they are
        // the two bytes E9 and 80.
        QCOMPARE(form.PhraseText(), std::string("\xC3\xA9\xE2\x82\xAC"));
        QCOMPARE(core::LegacyPassphrase(form.PhraseText()), std::string("\xE9\x80"));
        TypeText(form.Phrase, QString::fromUtf8("\xCE\xA9")); // Ω has no byte
        QCOMPARE(form.PhraseText(), std::string("\xC3\xA9\xE2\x82\xAC"));
        // The refused character does not enter the field. Its box may come up after the key event
        // has returned, so the count is polled for up to five seconds while events are processed.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Count(), 1, 5000);
    }

    void legacyPassphrase_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<QByteArray>("legacy");
        // An empty result says that there is no second form to try: plain ASCII has the same bytes
        // in both encodings, and a character outside Windows-1252 has no such byte.
        QTest::newRow("ascii_has_none") << QByteArray("plain pass") << QByteArray();
        QTest::newRow("umlaut") << QByteArray("p\xC3\xA4sswort") << QByteArray("p\xE4sswort");
        // The euro sign sits at 0x80 in Windows-1252, where Latin-1 has a control code, so a plain
        // Latin-1 conversion would fail this row.
        QTest::newRow("euro_from_the_1252_row") << QByteArray("\xE2\x82\xAC 5") << QByteArray("\x80 5");
        QTest::newRow("no_1252_byte") << QByteArray("\xCE\xA9") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void legacyPassphrase()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QByteArray, legacy);
        QCOMPARE(QByteArray::fromStdString(core::LegacyPassphrase(utf8.toStdString())), legacy);
    }

    void qualityFollowsTyping()
    {
        TPgpPassForm form(TPgpPassForm::ModeEncrypt, nullptr);
        form.show();
        QTest::keyClicks(form.Phrase, "abcdefgh");
        // The bar follows the field as it is typed into and reaches the same 28 as the row
        // eight-small in quality_data(). WipePhrase() must bring it back to 0 as well.
        QCOMPARE(form.QualityBar->value(), 28);
        form.WipePhrase();
        QCOMPARE(form.QualityBar->value(), 0);
    }

    void quality_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("one-capital") << QByteArray("A") << 3;
        QTest::newRow("eight-small") << QByteArray("abcdefgh") << 28;
        // The 28 is a length here and a score in the row above. Eight letters give 28, and
        // twenty-eight reach the ceiling of 100, which is also the maximum of QualityBar.
        QTest::newRow("twenty-eight-small-capped") << QByteArray(28, 'a') << 100;
        // The score follows the kinds of character as well as their number: two characters of two
        // kinds give 8, while a lone capital gives 3.
        QTest::newRow("digit-counts-with-punctuation") << QByteArray("a1") << 8;
        QTest::newRow("high-byte") << QByteArray("\xE9") << 5;
        QTest::newRow("control-character") << QByteArray("\x01") << 3;
        QTest::newRow("brackets-range") << QByteArray("[") << 1;
        QTest::newRow("braces-range") << QByteArray("{") << 1;
        QTest::newRow("four-ranges") << QByteArray("Aa1!") << 19;
    }

    void quality()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(core::PassphraseQuality(std::string_view(text.constData(), size_t(text.size()))), expected);
    }
};

// Qt Test finds the private slots by name and runs them, with a _data slot filling the rows for
// its namesake. That needs the class's moc output, which is included below because the class is
// defined in a .cpp file.
QTEST_MAIN(PassDlgTest)
#include "mixbind_passdlg_test.moc"
