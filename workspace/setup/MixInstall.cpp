/*
 * Runs the wizard that installs Mixmaster from an archive in the program directory and lets the
 * user stir its random pool. The dialog walks four numbered pages; leaving the third starts the
 * install, which copies and unpacks the archive, writes the client configuration, loads the
 * library and records the directory. The loaded module is shared state: the seed box feeds mouse
 * moves to it, and closing the dialog unloads it. Small modal helpers supply a blinking notice
 * that can be cancelled and a folder picker. Each install step reports its own failure and returns
 * false, which leaves the wizard open for another try.
 */
#include "workspace/setup/MixInstall.h"

#include "workspace/face/MainFace.h"
#include "workspace/setup/UPDUnzipDlg.h"
#include "workspace/setup/WizardFrame.h"
#include "core/DataBuf.h"
#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/FileList.h"
#include "platform/ProgramPaths.h"
#include "platform/Names.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cctype>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workspace {

namespace {

MixInstallTimings& Timings()
{
    // Built on first use, so the order of static initialisation does not matter. The values are
    // read each time a timer or pause starts, so a change applies from the next one.
    static MixInstallTimings timings;
    return timings;
}

using platform::BaseName;

const std::string kProduct(core::kProductName);
const std::string kCaption = "Mixmaster Setup";
const std::string kFailCaption = "Install Failed";

// The archive: the first "mix29*.zip" by name, else the first "mix3*.zip".
std::string FindArchive()
{
    for (const char* mask : {"mix29*.zip", "mix3*.zip"}) {
        platform::TStringList found;
        if (platform::ListFiles(&found, core::ProgramDir() + mask, platform::faAnyFile & ~platform::faDirectory) > 0)
            return found[0];
    }
    // An empty result tells the dialog that there is nothing to offer.
    return {};
}

// "mix29b12.zip" gives "2.9b12": the name up to its first '.', from the 4th
// character on, with '.' before its 2nd character.
std::string VersionOf(const std::string& archive)
{
    std::string name = BaseName(archive);
    name = name.substr(0, name.find('.'));
    std::string version = name.size() > 3 ? name.substr(3, 32) : std::string();
    // Inserting at position 1 of an empty string would throw, so a name of three characters or
    // fewer gives an empty version.
    if (!version.empty())
        version.insert(1, ".");
    return version;
}

std::string ReadFile(const std::string& path)
{
    QFile f(platform::PathText(path));
    // A file that cannot be opened and an empty one both give an empty string; callers that care
    // test for existence first.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// A whole file as LF lines.
bool WriteLfLines(const std::string& path, const platform::TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i)
        text += lines[i] + "\n";
    return platform::WritePrivateFile(path, text);
}

} // namespace

void SetMixInstallTimings(const MixInstallTimings& timings) { Timings() = timings; }

bool WriteMixConfig(const std::string& path, const platform::TStringList& lines)
{
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        // A stored line may itself hold several (the built-in text does).
        platform::TStringList inner(lines[i]);
        // An empty entry splits into no lines at all, so without this branch the blank lines of
        // the configuration would vanish.
        if (inner.IsEmpty())
            text += "\n";
        for (int j = 0; j < inner.Count(); ++j)
            text += inner[j] + "\n";
    }
    return platform::WritePrivateFile(path, text);
}

// ---------------------------------------------------------------- TWaitForm

TWaitForm::TWaitForm(const std::string& caption, const std::string& text, QWidget* owner) : QDialog(owner), text_(text)
{
    setWindowTitle(platform::PathText(caption));
    // The title bar gets no close button, which leaves Cancel and Escape as the dialog's own ways
    // out, and both pass through done.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    panel_ = new QLabel(this);
    panel_->setObjectName("Panel1");
    panel_->setAlignment(Qt::AlignCenter);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->setMinimumSize(240, 40);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    // Stays off until the first tick; done relies on this state to refuse an early Escape.
    cancel_->setEnabled(false);
    layout->addWidget(panel_);
    layout->addWidget(cancel_, 0, Qt::AlignCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &TWaitForm::Tick);
    timer_->start(Timings().noticeFirst);
}

