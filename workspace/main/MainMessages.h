// The two ways of reaching the main window with its private messages; the
// numbers and the record live in core/HostMessages.h.
#pragma once

#include "core/HostMessages.h"

#include <cstdint>

namespace workspace {

using core::WM_USER;
using enum core::HostMessage;
using core::ParamText;
using core::TextParam;
using core::TMessage;

// A synchronous send: the main window's Dispatch runs inside this call.
// 0 when there is no main window.
intptr_t SendToMain(int msg, intptr_t wParam = 0, intptr_t lParam = 0);

// A post: Dispatch runs later from the event loop. For UM_SENDNOW, L is the
// compose window (a QWidget*); when that window is gone before delivery, the
// message arrives with L = 0.
void PostToMain(int msg, intptr_t wParam = 0, intptr_t lParam = 0);

} // namespace workspace
