// The save dialog over the database: the folder and name under which a text
// is stored, with a warning before an existing item is overwritten.
#pragma once

#include "platform/StringList.h"
#include "workspace/pickers/OpenDlg.h"

#include <string>
#include <string_view>

namespace workspace {

class TSaveForm : public TOpenForm {
    Q_OBJECT

public:
    explicit TSaveForm(QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;
    bool CloseQuery(int& result) override;
};

// folderSpec: a folder ("Drafts"), or a folder followed by "only" to offer
// that folder alone. The key folder 0xFF name after OK, else empty.
std::string SaveStoredItem(std::string_view folderSpec, std::string_view proposedName);

// The same with exactly the given folders offered, the first in sorted order
// preselected.
std::string SaveStoredItemIn(const platform::TStringList& folders, std::string_view proposedName);

} // namespace workspace
