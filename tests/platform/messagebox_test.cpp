/*
 * Checks the message box at three levels: the button that the flags make the default, a scripted
 * responder that stands in for the user, and a real QMessageBox clicked by the test. The responder
 * tests never open a window, while the widget test first installs the Qt boxes and then has its
 * click waiting before the box opens.
 */
#include "platform/MessageBox.h"
#include "platform/MessageBoxGui.h"
#include "tests/common/ModalWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

using namespace platform;

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and data row, so a modal answer still waiting is
    // caught where it was left.
    void cleanup() { testutil::ExpectModalsAnswered(); }

    void defaultButtons_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << MB_OK << IDOK;
        QTest::newRow("okcancel") << MB_OKCANCEL << IDOK;
        // The default-button flag counts positions: the second button is Cancel here but No in a
        // yes/no box.
        QTest::newRow("okcancel-second") << (MB_OKCANCEL | MB_DEFBUTTON2) << IDCANCEL;
        QTest::newRow("yesno") << (MB_YESNO | MB_ICONQUESTION) << IDYES;
        QTest::newRow("yesno-second") << (MB_YESNO | MB_DEFBUTTON2) << IDNO;
        QTest::newRow("yesnocancel-third") << (MB_YESNOCANCEL | MB_DEFBUTTON3) << IDCANCEL;
        QTest::newRow("retrycancel") << MB_RETRYCANCEL << IDRETRY;
    }
    void defaultButtons()
    {
        QFETCH(unsigned, flags);
        QFETCH(int, result);
        QCOMPARE(DefaultButtonOf(flags), result);
    }

    void responderRecordsAndAnswers()
    {
        BoxResponder responder;
        responder.Answer(IDNO);
        QCOMPARE(CoreMessageBox("Delete it?", "Lanternwick", MB_YESNO), IDNO);
        // The single answer is used up by now, and the box gets IDOK.
        QCOMPARE(CoreMessageBox("Done", "Lanternwick"), IDOK);
        QCOMPARE(responder.Count(), 2);
        QCOMPARE(QString::fromStdString(responder.Boxes()[0].caption), QString("Lanternwick"));
        QVERIFY(responder.SawText("Delete"));
        {
            BoxResponder inner; // nested responders take over and give back
            CoreMessageBox("inner", "x");
            QCOMPARE(inner.Count(), 1);
        }
        // The inner box went to the inner responder alone, so the outer count goes from 2 to 3.
        CoreMessageBox("outer", "x");
        QCOMPARE(responder.Count(), 3);
    }

    void widgetBoxIsPlainTextAndMapsButtons()
    {
        InstallWidgetMessageBoxes();
        QString seenText;
        int seenFormat = -1;
        // Registered beforehand, because ShowMessageBox returns only once the box is answered.
        testutil::OnModal<QMessageBox>([&](QMessageBox* box) {
            seenText = box->text();
            seenFormat = box->textFormat();
            box->button(QMessageBox::No)->click();
        });
        // The tags must show up as typed, and the single byte \xe9 must arrive as é.
        const int result = ShowMessageBox("<b>not bold</b> \xe9", "Caption", MB_YESNO, nullptr);
        QCOMPARE(seenText, QString::fromUtf8("<b>not bold</b> \xc3\xa9"));
        QCOMPARE(seenFormat, int(Qt::PlainText));
        QCOMPARE(result, IDNO);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "messagebox_test.moc"
