/*
 * Asks for a signing key, its pass phrase and the clear-sign choice. AskClearSignPassphrase fills
 * the form, runs it modally and copies the answers out only after OK with a key picked. The form's
 * done() stands between OK and the end of that run and keeps the dialog open while the picked key
 * is marked unusable. Marks and user IDs are matched by index, so both lists must keep the same
 * order.
 */
#include "pgpplugin/PgpClearSign.h"

#include "pgpplugin/Pgp.h"
#include "platform/MessageBox.h"
#include "platform/Secrets.h"

#include <QCheckBox>
#include <QComboBox>

namespace pgpplugin {

TPgpClearSignForm::TPgpClearSignForm(int mode, QWidget* owner) : core::TPgpPassForm(mode, owner)
{
    ClearSignBox = new QCheckBox("Clear sign message", this);
    ClearSignBox->setObjectName("ClearSignBox");
    ClearSignBox->setGeometry(18, 328, 121, 17);
    ClearSignBox->hide();
    // During the base constructor a virtual call reaches the base's own version, so the override
    // is called here once the box exists.
    ApplyModeLayout();
}

void TPgpClearSignForm::ApplyModeLayout()
{
    core::TPgpPassForm::ApplyModeLayout();
    if (ClearSignBox == nullptr)
        return; // the base constructor's call comes before the box exists
    if (PassMode() == ModeSign) {
        // Kept between 121 and 150 pixels: a hint of 90 gives 121, 135 stays, 170 gives 150.
        const int width = std::max(121, ClearSignBox->sizeHint().width());
        ClearSignBox->setGeometry(18, 137, std::min(width, 150), 17);
        ClearSignBox->show();
    } else {
        ClearSignBox->hide();
    }
}

void TPgpClearSignForm::done(int result)
{
    const int picked = Keyid->currentIndex();
    // unusable may be shorter than the key list; keys past its end count as usable.
    if (result == 1 && picked >= 0 && static_cast<size_t>(picked) < unusable.size() &&
        !unusable[static_cast<size_t>(picked)].empty()) {
        const bool expired = unusable[static_cast<size_t>(picked)] == "expired";
        platform::ShowMessageBox(expired ? "This key has expired and cannot sign. Please choose another key."
                                         : "This key or user ID is revoked and cannot sign. Please choose another key.",
                                 "Key Not Usable", platform::MB_OK, this);
        // Returning without the base done() leaves exec() running, so another key can be picked,
        // with the phrase typed again.
        WipePhrase();
        return;
    }
    core::TPgpPassForm::done(result);
}

bool AskClearSignPassphrase(const std::vector<std::string>& userIds, int& index, std::string& pass, QWidget* owner,
                            int& state, const std::vector<std::string>& unusable)
{
    platform::BurnString(pass);
    TPgpClearSignForm form(core::TPgpPassForm::ModeSign, owner);
    form.ClearSignBox->setChecked(state != 0);
    form.ClearSignBox->setEnabled(state != 2);
    form.unusable = unusable;
    for (size_t i = 0; i < userIds.size(); ++i) {
        QString shown = UserIdText(userIds[i]);
        if (i < unusable.size() && !unusable[i].empty())
            shown += QString::fromLatin1(" [%1]").arg(QString::fromStdString(unusable[i]));
        form.Keyid->addItem(shown);
    }
    // Set after the items are added, because a combo box selects its first item by itself; no
    // choice needs the explicit -1.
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
