#pragma once

#include <QString>

class QWidget;

namespace WindowCaption {

// Sets a top-level window's caption. Qt shows the program's file name on a
// window whose title is empty; an empty caption stays empty here.
void set(QWidget* window, const QString& caption);

}
