// Replies and follow-ups: to a message or article on the clipboard, or to a
// stored message, built from a template, and the template chooser.
#pragma once

#include "platform/StringList.h"

#include <QDialog>

#include <string>
#include <string_view>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace workspace {

class TMessageWin;

// ChooseTemplate's kind of an article; any other is a message.
inline constexpr int kTemplateArticle = 1;

// The lines of a reply to message from the template's lines: the template's
// headers with To and Subject answering, the attribution, the quoted body
// (each line after quote), then the template's body.
platform::TStringList ReplyLines(const platform::TStringList& message, const platform::TStringList& templ,
                                 std::string_view quote);
// The same for a follow-up: References, Newsgroups and Subject answering.
platform::TStringList FollowupLines(const platform::TStringList& message, const platform::TStringList& templ,
                                    std::string_view quote);

// Open the reply or follow-up in a new compose window. answeredKey: the
// stored message answered (its status goes back to read if the reply closes
// unsent), or empty.
TMessageWin* BuildReply(const platform::TStringList& message, const std::string& templateKey,
                        const std::string& answeredKey);
TMessageWin* BuildFollowup(const platform::TStringList& message, const std::string& templateKey);

void ClipboardReply(bool askTemplate);
void ClipboardFollowup(bool askTemplate);

// The template the user picks: the default one's key or "Templates" 0xFF
// name; empty when nothing was chosen.
std::string ChooseTemplate(const std::string& caption, int kind);

class TMergeForm : public QDialog {
    Q_OBJECT

public:
    explicit TMergeForm(QWidget* owner);

    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QWidget* ListPanel = nullptr;
    QLabel* ListLabel = nullptr;
    QListWidget* NameList = nullptr;

    // OK with nothing selected is refused with a box.
    void done(int result) override;
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace workspace
