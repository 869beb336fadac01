/*
 * Sends each file prompt to the active FileResponder or, when there is none, to Qt's dialog.
 * Responders form a chain through previous_, so an inner one takes over until it is destroyed, and
 * they must end in the reverse order of their creation.
 */
#include "platform/FilePrompt.h"

#include "platform/Cp1252.h"
#include "platform/ProgramPaths.h"

#include <QFileDialog>

namespace platform {

namespace {

FileResponder*& ActiveResponder()
{
    static FileResponder* responder = nullptr;
    return responder;
}

std::optional<std::string> ShowFileDialog(const FilePrompt& prompt)
{
    // Qt's own dialog on every desktop, so it behaves the same everywhere.
    const QString path = QFileDialog::getOpenFileName(prompt.owner, ToWidgetText(prompt.caption),
                                                      PathText(prompt.directory), ToWidgetText(prompt.filter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // Qt returns an empty path when the dialog is cancelled.
    if (path.isEmpty())
        return std::nullopt;
    return PathBytes(path);
}

} // namespace

std::optional<std::string> PromptForFile(const FilePrompt& prompt)
{
    if (FileResponder* responder = ActiveResponder())
        return responder->Respond(prompt);
    return ShowFileDialog(prompt);
}

FileResponder::FileResponder() : previous_(ActiveResponder()) { ActiveResponder() = this; }

FileResponder::~FileResponder() { ActiveResponder() = previous_; }

std::optional<std::string> FileResponder::Respond(const FilePrompt& prompt)
{
    // Recorded before an answer is looked for, so a prompt that ends up cancelled is counted too.
    prompts_.push_back(prompt);
    if (answers_.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

} // namespace platform
