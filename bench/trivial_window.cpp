// The start-up yardsticks, built with pkg-config Qt6Widgets alone and shown
// as the program shows its own window:
//   lw_trivial_window              an empty main window
//   lw_trivial_window --furnished  the same window with menus, a tool bar of
//                                  theme icons, a status bar of two panels and
//                                  an MDI area, as many as the program's own,
//                                  but none of the program's work
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

namespace {

void Furnish(QMainWindow& window)
{
    static const char* const menus[] = {"&File", "&Edit", "&Message", "&Tools", "&PGP", "&Window", "&Help"};
    int shortcut = 0;
    for (const char* title : menus) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 0; i < 9; ++i) {
            QAction* a = menu->addAction(QStringLiteral("Menu item %1...").arg(i + 1));
            if (i % 3 == 0)
                a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+%1").arg(QChar(u'A' + shortcut++ % 26))));
            if (i == 4)
                menu->addSeparator();
        }
    }
    window.setCentralWidget(new QMdiArea(&window));
    QToolBar* tools = window.addToolBar(QStringLiteral("Tools"));
    tools->setMovable(false);
    tools->setIconSize(QSize(22, 22));
    static const char* const icons[] = {"mail-message-new",   "document-send",
                                        "document-new",       "text-x-generic-template",
                                        "document-open",      "accessories-text-editor",
                                        "mail-send",          "dialog-warning",
                                        "mail-send-receive",  "mail-read",
                                        "edit-cut",           "edit-copy",
                                        "edit-paste",         "x-office-address-book",
                                        "preferences-system", "help-contents",
                                        "help-about",         "application-exit"};
    for (const char* icon : icons) {
        auto* b = new QToolButton(tools);
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
        b->setToolTip(QString::fromLatin1(icon));
        b->setAutoRaise(true);
        tools->addWidget(b);
    }
    QStatusBar* bar = window.statusBar();
    bar->setSizeGripEnabled(false);
    auto* hint = new QLabel(QStringLiteral("General"), bar);
    hint->setFixedWidth(300);
    auto* caret = new QLabel(QStringLiteral("Other"), bar);
    caret->setFixedWidth(50);
    bar->addWidget(hint);
    bar->addWidget(caret);
}

} // namespace

int main(int argc, char** argv)
{
    const bool furnished = argc > 1 && std::strcmp(argv[1], "--furnished") == 0;
    QApplication app(argc, argv);
    if (furnished) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Trivial window"));
    if (furnished)
        Furnish(window);
    window.resize(565, 350);
    window.show();
    return app.exec();
}
