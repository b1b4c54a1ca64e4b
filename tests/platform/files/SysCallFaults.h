#pragma once

#include <cstddef>

// The control of FaultySysCalls.cpp, the unit that test programs link in
// place of the real system calls: it counts every call and makes a chosen
// one fail with a chosen errno.
namespace SysCallFaults {

// clang-format off
enum class Call {
    Open, Openat, Read, Write, Pwrite, Ftruncate, Fdatasync, Fsync, Close, Dup, Renameat, Linkat, Unlinkat,
    Fstat, Fstatat, Fchmod, Fchown, Fcntl, Flock, Readlink, Flistxattr, Fgetxattr, Fsetxattr, Fremovexattr, Any
};
// clang-format on
// As an injected error of Write or Pwrite: the call stores half of what it was given.
constexpr int shortWrite = -1;

// The occurrence-th call of this kind from now on (Any: of every kind,
// counting from 1) fails with error. Close still releases its descriptor,
// as Linux's close does when it reports an error.
void inject(Call call, int occurrence, int error);
// Fails every call of this kind from now on, until the next reset.
void injectAll(Call call, int error);
// Openat answers EOPNOTSUPP to O_TMPFILE, as on a file system without
// unnamed files, until told otherwise; reset() leaves this as it is.
void refuseUnnamedFiles(bool refuse);
// Renameat answers EEXIST where its target is there, as fusefat does,
// until told otherwise; reset() leaves this as it is.
void refuseRenameOver(bool refuse);
// Forgets the injection and starts the counts again.
void reset();
int calls(Call call);
// What the reads have returned since the last reset.
long long bytesRead();

}
