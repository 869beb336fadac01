/*
 * Shows a mailbox as a list window and carries out what the user does there: selecting, opening,
 * deleting and transferring entries. TMailboxWin owns the menus and asks for confirmation,
 * TMailGrid paints and scrolls, and TMailSelection turns keys and clicks into row flags. Row 0 is
 * the title in both the row list and the flags, so one index serves both and entries start at 1.
 * After a change in the store the grid is reloaded, and the free functions at the top keep other
 * windows and the mailbox menu in step.
 */
#include "workspace/mail/MBoxWin.h"

#include "core/DbPath.h"
#include "core/FileManBlocks.h"
#include "core/GuiUtil.h"
#include "core/PlugIns.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "workspace/mail/MsgInWin.h"
#include "workspace/face/MainFace.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/pickers/NNameDlg.h"
#include "workspace/pickers/PicBoxDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace workspace {

namespace {

// The hourglass while a bulk change runs.
struct TWaitCursor {
    // Qt stacks override cursors, so nested waits are fine as long as each set is matched by one
    // restore.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Window updates held off, given back only by the one that took them.
struct TUpdateLock {
    // When updates are already off, taken stays false and the destructor leaves them off for the
    // outer holder. The QPointer covers a widget destroyed in the meantime.
    explicit TUpdateLock(QWidget* w) : widget(w), taken(w && w->updatesEnabled())
    {
        if (taken)
            widget->setUpdatesEnabled(false);
    }
    ~TUpdateLock()
    {
        if (taken && widget)
            widget->setUpdatesEnabled(true);
    }
    QPointer<QWidget> widget;
    bool taken;
};

} // namespace

// ---------------------------------------------------------------- the store's windows

TMailboxWin* FindMailboxWindow(std::string_view name)
{
    TMainFace* main = MainFace();
    if (!main || !main->MdiArea())
        return nullptr;
    for (QMdiSubWindow* child : main->MdiArea()->subWindowList())
        if (auto* box = qobject_cast<TMailboxWin*>(child); box && !box->Closed() && box->MailboxName() == name)
            return box;
    return nullptr;
}

TMailboxWin* OpenMailboxWindow(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (TMailboxWin* open = FindMailboxWindow(name)) {
        if (TMainFace* main = MainFace())
            main->MdiArea()->setActiveSubWindow(open);
        open->showNormal();
        return open;
    }
    auto* window = new TMailboxWin(name);
    if (TMainFace* main = MainFace())
        main->AddChild(window);
    else
        window->show();
    return window;
}

std::string CreateMailbox(const std::string& name)
{
    // An empty name asks the user. An empty result means that no name was given or that the store
    // failed.
    const std::string chosen = name.empty() ? AskNewMailboxName() : name;
    if (chosen.empty())
        return {};
    // An empty entry over an existing mailbox would drop its messages.
    if (MailboxExists(chosen))
        return chosen;
    if (StoreEmptyMailbox(chosen) != core::DbOk)
        return {};
    AddToMailboxMenu(chosen);
    return chosen;
}

void DeleteMailbox(const std::string& name)
{
    DeleteMailboxRecord(name);
    RemoveFromMailboxMenu(name);
}

int TransferMailboxEntries(const std::string& name, const TRowFlags* flags, const std::string& dest,
                           const platform::TStringList* rows)
{
    // The moves are collected first and followed once the store is done, so open windows get keys
    // that already exist.
    TEntryMoves moves;
    const int moved = MoveMailboxEntries(name, flags, dest, rows, moves);
    for (const auto& [oldKey, newKey] : moves)
        FollowStoredEntry(oldKey, newKey);
    return moved;
}

// The keys are taken by value: a caller may pass a window's own DbKey, which FollowKey can change
// while the loop still needs the old one.
void FollowStoredEntry(std::string oldKey, std::string newKey)
{
    TMainFace* main = MainFace();
    if (!main || SameStoredKey(oldKey, newKey))
        return;
    for (QMdiSubWindow* child : main->MdiArea()->subWindowList()) {
        TTextWin* text = AsTextWin(child);
        if (!text)
            continue;
        if (const std::string key = FollowedKey(text->DbKey, oldKey, newKey); !key.empty())
            text->FollowKey(key);
        // A compose window also remembers the message it replies to, and that entry may have moved
        // even when its own has not.
        if (TMessageWin* compose = AsComposeWindow(child))
            if (const std::string key = FollowedKey(compose->RepliedKey, oldKey, newKey); !key.empty())
                compose->RepliedKey = key;
    }
}

void AddToMailboxMenu(const std::string& name)
{
    // The send runs the main window's dispatch inside the call, so the name has to be stored
    // before it.
    StoreMailboxMenuName(name);
    SendToMain(UM_MAILBOXMENU);
}

bool RemoveFromMailboxMenu(const std::string& name)
{
    // A name that was not in the menu sends nothing, so a repeated call does no harm.
    if (!DropMailboxMenuName(name))
        return false;
    SendToMain(UM_MAILBOXMENU);
    return true;
}

void RefreshMailboxWindow(TMailboxWin* window)
{
    if (window)
        window->Grid()->ReloadMailGrid();
}

void ShowNewMessages(QMdiSubWindow* mailboxWindow)
{
    auto* window = qobject_cast<TMailboxWin*>(mailboxWindow);
    if (!window)
        return;
    window->Grid()->ReloadMailGrid();
    // The reload marks the remembered row, which has to be cleared or it would stay selected
    // beside the new message.
    window->Grid()->ClearSelection();
    window->Grid()->SelectFirstNew();
}

// ---------------------------------------------------------------- selection

void TMailSelection::Reset(int rows)
{
    // The title row is counted, so there is at least one flag and LastRow() is 0 for an empty
    // mailbox.
    rowCount = std::max(1, rows);
    flags.assign(size_t(rowCount), 0);
    current = std::min(current, LastRow());
    anchor = std::min(anchor, LastRow());
}

int TMailSelection::ClampRow(int row) const
{
    // With 4 entries, -3 and 0 give 1, and 9 gives 4. The title row comes back just when there are
    // no entries.
    row = std::max(0, std::min(row, LastRow()));
    if (row == 0 && rowCount > 1)
        row = 1;
    return row;
}

void TMailSelection::SelectRows(int row)
{
    // With the anchor at 3 and row 5, rows 4 and 5 are set and rows 1 and 2 cleared. The anchor
    // keeps its own flag, so one switched off with Ctrl stays off.
    const int lo = std::min(anchor, row), hi = std::max(anchor, row);
    for (int r = 1; r < rowCount; ++r)
        if (r != anchor)
            flags[size_t(r)] = (r >= lo && r <= hi) ? 1 : 0;
}

void TMailSelection::SelectOnly(int row)
{
    // The row must lie within the flags; both callers have checked or clamped it. It becomes the
    // anchor for a later Shift range.
    std::fill(flags.begin(), flags.end(), 0);
    flags[size_t(row)] = 1;
    anchor = row;
}

int TMailSelection::ClearSelection()
{
    int n = 0;
    for (unsigned char& f : flags) {
        n += f ? 1 : 0;
        f = 0;
    }
    return n;
}

int TMailSelection::SelectedCount() const
{
    int n = 0;
    // Row 0 is skipped because loading an empty mailbox sets its flag, which must not count as a
    // message.
    for (int r = 1; r < rowCount; ++r)
        n += flags[size_t(r)] ? 1 : 0;
    return n;
}

void TMailSelection::SelectAll()
{
    for (int r = 1; r < rowCount; ++r)
        flags[size_t(r)] = 1;
}

// Works out the row a key leads to and adjusts the flags; the grid does the scrolling and opening
// from the result. Space toggles the current row without moving.
TMailSelection::KeyResult TMailSelection::Key(int key, bool shift, bool ctrl)
{
    (void)ctrl;
    int target = current;
    switch (key) {
    case Qt::Key_Space:
        if (current > 0) {
            flags[size_t(current)] ^= 1;
            anchor = current;
        }
        return KeyResult::Changed;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyResult::Open;
    case Qt::Key_PageUp: target = current - visible - 1; break;
    case Qt::Key_PageDown: target = current + visible - 1; break;
    case Qt::Key_End: target = LastRow(); break;
    case Qt::Key_Home: target = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Up: target = current - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: target = current + 1; break;
    default: return KeyResult::None;
    }
    target = ClampRow(target);
    // A key that leads nowhere, such as Up on row 1, leaves a multiple selection alone. A target
    // of 0 means an empty mailbox.
    if (target == current || target == 0)
        return KeyResult::None;
    if (shift)
        SelectRows(target);
    else
        SelectOnly(target);
    current = target;
    return KeyResult::Changed;
}

void TMailSelection::Press(int row, bool shift, bool ctrl)
{
    // RowAt gives 0 for the header and -1 below the last entry; neither may change the selection.
    if (row <= 0 || row > LastRow())
        return;
    current = row;
    // Shift keeps the anchor, so repeated Shift clicks stretch or shrink one range; the other two
    // cases move it to the clicked row.
    if (shift) {
        SelectRows(row);
    } else if (ctrl) {
        flags[size_t(row)] ^= 1;
        anchor = row;
    } else {
        SelectOnly(row);
    }
}

// ---------------------------------------------------------------- grid

namespace {

int MeasureDateColumn(const QFont& font)
{
    const QFontMetrics fm(font);
    // Digits can differ in width in a proportional font, so the widest one fills the sample date,
    // together with the wider of am and pm and of the two arrows. The column then fits without
    // measuring real entries.
    QChar digit = u'0';
    for (char16_t c = u'0'; c <= u'9'; ++c)
        if (fm.horizontalAdvance(QChar(c)) > fm.horizontalAdvance(digit))
            digit = QChar(c);
    const QString d2 = QString(2, digit);
    const QString suffix = fm.horizontalAdvance("am") >= fm.horizontalAdvance("pm") ? "am" : "pm";
    const QString arrow = fm.horizontalAdvance("<-") >= fm.horizontalAdvance("->") ? "<-" : "->";
    const QString widest = d2 + "-" + d2 + "-" + d2 + "  " + d2 + ":" + d2 + " " + suffix + "  " + arrow;
    // The cell's text starts 6 pixels in and ends 4 short of its right edge.
    return std::max(108, fm.horizontalAdvance(widest) + 10 + 2);
}

} // namespace

TMailGrid::TMailGrid(QWidget* owner, const std::string& mailbox) : QAbstractScrollArea(owner), mailbox_(mailbox)
{
    setObjectName("MailGrid");
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This must be known before the widths are set and the rows loaded: with the plugin a status
    // column of 20 pixels stands before the date, which moves from index 0 to 1.
    pop3_ = core::Pop3PluginLoaded();
    fixed_ = pop3_ ? std::vector<int>{20, DateColumnWidth(font()), 180}
                   : std::vector<int>{DateColumnWidth(font()), 180};
    viewport()->setMouseTracking(true);
    LoadMailGrid();
}

int TMailGrid::DateColumnWidth(const QFont& font)
{
    // Measured once per font: every window opened asks again.
    static QHash<QString, int> widths;
    const QString key = font.key();
    if (const auto known = widths.constFind(key); known != widths.constEnd())
        return *known;
    const int width = MeasureDateColumn(font);
    widths.insert(key, width);
    return width;
}

TMailGrid::~TMailGrid()
{
    // The database may be gone by now (secured at the main window's close).
    if (!posStored_ && MainDbPresent())
        StorePos();
}

void TMailGrid::StorePos()
{
    // Set even when nothing is written, so the destructor does not try again after ForgetPos.
    posStored_ = true;
    if (keepPos_ && !mailbox_.empty())
        StoreMailboxPos(mailbox_, sel_.current);
}

// Counts whole rows and gives at least 1, so paging and scrolling still work in a window lower
// than its header.
int TMailGrid::VisibleRows() const { return std::max(1, (viewport()->height() - kHeaderHeight) / kRowHeight); }

std::vector<int> TMailGrid::ColumnWidths() const
{
    std::vector<int> widths = fixed_;
    // The subject column is as wide as the view less one pixel, so it can be scrolled fully into
    // sight whatever the fixed columns take.
    widths.push_back(viewport()->width() - 1);
    return widths;
}

int TMailGrid::EdgeAt(const QPoint& at) const
{
    // Column edges can be grabbed in the header alone, within 3 pixels on either side. The subject
    // column has no edge to drag.
    if (at.y() < 0 || at.y() >= kHeaderHeight)
        return -1;
    int x = -horizontalScrollBar()->value();
    for (size_t col = 0; col < fixed_.size(); ++col) {
        x += fixed_[col];
        if (std::abs(at.x() - x) <= 3)
            return int(col);
    }
    return -1;
}

void TMailGrid::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // Once the user has dragged a column, a new font no longer resets the date width.
    if (event->type() == QEvent::FontChange && !widened_) {
        fixed_[pop3_ ? 1 : 0] = DateColumnWidth(font());
        UpdateScrollBars();
        viewport()->update();
    }
}

void TMailGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ >= 0) {
        // The width is counted from where the drag began, not from the last move, so running into
        // the minimum causes no drift. A 180 pixel column grabbed at x 200 is 210 wide at x 230.
        fixed_[size_t(drag_)] = std::max(kMinColumnWidth, dragFromWidth_ + at.x() - dragFromX_);
        widened_ = true;
        UpdateScrollBars();
        viewport()->update();
        return;
    }
    if (EdgeAt(at) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

void TMailGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_ = -1;
}

void TMailGrid::LoadMailGrid()
{
    rows_ = MailboxEntries(mailbox_);
    // The title goes in before Reset, so that the flags get the same count as the rows.
    rows_.Insert(0, std::string(core::kMailboxTitle));
    sel_.current = 0;
    sel_.anchor = 0;
    sel_.Reset(rows_.Count());
    sel_.visible = VisibleRows();
    const int remembered = sel_.ClampRow(MailboxPos(mailbox_));
    if (remembered != 0) {
        if (sel_.LastRow() <= sel_.visible)
            top_ = 1;
        else
            top_ = std::max(1, remembered - sel_.visible / 2);
    }
    // In an empty mailbox this marks the title row, which SelectedCount and OpenSelected leave
    // out.
    sel_.flags[size_t(remembered)] = 1;
    sel_.anchor = remembered;
    SetTopRow(top_);
    sel_.current = remembered;
    UpdateScrollBars();
}

