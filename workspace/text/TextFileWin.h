// A text file from disk (the Mixmaster files of the View menu) in a text
// window; Save writes the file back with the line ends it had.
#pragma once

#include "workspace/text/TextWin.h"

namespace workspace {

class TTextFileWin : public TTextWin {
    Q_OBJECT

public:
    // Reads the file when it exists (throws when it cannot be read);
    // otherwise the window is "New File".
    TTextFileWin(QWidget* owner, const std::string& path);
    // The lines given stand for the file's content.
    TTextFileWin(QWidget* owner, const TStringList& lines, const std::string& path);

    bool QuerySave() override;
    bool SaveAs() override;
    bool Save() override;

    std::string FileName;

private:
    void Setup(const std::string& path);
    std::string DisplayName() const;

    bool crlf_ = false; // the file's line ends; LF unless it had CR LF
};

// Splits a file's bytes at CR LF or LF (a final line end adds no line);
// crlf tells whether the first line end was CR LF.
TStringList SplitFileLines(const std::string& bytes, bool* crlf);

} // namespace workspace
