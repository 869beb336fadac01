/*
 * Builds an answer from two texts, the message answered and a template, and opens it in a compose
 * window. The clipboard commands first check that the clipboard looks like a message or article,
 * then pick a template key and go through the same builders as stored messages. Building runs in a
 * fixed order: the template's headers are taken off and answered, the attribution is added, then
 * the quoted text, then what is left of the template. The chooser at the end supplies the template
 * key, and an empty key stops the command.
 */
#include "workspace/compose/ClipReply.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Settings.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/face/MainFace.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/text/TextWin.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace workspace {

using platform::TStringList;

namespace {

bool StartsNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && platform::SameName(s.substr(0, prefix.size()), prefix);
}

// A header text into lines: continuations joined with LF and the CR LF that
// ends a built header make lines of their own, never an empty one.
void AddText(TStringList& result, std::string_view text)
{
    const TStringList lines(text);
    for (int i = 0; i < lines.Count(); ++i)
        result.Add(lines[i]);
}

using TAnswering = std::vector<std::pair<std::string_view, std::string_view>>; // field prefix, header name

// Template headers, the answering ones replaced; then those still missing.
void HeaderPass(TStringList& result, core::THeaderManager& answered, core::THeaderManager& templ,
                const TAnswering& answering)
{
    // Each call takes one header off the template, and an empty result ends the loop. What stays
    // behind in the template's lines is its body, which QuoteAndBody reads later.
    for (std::string field = templ.PopHeader(); !field.empty(); field = templ.PopHeader()) {
        for (const auto& [prefix, name] : answering)
            if (StartsNoCase(field, prefix)) {
                field = answered.ReplyHeaderLine(name);
                break;
            }
        AddText(result, field);
    }
    // The search runs over the headers built so far, so one that was answered in the loop is not
    // added a second time.
    const std::string text = result.Text();
    std::string extra;
    for (const auto& [prefix, name] : answering)
        if (text.find(prefix) == std::string::npos)
            extra += answered.ReplyHeaderLine(name);
    AddText(result, extra);
}

// Quoting starts at the empty line that ends the message's headers, so with "> " as the quote, an
// empty line and "Hi" become "> " and "> Hi". A message without an empty line adds no quoted
// lines.
void QuoteAndBody(TStringList& result, const TStringList& message, TStringList& templ, std::string_view quote)
{
    int first = 0;
    while (first < message.Count() && !message[first].empty())
        ++first;
    for (int i = first; i < message.Count(); ++i)
        result.Add(std::string(quote) + message[i]);
    result.Add("");
    while (!templ.IsEmpty() && templ[templ.Count() - 1].empty())
        templ.Delete(templ.Count() - 1);
    for (int i = 1; i < templ.Count(); ++i)
        result.Add(templ[i]);
}

TStringList TemplateAt(const std::string& key)
{
    TStringList lines;
    core::ReadDbStrings(lines, key, core::MainDbFile());
    return lines;
}

std::string Quote() { return core::GetSetting(core::kSetQteMarks, "> "); }

// The empty entry and mailbox names make this a new message, so its first Save asks for a name.
// RepliedKey is what the window's closeEvent uses to reset the answered message if the answer was
// not sent.
TMessageWin* OpenAnswer(const TStringList& lines, const std::string& answeredKey)
{
    auto* window = new TMessageWin(lines, MainWidget(), "", "");
    window->RepliedKey = answeredKey;
    ShowTextChild(window);
    return window;
}

// The clipboard's lines; nothing when it holds a character the table cannot.
std::optional<TStringList> ClipboardLines()
{
    const QString clip = QApplication::clipboard()->text();
    if (!AcceptWidgetText(clip, MainWidget()))
        return std::nullopt;
    std::string bytes;
    platform::FromWidgetText(clip, bytes);
    return TStringList(bytes);
}

// After the box, the clipboard's text is opened in a plain text window so the user can see what
// was there.
void ShowClipboardProblem(const TStringList& lines, const char* text, const char* caption)
{
    platform::ShowMessageBox(text, caption, platform::MB_OK, MainWidget());
    auto* window = new TTextWin(MainWidget());
    window->LoadText("Clipboard Contents...", lines);
    ShowTextChild(window);
}

} // namespace

// Header managers work on copies, since popping headers changes the lines. HeaderPass has to come
// before QuoteAndBody, which expects the template without its headers, while the message itself is
// passed on whole to be quoted.
TStringList ReplyLines(const TStringList& message, const TStringList& templ, std::string_view quote)
{
    TStringList answeredLines = message, work = templ, result;
    core::THeaderManager answered(&answeredLines), tmpl(&work);
    HeaderPass(result, answered, tmpl, {{"To: ", "To:"}, {"Subject: ", "Subject:"}});
    result.Add("");
    AddText(result, "On " + answered.HeaderValue("Date: ") + ", you wrote:");
    QuoteAndBody(result, message, work, quote);
    return result;
}

