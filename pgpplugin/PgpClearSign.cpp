/*
 * Asks for a signing key, a pass phrase and the clear-sign choice in one modal dialog.
 * AskClearSignPassphrase fills the form from the caller's values, runs it, and copies the answers
 * back only after Ok with a key selected. The form adds a check box to the inherited dialog and
 * places it whenever the layout for the current mode is applied.
 */
#include "pgpplugin/PgpClearSign.h"

#include "core/TConsoleApp.h"
#include "platform/Cp1252.h"

#include <QCheckBox>
#include <QComboBox>

namespace pgpplugin {

TPgpClearSignForm::TPgpClearSignForm(int mode, QWidget* owner) : core::TPgpPassForm(mode, owner)
{
    ClearSignBox = new QCheckBox("Clear sign message", this);
    ClearSignBox->setObjectName("ClearSignBox");
    ClearSignBox->setGeometry(18, 328, 121, 17);
    ClearSignBox->hide();
    // The layout is applied again here because the box has only now been made; in signing mode
    // this is what shows it.
    ApplyModeLayout();
}

void TPgpClearSignForm::ApplyModeLayout()
{
    core::TPgpPassForm::ApplyModeLayout();
    if (ClearSignBox == nullptr)
        return; // the base constructor's call comes before the box exists
    if (PassMode() == ModeSign) {
        // The width stays between 121 and 150: a hint of 90 gives 121, one of 200 gives 150.
        const int width = std::max(121, ClearSignBox->sizeHint().width());
        ClearSignBox->setGeometry(18, 137, std::min(width, 150), 17);
        ClearSignBox->show();
    } else {
        ClearSignBox->hide();
    }
}

bool AskClearSignPassphrase(const std::vector<std::string>& userIds, int& index, std::string& pass,
                            QWidget* owner, int& state)
{
    core::BurnString(pass);
    TPgpClearSignForm form(core::TPgpPassForm::ModeSign, owner);
    form.ClearSignBox->setChecked(state != 0);
    form.ClearSignBox->setEnabled(state != 2);
    for (const std::string& uid : userIds)
        form.Keyid->addItem(platform::ToWidgetText(uid));
    // An index outside the list selects nothing, and Ok then counts as a refusal until a key is
    // picked.
    if (index >= 0 && index < static_cast<int>(userIds.size()))
        form.Keyid->setCurrentIndex(index);
    else
        form.Keyid->setCurrentIndex(-1);
    if (owner != nullptr)
        form.move(owner->x() + (owner->width() - form.width()) / 2, owner->y() + (owner->height() - form.height()) / 2);
    if (form.exec() != 1 || form.Keyid->currentIndex() < 0)
        return false;
    index = form.Keyid->currentIndex();
    pass = form.PhraseText();
    state = form.ClearSignBox->isChecked() ? 1 : 0;
    return true;
}

} // namespace pgpplugin
