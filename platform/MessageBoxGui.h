// The real message box: a QMessageBox in plain-text format.
#pragma once

namespace platform {

// Makes every ShowMessageBox call show a QMessageBox (call once after the
// application object exists).
void InstallWidgetMessageBoxes();

} // namespace platform