// The first tick shows the text and enables Cancel. The next six hide and show it in turn, and the
// sixth, which shows it again, closes the dialog with 1. The notice thus lasts noticeFirst plus
// six times noticeBlink, and nothing is installed while it runs.
void TWaitForm::Tick()
{
    if (first_) {
        first_ = false;
        cancel_->setEnabled(true);
        panel_->setText(platform::PathText(text_));
        timer_->start(Timings().noticeBlink);
        return;
    }
    panel_->setText(panel_->text().isEmpty() ? platform::PathText(text_) : QString());
    if (++ticks_ >= 6) {
        done(1);
        return;
    }
    timer_->start(Timings().noticeBlink);
}

// Every way of closing arrives here: 1 from the timer, 2 from Cancel, 0 from Escape. Anything but
// 1 needs a yes and is then returned as 2.
void TWaitForm::done(int result)
{
    // Escape in the first second: Cancel is not offered yet.
    if (result != 1 && !cancel_->isEnabled())
        return;
    if (result != 1) {
        // Stopped before asking, since a tick behind the open question could close the dialog with
        // 1. A no resumes the blinking where it was, as ticks_ is kept.
        timer_->stop();
        if (platform::ShowMessageBox("Cancel process?", kProduct, platform::MB_YESNO, this) != platform::IDYES) {
            timer_->start(Timings().noticeBlink);
            return;
        }
        result = 2;
    }
    QDialog::done(result);
}

// True only if the notice ran its full course, which NextClick takes as leave to install.
bool TimedNotice(const std::string& caption, const std::string& text, QWidget* owner)
{
    TWaitForm form(caption, text, owner);
    form.adjustSize();
    core::CenterOver(&form, owner);
    return form.exec() == 1;
}

// ---------------------------------------------------------------- TBrowseDlg

TBrowseDlg::TBrowseDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Select Directory");
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    dirModel_ = new QFileSystemModel(this);
    dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    dirModel_->setRootPath("/");
    fileModel_ = new QFileSystemModel(this);
    fileModel_->setFilter(QDir::Files | QDir::Hidden);
    dirs_ = new QTreeView(this);
    dirs_->setObjectName("DirectoryListBox1");
    dirs_->setModel(dirModel_);
    // Column 0 holds the name; size, type and date are hidden.
    for (int c = 1; c < dirModel_->columnCount(); ++c)
        dirs_->hideColumn(c);
    dirs_->setHeaderHidden(true);
    files_ = new QListView(this);
    files_->setObjectName("FileListBox1");
    files_->setModel(fileModel_);
    files_->setEnabled(false); // shown greyed: a view of what the folder holds
    lists->addWidget(dirs_, 2);
    lists->addWidget(files_, 1);
    layout->addLayout(lists);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton("Ok", this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to the old one would be lost.
    connect(dirs_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { SetDirectory(platform::PathBytes(dirModel_->filePath(index))); });
    resize(480, 320);
    SetDirectory(core::ProgramDir());
}

std::string TBrowseDlg::Directory() const
{
    return platform::RemoveBackslash(platform::PathBytes(dirModel_->filePath(dirs_->currentIndex())));
}

void TBrowseDlg::SetDirectory(const std::string& dir)
{
    // Made absolute so that a relative path and the tree's own full path lead to the same index.
    const QString path = QDir(platform::PathText(dir)).absolutePath();
    const QModelIndex index = dirModel_->index(path);
    // Setting the current index emits currentChanged, which calls this method again. The second
    // call finds the index already current and goes no deeper.
    if (dirs_->currentIndex() != index) {
        dirs_->setCurrentIndex(index);
        dirs_->scrollTo(index);
    }
    files_->setRootIndex(fileModel_->setRootPath(path));
}

