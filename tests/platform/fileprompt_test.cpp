// The file prompt: the responder answers in order and cancels the rest; the
// real prompt is Qt's own file dialog, answered here by typing a name.
#include "platform/FilePrompt.h"
#include "tests/common/ModalWait.h"
#include "tests/common/Responders.h"
#include "tests/common/ScratchDir.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include <fstream>

using platform::FilePrompt;
using platform::PromptForFile;
using testutil::OnModal;

class FilePromptTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testutil::ExpectModalsAnswered(); }

    void responderAnswersInOrderThenCancels()
    {
        testutil::TFileAnswers files;
        files.Answer("/a/first");
        files.Cancel();
        QCOMPARE(PromptForFile({.caption = "one", .directory = "/d/"}), std::optional<std::string>("/a/first"));
        QCOMPARE(PromptForFile({.caption = "two"}), std::nullopt);
        QCOMPARE(PromptForFile({.caption = "three"}), std::nullopt);
        QCOMPARE(files.Count(), 3);
        QCOMPARE(files.Prompts()[0].directory, std::string("/d/"));
        QCOMPARE(files.Last().caption, std::string("three"));
        {
            testutil::TFileAnswers inner; // nested responders take over and give back
            PromptForFile({});
            QCOMPARE(inner.Count(), 1);
        }
        PromptForFile({});
        QCOMPARE(files.Count(), 4);
    }

    void dialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("typed-name-is-chosen") << true;
        QTest::newRow("cancel-chooses-nothing") << false;
    }

    void dialog()
    {
        QFETCH(bool, accept);
        testutil::ScratchDir dir("prompt");
        const std::string file = dir.File("chosen \xC3\xA9.txt");
        std::ofstream(file) << "x";
        QWidget owner;
        QString startedIn;
        QStringList filters;
        QWidget* parent = nullptr;
        OnModal<QFileDialog>([&](QFileDialog* dialog) {
            startedIn = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            parent = dialog->parentWidget();
            if (!accept) {
                dialog->reject();
                return;
            }
            // The name field, not selectFile(): that leaves the field empty
            // once the dialog is active and has given it the focus, and the
            // dialog then has no file to accept.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(QString::fromStdString(file));
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<std::string> chosen = PromptForFile(
            {.caption = "Pick", .directory = dir.Path() + "/", .filter = "All files (*)", .owner = &owner});
        QCOMPARE(startedIn, QString::fromStdString(dir.Path()));
        QCOMPARE(filters, QStringList{"All files (*)"});
        QCOMPARE(parent, &owner);
        QCOMPARE(chosen, accept ? std::optional<std::string>(file) : std::nullopt);
    }
};

QTEST_MAIN(FilePromptTest)
#include "fileprompt_test.moc"
