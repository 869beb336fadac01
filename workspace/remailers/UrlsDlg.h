// The URL manager: the five URL lists the document tool takes its addresses
// from, one page each; only a list's first line is used.
#pragma once

#include <QDialog>

#include <array>

class QTabWidget;

namespace workspace {

class TTextEditor;

class TUrlsForm : public QDialog {
    Q_OBJECT

public:
    explicit TUrlsForm(QWidget* owner);

    QTabWidget* Pages() const { return pages_; }
    TTextEditor* Memo(int i) const { return memos_.at(i); }

    // Brings the caret's line to the top, with the little animation.
    void MoveUrlToTop(TTextEditor* memo);

    // Stores the lists on "Ok" only; a move still running is finished first.
    void done(int result) override;
    void reject() override { done(2); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PageChanged(int index);

    QTabWidget* pages_ = nullptr;
    std::array<TTextEditor*, 5> memos_{};
    bool moving_ = false;
    int pendingResult_ = 0; // a close asked for while a move runs
};

// Runs the manager over the document tool; true after "Ok".
bool RunUrlManager(QWidget* httpForm);

} // namespace workspace
