/*
 * Routes each box to the first taker: the active BoxResponder, then the installed shower, then
 * standard error with the default button as the result. The shower, the default owner and the
 * active responder are process-wide, each held in a function's static variable. Responders nest
 * through previous_ and must end in the reverse order of their creation.
 */
#include "platform/MessageBox.h"

#include <cstdio>

namespace platform {

namespace {

BoxShower& Shower()
{
    static BoxShower shower;
    return shower;
}

QWidget*& DefaultOwner()
{
    static QWidget* owner = nullptr;
    return owner;
}

BoxResponder*& ActiveResponder()
{
    static BoxResponder* responder = nullptr;
    return responder;
}

} // namespace

int DefaultButtonOf(unsigned flags)
{
    // The low four bits hold the button set and bits 8 to 11 the default's position. MB_YESNO |
    // MB_ICONWARNING | MB_DEFBUTTON2 is 0x134: set 4, position 1, so IDNO. A position the set does
    // not have falls back to its first button.
    const unsigned set = flags & 0xF;
    const unsigned def = (flags >> 8) & 0xF; // 0 first, 1 second, 2 third
    switch (set) {
    case MB_OKCANCEL: return def == 1 ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return def == 1 ? IDRETRY : def == 2 ? IDIGNORE : IDABORT;
    case MB_YESNOCANCEL: return def == 1 ? IDNO : def == 2 ? IDCANCEL : IDYES;
    case MB_YESNO: return def == 1 ? IDNO : IDYES;
    case MB_RETRYCANCEL: return def == 1 ? IDCANCEL : IDRETRY;
    default: return IDOK;
    }
}

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags, QWidget* owner)
{
    BoxRequest request{std::string(text), std::string(caption), flags, owner};
    if (BoxResponder* responder = ActiveResponder())
        return responder->Respond(request);
    if (Shower())
        return Shower()(request);
    // Nobody can press a button here, so the call returns at once.
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultButtonOf(flags);
}

int CoreMessageBox(std::string_view text, std::string_view caption, unsigned flags)
{
    return ShowMessageBox(text, caption, flags, DefaultOwner());
}

void SetDefaultBoxOwner(QWidget* owner) { DefaultOwner() = owner; }
QWidget* DefaultBoxOwner() { return DefaultOwner(); }
void SetBoxShower(BoxShower shower) { Shower() = std::move(shower); }

BoxResponder::BoxResponder() : previous_(ActiveResponder()) { ActiveResponder() = this; }

BoxResponder::~BoxResponder() { ActiveResponder() = previous_; }

bool BoxResponder::SawText(std::string_view fragment) const
{
    for (const BoxRequest& box : boxes_)
        if (box.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

int BoxResponder::Respond(const BoxRequest& request)
{
    boxes_.push_back(request);
    // Queued answers go first, even when a deciding function is set.
    if (!answers_.empty()) {
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (decide_)
        return decide_(request);
    return DefaultButtonOf(request.flags);
}

} // namespace platform
