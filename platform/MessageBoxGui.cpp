/*
 * Turns a box request into a modal QMessageBox and hands back the ID code of the button that was
 * pressed. The low four bits of the flags pick the buttons and the next four the icon. One list of
 * button and result pairs then drives the whole dialog: it adds the buttons, finds the default and
 * escape buttons, and translates the click back. Installing the shower routes message boxes here.
 */
#include "platform/MessageBoxGui.h"

#include "platform/Cp1252.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace platform {

namespace {

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

// The low four bits hold one value, not separate bits, so they are compared whole. A value without
// a case gets a single OK button, so the list is never empty.
std::vector<ButtonSpec> ButtonsOf(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int ShowWidgetBox(const BoxRequest& request)
{
    QMessageBox box(request.owner);
    // Outside text must never render as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(ToWidgetText(request.caption));
    box.setText(ToWidgetText(request.text));
    box.setIcon(IconOf(request.flags));
    // Without an icon its empty place would still indent the text.
    if (box.icon() == QMessageBox::NoIcon)
        if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
            icon->hide();
    const std::vector<ButtonSpec> buttons = ButtonsOf(request.flags);
    for (const ButtonSpec& spec : buttons)
        box.addButton(spec.button);
    // This is a result code, not a Qt button, so the loop below looks up its pair. Without a match
    // Qt picks the default itself.
    const int defaultResult = DefaultButtonOf(request.flags);
    for (const ButtonSpec& spec : buttons)
        if (spec.result == defaultResult)
            box.setDefaultButton(spec.button);
    // Escape and the close box answer Cancel where there is one, else the default.
    for (const ButtonSpec& spec : buttons)
        if (spec.result == IDCANCEL || (buttons.size() == 1))
            box.setEscapeButton(spec.button);
    box.exec();
    // Valid only after exec() has returned, and the pointer belongs to the box, so it must be
    // translated before box goes out of scope.
    QAbstractButton* clicked = box.clickedButton();
    for (const ButtonSpec& spec : buttons)
        if (clicked == box.button(spec.button))
            return spec.result;
    // Reached when the clicked button is null or matches no pair.
    return (request.flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

} // namespace

void InstallWidgetMessageBoxes() { SetBoxShower(ShowWidgetBox); }

} // namespace platform
