#pragma once

#include <exception>

#include <QString>

// The box through which an exception that leaves a handler reaches the user.
namespace StandardErrorBox {

// Boxes pile up behind one another while ticks keep failing unattended;
// beyond this many open at once a failure goes to stderr only, so nested
// modal loops cannot grow without bound over a run of days.
inline constexpr int maxOpenBoxes = 8;

QString text(const std::exception& error);
QString caption(const QString& applicationTitle);
// What a box says of the boxes standing open, itself the last of them; the
// first box, alone, says nothing of it.
QString openBoxesText(int open);

// Shows the error in a box captioned with the application's title.
void show(const std::exception& error, const QString& applicationTitle);

}
