/*
 * Unpacks a plugin archive into the program directory with an unzip tool taken from the install
 * database, and shows the progress in a dialog. UnpackArchive does the work for any destination:
 * it checks totals, integrity and member names first, unpacks into a staging folder, and only then
 * moves the entries into place. The dialog starts its setup from a timer after it is shown, and
 * refuses to close until the setup has ended. The extracted tool is deleted when the dialog
 * closes.
 */
#include "workspace/setup/UPDUnzipDlg.h"

#include "core/DataBuf.h"
#include "core/DbPath.h"
#include "platform/PrivateFile.h"
#include "workspace/setup/UpdateVerify.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/TConsoleApp.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/ProgramPaths.h"
#include "platform/Names.h"
#include "platform/PrivateFile.h"

#include <QCheckBox>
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
#include <cerrno>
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
    while (at <= name.size()) {
        // find_first_of gives npos after the last separator; min turns that into the end of the
        // name. "a/./b//c" yields a, b and c.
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
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused as well. Any error but ENOENT
    // counts as not free.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode);
}

} // namespace

bool WriteUnzipTool(const std::string& path)
{
    core::TDataBuf buffer;
    core::ReadDbEntry(core::JoinKey({std::string(core::kDbExe), std::string(core::kDbUnzipping)}), buffer,
                      core::InstallDbFile());
    const std::string bytes = buffer.Bytes();
    // An empty entry counts as a missing tool, so no empty file is written.
    if (bytes.empty())
        return false;
    if (!platform::WritePrivateFile(path, bytes, true)) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool ListZipMembers(const std::string& tool, const std::string& archive, std::vector<std::string>& names,
                    platform::TStringList* output)
{
    platform::TStringList lines;
    names.clear();
    // -Z1 prints one member name per line and nothing else. On failure names stays empty, while
    // output still gets the lines for the error text.
    const bool ok = core::RunConsoleProgram({tool, "-Z1", archive}, &lines, core::kSwHide) == 0;
    for (int i = 0; ok && i < lines.Count(); ++i)
        if (!lines[i].empty())
            names.push_back(lines[i]);
    if (output)
        *output = lines;
    return ok;
}

std::vector<std::string> ProtectedPaths()
{
    // UnpackArchive refuses a whole archive when one member would land on a path in this list.
    return {core::MainDbFile(),     core::PoolDbFile(),    core::SecureFile(),  core::SecureBackupFile(),
            core::SecureTempFile(), core::InstallDbFile(), core::ProgramPath(), UpdateKeyFile()};
}

std::string UnsafeMember(const std::vector<std::string>& names)
{
    return UnsafeMember(names, core::ProgramDir(), false, ProtectedPaths());
}

// Returns the first member that must not be unpacked, or an empty string when none is found.
// Nothing is read from the archive here; the names alone decide.
std::string UnsafeMember(const std::vector<std::string>& names, const std::string& dir, bool junkPaths,
                         const std::vector<std::string>& protectedPaths)
{
    // Spelled as the file system resolves them, so "./" or a linked folder
    // does not hide a protected file.
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so it also
    // works for files not there yet.
    const fs::path base = fs::weakly_canonical(fs::path(dir.empty() ? "." : dir), ec);
    std::vector<fs::path> shielded;
    for (const std::string& p : protectedPaths)
        if (!p.empty())
            shielded.push_back(fs::weakly_canonical(fs::path(p), ec));
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        // Rejects absolute paths and names with a drive such as "C:x", which would not land below
        // dir.
        if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
            return name;
        const std::vector<std::string> parts = Components(name);
        // Only a whole component counts, so "a/../b" is refused and "a..b" is not.
        if (std::find(parts.begin(), parts.end(), "..") != parts.end())
            return name;
        // A name such as "./" stands for the destination itself and puts no file anywhere.
        if (parts.empty())
            continue;
        fs::path landing = base;
        // Without paths only the last component counts: "sub/x.db" lands as "x.db" directly in dir
        // and has to be compared as that.
        if (junkPaths)
            landing /= parts.back();
        else
            for (const std::string& part : parts)
                landing /= part;
        if (std::find(shielded.begin(), shielded.end(), landing) != shielded.end())
            return name;
    }
    return {};
}

