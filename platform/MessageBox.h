// The one message-box function of the system. Core code calls it without any
// widget header; the GUI layer installs the real box, tests install a
// responder that records and answers every box.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform {

// Button sets, icons and default buttons with their Win32 values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct BoxRequest {
    std::string text; // 8-bit text, as the program holds its texts
    std::string caption;
    unsigned flags = MB_OK;
    QWidget* owner = nullptr;
};

using BoxShower = std::function<int(const BoxRequest&)>;

// Shows a box and returns the button pressed (IDOK, IDYES, ...).
int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags, QWidget* owner);
// The same with the default owner (the main window, or the plug-in's owner form).
int CoreMessageBox(std::string_view text, std::string_view caption, unsigned flags = MB_OK);

void SetDefaultBoxOwner(QWidget* owner);
QWidget* DefaultBoxOwner();

// Installed once by the GUI layer; without one, boxes go to standard error.
void SetBoxShower(BoxShower shower);

// The button a box returns when nobody presses another one.
int DefaultButtonOf(unsigned flags);

// Test seam: while one exists, every box is recorded and answered by it.
class BoxResponder {
public:
    BoxResponder();
    ~BoxResponder();
    BoxResponder(const BoxResponder&) = delete;
    BoxResponder& operator=(const BoxResponder&) = delete;

    // Answers for the next boxes, in order; after them, each box's default button.
    void Answer(int result) { answers_.push_back(result); }
    // Or a function that decides from the request (used when the queue is empty).
    void AnswerWith(std::function<int(const BoxRequest&)> decide) { decide_ = std::move(decide); }

    const std::vector<BoxRequest>& Boxes() const { return boxes_; }
    int Count() const { return static_cast<int>(boxes_.size()); }
    const BoxRequest& Last() const { return boxes_.back(); }
    bool SawText(std::string_view fragment) const;
    void Clear() { boxes_.clear(); }
    // Answers given that no box has taken yet.
    int Unused() const { return static_cast<int>(answers_.size()); }

    int Respond(const BoxRequest& request);

private:
    std::vector<BoxRequest> boxes_;
    std::deque<int> answers_;
    std::function<int(const BoxRequest&)> decide_;
    BoxResponder* previous_ = nullptr;
};

} // namespace platform