// Only Ok is checked against requiredFile; on a miss the dialog stays open. An empty requiredFile
// accepts any directory, and Cancel is never held up.
void TBrowseDlg::done(int result)
{
    if (result == 1 && !requiredFile.empty() &&
        !platform::FileExists(platform::AddBackslash(Directory()) + requiredFile)) {
        platform::ShowMessageBox("The file '" + requiredFile +
                                     "' is not in the directory you have chosen.\nPlease select again.",
                                 "Invalid path", platform::MB_OK, this);
        return;
    }
    QDialog::done(result);
}

std::string BrowseForFolder(QWidget* owner, const std::string& requiredFile)
{
    TBrowseDlg dialog(owner);
    dialog.requiredFile = requiredFile;
    core::CenterOver(&dialog, owner);
    if (dialog.exec() != 1)
        return "cancel";
    return dialog.Directory();
}

// ---------------------------------------------------------------- TSeedBox

TSeedBox::TSeedBox(QWidget* parent) : QWidget(parent)
{
    setObjectName("PaintBox1");
    // Moves without a button feed the pool too.
    setMouseTracking(true);
    // A plain QWidget does not paint its background by itself; this makes it use the white set in
    // the palette below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(300, 160);
}

void TSeedBox::mousePressEvent(QMouseEvent* event)
{
    // Points form one list that is never emptied, so a new stroke is joined to the end of the last
    // by a straight line.
    points_.push_back(event->position().toPoint());
    drawing_ = true;
    update();
}

// Drawing and stirring are separate: points are stored only while a button is held, but each move
// goes to the pool.
void TSeedBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drawing_) {
        points_.push_back(at);
        update();
    }
    // Packs y above the low 16 bits and x into them: (10, 20) gives 20 * 65536 + 10 = 1310730. The
    // cast to uint16_t matters when a drag leaves the box on the left: x = -1 becomes 65535 and
    // does not take one from y.
    const intptr_t lparam = intptr_t(at.y()) * 65536 + intptr_t(uint16_t(at.x()));
    const int result = core::MixRndMouse(0x200, 0, lparam);
    // A negative result carries no figure, so the last good one stays on show.
    if (result >= 0)
        percent_ = result;
    update();
    emit PercentChanged(percent_);
}

void TSeedBox::mouseReleaseEvent(QMouseEvent*) { drawing_ = false; }

void TSeedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::blue);
    if (!points_.empty()) {
        QPainterPath path(points_.front());
        for (size_t i = 1; i < points_.size(); ++i)
            path.lineTo(points_[i]);
        painter.drawPath(path);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%3.0f%%", percent_);
    const QString indicator = QString::fromLatin1(text);
    painter.setPen(Qt::red);
    const QFontMetrics metrics(font());
    // Right-aligned with a margin of 8 pixels. The y given to drawText is the baseline, hence the
    // ascent.
    painter.drawText(width() - metrics.horizontalAdvance(indicator) - 8, 4 + metrics.ascent(), indicator);
}

// ---------------------------------------------------------------- TMixInstallDlg

