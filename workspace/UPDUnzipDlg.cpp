/*
 * Installs a plugin archive into the program directory from a modal window that starts working by
 * itself shortly after it is shown. The timer handler writes the unzip tool, and UnzipPlugins then
 * lists the members, refuses unwanted names, unpacks into a temporary folder and moves the results
 * into place. Progress goes to the memo. The flag done_ keeps the window open until the work has
 * ended, and success_ decides what "Ok" returns. RunPluginWizard wraps all this and also hands
 * back the state of the run box.
 */
#include "workspace/UPDUnzipDlg.h"

#include "workspace/MixInstall.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/ProgramPaths.h"
#include "platform/Names.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace workspace {

namespace fs = std::filesystem;

namespace {


using platform::BaseName;


// The components of a member name, "." and empty ones dropped.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    size_t at = 0;
    // Both slash kinds separate, so "a//./b\c" gives a, b and c. ".." is kept for the caller to
    // find. When no separator is left, end is the name's length and the next step takes at past
    // it, which ends the loop.
    while (at <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", at), name.size());
        std::string part = name.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

// A real directory at path, or nothing there yet.
bool DirectoryOrFree(const std::string& path)
{
    // lstat does not follow links, so a symbolic link to a folder does not count as a directory
    // here. Failures other than ENOENT, such as a denied lookup, count as not free.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

} // namespace

// Returns the first refused member, or an empty string when none is. Refused are names starting
// with a slash or backslash, names with a colon as second character, and names with a ".."
// component: "sub/../../x" is caught although it starts harmlessly.
std::string UnsafeMember(const std::vector<std::string>& names)
{
    const std::vector<std::string> dataFiles = {
        BaseName(core::MainDbFile()),   BaseName(core::PoolDbFile()),       BaseName(core::SecureFile()),
        BaseName(core::SecureBackupFile()), BaseName(core::SecureTempFile()), BaseName(core::InstallDbFile())};
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
            return name;
        const std::vector<std::string> parts = Components(name);
        if (std::find(parts.begin(), parts.end(), "..") != parts.end())
            return name;
        // Only top-level members are compared with the program's data files, as a same-named file
        // in a subfolder lands elsewhere. Comparing the component and not the raw name also
        // catches "./" in front.
        if (parts.size() == 1 && std::find(dataFiles.begin(), dataFiles.end(), parts[0]) != dataFiles.end())
            return name;
    }
    return {};
}

TUPDunzipForm::TUPDunzipForm(QWidget* owner, const std::string& archive, const std::string& tool)
    : QDialog(owner), archive_(archive), tool_(tool)
{
    setWindowTitle("Plugin Wizard");
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("Lanternwick Plugin Express", this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    heading->setFont(font);
    layout->addWidget(heading);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo1");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(memo_, 1);
    auto* row = new QHBoxLayout;
    runQS_ = new QCheckBox("Run &Lanternwick", this);
    runQS_->setObjectName("RunQSBox");
    runQS_->setChecked(true);
    runQS_->setEnabled(false);
    ok_ = new QPushButton("Ok", this);
    ok_->setObjectName("OkBtn");
    ok_->setEnabled(false);
    row->addWidget(runQS_);
    row->addStretch();
    row->addWidget(ok_);
    layout->addLayout(row);
    connect(ok_, &QPushButton::clicked, this, &TUPDunzipForm::OkBtnClick);
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    timer_->setSingleShot(true);
    // The short delay lets the window appear before the blocking work starts. UnzipPlugins uses
    // the same interval as its pause between output lines, so a change here affects both.
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &TUPDunzipForm::Timer1Timer);
    resize(480, 320);
}

void TUPDunzipForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once. These tests keep the installation from starting again,
    // because the handler writes to the memo as its first visible step.
    if (!done_ && !timer_->isActive() && memo_->document()->isEmpty())
        timer_->start();
}

void TUPDunzipForm::Add(const std::string& line) { memo_->appendPlainText(platform::PathText(line)); }

void TUPDunzipForm::Timer1Timer()
{
    timer_->stop();
    Add("Running setup...");
    // Its file may be among those replaced.
    core::FreePop3Module();
    // The order matters: UnzipPlugins runs the tool that the first call writes, and is skipped if
    // that call fails.
    success_ = ExtractUnzipTool() && UnzipPlugins();
    Add(success_ ? "Installation success!" : "Install failed!");
    // Must be set before "Ok" is enabled, since done() ignores every request until then.
    done_ = true;
    runQS_->setEnabled(true);
    ok_->setEnabled(true);
}

bool TUPDunzipForm::ExtractUnzipTool()
{
    Add("Preparing unzip tool");
    if (WriteUnzipTool(tool_))
        return true;
    Add("Install failed!");
    Add("Problem getting unzip tool from " + core::InstallDbFile());
    return false;
}

