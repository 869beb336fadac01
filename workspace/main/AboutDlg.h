// The About box with the loaded plug-ins, and the getting-started window that
// shows a rich-text document from the program directory.
#pragma once

#include "workspace/main/RtfView.h"

#include <QDialog>
#include <QMdiSubWindow>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QToolButton;

namespace workspace {

// What the About box shows of the plug-ins. The POP3 plug-in's texts are
// null when its exports are missing; the PGP plug-in's are then empty.
struct TAboutPlugins {
    bool pop3Loaded = false;
    std::optional<std::string> pop3Name;
    std::optional<std::string> pop3Version;
    bool pgpLoaded = false;
    std::string pgpName;
    std::string pgpVersion;
};

// The plug-ins as the bindings report them now.
TAboutPlugins LoadedPlugins();

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    TAboutBox(QWidget* owner, const TAboutPlugins& plugins);

    QLabel* Appname() const { return appname_; }
    QLabel* Copyright() const { return copyright_; }
    QLabel* PluginList() const { return pluginList_; }
    QPushButton* OkBtn() const { return okBtn_; }

private:
    void AddPluginLine(const std::string& line);

    QLabel* appname_ = nullptr;
    QLabel* copyright_ = nullptr;
    QLabel* pluginList_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QString pluginText_;
};

// One plug-in line: the name's first blank-separated word, the middle text
// and the version; a null text reads as empty.
std::string PluginLine(const std::optional<std::string>& name, const char* middle,
                       const std::optional<std::string>& version);

void ShowAboutBox(QWidget* mainWindow);
void ShowAboutBox(QWidget* mainWindow, const TAboutPlugins& plugins);

class TGetStartWin : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TGetStartWin(QWidget* owner = nullptr);

    QTextEdit* Editor() const { return editor_; }
    QToolButton* DoneBtn() const { return doneBtn_; }
    QToolButton* PrintBtn() const { return printBtn_; }

    // Reads the file's rich text into the editor; false when it cannot be read.
    bool LoadFile(const std::string& path);
    void DoneBtnClick();
    void PrintBtnClick();
    void SetMargins();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextEdit* editor_ = nullptr;
    QToolButton* doneBtn_ = nullptr;
    QToolButton* printBtn_ = nullptr;
};

// The rich text as a document: paragraphs, alignment, bold, italic,
// underline and sizes.
void FillDocument(QTextDocument& document, const RtfDocument& rtf);

// Opens one more getting-started window on the file, or says it is missing.
// The new window, or null.
TGetStartWin* ShowDocument(const std::string& path);

} // namespace workspace
