// The outgoing queue: a composed message becomes an entry of "Mail Queue",
// written by a small progress box the user can still cancel.
#pragma once

#include "platform/StringList.h"

#include <QDialog>
#include <QTimer>

#include <string>

class QLabel;
class QPushButton;

namespace workspace {

using platform::TStringList;
class TTextEditor;

// Writes lines as a "Mail Queue" entry under their sent-entry name, moved on
// by a second while another entry has it. The database's code; name gets
// the name written.
int WriteQueueLines(const TStringList& lines, std::string& name);

class TQueueForm : public QDialog {
    Q_OBJECT

public:
    explicit TQueueForm(QWidget* owner);
    TQueueForm(QWidget* owner, const TStringList* lines);

    // Writes the lines (when there are any) and remembers the name.
    void WriteQueueEntry();
    const std::string& WrittenName() const { return written_; }
    // The database's code of the write; 0 before one.
    int WriteCode() const { return code_; }

    QLabel* Display = nullptr;
    QPushButton* CancelBtn = nullptr;
    QTimer StartTimer;
    QTimer CloseTimer;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void StartQueueing();
    void CloseWhenQueued();

    const TStringList* lines_ = nullptr;
    std::string written_;
    int code_ = 0;
    int pending_ = 0; // a modal result set, 0 none
};

// Runs the box; true when it closed with OK (1).
bool RunQueueBox(TQueueForm& box);
// Stores the editor's text as a queued message; the editor only loses its
// leading '#' lines. False when cancelled or when the write failed (after a box).
bool QueueMessage(TTextEditor* editor, int wrapColumn, bool showBox);

} // namespace workspace
