// The shared helpers that need widgets: placing a dialog, pasting plain text,
// the beep, and a progress bar as the console runner sees one.
#pragma once

#include "core/TConsoleApp.h"

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace core {

// Places form at the centre of owner, frame to frame; halves round toward zero.
void CenterOver(QWidget* form, QWidget* owner);

// Replaces the editor's selection with the clipboard's plain text. Text that
// the 8-bit table cannot hold is refused with a box; false then.
bool PastePlainText(QPlainTextEdit* edit);

// Overwrites the text a line edit holds in place, then empties the field
// with no undo history. What it cannot reach: the shorter buffers the field
// let go while the text was typed, and copies a caller kept of text(); the
// process's no-core-dump setting keeps those out of dumps.
void WipeLineEdit(QLineEdit* edit);

// The system beep; the type is accepted and ignored.
void SoundBeep(unsigned type = 0);
// Test seam: while set, every beep calls it instead of sounding.
void SetBeepHook(std::function<void()> hook);

// A QProgressBar advanced by the console runner.
class TProgressBarAdapter : public TProgress {
public:
    explicit TProgressBarAdapter(QProgressBar* bar) : bar_(bar) {}
    int Position() const override;
    void SetPosition(int position) override;

private:
    QProgressBar* bar_;
};

} // namespace core
