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

protected:
    void ApplyModeLayout() override;
};

// state in: 0 unticked, 2 ticked and locked, any other ticked. On Ok with a
// key picked: index, the pass phrase and state 1 or 0, true. Otherwise false
// with index and state as they were and the pass phrase empty.
bool AskClearSignPassphrase(const std::vector<std::string>& userIds, int& index, std::string& pass,
                            QWidget* owner, int& state);

} // namespace pgpplugin