void TMailGrid::ReloadMailGrid()
{
    const int oldTop = top_;
    // LoadMailGrid reads the position back from the store, so the current row is written first. It
    // is kept as a number: at row 12 with 10 entries left, row 10 becomes current.
    StoreMailboxPos(mailbox_, sel_.current);
    LoadMailGrid();
    // Loading centres the current row; going back to the old top row keeps the list from jumping
    // under the user.
    if (oldTop >= 1 && oldTop <= sel_.LastRow())
        SetTopRow(oldTop);
    if (sel_.LastRow() <= VisibleRows())
        SetTopRow(1);
    viewport()->update();
}

int TMailGrid::ClearSelection()
{
    const int n = sel_.ClearSelection();
    viewport()->update();
    return n;
}

int TMailGrid::OpenSelected()
{
    // Opening a new message renames it and reloads this very list, so the
    // names are taken first.
    std::vector<std::string> names;
    for (int r = 1; r < rows_.Count(); ++r)
        if (sel_.flags[size_t(r)])
            names.push_back(rows_[r]);
    const std::string mailbox = mailbox_;
    int opened = 0;
    for (const std::string& entry : names) {
        // The entry's stored state picks the window: an incoming message opens for reading,
        // another one as a stored message. Those that fail to open are left out of the count.
        const std::string key = MailboxFolderKey(mailbox) + core::KeySeparator + entry;
        const bool ok = IsIncomingEntry(key) ? OpenIncomingMessage(mailbox, entry) : OpenStoredMessage(mailbox, entry);
        opened += ok ? 1 : 0;
    }
    return opened;
}

