/*
 * Builds the about box, a modal dialog that grows by one line for each loaded plug-in, and a child
 * window that shows an RTF document and can print it. LoadedPlugins gathers the plug-in texts
 * first, so the dialog works from a plain struct and can be shown with any set of values. For
 * documents, ShowDocument resolves the path and lets the window's LoadFile read the bytes, parse
 * them and have FillDocument turn the result into a QTextDocument. A window that loaded goes to
 * the main form, or stands alone when there is none; otherwise a message box names the document.
 */
#include "workspace/main/AboutDlg.h"

#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/Version.h"
#include "platform/ByteText.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"
#include "workspace/main/MainMDI.h"
#include "workspace/text/PrintDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

namespace workspace {

namespace {

// Pixels per plug-in line. AddPluginLine uses the same step for the list, the controls under it
// and the dialog, which keeps their spacing equal.
constexpr int kPluginLineHeight = 16;

// The notice of rights under the product line.
constexpr std::string_view kCopyrightNotice =
    "Copyright (C) the Lanternwick developers. This program comes with no warranty.";

// Trimming comes first, since a leading blank would otherwise give an empty word. Only a space
// ends the word: "Quick Post 2" gives "Quick", and a text without a space is returned whole.
std::string FirstWord(std::string_view s)
{
    const std::string trimmed = platform::TrimText(s);
    const size_t blank = trimmed.find(' ');
    return blank == std::string::npos ? trimmed : trimmed.substr(0, blank);
}

} // namespace

// Name and version are asked for only after the loaded check; for an absent plug-in those fields
// keep their defaults.
TAboutPlugins LoadedPlugins()
{
    TAboutPlugins plugins;
    plugins.pop3Loaded = core::Pop3PluginLoaded();
    if (plugins.pop3Loaded) {
        plugins.pop3Name = core::CallGetPop3Name();
        plugins.pop3Version = core::CallGetPop3Version();
    }
    plugins.pgpLoaded = core::PgpPluginLoaded();
    if (plugins.pgpLoaded) {
        plugins.pgpName = core::CallGetPgpLibName();
        plugins.pgpVersion = core::CallGetPgpLibVersion();
    }
    return plugins;
}

// The middle part brings its own blanks, and a missing name or version counts as empty text. With
// "Quick Post", " Plugin  " and "1.2" the line is "Quick Plugin  1.2".
std::string PluginLine(const std::optional<std::string>& name, const char* middle,
                       const std::optional<std::string>& version)
{
    return FirstWord(name.value_or("")) + middle + version.value_or("");
}

TAboutBox::TAboutBox(QWidget* owner, const TAboutPlugins& plugins)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("AboutBox");
    setWindowTitle("About");
    setFixedSize(305, 119);

    appname_ = new QLabel(this);
    appname_->setObjectName("Appname");
    appname_->setTextFormat(Qt::PlainText);
    appname_->setAlignment(Qt::AlignCenter);
    QFont nameFont("Times New Roman");
    nameFont.setPixelSize(21);
    nameFont.setStyleHint(QFont::Serif);
    appname_->setFont(nameFont);
    appname_->setText(
        platform::ToWidgetText(platform::TrimText(core::kProductName) + " " + platform::TrimText(core::kVersionText)));
    appname_->setGeometry(0, 8, 305, 33);

    pluginList_ = new QLabel(this);
    pluginList_->setObjectName("PluginList");
    // Plug-in texts come from outside libraries: never read as markup.
    pluginList_->setTextFormat(Qt::PlainText);
    pluginList_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pluginList_->setTextInteractionFlags(Qt::NoTextInteraction);
    pluginList_->setFocusPolicy(Qt::NoFocus);
    QPalette palette = pluginList_->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    pluginList_->setPalette(palette);
    // Height 0 at first: without plug-ins the list takes no room, and AddPluginLine makes space as
    // lines arrive.
    pluginList_->setGeometry(0, 41, 305, 0);

    copyright_ = new QLabel(this);
    copyright_->setObjectName("Copyright");
    copyright_->setTextFormat(Qt::PlainText);
    copyright_->setAlignment(Qt::AlignCenter);
    copyright_->setWordWrap(true);
    copyright_->setText(platform::ToWidgetText(platform::TrimText(kCopyrightNotice)));
    copyright_->setGeometry(8, 45, 289, 36);

    okBtn_ = new QPushButton("Ok", this);
    okBtn_->setObjectName("OkBtn");
    okBtn_->setDefault(true);
    okBtn_->setGeometry(115, 86, 75, 25);
    connect(okBtn_, &QPushButton::clicked, this, [this]() { done(1); });

