/*
 * Implements SysCalls so that a test can make chosen calls fail while the rest go on to the
 * system. Each wrapper first asks injected(), which counts the call and compares it with the fault
 * set by inject() or injectAll(). On a match the wrapper returns -1 with the chosen errno, except
 * that writes can be cut short instead and close() still closes. The state is static and shared by
 * all wrappers, so a fault stays set until the next inject(), injectAll() or reset().
 */
#include "SysCallFaults.h"

#include <files/SysCalls.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace {

using SysCallFaults::Call;

// Relies on Any being the last of the kinds. Its own slot counts the calls of all kinds together.
constexpr std::size_t callKinds = static_cast<std::size_t>(Call::Any) + 1;
std::array<int, callKinds> s_calls{};
Call s_call = Call::Any;
// Counts from 1. Zero without s_every means that no fault is set.
int s_occurrence = 0;
bool s_every = false;
int s_error = 0;
bool s_refuseUnnamed = false;
bool s_refuseRenameOver = false;
long long s_bytesRead = 0;

// Counts the call and tells whether it is to fail. After inject(Call::Write, 2, ENOSPC) the first
// write passes, the second fails and the third passes again; with Call::Any the second call of
// whatever kind fails.
bool injected(Call call)
{
    // Both counts go up before anything is decided, so calls() includes the calls that were made
    // to fail.
    const int kind = ++s_calls[static_cast<std::size_t>(call)];
    const int any = ++s_calls[static_cast<std::size_t>(Call::Any)];
    if ((s_occurrence == 0 && !s_every) || (s_call != call && s_call != Call::Any))
        return false;
    if (!s_every && (s_call == Call::Any ? any : kind) != s_occurrence)
        return false;
    // shortWrite is a marker and no errno value; the wrapper then makes a real, shorter write,
    // which sets errno itself if it fails.
    if (s_error != SysCallFaults::shortWrite)
        errno = s_error;
    return true;
}

} // namespace

void SysCallFaults::inject(Call call, int occurrence, int error)
{
    // Sets the counts back to zero, so the occurrence is counted from here and not from the start
    // of the test.
    reset();
    s_call = call;
    s_occurrence = occurrence;
    s_error = error;
}

void SysCallFaults::injectAll(Call call, int error)
{
    // Leaves s_occurrence at zero, which injected() accepts because s_every is set.
    reset();
    s_call = call;
    s_every = true;
    s_error = error;
}

void SysCallFaults::refuseUnnamedFiles(bool refuse) { s_refuseUnnamed = refuse; }

void SysCallFaults::refuseRenameOver(bool refuse) { s_refuseRenameOver = refuse; }

// Clears the fault and the counts but not the two refuse switches. As inject() comes through here
// too, a refusal set earlier still holds beside the new fault.
void SysCallFaults::reset()
{
    s_calls.fill(0);
    s_call = Call::Any;
    s_occurrence = 0;
    s_every = false;
    s_error = 0;
    s_bytesRead = 0;
}

int SysCallFaults::calls(Call call) { return s_calls[static_cast<std::size_t>(call)]; }

long long SysCallFaults::bytesRead() { return s_bytesRead; }

int SysCalls::open(const char* path, int flags, mode_t mode)
{
    return injected(Call::Open) ? -1 : ::open(path, flags, mode);
}

