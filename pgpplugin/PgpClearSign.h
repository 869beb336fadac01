// The plug-in's signing prompt: the pass-phrase dialog's signing mode with
// one more control, "Clear sign message".
#pragma once

#include "core/PGPpassEx.h"

#include <string>
#include <vector>

namespace pgpplugin {

class TPgpClearSignForm : public core::TPgpPassForm {
    Q_OBJECT

public:
    TPgpClearSignForm(int mode, QWidget* owner);

    QCheckBox* ClearSignBox = nullptr;
    // Per item of Keyid: why its key cannot sign ("revoked", "expired"), or "".
    std::vector<std::string> unusable;

    // OK with a key that cannot be used is refused with a box saying why.
    void done(int result) override;

protected:
    void ApplyModeLayout() override;
};

// state in: 0 unticked, 2 ticked and locked, any other ticked. On Ok with a
// key picked: index, the pass phrase (UTF-8) and state 1 or 0, true.
// Otherwise false with index and state as they were and the pass phrase
// empty. User IDs are shown as UTF-8 (Windows-1252 where they are not), with
// "[revoked]" or "[expired]" after those that unusable names.
bool AskClearSignPassphrase(const std::vector<std::string>& userIds, int& index, std::string& pass, QWidget* owner,
                            int& state, const std::vector<std::string>& unusable = {});

} // namespace pgpplugin
