/*
 * Edits five URL lists in a tabbed dialog, loading each from the main database when the dialog is
 * built and writing them back only when it closes with 1. A double-click moves a line to the top
 * by typing it out there, step by step, while Qt events keep running. Because a close can arrive
 * in the middle of that, done() only notes the result while moving_ is set, and MoveUrlToTop calls
 * done() again once the text is whole.
 */
#include "workspace/remailers/UrlsDlg.h"

#include "workspace/remailers/HttpDocuments.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "workspace/text/TextWin.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace workspace {

namespace {

// Index i here, in kHttpDocuments and in memos_ means the same document, so the three orders must
// match.
const char* const kPageNames[5] = {"Mix Stats", "Mix Keys", "Mix Type2", "Cpunk Stats", "Cpunk Keys"};

// Replaces one line's text and leaves its line break alone: the cursor starts at the block's start
// and selects to its end.
void SetBlockText(QTextDocument* doc, int blockNumber, const QString& text)
{
    QTextCursor cursor(doc->findBlockByNumber(blockNumber));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

} // namespace

TUrlsForm::TUrlsForm(QWidget* owner) : QDialog(owner)
{
    setObjectName("UrlsForm");
    setWindowTitle("URL Manager");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    for (int i = 0; i < 5; ++i) {
        auto* memo = new TTextEditor(pages_);
        memo->setObjectName(QString("Memo%1").arg(i + 1));
        memo->SetWrapping(false);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Mouse events of a scroll area go to its viewport, so the filter has to sit there and not
        // on the editor.
        memo->viewport()->installEventFilter(this);
        platform::TStringList list;
        core::ReadDbStrings(list, UrlListKey(i), core::MainDbFile());
        memo->SetLines(list);
        if (i > 0)
            memo->setFont(memos_[0]->font());
        memos_[i] = memo;
        pages_->addTab(memo, kPageNames[i]);
    }
    // Every page's name whole: no eliding, no scroll arrows, and room for them.
    pages_->tabBar()->setElideMode(Qt::ElideNone);
    pages_->tabBar()->setUsesScrollButtons(false);
    layout->addWidget(pages_);
    auto* hint1 = new QLabel("You may store any number of URLs on each page Only the first will be used", this);
    hint1->setObjectName("Label1");
    hint1->setWordWrap(true);
    auto* hint2 = new QLabel("Double-click any URL to bring it to the top", this);
    hint2->setObjectName("Label2");
    layout->addWidget(hint1);
    layout->addWidget(hint2);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("OkBtn");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(std::max(420, pages_->tabBar()->sizeHint().width() + 2 * layout->contentsMargins().left() + 8), 300);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(pages_, &QTabWidget::currentChanged, this, &TUrlsForm::PageChanged);
    pages_->setCurrentIndex(0);
    // Page 0 is already current, so setCurrentIndex emits nothing and the focus is set by hand.
    memos_[0]->setFocus();
}

void TUrlsForm::PageChanged(int index)
{
    if (index >= 0 && index < 5)
        memos_[index]->setFocus();
}

bool TUrlsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (TTextEditor* memo : memos_) {
            if (watched != memo->viewport())
                continue;
            // The line under the double-click; the word selection it would
            // make is not wanted, since the caret goes to the start.
            memo->setTextCursor(memo->cursorForPosition(static_cast<QMouseEvent*>(event)->position().toPoint()));
            MoveUrlToTop(memo);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TUrlsForm::MoveUrlToTop(TTextEditor* memo)
{
    QTextDocument* doc = memo->document();
    QTextCursor caret = memo->textCursor();
    const int line = doc->findBlock(caret.selectionStart()).blockNumber();
    if (line <= 0 || line >= doc->blockCount())
        return;
    const QString text = doc->findBlockByNumber(line).text();
    QTextCursor top(doc);
    top.insertText("\n");
    const int moved = line + 1;
    moving_ = true;
    // Each turn moves one more character: with "abc" the first leaves "bc" below and "a" on top,
    // the last an empty line below and "abc" on top. At most 64 characters of the rest are shown
    // below.
    for (int i = 1; i <= text.size(); ++i) {
        // A close asked for meanwhile: the move ends at once, whole.
        if (pendingResult_) {
            SetBlockText(doc, moved, QString());
            SetBlockText(doc, 0, text);
            break;
        }
        SetBlockText(doc, moved, text.mid(i, 64));
        SetBlockText(doc, 0, text.left(i));
        QCoreApplication::processEvents();
    }
    // Cleared before done() is called below, or that call would be put off again.
    moving_ = false;
    // Selects from the end of the line before to the end of the emptied one, so a line break goes
    // too, even when it is the last line. moved is at least 2, so a line before it exists.
    QTextCursor gone(doc->findBlockByNumber(moved));
    gone.movePosition(QTextCursor::PreviousBlock);
    gone.movePosition(QTextCursor::EndOfBlock);
    gone.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    gone.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    gone.removeSelectedText();
    memo->moveCursor(QTextCursor::Start);
    if (const int result = pendingResult_) {
        pendingResult_ = 0;
        done(result);
    }
}

void TUrlsForm::done(int result)
{
    if (moving_) {
        // Zero means that no close is waiting, so a result other than 1 becomes 2.
        pendingResult_ = result == 1 ? 1 : 2;
        return;
    }
    if (result == 1) {
        for (int i = 0; i < 5; ++i) {
            const platform::TStringList lines = memos_[i]->Lines();
            core::WriteDbStrings(UrlListKey(i), &lines, core::MainDbFile());
        }
    }
    QDialog::done(result == 1 ? 1 : 2);
}

bool RunUrlManager(QWidget* httpForm)
{
    TUrlsForm form(httpForm);
    core::CenterOver(&form, httpForm);
    form.move(form.x(), form.y() + 8);
    form.Pages()->setCurrentIndex(0);
    return form.exec() == 1;
}

} // namespace workspace
