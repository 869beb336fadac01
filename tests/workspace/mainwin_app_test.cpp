// The application object's exception box: an exception that escapes an
// event handler is shown with its text, and the program goes on.
#include "workspace/main/Application.h"

#include "platform/MessageBox.h"

#include <QTimer>
#include <QtTest>

#include <stdexcept>

class MainWinApplication : public QObject {
    Q_OBJECT

private slots:
    void escapingExceptionIsShown();
};

void MainWinApplication::escapingExceptionIsShown()
{
    platform::BoxResponder boxes;
    bool ranAfter = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("Invalid floating point value"); });
    QTimer::singleShot(0, [&ranAfter] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.Last().text, std::string("Invalid floating point value"));
    QCOMPARE(boxes.Last().caption, std::string("Lanternwick"));
}

int main(int argc, char** argv)
{
    workspace::TLwApplication app(argc, argv);
    MainWinApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwin_app_test.moc"
