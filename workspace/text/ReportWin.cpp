#include "workspace/text/ReportWin.h"

#include <QPalette>
#include <QTextCursor>

namespace workspace {

TReportWin::TReportWin(QWidget* owner) : TTextWin(owner)
{
    setObjectName("ReportWin");
    ApplyWordWrap(false);
    SetReportFont(8);
    Editor()->setReadOnly(true);
}

TReportWin::TReportWin(const TStringList& lines, QWidget* owner, std::string_view caption) : TTextWin(owner)
{
    setObjectName("ReportWin");
    SetCaption(caption);
    ApplyWordWrap(false);
    Editor()->SetLines(lines);
    QTextCursor cursor = Editor()->textCursor();
    cursor.setPosition(0);
    Editor()->setTextCursor(cursor);
    SetReportFont(9);
    SetModified(false);
    Editor()->setReadOnly(true);
}

void TReportWin::SetReportFont(int points)
{
    QFont font("Courier New", points);
    font.setStyleHint(QFont::Monospace);
    Editor()->setFont(font);
    QPalette palette = Editor()->palette();
    palette.setColor(QPalette::Text, Qt::red);
    Editor()->setPalette(palette);
}

} // namespace workspace
