/*
 * Turns an errno value into an I/O error code, and an I/O error code into its message, each by one
 * switch that keeps no state.
 */
#include "IoErrorTable.h"

#include <cerrno>

std::string IoErrorTable::message(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 15: return "Invalid drive";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

int IoErrorTable::codeFromErrno(int error)
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    // An errno of 0 is not treated as success: it gives 1000 like any other unlisted value.
    default: return otherErrnoBase + error;
    }
}