int TMailGrid::SelectFirstNew()
{
    int row = sel_.LastRow();
    // Going to the end first and then up to the found row shows the new messages together with the
    // end of the list when they fit.
    SetCurrent(row);
    // Finds the top of the run of new messages at the end. If rows 2, 4 and 5 of 5 are 'N', the
    // result is 4, since row 3 ends the run.
    while (row > 1 && GetEntryStatus(MailboxFolderKey(mailbox_) + core::KeySeparator + rows_[row - 1]) == 'N')
        --row;
    SetCurrent(row);
    sel_.flags[size_t(row)] = 1;
    viewport()->update();
    return row;
}

void TMailGrid::SelectAll()
{
    sel_.SelectAll();
    viewport()->update();
}

void TMailGrid::SetCurrent(int row)
{
    sel_.current = std::max(0, std::min(row, sel_.LastRow()));
    const int visible = VisibleRows();
    // Scrolls no further than needed: with top row 1 and 10 visible, going to row 12 makes 3 the
    // top row.
    if (sel_.current >= 1 && sel_.current < top_)
        SetTopRow(sel_.current);
    else if (sel_.current >= top_ + visible)
        SetTopRow(sel_.current - visible + 1);
    viewport()->update();
}

void TMailGrid::SetTopRow(int row)
{
    // The last page stays full: 30 entries with 10 visible allow 21 as the highest top row.
    const int maxTop = std::max(1, sel_.LastRow() - VisibleRows() + 1);
    top_ = std::max(1, std::min(row, maxTop));
    UpdateScrollBars();
    viewport()->update();
}

