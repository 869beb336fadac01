// A read-only view of a log or report.
#pragma once

#include "workspace/text/TextWin.h"

namespace workspace {

class TReportWin : public TTextWin {
    Q_OBJECT

public:
    // Courier New 8 pt red, no wrapping.
    explicit TReportWin(QWidget* owner = nullptr);
    // The lines under the caption: Courier New 9 pt red, read-only.
    TReportWin(const TStringList& lines, QWidget* owner, std::string_view caption);

private:
    void SetReportFont(int points);
};

} // namespace workspace
