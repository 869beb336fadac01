// The start-up yardstick: an empty Qt Widgets main window, built with
// pkg-config Qt6Widgets alone, shown as the program shows its own.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Trivial window"));
    window.resize(565, 350);
    window.show();
    return app.exec();
}