void TMailGrid::UpdateScrollBars()
{
    const int visible = VisibleRows();
    // Without the blocker, setting the range or value would come back through scrollContentsBy and
    // overwrite top_.
    const QSignalBlocker v(verticalScrollBar());
    verticalScrollBar()->setRange(0, std::max(0, sel_.LastRow() - visible));
    verticalScrollBar()->setPageStep(visible);
    // The bar counts from 0 and top_ from 1. The range has to be set first, because Qt clamps the
    // value to it.
    verticalScrollBar()->setValue(top_ - 1);
    int total = 0;
    for (int w : ColumnWidths())
        total += w;
    // Fixed columns of 20, 110 and 180 in a 480 pixel view total 789 with the subject column, so
    // the range ends at 309.
    horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void TMailGrid::scrollContentsBy(int, int)
{
    // No pixels are moved: the header must stay in place, so the whole view is painted again.
    // Horizontal scrolling comes through here too.
    top_ = verticalScrollBar()->value() + 1;
    viewport()->update();
}

void TMailGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The new height changes the page size, and a taller view may leave top_ too far down, so
    // SetTopRow clamps it again.
    sel_.visible = VisibleRows();
    SetTopRow(top_);
}

int TMailGrid::RowAt(int y) const
{
    if (y < kHeaderHeight)
        return 0;
    // Counts down from the top row. The space below the last entry gives -1, which callers must
    // not use as an index.
    const int row = top_ + (y - kHeaderHeight) / kRowHeight;
    return row <= sel_.LastRow() ? row : -1;
}

