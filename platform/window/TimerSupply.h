#pragma once

#include <QtGlobal>

// What a timer takes from the system: a slot to run in and the wall clock
// that AfterEachSecond follows. Programs get TimerSupply.cpp from the
// window library; a test links a unit of its own that defines these three,
// and the linker then leaves the library's out.
namespace TimerSupply {

// False when no more timers can run.
bool take();
void release();
qint64 wallClockMs();

}
