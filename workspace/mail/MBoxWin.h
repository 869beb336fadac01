// The mailbox window with its list of messages, and the calls on the
// mailbox store that open windows follow. The store itself (bytes only) is
// MailboxStore.
#pragma once

#include "platform/StringList.h"
#include "workspace/store/MailboxStore.h"

#include <QAbstractScrollArea>
#include <QMdiSubWindow>

#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;

namespace workspace {

class TMailboxWin;
class TMailGrid;

// ---------------------------------------------------------------- the store's windows

// The open window of the mailbox whose name is exactly this, or null.
TMailboxWin* FindMailboxWindow(std::string_view name);
// Brings the mailbox's window to the front, or opens one; null for no name.
TMailboxWin* OpenMailboxWindow(const std::string& name);
// Asks for a name when none is given. The name, or empty when cancelled.
// An existing mailbox is left as it is.
std::string CreateMailbox(const std::string& name);
void DeleteMailbox(const std::string& name);
// MoveMailboxEntries, and the open windows of the moved entries follow. The
// number moved.
int TransferMailboxEntries(const std::string& name, const TRowFlags* flags, const std::string& dest,
                           const platform::TStringList* rows = nullptr);
// Every change of a stored entry's key (a rename, a move, a renamed folder
// above it) is told here: the open text windows that show oldKey or an entry
// below it, and the replies that answer one, follow.
void FollowStoredEntry(std::string oldKey, std::string newKey);
// The mailbox menu's list gains or loses the name and the main window is
// told; false when the menu did not list it.
void AddToMailboxMenu(const std::string& name);
bool RemoveFromMailboxMenu(const std::string& name);
void RefreshMailboxWindow(TMailboxWin* window);
// UM_OPENINBOX's work on the inbox window: reload, and the trailing new
// messages' first selected.
void ShowNewMessages(QMdiSubWindow* mailboxWindow);

// ---------------------------------------------------------------- selection

// The list's own selection: one flag per row (row 0 the header), the
// current row and the anchor of ranges.
struct TMailSelection {
    int rowCount = 1;
    int current = 0;
    int anchor = 0;
    int visible = 1;
    TRowFlags flags = TRowFlags(1, 0);

    void Reset(int rows);
    int LastRow() const { return rowCount - 1; }
    int ClampRow(int row) const;
    // Selects anchor..row and clears the others; the anchor keeps its flag.
    void SelectRows(int row);
    void SelectOnly(int row);
    int ClearSelection();
    int SelectedCount() const;
    void SelectAll();

    enum class KeyResult { None, Changed, Open };
    KeyResult Key(int key, bool shift, bool ctrl);
    // A left press on a message row.
    void Press(int row, bool shift, bool ctrl);
};

// ---------------------------------------------------------------- windows

class TMailGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    TMailGrid(QWidget* owner, const std::string& mailbox);
    ~TMailGrid() override;

    static constexpr int kRowHeight = 18;
    static constexpr int kHeaderHeight = 22;

    const std::string& Mailbox() const { return mailbox_; }
    const platform::TStringList& Rows() const { return rows_; }
    TMailSelection& Selection() { return sel_; }
    const TMailSelection& Selection() const { return sel_; }
    int TopRow() const { return top_; }
    int VisibleRows() const;

    void ReloadMailGrid();
    int ClearSelection();
    // Opens every selected message, top to bottom; the number opened.
    int OpenSelected();
    int SelectFirstNew();
    void SelectAll();
    // Stores the current row into "Mailbox Pos" (not after the mailbox went).
    void StorePos();
    void ForgetPos() { keepPos_ = false; }

    void SetCurrent(int row);
    void SetTopRow(int row);

    // The columns' widths left to right; the last (Subject) reaches past the
    // visible area.
    std::vector<int> ColumnWidths() const;
    // The Date column: the Part's 108 pixels, or what the widest value it can
    // hold ("yy-mm-dd  hh:nn pm  <-") needs in the font, when more.
    static int DateColumnWidth(const QFont& font);
    // Columns but the last are widened (or narrowed) by dragging their right
    // edge in the header row.
    static constexpr int kMinColumnWidth = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void LoadMailGrid();
    void UpdateScrollBars();
    int RowAt(int y) const;
    // The column whose right edge lies under x in the header row, or -1.
    int EdgeAt(const QPoint& at) const;
    void DrawRow(QPainter& p, int row, int y, const std::vector<int>& widths);

    std::string mailbox_;
    platform::TStringList rows_;
    TMailSelection sel_;
    int top_ = 1;
    bool pop3_ = false;
    std::vector<int> fixed_; // every column's width but the Subject's
    bool widened_ = false;   // the user set a width
    int drag_ = -1;
    int dragFromX_ = 0;
    int dragFromWidth_ = 0;
    bool keepPos_ = true;
    bool posStored_ = false;
};

class TMailboxWin : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TMailboxWin(const std::string& mailbox);
    ~TMailboxWin() override;

    const std::string& MailboxName() const { return mailbox_; }
    // True once closed (it is freed later).
    bool Closed() const { return closed_; }
    TMailGrid* Grid() const { return grid_; }
    QMenu* PopupMenu() const { return popup_; }
    QMenu* EditMenu() const { return editMenu_; }

    void DeleteSelectedClick();
    void TransferSelectedClick();
    void DeleteMailboxClick();
    void MailboxMenuToggle(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PopupOpening();

    std::string mailbox_;
    bool closed_ = false;
    TMailGrid* grid_ = nullptr;
    QMenu* popup_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QAction* menuItem_ = nullptr;
    QAction* openItem_ = nullptr;
    QAction* deleteItem_ = nullptr;
    QAction* transferItem_ = nullptr;
};

} // namespace workspace
