#pragma once

class QObject;

// SIGTERM and SIGINT, as at logout or shutdown, end the program as a close
// of the main window does; SIGHUP likewise, for a closed session. And
// within a second whatever holds the window's thread: a thread of its own
// ends the process, with code 0 and without writing anything, once the
// loop has not ended it in time, or before there is a loop to end.
namespace StopSignals {

inline constexpr int graceMs = 500;

// At the very start, before anything may wait.
void install();
// Once the application object is made: the next signal ends its loop.
void endLoopOf(QObject* application);

}
