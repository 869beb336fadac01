// The one way the program asks the user for a file. Widget code calls it; it
// shows the real file dialog, or, while a test's responder exists, the
// responder records the prompt and answers it, so no test waits for a person.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// An Open prompt for an existing file. Paths are bytes as the system spells
// them; the texts are 8-bit program texts.
struct FilePrompt {
    std::string caption{};   // empty: the dialog's own title
    std::string directory{}; // where the prompt starts
    std::string filter{};    // a dialog filter, e.g. "All files (*)"
    QWidget* owner = nullptr;
};

// The chosen file's full path, or nothing when the user cancels.
std::optional<std::string> PromptForFile(const FilePrompt& prompt);

// Test seam: while one exists, every file prompt is recorded and answered by
// it, in order; a prompt with no answer left is cancelled.
class FileResponder {
public:
    FileResponder();
    ~FileResponder();
    FileResponder(const FileResponder&) = delete;
    FileResponder& operator=(const FileResponder&) = delete;

    void Answer(std::string path) { answers_.emplace_back(std::move(path)); }
    void Cancel() { answers_.emplace_back(std::nullopt); }

    const std::vector<FilePrompt>& Prompts() const { return prompts_; }
    int Count() const { return static_cast<int>(prompts_.size()); }
    const FilePrompt& Last() const { return prompts_.back(); }
    // Answers given that no prompt has taken yet.
    int Unused() const { return static_cast<int>(answers_.size()); }

    std::optional<std::string> Respond(const FilePrompt& prompt);

private:
    std::vector<FilePrompt> prompts_;
    std::deque<std::optional<std::string>> answers_;
    FileResponder* previous_ = nullptr;
};

} // namespace platform
