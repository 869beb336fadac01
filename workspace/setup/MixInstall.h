// The Mixmaster setup wizard: a first start with a Mixmaster archive in the
// program directory unpacks it into a Mix directory, writes a client-only
// "mix.cfg", records the directory and has the user stir the random pool.
// Also the timed notice and the directory chooser it uses.
#pragma once

#include "platform/StringList.h"

#include <QDialog>
#include <QPoint>
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeView;
class QFileSystemModel;

namespace workspace {

// "mix.cfg" as Mixmaster on Unix reads it: LF after every line.
bool WriteMixConfig(const std::string& path, const platform::TStringList& lines);

// Pauses and blink periods in milliseconds; tests shorten them.
struct MixInstallTimings {
    int noticeFirst = 1000;
    int noticeBlink = 500;
    int pause = 200;
};
void SetMixInstallTimings(const MixInstallTimings& timings);

// The blinking notice shown while the install runs.
class TWaitForm : public QDialog {
    Q_OBJECT

public:
    TWaitForm(const std::string& caption, const std::string& text, QWidget* owner);

    QLabel* Message() const { return panel_; }
    QPushButton* CancelBtn() const { return cancel_; }
    void done(int result) override;

private:
    void Tick();

    QLabel* panel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    std::string text_;
    bool first_ = true;
    int ticks_ = 0;
};

// True when the notice ran out by itself, false when the user cancelled it.
bool TimedNotice(const std::string& caption, const std::string& text, QWidget* owner);

// "Select Directory": a folder tree over the file system with the chosen
// folder's files shown greyed.
class TBrowseDlg : public QDialog {
    Q_OBJECT

public:
    explicit TBrowseDlg(QWidget* owner);

    std::string requiredFile;
    std::string Directory() const;
    void SetDirectory(const std::string& dir);

    QTreeView* DirList() const { return dirs_; }
    QListView* FileList() const { return files_; }
    QPushButton* OkBtn() const { return ok_; }
    void done(int result) override;

private:
    QFileSystemModel* dirModel_ = nullptr;
    QFileSystemModel* fileModel_ = nullptr;
    QTreeView* dirs_ = nullptr;
    QListView* files_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The chosen directory (case kept), or "cancel".
std::string BrowseForFolder(QWidget* owner, const std::string& requiredFile);

// The random-seed drawing box: records the points and passes every mouse
// move, with or without a button, to the library.
class TSeedBox : public QWidget {
    Q_OBJECT

public:
    explicit TSeedBox(QWidget* parent);
    double Percent() const { return percent_; }
    const std::vector<QPoint>& Points() const { return points_; }

signals:
    void PercentChanged(double percent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPoint> points_;
    bool drawing_ = false;
    double percent_ = 0;
};

class TMixInstallDlg : public QDialog {
    Q_OBJECT

public:
    explicit TMixInstallDlg(QWidget* owner);

    QStackedWidget* Pages() const { return notebook_; }
    QCheckBox* ClientBox() const { return clientBox_; }
    QLineEdit* MixDirectory() const { return mixDirectory_; }
    QPushButton* BrowseBtn() const { return browse_; }
    QPlainTextEdit* Log() const { return memo_; }
    TSeedBox* SeedBox() const { return paintBox_; }
    QLabel* Heading() const { return heading_; }
    QLabel* StartText() const { return startText_; }
    QLabel* DirectoryText() const { return dirText_; }
    QPushButton* BackBtn() const { return back_; }
    QPushButton* NextBtn() const { return next_; }
    QPushButton* CancelBtn() const { return cancel_; }
    const std::string& ArchivePath() const { return archive_; }
    const std::string& Version() const { return version_; }

    bool InstallMixmaster();
    void done(int result) override;

private:
    void ShowPage(int page);
    void NextClick();
    void BackClick();
    void CancelClick();
    void BrowseClick();
    void RefreshIndicator(double percent);
    bool ExtractTool(const std::string& tool);

    QStackedWidget* notebook_ = nullptr;
    QCheckBox* clientBox_ = nullptr;
    QLineEdit* mixDirectory_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    TSeedBox* paintBox_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* startText_ = nullptr;
    QLabel* dirText_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::string archive_;
    std::string version_;
    std::string mixDir_; // with a trailing '/'
    bool noStirring_ = false;
};

// Unpacks the archive into the Mix directory with the tool (which is then
// deleted; the archive is not); true when it held a "mix.cfg" and the tool
// reported no error. An earlier "mix.cfg" is back in place otherwise, and a
// box over owner says what failed.
bool UnzipMixmaster(const std::string& tool, const std::string& configName, const std::string& mixDir,
                    const std::string& archive, QWidget* owner = nullptr);
// Keeps the archive's "mix.cfg" as ".org" with "REMAIL n" and writes the
// client configuration in its place; false, after a box naming the file that
// was not written, when a write fails.
bool WriteClientConfig(const std::string& configFile, QWidget* owner = nullptr);

// The wizard, run modally: 1 installed, 2 not.
int RunMixInstall();

} // namespace workspace
