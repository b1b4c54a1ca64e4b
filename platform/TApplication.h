#pragma once

#include <QString>

class QApplication;
class TForm;

// The application object: its title, the main window, the event loop and
// the way the process ends.
class TApplication {
public:
    static QString title();
    static void setTitle(const QString& title);
};
