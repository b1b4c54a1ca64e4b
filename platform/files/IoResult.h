#pragma once

// The one pending I/O error code of the program; 0 when none is pending.
// File operations record a failure here instead of raising, and the caller
// checks after each group of steps.
namespace IoResult {

int pending();
// Keeps the first code: later failures in the same group follow from it.
void record(int code);
// Clears a pending code and raises EInOutError with its message.
void check();

}
