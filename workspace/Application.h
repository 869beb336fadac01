// The application object: what escapes an event handler is shown in the
// exception box, and the program goes on.
#pragma once

#include <QApplication>

namespace workspace {

class TLwApplication : public QApplication {
public:
    TLwApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The exception box: the text with the product name as caption.
void ShowException(const char* what);

} // namespace workspace