void TMailGrid::DrawRow(QPainter& p, int row, int y, const std::vector<int>& widths)
{
    const QPalette& pal = palette();
    const bool header = row == 0;
    const int height = header ? kHeaderHeight : kRowHeight;
    const std::string& entry = rows_[row];
    const bool selected = !header && sel_.flags[size_t(row)];
    int x = -horizontalScrollBar()->value();
    const std::string key = MailboxFolderKey(mailbox_) + core::KeySeparator + entry;
    for (size_t col = 0; col < widths.size(); ++col) {
        const QRect cell(x, y, widths[col], height);
        x += widths[col];
        // Without the plugin there is no status column, so column 0 is already the date; adding 1
        // lets both layouts share the code below.
        const int kind = int(col) + (pop3_ ? 0 : 1); // 0 S, 1 Date, 2 Who, 3 Subject
        std::string text;
        if (header) {
            text = MailTitleText(entry, kind);
            p.fillRect(cell, pal.button());
            p.setPen(pal.light().color());
            p.drawLine(cell.topLeft(), cell.topRight());
            p.drawLine(cell.topLeft(), cell.bottomLeft());
            p.setPen(pal.dark().color());
            p.drawLine(cell.bottomLeft(), cell.bottomRight());
            p.drawLine(cell.topRight(), cell.bottomRight());
        } else {
            if (kind == 0)
                text = std::string(1, GetEntryStatus(key));
            else if (kind == 1)
                text = MailDateText(entry);
            else if (kind == 2)
                text = MailWhoText(entry);
            else
                text = MailSubjectText(entry, pop3_);
            p.fillRect(cell, selected ? pal.highlight() : pal.base());
        }
        QRect inner = cell.adjusted(1, 2, -1 - 3, -2);
        // A new message shows as a red dot instead of its letter.
        if (kind == 0 && !header && text == "N") {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::red);
            p.drawEllipse(QRect(inner.left() + 5, inner.top() + 3, 8, 8));
            p.restore();
        } else {
            p.save();
            // Long text must not run into the next cell; the restore below lifts the clip before
            // that cell is drawn.
            p.setClipRect(inner);
            p.setPen(header ? pal.buttonText().color() : selected ? pal.highlightedText().color() : pal.text().color());
            p.drawText(inner.adjusted(5, header ? 1 : 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       platform::ToWidgetText(text));
            p.restore();
        }
        if (!header && row == sel_.current) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // One pixel wider than the cell, so that the frames of neighbouring cells meet and
            // look like one around the row.
            focus.rect = cell.adjusted(0, 0, 1, 0);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

void TMailGrid::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    p.setFont(font());
    const std::vector<int> widths = ColumnWidths();
    DrawRow(p, 0, 0, widths);
    // One row more than fits whole, for the one cut off at the bottom edge.
    const int visible = VisibleRows() + 1;
    for (int i = 0; i < visible; ++i) {
        const int row = top_ + i;
        if (row > sel_.LastRow())
            break;
        DrawRow(p, row, kHeaderHeight + i * kRowHeight, widths);
    }
}

void TMailGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return; // the popup opens as usual; nothing moves
    // Edges are tested before rows, so grabbing a column does not touch the selection.
    if (const int edge = EdgeAt(event->position().toPoint()); edge >= 0) {
        drag_ = edge;
        dragFromX_ = event->position().toPoint().x();
        dragFromWidth_ = fixed_[size_t(edge)];
        return;
    }
    const int row = RowAt(event->position().toPoint().y());
    if (row <= 0)
        return;
    sel_.Press(row, event->modifiers() & Qt::ShiftModifier, (event->modifiers() & Qt::ControlModifier) != 0);
    // The selection already has this row as current; the call scrolls it into view and repaints.
    SetCurrent(row);
}

void TMailGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt reports the second of two quick presses as a double click. With Ctrl it is passed on as a
    // press, so that fast toggling loses none.
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
        OpenSelected();
        return;
    }
    mousePressEvent(event);
}

void TMailGrid::keyPressEvent(QKeyEvent* event)
{
    // Page keys move by this number, so it is brought up to date before the key is worked out.
    sel_.visible = VisibleRows();
    const auto result = sel_.Key(event->key(), event->modifiers() & Qt::ShiftModifier,
                                 (event->modifiers() & Qt::ControlModifier) != 0);
    if (result == TMailSelection::KeyResult::Open) {
        OpenSelected();
        return;
    }
    if (result == TMailSelection::KeyResult::Changed)
        SetCurrent(sel_.current);
}

// ---------------------------------------------------------------- window

TMailboxWin::TMailboxWin(const std::string& mailbox) : QMdiSubWindow(nullptr), mailbox_(mailbox)
{
    setObjectName("MailboxWin");
    // Closing destroys the window, so others look it up with FindMailboxWindow instead of keeping
    // a pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(platform::ToWidgetText(mailbox));
    setProperty("mailbox", QByteArray::fromStdString(mailbox));
    grid_ = new TMailGrid(this, mailbox);
    setWidget(grid_);
    resize(485, 300);

    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    menuItem_ = popup_->addAction("&Mailbox Menu");
    menuItem_->setObjectName("PopupMailboxMenuItem");
    menuItem_->setCheckable(true);
    popup_->addSeparator();
    openItem_ = popup_->addAction("&Open");
    openItem_->setObjectName("PopupOpenItem");
    deleteItem_ = popup_->addAction("&Delete...");
    deleteItem_->setObjectName("PopupDeleteItem");
    deleteItem_->setShortcut(QKeySequence(Qt::Key_Delete));
    deleteItem_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut in a popup menu alone does not reach the focused grid; adding the action there
    // makes the Delete key work while the menu is closed.
    grid_->addAction(deleteItem_);
    transferItem_ = popup_->addAction("&Transfer...");
    transferItem_->setObjectName("PopupTransferItem");
    popup_->addSeparator();
    QAction* deleteBox = popup_->addAction("Delete &Mailbox...");
    deleteBox->setObjectName("PopupDeleteMailboxItem");
    popup_->addSeparator();
    QAction* selectAll = popup_->addAction("Select &All");
    selectAll->setObjectName("PopSelectAllItem");

    const bool outbox = mailbox == "outbox";
    // The outbox shows as checked and cannot be switched off.
    menuItem_->setChecked(outbox || IsInMailboxMenu(mailbox));
    menuItem_->setEnabled(!outbox);

    // triggered comes from the user's choice, not from setChecked, so PopupOpening can update the
    // mark without changing the menu.
    connect(menuItem_, &QAction::triggered, this, &TMailboxWin::MailboxMenuToggle);
    connect(openItem_, &QAction::triggered, this, [this] {
        TWaitCursor wait;
        grid_->OpenSelected();
    });
    connect(deleteItem_, &QAction::triggered, this, [this] {
        // The Delete key gets here without the popup, so an empty selection is turned away before
        // the question is shown.
        if (grid_->Selection().SelectedCount() > 0)
            DeleteSelectedClick();
    });
    connect(transferItem_, &QAction::triggered, this, &TMailboxWin::TransferSelectedClick);
    connect(deleteBox, &QAction::triggered, this, &TMailboxWin::DeleteMailboxClick);
    connect(selectAll, &QAction::triggered, grid_, &TMailGrid::SelectAll);
    connect(popup_, &QMenu::aboutToShow, this, &TMailboxWin::PopupOpening);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popup_->popup(grid_->mapToGlobal(at)); });

    editMenu_ = new QMenu("&Edit", this);
    editMenu_->setObjectName("EditMenu");
    QAction* undo = editMenu_->addAction("&Undo");
    editMenu_->addSeparator();
    QAction* cut = editMenu_->addAction("Cu&t");
    QAction* copy = editMenu_->addAction("&Copy");
    QAction* paste = editMenu_->addAction("&Paste");
    // A list of messages has no text to edit; the actions are there so that the menu has the usual
    // layout and can be registered.
    for (QAction* a : {undo, cut, copy, paste})
        a->setEnabled(false);
    QAction* editSelectAll = editMenu_->addAction("Select &All");
    connect(editSelectAll, &QAction::triggered, grid_, &TMailGrid::SelectAll);
    if (TMainFace* main = MainFace())
        main->RegisterEditMenu(this, editMenu_, cut, copy, paste);
}

