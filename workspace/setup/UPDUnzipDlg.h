// The plug-in wizard: unpacks a plug-in update archive into the program
// directory, shows the unzip tool's output and asks whether to start the
// program again.
#pragma once

#include "platform/StringList.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace workspace {

// Writes the Info-ZIP unzip kept in the install database ("exe" 0xFF
// "unzipping") as a private program file; false when the entry is empty or
// the file cannot be written (nothing is left then).
bool WriteUnzipTool(const std::string& path);
// The member names of a zip archive as stored, listed by the tool; false
// when the tool cannot read the archive.
bool ListZipMembers(const std::string& tool, const std::string& archive, std::vector<std::string>& names,
                    platform::TStringList* output = nullptr);

// The member name that refuses a whole plug-in archive, or empty when every
// one is safe: an absolute name, a ".." component, or one that would land on
// a protected file of the program directory (ProtectedPaths).
std::string UnsafeMember(const std::vector<std::string>& names);
// The same for an archive unpacked into dir, folder names dropped when
// junkPaths, against the given protected paths.
std::string UnsafeMember(const std::vector<std::string>& names, const std::string& dir, bool junkPaths,
                         const std::vector<std::string>& protectedPaths);
// What no archive may write: the data files (the databases, the secure file
// and LW.ini), the program itself (it changes only through a setup program)
// and the publisher's key file that "UpdateKeyFile" names.
std::vector<std::string> ProtectedPaths();

// The most an archive may hold, from its listing, before anything unpacks.
inline constexpr unsigned long long kMaxArchiveMembers = 1000;
inline constexpr unsigned long long kMaxUnpackedBytes = 256ull << 20;

// Members and unpacked bytes from "unzip -Zt"'s totals line; false when the
// text holds none.
bool ArchiveTotals(const platform::TStringList& listing, unsigned long long& members, unsigned long long& bytes);

// One archive into dir, shared by both wizards: bounded by its listing,
// tested whole (unzip -t), every member name checked, unpacked aside into a
// staging folder in dir, and only regular files and folders moved into
// place. False on any error; failure holds the lines that say what failed
// (nothing is moved then), output the tool's lines of the unpack, landed the
// moved files' names relative to dir.
struct TUnpack {
    std::vector<std::string> failure;
    platform::TStringList output;
    std::vector<std::string> landed;
};
bool UnpackArchive(const std::string& tool, const std::string& archive, const std::string& dir, bool junkPaths,
                   TUnpack& result);

class TUPDunzipForm : public QDialog {
    Q_OBJECT

public:
    TUPDunzipForm(QWidget* owner, const std::string& archive, const std::string& tool);

    QPlainTextEdit* Log() const { return memo_; }
    QPushButton* OkBtn() const { return ok_; }
    QCheckBox* RunQSBox() const { return runQS_; }
    QTimer* StartTimer() const { return timer_; }
    bool Success() const { return success_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RunSetup();
    bool ExtractUnzipTool();
    bool UnzipPlugins();
    void OkBtnClick();
    void Add(const std::string& line);

    QPlainTextEdit* memo_ = nullptr;
    QPushButton* ok_ = nullptr;
    QCheckBox* runQS_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string archive_;
    std::string tool_;
    bool success_ = false;
    bool done_ = false;
};

// Runs the wizard modally; restart follows "Run Lanternwick". True when the
// install succeeded.
bool RunPluginWizard(QWidget* owner, const std::string& archive, bool& restart);

} // namespace workspace