    // Centred at its base size of 305 x 119: each plug-in line then makes it
    // taller downwards, so the top stays where the user saw it.
    core::CenterOver(this, owner);
    // The loaded flag decides, not the name, so a loaded plug-in that reports no name still gets
    // its line.
    if (plugins.pop3Loaded)
        AddPluginLine(PluginLine(plugins.pop3Name, " Plugin  ", plugins.pop3Version));
    if (plugins.pgpLoaded)
        AddPluginLine(PluginLine(plugins.pgpName, "   Plugin  ", plugins.pgpVersion));
}

// Appends one line and moves everything below it down. With two plug-ins the list height goes 0,
// 16, 32, the notice's top 45, 61, 77, the button's top 86, 102, 118, and the dialog's height 119,
// 135, 151. The dialog has a fixed size, so it must be fixed anew at the larger height.
void TAboutBox::AddPluginLine(const std::string& line)
{
    if (!pluginText_.isEmpty())
        pluginText_ += u'\n';
    pluginText_ += platform::ToWidgetText(line);
    pluginList_->setText(pluginText_);
    pluginList_->resize(pluginList_->width(), pluginList_->height() + kPluginLineHeight);
    copyright_->move(copyright_->x(), copyright_->y() + kPluginLineHeight);
    okBtn_->move(okBtn_->x(), okBtn_->y() + kPluginLineHeight);
    setFixedSize(width(), height() + kPluginLineHeight);
}

void ShowAboutBox(QWidget* mainWindow) { ShowAboutBox(mainWindow, LoadedPlugins()); }

void ShowAboutBox(QWidget* mainWindow, const TAboutPlugins& plugins)
{
    TAboutBox box(mainWindow, plugins);
    // The beep has to come before exec, which returns only once the box is closed.
    core::SoundBeep(0);
    box.exec();
}

// ---------------------------------------------------------------- getting started

TGetStartWin::TGetStartWin(QWidget* owner) : QMdiSubWindow(nullptr)
{
    (void)owner; // the main window adopts the child when it adds it
    setObjectName("GetStartWin");
    // Closing destroys the window, so a pointer obtained from ShowDocument must not be used after
    // the user or DoneBtnClick closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Getting Started");
    resize(647, 465);

    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* panel = new QWidget(form);
    panel->setObjectName("Panel1");
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    doneBtn_ = new QToolButton(panel);
    doneBtn_->setObjectName("SpeedButton1");
    doneBtn_->setText("Done");
    doneBtn_->setToolTip("Close document");
    printBtn_ = new QToolButton(panel);
    printBtn_->setObjectName("SpeedButton2");
    printBtn_->setIcon(QIcon::fromTheme("document-print"));
    if (printBtn_->icon().isNull())
        printBtn_->setText("Print");
    printBtn_->setToolTip("Print document");
    panelLayout->addWidget(doneBtn_);
    panelLayout->addWidget(printBtn_);
    panelLayout->addStretch();
    editor_ = new QTextEdit(form);
    editor_->setObjectName("Editor");
    editor_->setReadOnly(true);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(panel);
    layout->addWidget(editor_);
    setWidget(form);
    SetMargins();
    // The viewport gets its own resize and paint events, which this window sees only through the
    // filter.
    editor_->viewport()->installEventFilter(this);

    connect(doneBtn_, &QToolButton::clicked, this, &TGetStartWin::DoneBtnClick);
    connect(printBtn_, &QToolButton::clicked, this, &TGetStartWin::PrintBtnClick);
}

// False means the file could not be opened; what the parser makes of the bytes is not checked
// here. Binary mode hands them to the parser without newline translation.
bool TGetStartWin::LoadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* document = new QTextDocument(editor_);
    FillDocument(*document, ParseRtf(bytes));
    editor_->setDocument(document);
    // The new document has its own root frame, so the margins set in the constructor do not carry
    // over to it.
    SetMargins();
    editor_->moveCursor(QTextCursor::Start);
    return true;
}

void TGetStartWin::DoneBtnClick() { close(); }