TMailboxWin::~TMailboxWin() = default;

void TMailboxWin::PopupOpening()
{
    const bool any = grid_->Selection().SelectedCount() > 0;
    openItem_->setEnabled(any);
    deleteItem_->setEnabled(any);
    transferItem_->setEnabled(any);
    // The mailbox menu may have changed elsewhere since the last opening, so the mark is read
    // again.
    if (mailbox_ != "outbox")
        menuItem_->setChecked(IsInMailboxMenu(mailbox_));
}

void TMailboxWin::MailboxMenuToggle(bool checked)
{
    if (checked)
        AddToMailboxMenu(mailbox_);
    else
        RemoveFromMailboxMenu(mailbox_);
}

void TMailboxWin::DeleteSelectedClick()
{
    if (platform::ShowMessageBox("Delete selected message(s)!\n\nAre you sure?", "Delete Message",
                                 platform::MB_OKCANCEL, MainWidget()) != platform::IDOK)
        return;
    TWaitCursor wait;
    TUpdateLock lock(this);
    // Flags mean something only with the list they were set on, so both are copied together and
    // passed as a pair. Reload comes last, since it resets the flags.
    const TRowFlags flags = grid_->Selection().flags;
    const platform::TStringList rows = grid_->Rows();
    DeleteMailboxEntries(mailbox_, &flags, &rows);
    grid_->ReloadMailGrid();
}

void TMailboxWin::TransferSelectedClick()
{
    const std::string dest = SelectMailbox(mailbox_);
    if (dest.empty())
        return;
    TWaitCursor wait;
    TUpdateLock lock(this);
    const TRowFlags flags = grid_->Selection().flags;
    const platform::TStringList rows = grid_->Rows();
    TransferMailboxEntries(mailbox_, &flags, dest, &rows);
    grid_->ReloadMailGrid();
    // The target mailbox may be open as well and now has more entries; a null result is accepted.
    RefreshMailboxWindow(FindMailboxWindow(dest));
}

void TMailboxWin::DeleteMailboxClick()
{
    if (platform::ShowMessageBox("Delete mailbox '" + mailbox_ + "' and contents!\n\nAre you sure?", "Delete Mailbox",
                                 platform::MB_OKCANCEL, MainWidget()) != platform::IDOK)
        return;
    if (platform::ShowMessageBox("Mail in '" + mailbox_ + "' will be lost forever!", "Delete Mailbox",
                                 platform::MB_OKCANCEL, MainWidget()) != platform::IDOK)
        return;
    {
        TWaitCursor wait;
        // The window's own position line must not come back when it closes.
        grid_->ForgetPos();
        PruneMailboxPos();
        DeleteMailbox(mailbox_);
        RemoveFromMailboxMenu(mailbox_);
    }
    close();
}

void TMailboxWin::closeEvent(QCloseEvent* event)
{
    // Stored here while the database is still in use, which leaves the destructor nothing to
    // write.
    grid_->StorePos();
    // From now on FindMailboxWindow passes this window over, so opening the mailbox again makes a
    // new one.
    closed_ = true;
    QMdiSubWindow::closeEvent(event);
}

} // namespace workspace
