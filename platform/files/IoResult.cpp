/*
 * Holds the code in one static variable that every caller in the process shares.
 */
#include "IoResult.h"

#include <recording/IoErrorTable.h>

#include <platform/Exception.h>

namespace {

int s_pending = 0;

}

int IoResult::pending() { return s_pending; }

void IoResult::record(int code)
{
    if (s_pending == 0)
        s_pending = code;
}

void IoResult::check()
{
    const int code = s_pending;
    if (code == 0)
        return;
    // Cleared before the throw, or later steps would still find it pending.
    s_pending = 0;
    throw EInOutError(code, IoErrorTable::message(code));
}
