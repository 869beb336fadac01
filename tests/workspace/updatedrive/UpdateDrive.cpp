// Preloaded into the real program by the update test: walks Help > Update
// as a user would, through the route LWDRIVE_ROUTE names ("ftp": the list,
// the first row, "Run Setup"; "local": the local-file page and the file
// LWDRIVE_FILE; "plugin": the list, the first row, the plug-in wizard's
// "Ok" with "Run Lanternwick" checked). A start that finds LWDRIVE_AGAIN
// already written is the restart: it writes its process id there and ends
// through File > Exit. Every message box is logged on stderr and refused.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QAction>
#include <QApplication>
#include <QFileSystemModel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

bool again = false;

void Log(const QString& text)
{
    std::fprintf(stderr, "updatedrive: %s\n", qPrintable(text));
    // The restarted program's stderr reaches nobody: its lines go to a file too.
    QFile log(qEnvironmentVariable("LWDRIVE_LOG"));
    if (!log.fileName().isEmpty() && log.open(QIODevice::Append))
        log.write("updatedrive: " + text.toUtf8() + "\n");
}

// Later, from the event loop: a click that opens a modal loop must not run
// inside this timer's own call.
void ClickLater(QAbstractButton* button)
{
    QTimer::singleShot(0, button, [button] { button->click(); });
}

QWidget* Wizard()
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->windowTitle() == " Update Wizard" ? w : nullptr;
}

void Tick()
{
    static int stage = 0;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Log("box: " + box->text());
        QTimer::singleShot(0, box, [box] { box->reject(); });
        return;
    }
    const bool local = qEnvironmentVariable("LWDRIVE_ROUTE") == "local";
    if (stage == 0 && again) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("workspace::TMainForm") && w->isVisible())
                if (auto* exit = w->findChild<QAction*>("FileExitItem")) {
                    QFile mark(qEnvironmentVariable("LWDRIVE_AGAIN"));
                    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        mark.write(QByteArray::number(qint64(::getpid())));
                    mark.close();
                    Log("restarted; File > Exit");
                    stage = 9;
                    QTimer::singleShot(0, exit, &QAction::trigger);
                    return;
                }
        return;
    }
    if (stage == 4) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->windowTitle() != "Plugin Wizard")
            return;
        auto* ok = w->findChild<QAbstractButton*>("OkBtn");
        auto* run = w->findChild<QCheckBox*>("RunQSBox");
        if (!ok || !run || !ok->isEnabled())
            return;
        if (auto* memo = w->findChild<QPlainTextEdit*>("Memo1"))
            Log(memo->toPlainText());
        Log(run->isChecked() ? "Ok with Run Lanternwick" : "Ok");
        stage = 5;
        ClickLater(ok);
        return;
    }
    if (stage == 0) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("workspace::TMainForm") && w->isVisible())
                if (auto* update = w->findChild<QAction*>("HelpUpdateItem")) {
                    Log("Help > Update");
                    stage = 1;
                    QTimer::singleShot(0, update, &QAction::trigger);
                    return;
                }
        return;
    }
    QWidget* wizard = Wizard();
    if (!wizard)
        return;
    auto* pages = wizard->findChild<QStackedWidget*>("Notebook1");
    auto* next = wizard->findChild<QAbstractButton*>("NextBtn");
    if (!pages || !next)
        return;
    const int page = pages->currentIndex();
    if (stage == 1 && page == 0) {
        Log("Next on the start page");
        stage = 2;
        ClickLater(next);
    } else if (stage == 2 && page == 1) {
        auto* list = wizard->findChild<QListWidget*>("ListBox1");
        if (!list || list->count() == 0)
            return;
        list->setCurrentRow(0);
        Log("download " + list->item(0)->text());
        stage = 3;
        ClickLater(next);
    } else if (stage == 2 && page == 3 && local) {
        auto* files = wizard->findChild<QListView*>("FileListBox1");
        auto* model = files ? qobject_cast<QFileSystemModel*>(files->model()) : nullptr;
        if (!model)
            return;
        const QModelIndex index = model->index(qEnvironmentVariable("LWDRIVE_FILE"));
        if (!index.isValid() || index.parent() != files->rootIndex())
            return;
        files->setCurrentIndex(index);
        emit files->clicked(index);
        if (!next->isEnabled())
            return;
        Log("Run Setup on the local-file page");
        stage = 4;
        ClickLater(next);
    } else if (stage == 3 && page == 2) {
        Log("Run Setup");
        stage = 4;
        ClickLater(next);
    }
}

void Start()
{
    // The first start leaves an empty mark; the restart finds it.
    const QString mark = qEnvironmentVariable("LWDRIVE_AGAIN");
    if (!mark.isEmpty()) {
        again = QFile::exists(mark);
        if (!again) {
            QFile f(mark);
            if (!f.open(QIODevice::WriteOnly))
                Log("cannot write " + mark);
        }
    }
    Log(again ? "start (again)" : "start");
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &Tick);
    timer->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
