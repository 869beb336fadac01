// The shared helpers that need widgets: placing a dialog, pasting plain text,
// the beep, and a progress bar as the console runner sees one.
#pragma once

#include "core/TConsoleApp.h"
#include "platform/LineEditWipe.h"
#include "platform/StorableText.h"

#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;
class QPoint;
class QRect;
class QString;
class QProgressBar;
class QWidget;

namespace core {

// Places form at the centre of owner, frame to frame; halves round toward
// zero. The form stays on the available area of the owner's screen.
void CenterOver(QWidget* form, QWidget* owner);

// The top left that keeps a frame of this size inside area; one larger than
// the area keeps its top left corner there.
QPoint KeptOnArea(const QRect& frame, const QRect& area);
// The available area of the screen the widget is on (the primary screen's
// when it has none).
QRect AvailableArea(const QWidget* widget);

// Replaces the editor's selection with the clipboard's plain text. Text that
// the 8-bit table cannot hold is refused with a box; false then.
bool PastePlainText(QPlainTextEdit* edit);

// The wipe of a line edit's secret lives in platform/LineEditWipe.h.
using platform::WipeLineEdit;
// The refusal of text the 8-bit table cannot hold lives in
// platform/StorableText.h.
using platform::UnstorableTextRefusal;
// That refusal in a box (the product name as caption when none is given);
// true, and no box, when every character can be stored.
bool AcceptStorableText(const QString& text, QWidget* owner, std::string_view caption = {});

// A data file that a read found damaged: which file, that nothing was
// written over it, and the way out.
std::string DamagedDataFileText(const std::string& file);
// Says so in a box, once per file in a run.
void ReportDamagedDataFile(const std::string& file, QWidget* owner);

// A fixed-size dialog with a title bar, a system menu and a close box.
void SetFixedDialogFlags(QDialog* dialog);

// A dialog's Ok (the default) and Cancel buttons, right-aligned in one row
// and wired to accept and reject.
struct TOkCancelRow {
    QHBoxLayout* row;
    QPushButton* ok;
    QPushButton* cancel;
};
TOkCancelRow MakeOkCancelRow(QDialog* dialog);

// The system beep; the type is accepted and ignored.
void SoundBeep(unsigned type = 0);
// Test seam: while one exists, every beep is counted by it instead of
// sounding; the latest made counts.
class BeepCounter {
public:
    BeepCounter();
    ~BeepCounter();
    BeepCounter(const BeepCounter&) = delete;
    BeepCounter& operator=(const BeepCounter&) = delete;

    int Count() const { return count_; }
    void Heard() { ++count_; }

private:
    int count_ = 0;
    BeepCounter* previous_ = nullptr;
};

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
