#pragma once

#include <string>

// Messages of the I/O error codes, and how this system's errno values map
// onto those codes:
//
//   ENOENT                          2  "File not found"
//   ENOTDIR, ENAMETOOLONG, ELOOP    3  "Invalid filename"
//   (ELOOP: a loop of symbolic links)
//   EMFILE, ENFILE                  4  "Too many open files"
//   EACCES, EPERM, EROFS, EISDIR,   5  "File access denied"
//   ENXIO (a socket or device node
//   standing where a file should be)
//   ENOSPC, EDQUOT                101  "Disk full", as for a short write
//   any other errno e      1000 + e  "I/O error 1000+e", e.g. EIO gives 1005
//
// The offset keeps the other errno values apart from the table's own codes.
namespace IoErrorTable {

inline constexpr int otherErrnoBase = 1000;

std::string message(int code);
int codeFromErrno(int error);

}
