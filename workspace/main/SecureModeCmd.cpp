// File > Secure Mode: asks for the pass phrase that encrypts the database
// at the end of the run, or cancels secure mode.
#include "workspace/main/MainMDI.h"

#include "workspace/main/MainMDIUi.h"
#include "workspace/text/TextWin.h"

#include "core/DataBuf.h"
#include "core/PGPpassEx.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/Secrets.h"

namespace workspace {

using namespace mainunits;

void TMainForm::SecureModeClick()
{
    // The menu's own toggle is not the state: the buffer is.
    ui_->FileSecureModeItem->setChecked(InSecureMode());
    unsigned char flag = InSecureMode() ? 1 : 0;
    std::string phrase;
    const bool ok = core::AskSecureModePassphrase(flag, phrase);
    if (ok) {
        if (!passphrase_)
            passphrase_ = NewPassphraseBuffer();
        passphrase_->SetData(phrase.data(), int32_t(phrase.size()));
        platform::BurnString(phrase);
        if (!passphrase_->IsEmpty()) {
            platform::ShowMessageBox("Ok, you're in Secure Mode!", core::kProductName, platform::MB_OK, this);
            dataDate_ = 0;
        }
    } else if (flag == 1) {
        platform::ShowMessageBox("Secure Mode cancelled!", core::kProductName, platform::MB_OK, this);
        if (passphrase_)
            passphrase_->Clear();
    }
    ui_->FileSecureModeItem->setChecked(InSecureMode());
}

} // namespace workspace
