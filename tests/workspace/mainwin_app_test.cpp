// The application object: an exception that escapes an event handler is
// shown with its text and the program goes on; its style hands out each
// standard icon, made once, with the platform's pictures.
#include "workspace/main/Application.h"

#include "platform/MessageBox.h"

#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

class MainWinApplication : public QObject {
    Q_OBJECT

private slots:
    void escapingExceptionIsShown();
    void standardIconsAreMadeOnce();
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

void MainWinApplication::standardIconsAreMadeOnce()
{
    QStyle* style = QApplication::style();
    for (QStyle::StandardPixmap which : {QStyle::SP_TitleBarMenuButton, QStyle::SP_TitleBarCloseButton,
                                         QStyle::SP_TitleBarNormalButton, QStyle::SP_MessageBoxWarning}) {
        const QIcon first = style->standardIcon(which);
        QVERIFY(!first.isNull());
        QVERIFY(!first.pixmap(16).isNull());
        QCOMPARE(style->standardIcon(which).cacheKey(), first.cacheKey());
    }
}

int main(int argc, char** argv)
{
    workspace::TLwApplication app(argc, argv);
    MainWinApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainwin_app_test.moc"