TMixInstallDlg::TMixInstallDlg(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(platform::PathText(kCaption));
    auto* layout = new QVBoxLayout(this);
    heading_ = AddWizardHeading(layout, "No Mixmaster to install!", this);
    heading_->setObjectName("Label1");
    // The order in which pages are added below fixes their numbers: Start 0, Directory 1, Install
    // 2, RandSeed 3. ShowPage and NextClick use these numbers, so a new page in between means
    // changing both.
    notebook_ = AddWizardPages(layout, this);

    auto* start = new QWidget(notebook_);
    start->setObjectName("Start");
    auto* startLayout = new QVBoxLayout(start);
    startText_ = new QLabel(start);
    startText_->setObjectName("StartText");
    startText_->setWordWrap(true);
    clientBox_ = new QCheckBox("Remailer Client Only", start);
    clientBox_->setObjectName("ClientBox");
    clientBox_->setChecked(true);
    // Checked and locked: the user sees the choice but cannot change it, so InstallMixmaster goes
    // on to write the client configuration.
    clientBox_->setEnabled(false);
    startLayout->addWidget(startText_);
    startLayout->addWidget(clientBox_);
    startLayout->addStretch();
    notebook_->addWidget(start);

    auto* directory = new QWidget(notebook_);
    directory->setObjectName("Directory");
    auto* dirLayout = new QVBoxLayout(directory);
    dirText_ = new QLabel(directory);
    dirText_->setObjectName("DirectoryText");
    dirText_->setWordWrap(true);
    auto* dirRow = new QHBoxLayout;
    mixDirectory_ = new QLineEdit(directory);
    mixDirectory_->setObjectName("MixDirectory");
    browse_ = new QPushButton("Browse...", directory);
    browse_->setObjectName("BrowseBtn");
    dirRow->addWidget(mixDirectory_, 1);
    dirRow->addWidget(browse_);
    dirLayout->addWidget(dirText_);
    dirLayout->addLayout(dirRow);
    dirLayout->addStretch();
    notebook_->addWidget(directory);

    auto* install = new QWidget(notebook_);
    install->setObjectName("Install");
    auto* installLayout = new QVBoxLayout(install);
    memo_ = new QPlainTextEdit(install);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    installLayout->addWidget(memo_);
    notebook_->addWidget(install);

    auto* seed = new QWidget(notebook_);
    seed->setObjectName("RandSeed");
    auto* seedLayout = new QVBoxLayout(seed);
    auto* seedText = new QLabel("Mixmaster needs random numbers. Move the mouse over the white box "
                                "(drawing with a button held, if you like) until the figure reaches 100%.",
                                seed);
    seedText->setWordWrap(true);
    auto* panel = new QFrame(seed);
    panel->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    paintBox_ = new TSeedBox(panel);
    panelLayout->addWidget(paintBox_);
    seedLayout->addWidget(seedText);
    seedLayout->addWidget(panel, 1);
    notebook_->addWidget(seed);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton("Back", this);
    back_->setObjectName("BackBtn");
    next_ = new QPushButton("Next", this);
    next_->setObjectName("NextBtn");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("CancelBtn");
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // Keeps Enter in the directory field from pressing one of these three by accident.
    for (QPushButton* b : {back_, next_, cancel_})
        b->setAutoDefault(false);

    connect(back_, &QPushButton::clicked, this, &TMixInstallDlg::BackClick);
    connect(next_, &QPushButton::clicked, this, &TMixInstallDlg::NextClick);
    connect(cancel_, &QPushButton::clicked, this, &TMixInstallDlg::CancelClick);
    connect(browse_, &QPushButton::clicked, this, &TMixInstallDlg::BrowseClick);
    connect(paintBox_, &TSeedBox::PercentChanged, this, &TMixInstallDlg::RefreshIndicator);

    std::string lib(core::kMixLib);
    dirText_->setText(platform::PathText("Choose the directory Mixmaster is to be installed in.\n"
                                         "Type it, or pick it with 'Browse...'.\n"
                                         "A missing directory is created with its parents.\n"
                                         "The archive's files land directly in it.\n"
                                         "Mixmaster keeps its keys and settings there, in\n"
                                         "'mix.cfg' and " +
                                         kProduct + " looks for '" + lib + "' and 'libcrypto.so.3'."));

    archive_ = FindArchive();
    // Without an archive the heading set above stays, and no version or directory is filled in.
    if (!archive_.empty()) {
        mixDirectory_->setText(QDir::homePath() + "/Mixmaster");
        version_ = VersionOf(archive_);
        heading_->setText(platform::PathText("Mixmaster " + version_));
        startText_->setText(platform::PathText("On examining your system, I've found the file '" + BaseName(archive_) +
                                               "' in the\n" + kProduct + " home directory. I can install it now!"));
    }
    resize(520, 380);
    ShowPage(0);
    next_->setFocus();
}

