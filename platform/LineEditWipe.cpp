#include "platform/LineEditWipe.h"

#include <QLineEdit>
#include <QString>

namespace platform {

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

} // namespace platform