void TGetStartWin::PrintBtnClick()
{
    std::unique_ptr<QPrinter> printer = MakePrinter();
    // The document's own print says nothing when the printer cannot begin.
    const bool noPrinter = printer->outputFormat() == QPrinter::NativeFormat && printer->printerName().isEmpty();
    // An empty printer name counts as no printer only for native output; PDF output needs no name.
    if (noPrinter || !printer->isValid()) {
        ShowUnableToPrint(this);
        return;
    }
    printer->setDocName("Getting Started");
    editor_->document()->print(printer.get());
    // QTextDocument::print returns nothing, so a failure during the job shows only in the
    // printer's state afterwards.
    if (printer->printerState() == QPrinter::Error)
        ShowUnableToPrint(this);
}

void TGetStartWin::SetMargins()
{
    // Left 6, top 0, and the right edge 6 short of the client width; set only
    // when they differ, since a new format lays the document out again.
    QTextFrame* root = editor_->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // This early return also ends a loop: eventFilter calls in on every paint, and setting the
    // format causes a new layout and so another paint.
    if (format.leftMargin() == 6 && format.topMargin() == 0 && format.rightMargin() == 6 && format.bottomMargin() == 0)
        return;
    format.setLeftMargin(6);
    format.setTopMargin(0);
    format.setRightMargin(6);
    format.setBottomMargin(0);
    root->setFrameFormat(format);
}

void TGetStartWin::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    // The constructor calls resize before the editor exists, hence the test.
    if (editor_)
        SetMargins();
}

// Margins are corrected before the viewport handles the event. The base result is passed on, so
// the viewport still gets its resize or paint.
bool TGetStartWin::eventFilter(QObject* watched, QEvent* event)
{
    if (editor_ && watched == editor_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Paint))
        SetMargins();
    return QMdiSubWindow::eventFilter(watched, event);
}

void FillDocument(QTextDocument& document, const RtfDocument& rtf)
{
    QFont base("Times New Roman", 12);
    base.setStyleHint(QFont::Serif);
    document.setDefaultFont(base);
    document.clear();
    QTextCursor cursor(&document);
    for (size_t p = 0; p < rtf.paragraphs.size(); ++p) {
        const RtfParagraph& paragraph = rtf.paragraphs[p];
        QTextBlockFormat block;
        switch (paragraph.align) {
        case RtfAlign::Left: block.setAlignment(Qt::AlignLeft); break;
        case RtfAlign::Center: block.setAlignment(Qt::AlignHCenter); break;
        case RtfAlign::Right: block.setAlignment(Qt::AlignRight); break;
        case RtfAlign::Justify: block.setAlignment(Qt::AlignJustify); break;
        }
        // A cleared document already holds one empty block. The first paragraph formats that
        // block, as inserting one would leave a blank line on top; three paragraphs thus give
        // three blocks, and none leaves the empty one.
        if (p == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        for (const RtfRun& run : paragraph.runs) {
            // A fresh format for each run keeps bold, italic or underline from leaking into the
            // next. No family is set, so the document's default font applies.
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            // Dividing by 2.0 keeps half sizes: 24 gives 12 points, 25 gives 12.5.
            format.setFontPointSize(run.halfPoints / 2.0);
            cursor.insertText(QString::fromStdU16String(run.text), format);
        }
    }
}

namespace {

// The file as named, else a file of the same name in other letter case.
std::string FindDocument(const std::string& path)
{
    const QFileInfo info(platform::PathText(path));
    if (info.isFile())
        return path;
    // Only the file name is matched loosely; the directory must be spelled as it is on disk. A
    // missing directory lists no entries and ends in the empty result, which ShowDocument takes as
    // not found.
    const QDir dir = info.dir();
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry).toLocal8Bit().toStdString();
    return {};
}

} // namespace

TGetStartWin* ShowDocument(const std::string& path)
{
    const std::string found = FindDocument(path);
    auto* window = found.empty() ? nullptr : new TGetStartWin(MainForm());
    // A file that was found but cannot be opened ends in the same message as a missing one. The
    // window has no parent and was never shown yet, so it is deleted directly.
    if (window && !window->LoadFile(found)) {
        delete window;
        window = nullptr;
    }
    if (!window) {
        const QString name = QFileInfo(platform::PathText(path)).fileName();
        std::string bytes;
        // When the name cannot be converted, the Latin-1 fallback puts a question mark for each
        // character it lacks, so the message still appears.
        if (!platform::FromWidgetText(name, bytes))
            bytes = name.toLatin1().toStdString();
        platform::CoreMessageBox("The document '" + bytes + "' is missing!\nSorry!", core::kProductName);
        return nullptr;
    }
    if (TMainForm* main = MainForm())
        main->AddChild(window);
    else
        window->show();
    return window;
}

} // namespace workspace