int SysCalls::openat(int dir, const char* path, int flags, mode_t mode)
{
    if (injected(Call::Openat))
        return -1;
    // O_TMPFILE includes the bits of O_DIRECTORY, so all its bits are compared; testing for any of
    // them would also refuse the plain opening of a directory.
    if (s_refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(dir, path, flags, mode);
}

ssize_t SysCalls::read(int fd, void* buffer, std::size_t size)
{
    if (injected(Call::Read))
        return -1;
    const ssize_t got = ::read(fd, buffer, size);
    // Counts the bytes delivered, not those asked for; end of file and errors add nothing.
    s_bytesRead += got > 0 ? got : 0;
    return got;
}

ssize_t SysCalls::write(int fd, const void* buffer, std::size_t size)
{
    if (!injected(Call::Write))
        return ::write(fd, buffer, size);
    // A short write really puts the first half in the file and returns that count: 10 bytes asked
    // for give 5, and a single byte gives 0.
    return s_error == SysCallFaults::shortWrite ? ::write(fd, buffer, size / 2) : -1;
}

ssize_t SysCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset)
{
    if (!injected(Call::Pwrite))
        return ::pwrite(fd, buffer, size, offset);
    return s_error == SysCallFaults::shortWrite ? ::pwrite(fd, buffer, size / 2, offset) : -1;
}

int SysCalls::ftruncate(int fd, off_t length) { return injected(Call::Ftruncate) ? -1 : ::ftruncate(fd, length); }

int SysCalls::fdatasync(int fd) { return injected(Call::Fdatasync) ? -1 : ::fdatasync(fd); }

int SysCalls::fsync(int fd) { return injected(Call::Fsync) ? -1 : ::fsync(fd); }

int SysCalls::close(int fd)
{
    if (!injected(Call::Close))
        return ::close(fd);
    // The descriptor is closed even when failure is reported, as Linux does, so an injected fault
    // leaks none. The real close may change errno, so the injected value is put back after it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// Unlike plain dup(), this sets close-on-exec on the copy, in one step.
int SysCalls::dup(int fd) { return injected(Call::Dup) ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int SysCalls::renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (injected(Call::Renameat))
        return -1;
    struct stat target {};
    // Looks at the name itself, so a symbolic link counts as a target even if it leads nowhere. It
    // calls the system directly, which keeps this look out of the counts and away from injected
    // faults.
    if (s_refuseRenameOver && ::fstatat(toDir, to, &target, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from, toDir, to);
}

int SysCalls::linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return injected(Call::Linkat) ? -1 : ::linkat(fromDir, from, toDir, to, flags);
}

int SysCalls::unlinkat(int dir, const char* path, int flags)
{
    return injected(Call::Unlinkat) ? -1 : ::unlinkat(dir, path, flags);
}

int SysCalls::fstat(int fd, struct stat* status) { return injected(Call::Fstat) ? -1 : ::fstat(fd, status); }

int SysCalls::fstatat(int dir, const char* path, struct stat* status, int flags)
{
    return injected(Call::Fstatat) ? -1 : ::fstatat(dir, path, status, flags);
}

int SysCalls::fchmod(int fd, mode_t mode) { return injected(Call::Fchmod) ? -1 : ::fchmod(fd, mode); }

int SysCalls::fchown(int fd, uid_t owner, gid_t group)
{
    return injected(Call::Fchown) ? -1 : ::fchown(fd, owner, group);
}

int SysCalls::fcntl(int fd, int command, int argument)
{
    return injected(Call::Fcntl) ? -1 : ::fcntl(fd, command, argument);
}

int SysCalls::flock(int fd, int operation) { return injected(Call::Flock) ? -1 : ::flock(fd, operation); }

ssize_t SysCalls::readlink(const char* path, char* buffer, std::size_t size)
{
    return injected(Call::Readlink) ? -1 : ::readlink(path, buffer, size);
}

ssize_t SysCalls::flistxattr(int fd, char* names, std::size_t size)
{
    return injected(Call::Flistxattr) ? -1 : ::flistxattr(fd, names, size);
}

ssize_t SysCalls::fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return injected(Call::Fgetxattr) ? -1 : ::fgetxattr(fd, name, value, size);
}

int SysCalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return injected(Call::Fsetxattr) ? -1 : ::fsetxattr(fd, name, value, size, flags);
}

int SysCalls::fremovexattr(int fd, const char* name)
{
    return injected(Call::Fremovexattr) ? -1 : ::fremovexattr(fd, name);
}