// Sets the buttons for the page. Their captions serve as state as well: NextClick looks for
// "Install", and CancelClick and done look for "Exit", so a changed wording must be changed there
// too.
void TMixInstallDlg::ShowPage(int page)
{
    notebook_->setCurrentIndex(page);
    back_->setEnabled(page == 1 || page == 2);
    next_->setEnabled(page != 3);
    next_->setText(page >= 2 ? "Install" : "Next");
    cancel_->setText(page == 3 ? "Exit" : "Cancel");
    if (page == 2) {
        // The path keeps its case: Linux names are case-sensitive.
        memo_->setPlainText("Directory = " + mixDirectory_->text() +
                            "\nClientOnly = " + (clientBox_->isChecked() ? "yes" : "no"));
    }
    if (page == 3) {
        heading_->setText("One Last Item!");
        // A library without the pool function has no figure to wait for.
        noStirring_ = !core::MixModule() || !::dlsym(core::MixModule(), "rnd_mouse");
        cancel_->setEnabled(noStirring_);
    }
}

void TMixInstallDlg::BackClick()
{
    if (notebook_->currentIndex() > 0)
        ShowPage(notebook_->currentIndex() - 1);
}

void TMixInstallDlg::NextClick()
{
    const int page = notebook_->currentIndex();
    if (next_->text() == "Install") {
        // The notice and the install both let events run, so the buttons are locked to keep a
        // second click from starting another install. After a refusal or failure Back and Cancel
        // return; Next is enabled again by ShowPage when the user goes back.
        back_->setEnabled(false);
        next_->setEnabled(false);
        cancel_->setEnabled(false);
        if (!TimedNotice("Mixmaster", "...installing mixmaster...", this)) {
            back_->setEnabled(true);
            cancel_->setEnabled(true);
            return;
        }
        if (!InstallMixmaster()) {
            platform::ShowMessageBox("Mixmaster install FAILED!", kProduct, platform::MB_OK, this);
            back_->setEnabled(true);
            cancel_->setEnabled(true);
            return;
        }
    }
    // Reached from the Install page only after success, so page 3 can count on an installed
    // library.
    if (page < 3)
        ShowPage(page + 1);
}

void TMixInstallDlg::CancelClick()
{
    // Before the last page this is a plain cancel, and done asks for confirmation. As "Exit" it
    // hides the wizard, lets events run so that the window really disappears, and reports success
    // in a box without a parent, since the dialog is hidden.
    if (cancel_->text() != "Exit") {
        done(2);
        return;
    }
    platform::PauseRunningEvents(Timings().pause);
    hide();
    platform::PauseRunningEvents(Timings().pause);
    platform::ShowMessageBox("Mixmaster successfully installed!\n"
                             "You will need to start Lanternwick again after closing this dialog.",
                             kCaption, platform::MB_OK, nullptr);
    done(1);
}

void TMixInstallDlg::BrowseClick()
{
    // Passing the configuration name means that only a directory already holding that file can be
    // picked; a new directory is typed into the field.
    const std::string answer = BrowseForFolder(this, std::string(core::kMixCfg));
    if (answer != "cancel")
        mixDirectory_->setText(platform::PathText(answer));
}

void TMixInstallDlg::RefreshIndicator(double percent)
{
    // With no pool function Exit was enabled by ShowPage, and a figure below 100 from a mouse move
    // would lock it again.
    if (noStirring_)
        return;
    const bool full = percent >= 100;
    cancel_->setEnabled(full);
    if (full)
        core::SoundBeep();
}

bool TMixInstallDlg::ExtractTool(const std::string& tool)
{
    if (WriteUnzipTool(tool))
        return true;
    platform::ShowMessageBox("Problem getting unzip tool from " + core::InstallDbFile(), kFailCaption, platform::MB_OK,
                             this);
    return false;
}

