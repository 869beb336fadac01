// The application object: what escapes an event handler is shown in the
// exception box, and the program goes on.
#pragma once

#include <QApplication>

#include <string>

namespace workspace {

class TLwApplication : public QApplication {
public:
    TLwApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's look wherever it runs, inside a desktop or not: the
// platform's style (its standard icons made once), the icon theme the set-up
// installs, and the window icon of every window.
void SetProgramLook();

// The exception box: the text with the product name as caption.
void ShowException(const char* what);
// The same for an exception that ends the program: the box says so.
void ShowEndingException(const char* what);

// One program per program directory: takes the lock beside the data files
// and holds it for the rest of the process. A lock left by a program that is
// no longer running is taken over. False, after a box that says why, when
// another program holds it or it cannot be made; the caller then ends
// without touching a file.
bool LockProgramDir(const std::string& programDir);
// Gives the lock up; for an end that skips the destructors.
void UnlockProgramDir();

} // namespace workspace