bool TUPDunzipForm::UnzipPlugins()
{
    if (tool_.empty() || archive_.empty() || ::access(tool_.c_str(), F_OK) != 0 ||
        ::access(archive_.c_str(), F_OK) != 0)
        return false;
    Add("Unzipping plugins...");
    const std::string& dir = core::ProgramDir();

    // Members are checked before anything is unpacked.
    std::vector<std::string> members;
    platform::TStringList listing;
    if (!ListZipMembers(tool_, archive_, members, &listing)) {
        Add("Unzip Error!");
        for (int i = 0; i < listing.Count(); ++i)
            Add(listing[i]);
        return false;
    }
    if (const std::string bad = UnsafeMember(members); !bad.empty()) {
        Add("Unzip Error!");
        Add(bad);
        return false;
    }

    // Unpacked aside, then renamed into place: a new inode for each file, so
    // a loaded library keeps its old mapping intact.
    std::string staging = dir + ".plugin-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so staging holds the real folder
    // name from here on.
    if (!::mkdtemp(staging.data())) {
        Add("Unzip Error!");
        Add(core::LastErrorText());
        return false;
    }
    // Removes the staging folder on every way out from here. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{staging};

    platform::TStringList lines;
    const uint32_t result = core::RunConsoleProgram({tool_, "-o", archive_, "*", "-d", staging}, &lines,
                                                    core::kSwMinimize);
    bool ok = result < 0x10000;
    if (!ok)
        Add("Unzip Error!");

    // What unpacked: only folders and regular files may move.
    std::vector<fs::path> entries;
    std::string refused;
    std::error_code ec;
    // The walk yields a folder before its contents, so entries lists "doc" ahead of
    // "doc/readme.txt" and the move loop can create parents first. symlink_status looks at a link
    // itself, which makes links refused like devices or sockets. Nothing is moved until the whole
    // walk has passed.
    for (fs::recursive_directory_iterator it(staging, ec), end; ok && !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        const std::string rel = it->path().lexically_relative(staging).string();
        if (fs::is_directory(st) || fs::is_regular_file(st))
            entries.push_back(rel);
        else
            refused = rel;
        if (!refused.empty())
            break;
    }
    if (ok && (!refused.empty() || ec)) {
        ok = false;
        Add("Unzip Error!");
        Add(refused.empty() ? ec.message() : refused);
    }

    for (size_t i = 0; ok && i < entries.size(); ++i) {
        const std::string from = staging + "/" + entries[i].string();
        const std::string to = dir + entries[i].string();
        struct stat st {};
        ::lstat(from.c_str(), &st);
        bool moved;
        // Folders are created rather than renamed, so an existing one keeps its other files.
        // EEXIST is accepted because DirectoryOrFree has just ruled out anything but a real
        // directory.
        if (S_ISDIR(st.st_mode))
            moved = DirectoryOrFree(to) && (::mkdir(to.c_str(), 0700) == 0 || errno == EEXIST);
        else
            moved = ::chmod(from.c_str(), (st.st_mode & 0111) ? 0700 : 0600) == 0 &&
                    ::rename(from.c_str(), to.c_str()) == 0;
        // The first failure ends the loop; entries moved before it stay in place.
        if (!moved) {
            Add("Unzip Error!");
            Add(entries[i].string() + ": " + core::LastErrorText());
            ok = false;
        }
    }

    // The tool's output names the staging folder; the user knows the program's.
    const std::string prefix = staging + "/";
    int first = 0;
    if (lines.Count() > 0 && platform::SameName(lines[0].substr(0, 9), "Archive: "))
        first = 1;
    for (int i = first; i < lines.Count(); ++i) {
        std::string line = lines[i];
        // Each pass removes one occurrence, so the loop ends: "inflating: <staging>/LWx.so" is
        // shown as "inflating: LWx.so".
        for (size_t at; (at = line.find(prefix)) != std::string::npos;)
            line.erase(at, prefix.size());
        Add(line);
        // Events run here, so the user can try to close the window between lines; done() still
        // refuses because done_ is not set yet.
        platform::PauseRunningEvents(timer_->interval());
    }
    return ok;
}

void TUPDunzipForm::OkBtnClick() { done(success_ ? 1 : 2); }

void TUPDunzipForm::keyPressEvent(QKeyEvent* event)
{
    // Escape answers "Ok".
    if (event->key() == Qt::Key_Escape) {
        if (ok_->isEnabled())
            OkBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TUPDunzipForm::done(int result)
{
    // Nothing closes while the tool runs.
    if (!done_)
        return;
    // QDialog's reject() arrives here with 0, and the caller should see only 1 or 2. The sound
    // follows success_ instead, so it reflects the installation and not the way the window was
    // closed.
    if (result != 1)
        result = 2;
    core::SoundBeep(success_ ? 0 : 0x10);
    ::unlink(tool_.c_str());
    QDialog::done(result);
}

bool RunPluginWizard(QWidget* owner, const std::string& archive, bool& restart)
{
    TUPDunzipForm form(owner, archive, core::ProgramDir() + std::string(core::kDbUnzipping));
    core::CenterOver(&form, owner);
    const int result = form.exec();
    // Read while the form still exists, and set whether or not the installation succeeded.
    restart = form.RunQSBox()->isChecked();
    return result == 1;
}

} // namespace workspace
