#include "core/GuiUtil.h"

#include "platform/Cp1252.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QWidget>

namespace core {

void CenterOver(QWidget* form, QWidget* owner)
{
    if (!form || !owner)
        return;
    const QRect o = owner->frameGeometry();
    const QRect f = form->frameGeometry();
    // C++ division truncates toward zero, as the halves must.
    form->move(o.left() + (o.width() - f.width()) / 2, o.top() + (o.height() - f.height()) / 2);
}

bool PastePlainText(QPlainTextEdit* edit)
{
    if (!edit)
        return false;
    const QString text = QApplication::clipboard()->text();
    if (auto bad = platform::FirstUnmappable(text)) {
        QString code = QString::number(bad->unicode(), 16).toUpper().rightJustified(4, u'0');
        std::string message = "The clipboard holds the character U+" + code.toStdString() +
                              ", which cannot be stored.";
        platform::ShowMessageBox(message, QApplication::applicationName().toStdString(), platform::MB_OK,
                                 edit->window());
        return false;
    }
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(text);
    edit->setTextCursor(cursor);
    return true;
}

namespace {
std::function<void()>& BeepHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetBeepHook(std::function<void()> hook) { BeepHook() = std::move(hook); }

void SoundBeep(unsigned type)
{
    (void)type;
    if (BeepHook()) {
        BeepHook()();
        return;
    }
    QApplication::beep();
}

int TProgressBarAdapter::Position() const
{
    return bar_ ? bar_->value() : 0;
}

void TProgressBarAdapter::SetPosition(int position)
{
    if (bar_)
        bar_->setValue(position);
}

void WipeLineEdit(QLineEdit* edit)
{
    if (edit == nullptr)
        return;
    // text() shares the field's own buffer: written through it in place,
    // without the detach a non-const access would make. Static text (a
    // literal) is read-only and was never typed.
    QString held = edit->text();
    if (held.data_ptr().isMutable()) {
        volatile char16_t* p = const_cast<char16_t*>(reinterpret_cast<const char16_t*>(held.constData()));
        for (qsizetype i = 0; i < held.size(); ++i)
            p[i] = u'\0';
    }
    // setText, not clear(): clear() would leave the old text undoable.
    edit->setText(QString());
}

} // namespace core
