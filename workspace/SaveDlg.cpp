/*
 * Asks the user for a folder and a name and hands back the database key made of the two, or an
 * empty string when nothing is to be stored. Both public functions prepare a sorted folder list
 * and a preselected row, then run the same modal form. The form does its checking while still
 * open: a click on Save looks the name up in the chosen folder before the form may close. Storing
 * the text is left to the caller.
 */
#include "workspace/SaveDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Version.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "workspace/MainMDI.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

namespace workspace {

namespace {

// The singular for the caption; a folder other than these three gives an empty word.
std::string KindName(std::string_view folder)
{
    if (folder == "Templates")
        return "Template";
    if (folder == "Drafts")
        return "Draft";
    if (folder == "Notes")
        return "Note";
    return "";
}

// Text that does not convert comes back empty, so done() treats such a name as no name and closes
// the form with 2.
std::string Bytes(const QString& text)
{
    std::string out;
    return platform::FromWidgetText(text, out) ? out : std::string();
}

class TSaveForm : public QDialog {
public:
    TSaveForm(const platform::TStringList& folders, int selected, std::string_view proposedName)
        : QDialog(MainForm())
    {
        setObjectName("SaveForm");
        auto* grid = new QGridLayout(this);
        auto* lookInLabel = new QLabel("Look &in:", this);
        lookIn_ = new QComboBox(this);
        lookIn_->setObjectName("LookInBox");
        for (int i = 0; i < folders.Count(); ++i)
            lookIn_->addItem(platform::ToWidgetText(folders[i]));
        lookIn_->setCurrentIndex(selected);
        lookInLabel->setBuddy(lookIn_);
        auto* nameLabel = new QLabel("&Name:", this);
        name_ = new QLineEdit(this);
        name_->setObjectName("Name");
        name_->setText(platform::ToWidgetText(proposedName));
        name_->selectAll();
        nameLabel->setBuddy(name_);
        auto* ok = new QPushButton("&Save", this);
        ok->setObjectName("OkBtn");
        ok->setDefault(true);
        auto* cancel = new QPushButton("&Close", this);
        cancel->setObjectName("CancelBtn");
        grid->addWidget(lookInLabel, 0, 0);
        grid->addWidget(lookIn_, 0, 1);
        grid->addWidget(nameLabel, 1, 0);
        grid->addWidget(name_, 1, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        grid->addLayout(buttons, 2, 0, 1, 2);
        connect(ok, &QPushButton::clicked, this, [this]() { done(1); });
        connect(cancel, &QPushButton::clicked, this, [this]() { done(2); });
        // The row was set before the signal is connected below, so the first caption has to be set
        // by hand.
        UpdateCaption();
        connect(lookIn_, &QComboBox::currentIndexChanged, this, [this]() { UpdateCaption(); });
    }

    std::string Folder() const { return Bytes(lookIn_->currentText()); }
    std::string Name() const { return Bytes(name_->text()); }

    // Escape and the window's close box come through here too, since QDialog's reject calls done.
    // Whatever is not 1 ends as 2, and so does Save with an empty name. A refused overwrite
    // returns without calling QDialog::done, which keeps the form open for another name.
    void done(int result) override
    {
        if (result != 1) {
            name_->clear();
            QDialog::done(2);
            return;
        }
        if (Name().empty()) {
            QDialog::done(2);
            return;
        }
        if (Exists() && !ConfirmOverwrite()) {
            name_->clear();
            name_->setFocus();
            return;
        }
        QDialog::done(1);
    }

private:
    void UpdateCaption() { setWindowTitle(platform::ToWidgetText("Save " + KindName(Folder()))); }

    // A folder that cannot be read counts as not holding the name, so the save goes on without the
    // overwrite question.
    bool Exists() const
    {
        platform::TStringList names;
        try {
            core::ReadDbStrings(names, Folder(), core::MainDbFile());
        } catch (const std::exception&) {
            return false;
        }
        return names.IndexOf(Name()) >= 0;
    }

    bool ConfirmOverwrite()
    {
        const std::string folder = Folder();
        const std::string what = folder == "Notes" ? "The note " : folder == "Templates" ? "The Template " : "The message ";
        const std::string text = what + "\"" + Name() + "\" already exists!\n\nOverwrite?";
        return platform::ShowMessageBox(text, "Duplicate Name", platform::MB_OKCANCEL, this) == platform::IDOK;
    }

    QComboBox* lookIn_ = nullptr;
    QLineEdit* name_ = nullptr;
};

std::string RunSaveForm(const platform::TStringList& folders, int selected, std::string_view proposedName)
{
    TSaveForm form(folders, selected, proposedName);
    core::CenterOver(&form, MainForm());
    if (form.exec() != 1)
        return {};
    // A name that cannot be stored in a folder is refused like a cancel.
    if (!core::IsStorableName(form.Name()))
        return {};
    return form.Folder() + core::KeySeparator + form.Name();
}

} // namespace

std::string SaveStoredItem(std::string_view folderSpec, std::string_view proposedName)
{
    std::string spec(folderSpec);
    platform::TStringList folders;
    const std::string folded = platform::FoldName(spec);
    // "Draftsonly" has 10 characters and is cut to the 6 of "Drafts", which then stands alone in
    // the list. If what remains is none of the three folders, the list stays empty and all three
    // are offered below.
    if (folded.find("only") != std::string::npos && spec.size() >= 4) {
        spec.resize(spec.size() - 4);
        if (spec == "Notes" || spec == "Templates" || spec == "Drafts")
            folders.Add(spec);
    }
    if (folders.IsEmpty()) {
        folders.Add("Templates");
        folders.Add("Drafts");
        folders.Add("Notes");
    }
    folders.Sort();
    // Looked up after the sort, which may move the folders; a folder not in the list selects the
    // first row.
    const int selected = std::max(0, folders.IndexOf(spec));
    return RunSaveForm(folders, selected, proposedName);
}

std::string SaveStoredItemIn(const platform::TStringList& folders, std::string_view proposedName)
{
    platform::TStringList sorted = folders;
    sorted.Sort();
    return RunSaveForm(sorted, 0, proposedName);
}

} // namespace workspace