// Reads the summary from the end of the listing, where the tool prints it. members and bytes are
// meaningful only when the result is true, since a line that fails halfway may already have set
// one of them.
bool ArchiveTotals(const platform::TStringList& listing, unsigned long long& members, unsigned long long& bytes)
{
    // "2 files, 5001 bytes uncompressed, 34 bytes compressed:  99.3%"
    for (int i = listing.Count() - 1; i >= 0; --i) {
        const std::string& line = listing[i];
        const size_t files = line.find(" file");
        const size_t unpacked = line.find(" bytes uncompressed");
        if (files == std::string::npos || unpacked == std::string::npos || unpacked < files)
            continue;
        // The last comma before the size starts its number. In the line above, the count is "2"
        // and the size " 5001", whose leading blank strtoull skips.
        const size_t comma = line.rfind(',', unpacked);
        if (comma == std::string::npos)
            continue;
        char* end = nullptr;
        const std::string count = line.substr(0, files);
        const std::string size = line.substr(comma + 1, unpacked - comma - 1);
        // strtoull sets errno on overflow but does not reset it, so an old value would look like
        // an error here.
        errno = 0;
        members = std::strtoull(count.c_str(), &end, 10);
        // The whole text has to be a number; no digits at all or anything left over moves on to
        // the line before.
        if (errno || end == count.c_str() || *end)
            continue;
        bytes = std::strtoull(size.c_str(), &end, 10);
        if (errno || end == size.c_str() || *end)
            continue;
        return true;
    }
    return false;
}

namespace {

// The tool's lines after a head line, for a failure's text.
std::vector<std::string> Lines(std::string head, const platform::TStringList& lines)
{
    std::vector<std::string> out{std::move(head)};
    // The head plus at most 20 lines that are not empty, so a long tool output does not flood the
    // message.
    for (int i = 0; i < lines.Count() && out.size() < 21; ++i)
        if (!lines[i].empty())
            out.push_back(lines[i]);
    return out;
}

} // namespace

// Each step returns false with its reason in result.failure. Up to the final moves a failure
// leaves the existing files in dir as they were. During the moves it does not undo what has
// already landed; result.landed names those files.
bool UnpackArchive(const std::string& tool, const std::string& archive, const std::string& dir, bool junkPaths,
                   TUnpack& result)
{
    result = {};
    const std::string destination = platform::AddBackslash(dir);

    // Bounded before anything unpacks, from the archive's own directory.
    platform::TStringList totals;
    // The totals are the ones the archive states about itself; nothing has been unpacked to
    // measure them.
    unsigned long long members = 0, bytes = 0;
    if (core::RunConsoleProgram({tool, "-Zt", archive}, &totals, core::kSwHide) != 0 ||
        !ArchiveTotals(totals, members, bytes)) {
        result.failure = Lines("The archive cannot be read: " + archive, totals);
        return false;
    }
    if (members > kMaxArchiveMembers) {
        result.failure = {"The archive holds " + std::to_string(members) + " members; at most " +
                          std::to_string(kMaxArchiveMembers) + " are unpacked."};
        return false;
    }
    if (bytes > kMaxUnpackedBytes) {
        // The shift by 20 divides by 1048576 to give whole megabytes.
        result.failure = {"The archive unpacks to " + std::to_string(bytes) + " bytes; at most " +
                          std::to_string(kMaxUnpackedBytes) + " (" + std::to_string(kMaxUnpackedBytes >> 20) +
                          " MB) are unpacked."};
        return false;
    }
    // A damaged member fails the whole archive before a byte lands.
    platform::TStringList tested;
    if (core::RunConsoleProgram({tool, "-tqq", archive}, &tested, core::kSwHide) != 0) {
        result.failure = Lines("The archive is damaged: " + archive, tested);
        return false;
    }
    std::vector<std::string> names;
    platform::TStringList listing;
    if (!ListZipMembers(tool, archive, names, &listing)) {
        result.failure = Lines("The archive cannot be read: " + archive, listing);
        return false;
    }
    // Checked against the real destination, although the tool writes to the staging folder,
    // because that is where the entries end up.
    if (const std::string bad = UnsafeMember(names, destination, junkPaths, ProtectedPaths()); !bad.empty()) {
        result.failure = {bad};
        return false;
    }

    // Unpacked aside, then renamed into place: a new inode for each file, so
    // a loaded library keeps its old mapping intact.
    std::string staging = destination + ".plugin-XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder for this user alone. It lies
    // inside the destination, which must already exist, because rename cannot cross file systems.
    if (!::mkdtemp(staging.data())) {
        result.failure = {core::LastErrorText()};
        return false;
    }
    // From here on each return removes the staging folder with whatever was not moved. The
    // error_code overload keeps the destructor from throwing.
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{staging};

    // -o overwrites without a question, which nobody could answer here. The j drops the folders
    // stored in the archive, the a converts text files and the qq quiets the output.
    core::CommandLine command{tool, junkPaths ? "-ojaqq" : "-o", archive, "*", "-d", staging};
    const uint32_t code = core::RunConsoleProgram(command, &result.output, core::kSwMinimize);
    // The tool's output names the staging folder; the user knows the real one.
    const std::string prefix = staging + "/";
    for (int i = 0; i < result.output.Count(); ++i) {
        std::string line = result.output[i];
        // "inflating: " followed by the staging path and "libs/a.so" becomes "inflating:
        // libs/a.so".
        for (size_t at; (at = line.find(prefix)) != std::string::npos;)
            line.erase(at, prefix.size());
        result.output.SetString(i, line);
    }
    if (code != 0) {
        // The exit code sits in the upper 16 bits: 0x90000 is shown as 9.
        result.failure = {"The unzip tool ended with exit code " + std::to_string(code >> 16) + "."};
        return false;
    }

    // What unpacked: only folders and regular files may move.
    std::vector<fs::path> entries;
    std::error_code ec;
    // All entries are collected before the first move, because renaming files would change the
    // tree under the iterator. A folder comes before its contents, so the loop below creates it
    // before anything moves into it.
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        const std::string rel = it->path().lexically_relative(staging).string();
        // symlink_status looks at the entry itself, so links, pipes and devices end the unpacking
        // while nothing has been moved yet.
        if (!fs::is_directory(st) && !fs::is_regular_file(st)) {
            result.failure = {rel};
            return false;
        }
        entries.push_back(rel);
    }
    // Also set when the walk broke off early; moving a partial list would install half an archive.
    if (ec) {
        result.failure = {ec.message()};
        return false;
    }

    for (const fs::path& entry : entries) {
        const std::string from = staging + "/" + entry.string();
        const std::string to = destination + entry.string();
        struct stat st {};
        ::lstat(from.c_str(), &st);
        bool moved;
        // Folders are created rather than renamed, so one that already exists keeps its other
        // files. Regular files are prepared in staging first and then replace the old file in a
        // single rename.
        if (S_ISDIR(st.st_mode))
            moved = DirectoryOrFree(to) && (::mkdir(to.c_str(), 0700) == 0 || errno == EEXIST);
        else
            moved = platform::MakePrivate(from, (st.st_mode & 0111) != 0) && ::rename(from.c_str(), to.c_str()) == 0;
        if (!moved) {
            result.failure = {entry.string() + ": " + core::LastErrorText()};
            return false;
        }
        // Only files are recorded, not folders, by their path relative to dir.
        if (!S_ISDIR(st.st_mode))
            result.landed.push_back(entry.string());
    }
    return true;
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
    // The box and "Ok" stay disabled until RunSetup has finished.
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
    // UnzipPlugins uses the same interval as its pause between output lines.
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &TUPDunzipForm::RunSetup);
    resize(480, 320);
}

void TUPDunzipForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; these conditions keep the setup from starting again.
    // The timer returns control to the event loop before the blocking work begins.
    if (!done_ && !timer_->isActive() && memo_->document()->isEmpty())
        timer_->start();
}

void TUPDunzipForm::Add(const std::string& line) { memo_->appendPlainText(platform::PathText(line)); }

void TUPDunzipForm::RunSetup()
{
    timer_->stop();
    Add("Running setup...");
    // Its file may be among those replaced.
    core::FreePop3Module();
    // The && skips the unpacking when the tool could not be written.
    success_ = ExtractUnzipTool() && UnzipPlugins();
    Add(success_ ? "Installation success!" : "Install failed!");
    // Set after success_, because from now on done() accepts a close and reads the outcome.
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
    TUnpack unpack;
    const bool ok = UnpackArchive(tool_, archive_, core::ProgramDir(), false, unpack);
    if (!ok) {
        Add("Unzip Error!");
        for (const std::string& line : unpack.failure)
            Add(line);
    }
    int first = 0;
    // The tool's first line names the archive file and is left out. The comparison takes nine
    // characters, the length of "Archive: ".
    if (unpack.output.Count() > 0 && platform::SameName(unpack.output[0].substr(0, 9), "Archive: "))
        first = 1;
    for (int i = first; i < unpack.output.Count(); ++i) {
        Add(unpack.output[i]);
        // At 200 ms a line, 50 lines take ten seconds. A close request during that time is ignored
        // because done_ is still false.
        platform::PauseRunningEvents(timer_->interval());
    }
    return ok;
}

void TUPDunzipForm::OkBtnClick() { done(success_ ? 1 : 2); }

void TUPDunzipForm::keyPressEvent(QKeyEvent* event)
{
    // Escape answers "Ok".
    if (event->key() == Qt::Key_Escape) {
        // While the setup runs Escape is swallowed here, so it does not reach QDialog.
        if (ok_->isEnabled())
            OkBtnClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// "Ok", Escape and the close box all end here, so this one check covers them.
void TUPDunzipForm::done(int result)
{
    // Nothing closes while the tool runs.
    if (!done_)
        return;
    // QDialog's own reject passes 0, which becomes 2 like every result but 1.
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
    // The form is a local and outlives exec(), so the box can still be read. restart is set
    // whether or not the installation succeeded.
    restart = form.RunQSBox()->isChecked();
    return result == 1;
}

} // namespace workspace