// Order counts here: directory, private copy of the archive, unzip tool, unpacking, configuration,
// library, registry. Each step needs the ones before it, and the registry entry comes last as the
// mark of a finished install.
bool TMixInstallDlg::InstallMixmaster()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    platform::PauseRunningEvents(Timings().pause);
    startText_->hide();
    // The destructor restores the cursor on every return below, and also if an exception passes
    // through.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;

    // Absolute paths throughout: the current directory is never relied on.
    const std::string dir = platform::RemoveBackslash(platform::PathBytes(QDir(mixDirectory_->text()).absolutePath()));
    mixDir_ = platform::AddBackslash(dir);
    if (!QFileInfo(platform::PathText(dir)).isDir())
        QDir().mkpath(platform::PathText(dir));
    // The directory is tested again instead of relying on mkpath's result; this also catches a
    // plain file standing at that path.
    if (!QFileInfo(platform::PathText(dir)).isDir()) {
        platform::ShowMessageBox("Unable to create directory:\n" + mixDir_ + "\n\nPlease specify directory again.",
                                 kProduct, platform::MB_OK, this);
        return false;
    }

    const std::string copy = mixDir_ + BaseName(archive_);
    // If the archive already lies in the target directory there is nothing to copy, and removing
    // the "copy" first would delete the source itself.
    if (copy != archive_) {
        // QFile::copy refuses to overwrite, so a copy left from an earlier try must go first.
        QFile::remove(platform::PathText(copy));
        QFile source(platform::PathText(archive_));
        if (!source.copy(platform::PathText(copy))) {
            platform::ShowMessageBox("System Error: " + platform::PathBytes(source.errorString()), "File Copy Failed",
                                     platform::MB_OK, this);
            return false;
        }
        if (!platform::MakePrivate(copy)) {
            // Read before unlink, which could replace the system's last error with its own.
            const std::string error = core::LastErrorText();
            ::unlink(copy.c_str());
            platform::ShowMessageBox("System Error: " + error, "File Copy Failed", platform::MB_OK, this);
            return false;
        }
    }
    // Only our own copy goes, whatever the outcome: the archive the user
    // supplied stays.
    struct CopyGone {
        std::string path;
        ~CopyGone()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } copyGone{copy != archive_ ? copy : std::string()};

    const std::string tool = mixDir_ + std::string(core::kDbUnzipping);
    const std::string cfg = mixDir_ + std::string(core::kMixCfg);
    try {
        if (!ExtractTool(tool))
            return false;
        if (!UnzipMixmaster(tool, std::string(core::kMixCfg), mixDir_, copy, this))
            return false;
        if (clientBox_->isChecked() && !WriteClientConfig(cfg, this))
            return false;
    } catch (...) {
        platform::ShowMessageBox("Exception occurred during mixmaster install!", "Fatal Error", platform::MB_OK, this);
        return false;
    }

    std::string error;
    // Loading shows that the unpacked library really works on this system. The handle is then
    // shared through SetMixModule, where ShowPage looks for the pool function.
    void* handle = core::LoadMixLibrary(mixDir_, &error);
    if (!handle) {
        platform::ShowMessageBox("Unable to load library: " + std::string(core::kMixLib) + "\n" + error, kFailCaption,
                                 platform::MB_OK, this);
        return false;
    }
    core::SetMixModule(handle);
    // Recorded only now: a key left by a failed install would stop every
    // later start from offering the wizard again.
    platform::TRegistry reg;
    // The stored value is dir, without the trailing slash that mixDir_ carries.
    if (!reg.OpenKey(core::kMixRegistryKey, true) || !reg.WriteString(core::kMixDirValue, dir)) {
        platform::ShowMessageBox("Unable to record the Mix directory in the registry.", kFailCaption, platform::MB_OK,
                                 this);
        return false;
    }
    return true;
}