// Works like ReplyLines but with other answering headers and an attribution of two parts, the
// article's Message-ID and then its author.
TStringList FollowupLines(const TStringList& message, const TStringList& templ, std::string_view quote)
{
    TStringList answeredLines = message, work = templ, result;
    core::THeaderManager answered(&answeredLines), tmpl(&work);
    HeaderPass(result, answered, tmpl,
               {{"References: ", "References:"}, {"Newsgroups: ", "Newsgroups:"}, {"Subject: ", "Subject:"}});
    result.Add("");
    AddText(result, "In article " + answered.HeaderValue("Message-ID: "));
    AddText(result, answered.HeaderValue("From: ") + " wrote: ");
    QuoteAndBody(result, message, work, quote);
    return result;
}

TMessageWin* BuildReply(const TStringList& message, const std::string& templateKey, const std::string& answeredKey)
{
    return OpenAnswer(ReplyLines(message, TemplateAt(templateKey), Quote()), answeredKey);
}

TMessageWin* BuildFollowup(const TStringList& message, const std::string& templateKey)
{
    return OpenAnswer(FollowupLines(message, TemplateAt(templateKey), Quote()), "");
}

// Either a Reply-To or a From header is enough to go on. The answered key stays empty because text
// from the clipboard has no stored entry whose status could be reset.
void ClipboardReply(bool askTemplate)
{
    std::optional<TStringList> lines = ClipboardLines();
    if (!lines)
        return;
    core::THeaderManager headers(&*lines);
    if (!headers.HasHeader("Reply-To: ") && !headers.HasHeader("From: ")) {
        ShowClipboardProblem(*lines, "Clipboard does not appear to contain\nan email message!", "Reply Problem");
        return;
    }
    std::string key(core::kDbDefaultMessage);
    if (askTemplate) {
        key = ChooseTemplate("Reply using...", 0);
        if (key.empty())
            return;
    }
    BuildReply(*lines, key, "");
}

void ClipboardFollowup(bool askTemplate)
{
    std::optional<TStringList> lines = ClipboardLines();
    if (!lines)
        return;
    core::THeaderManager headers(&*lines);
    if (!headers.HasHeader("Newsgroups: ") && !headers.HasHeader("Followup-To: ")) {
        ShowClipboardProblem(*lines, "Clipboard does not appear to contain\na USENET article!", "Followup Problem");
        return;
    }
    std::string key(core::kDbDefaultArticle);
    if (askTemplate) {
        // An empty key means the chooser was cancelled, and no window is opened.
        key = ChooseTemplate("Followup using...", kTemplateArticle);
        if (key.empty())
            return;
    }
    BuildFollowup(*lines, key);
}

// ---------------------------------------------------------------- chooser

TMergeForm::TMergeForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("MergeForm");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    ListPanel = new QWidget(this);
    ListPanel->setObjectName("Panel1");
    auto* panelLayout = new QVBoxLayout(ListPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    ListLabel = new QLabel("&Template", ListPanel);
    ListLabel->setObjectName("Label1");
    NameList = new QListWidget(ListPanel);
    NameList->setObjectName("ListBox1");
    NameList->setSortingEnabled(false);
    ListLabel->setBuddy(NameList);
    panelLayout->addWidget(ListLabel);
    panelLayout->addWidget(NameList);
    layout->addWidget(ListPanel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton("Ok", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    resize(260, 280);
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    // A double click ends with the same code as Ok and so passes the same selection check in
    // done().
    connect(NameList, &QListWidget::itemDoubleClicked, this, [this] { done(1); });
}

void TMergeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With the focus on Ok, Enter takes the preselected first row at once.
    OkBtn->setFocus();
}

void TMergeForm::done(int result)
{
    if (result == 1 && NameList->selectedItems().isEmpty()) {
        platform::ShowMessageBox("You must select a template!", "Nothing Selected", platform::MB_OK, this);
        return;
    }
    QDialog::done(result);
}

// Row 0 is the built-in default and the stored templates follow from row 1, so row 2 stands for
// names[1]. The key is built from the names vector and not from the row's text, which keeps the
// bytes exactly as they were read from the database.
std::string ChooseTemplate(const std::string& caption, int kind)
{
    TMergeForm form(MainWidget());
    form.setWindowTitle(platform::ToWidgetText(caption));
    TStringList stored;
    core::ReadDbStrings(stored, core::kDbTemplates, core::MainDbFile());
    std::vector<std::string> names;
    for (int i = 0; i < stored.Count(); ++i)
        names.push_back(stored[i]);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return platform::CompareNames(a, b) < 0; });
    // Filled in order with the widget's sorting off, so the default stays first.
    form.NameList->addItem(kind == kTemplateArticle ? "<new article>" : "<new nessage>");
    for (const std::string& name : names)
        form.NameList->addItem(platform::ToWidgetText(name));
    form.NameList->setCurrentRow(0);
    core::CenterOver(&form, MainWidget());
    if (form.exec() != 1)
        return {};
    const QList<QListWidgetItem*> selected = form.NameList->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = form.NameList->row(selected.front());
    if (row == 0)
        return std::string(kind == kTemplateArticle ? core::kDbDefaultArticle : core::kDbDefaultMessage);
    return core::JoinKey({std::string(core::kDbTemplates), names[size_t(row - 1)]});
}

} // namespace workspace
