/*
 * Asks for a folder and a name to store a text under and returns both joined as a database key, or
 * an empty string when nothing was chosen. SaveStoredItem and SaveStoredItemIn work out which
 * folders to offer, and RunSaveForm runs a TSaveForm with them. While the dialog closes,
 * CloseQuery vets the name and asks before an existing item is overwritten. Nothing is written to
 * the database here.
 */
#include "workspace/pickers/SaveDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/face/MainFace.h"
#include "workspace/pickers/NNameDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace workspace {

TSaveForm::TSaveForm(QWidget* owner) : TOpenForm(owner, "Save ", "&Save") { setObjectName("SaveForm"); }

void TSaveForm::showEvent(QShowEvent* event)
{
    TOpenForm::showEvent(event);
    Name()->selectAll();
    Name()->setFocus();
    // The window manager may move the focus once the dialog is active.
    QTimer::singleShot(0, Name(), [name = Name()] { name->setFocus(); });
}

// False keeps the dialog open. An OK with an empty name is turned into a Cancel through result, so
// RunSaveForm returns an empty string instead of a key without a name.
bool TSaveForm::CloseQuery(int& result)
{
    if (result != QDialog::Accepted) {
        Name()->clear();
        return true;
    }
    if (Name()->text().isEmpty()) {
        result = QDialog::Rejected;
        return true;
    }
    std::string name;
    if (!TakeStorableName(Name(), name, this))
        return false;
    const std::string folder = Folder();
    platform::TStringList items;
    if (!folder.empty())
        core::ReadDbStrings(items, folder, core::MainDbFile());
    if (items.IndexOf(name) < 0)
        return true;
    const std::string what = folder == core::kDbNotes ? "The note "
        : folder == core::kDbTemplates                ? "The Template "
                                                      : "The message ";
    const std::string text = what + "\"" + name + "\" already exists!\n\nOverwrite?";
    if (platform::ShowMessageBox(text, "Duplicate Name", platform::MB_OKCANCEL, this) == platform::IDOK)
        return true;
    // Overwriting was declined: the name is cleared and the dialog stays open for another one.
    Name()->setFocus();
    Name()->clear();
    return false;
}

namespace {

std::string RunSaveForm(const std::vector<std::string>& folders, std::string_view selected,
                        std::string_view proposedName)
{
    TSaveForm form(MainWidget());
    form.SetLookIn(folders, selected);
    form.Name()->setText(platform::ToWidgetText(proposedName));
    form.Name()->selectAll();
    core::CenterOver(&form, MainWidget());
    if (form.exec() != QDialog::Accepted)
        return {};
    return form.Folder() + core::KeySeparator + form.ChosenName();
}

} // namespace

std::string SaveStoredItem(std::string_view folderSpec, std::string_view proposedName)
{
    std::string spec(folderSpec);
    std::vector<std::string> folders;
    // "Draftsonly" loses its last four characters and leaves "Drafts", the one folder offered. A
    // remainder that is none of the three known folders leaves the list empty, so all three are
    // offered below.
    if (platform::FoldName(spec).find("only") != std::string::npos && spec.size() >= 4) {
        spec.resize(spec.size() - 4);
        if (spec == core::kDbNotes || spec == core::kDbTemplates || spec == core::kDbDrafts)
            folders.push_back(spec);
    }
    if (folders.empty())
        folders = {std::string(core::kDbTemplates), std::string(core::kDbDrafts), std::string(core::kDbNotes)};
    return RunSaveForm(folders, spec, proposedName);
}

std::string SaveStoredItemIn(const platform::TStringList& folders, std::string_view proposedName)
{
    std::vector<std::string> list;
    for (int i = 0; i < folders.Count(); ++i)
        list.push_back(folders[i]);
    // RunSaveForm preselects the first entry, so the sort also decides the default folder.
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return platform::CompareNames(a, b) < 0; });
    return RunSaveForm(list, list.empty() ? std::string() : list.front(), proposedName);
}

} // namespace workspace