void TMixInstallDlg::done(int result)
{
    if (result != 1) {
        // On the last page only CancelClick, with result 1, may close the dialog. Escape is
        // refused, with a beep while Exit is still locked, so the pool cannot be left half filled
        // that way.
        if (cancel_->text() == "Exit") {
            if (!cancel_->isEnabled())
                core::SoundBeep();
            return;
        }
        if (platform::ShowMessageBox("Quit without installing Mixmaster?", kCaption, platform::MB_YESNO, this) !=
            platform::IDYES)
            return;
        result = 2;
    }
    // Unloading saves what the pool still holds.
    if (void* handle = core::MixModule()) {
        // The shared handle is cleared before dlclose, so nothing can pick up a library that is
        // already gone.
        core::SetMixModule(nullptr);
        ::dlclose(handle);
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------- steps

bool UnzipMixmaster(const std::string& tool, const std::string& configName, const std::string& mixDir,
                    const std::string& archive, QWidget* owner)
{
    if (!platform::FileExists(tool))
        return false;
    const std::string cfg = mixDir + configName;
    // Its presence afterwards proves that the archive held one.
    const bool hadConfig = platform::FileExists(cfg);
    const std::string kept = hadConfig ? ReadFile(cfg) : std::string();
    if (hadConfig)
        ::unlink(cfg.c_str());

    // The plug-in wizard's step, folder names dropped: the archive is tested
    // and bounded first, and any error of the tool fails the install.
    TUnpack unpack;
    const bool unpacked = UnpackArchive(tool, archive, platform::RemoveBackslash(mixDir), true, unpack);
    ::unlink(tool.c_str());

    if (unpacked && platform::FileExists(cfg))
        return true;
    std::string why;
    for (const std::string& line : unpack.failure)
        why += "\n" + line;
    // The tool reported no error here, so the missing file is the whole explanation and replaces
    // the tool's lines.
    if (unpacked)
        why = "\nThe archive holds no " + configName + ".";
    platform::ShowMessageBox("Unable to unzip " + BaseName(archive) + "\n" + why, kProduct, platform::MB_OK, owner);
    if (hadConfig)
        platform::WritePrivateFile(cfg, kept);
    return false;
}

// Puts the client configuration in place of the unpacked one, which is set aside under kOrgSuffix
// if that name is free. The set-aside file then has its remailer line switched to "REMAIL n".
bool WriteClientConfig(const std::string& configFile, QWidget* owner)
{
    // Shows the message and returns false, so a caller can report and leave in one statement.
    auto failed = [owner](const std::string& file) {
        platform::ShowMessageBox("Unable to write " + file + "\n" + core::LastErrorText(), kFailCaption,
                                 platform::MB_OK, owner);
        return false;
    };
    const std::string org = configFile + std::string(core::kOrgSuffix);
    // rename(2) would replace an earlier ".org"; that one is kept.
    if (platform::FileExists(configFile) && !platform::PathTaken(org))
        ::renameat2(AT_FDCWD, configFile.c_str(), AT_FDCWD, org.c_str(), RENAME_NOREPLACE);

    platform::TStringList lines;
    const std::string key = core::JoinKey({std::string(core::kDbMixmaster), std::string(core::kDbClientCfg)});
    if (platform::FileExists(core::MainDbFile()))
        core::ReadDbStrings(lines, key, core::MainDbFile());
    // Text stored in the main database wins; the built-in one serves when the database or the
    // entry is missing or empty.
    if (lines.IsEmpty())
        lines.Add(core::kClientConfig);
    if (!WriteMixConfig(configFile, lines))
        return failed(configFile);

    if (!platform::FileExists(org))
        return true;
    platform::TStringList original(ReadFile(org));
    for (int i = 0; i < original.Count(); ++i) {
        std::string_view line = original[i];
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Seven characters are one more than "remail", so the character after the word decides:
        // "REMAIL y" is cut to "REMAIL " and trimmed to a match, while "REMAILER x" gives
        // "REMAILE" and is passed over. Leading blanks are already gone, and a commented line does
        // not match because of its first character.
        std::string head(line.substr(0, 7));
        while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back())))
            head.pop_back();
        if (platform::SameName(head, "remail")) {
            original.SetString(i, "REMAIL n");
            // Only the first match is rewritten. Leaving at once also means that line, a view into
            // the entry just replaced, is not used again.
            break;
        }
    }
    if (!WriteLfLines(org, original))
        return failed(org);
    return true;
}

int RunMixInstall()
{
    TMixInstallDlg dialog(MainWidget());
    dialog.adjustSize();
    const QRect area = core::AvailableArea(&dialog);
    dialog.move(area.center() - dialog.rect().center());
    // Reduces the result to two values: 1 for installed, 2 for anything else.
    return dialog.exec() == 1 ? 1 : 2;
}

} // namespace workspace
