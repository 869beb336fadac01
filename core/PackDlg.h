// The small modal window that packs the main database while it shows which
// folder is being copied.
#pragma once

#include "core/Pack.h"

#include <QDialog>

#include <string>

class QCloseEvent;
class QLabel;
class QShowEvent;
class QTimer;

namespace core {

class TPackForm : public QDialog {
    Q_OBJECT

public:
    // dbFile empty: the main database file. The hooks replace the label
    // update's pumping and pause (tests).
    explicit TPackForm(QWidget* owner, std::string dbFile = {}, PackHooks hooks = {});

    const std::string& NewFileName() const { return newName_; }
    bool Packing() const { return packing_; }

    // Only the end of the copy closes the window; the swap or the discard
    // happens here.
    void done(int result) override;
    void reject() override;

    QLabel* StatusLabel = nullptr;
    QTimer* StartTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void StartPack();

private:
    void DoPack();

    std::string dbFile_;
    std::string newName_;
    PackHooks hooks_;
    bool started_ = false;
    bool packing_ = false;
    bool finished_ = false;
};

// Creates the window owned by the main window, packs, frees it; 1 when the
// packed copy took the old file's place, 2 otherwise.
int PackDatabase(QWidget* owner = nullptr);

} // namespace core
