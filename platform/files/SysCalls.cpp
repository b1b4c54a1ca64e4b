/*
 * Forwards each call to the system with its result and errno untouched, so callers test for a
 * negative result and read errno before another call changes it. The leading :: matters
 * throughout: without it, a function here would find its own name first and call itself.
 */
#include "SysCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

// The mode counts only when the flags create a file, and the umask still applies to it.
int SysCalls::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int SysCalls::openat(int dir, const char* path, int flags, mode_t mode) { return ::openat(dir, path, flags, mode); }

ssize_t SysCalls::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

// May take fewer bytes than asked without failing, so the caller has to go on from the count
// returned.
ssize_t SysCalls::write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }

ssize_t SysCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset)
{
    return ::pwrite(fd, buffer, size, offset);
}

int SysCalls::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int SysCalls::fdatasync(int fd) { return ::fdatasync(fd); }

int SysCalls::fsync(int fd) { return ::fsync(fd); }

int SysCalls::close(int fd) { return ::close(fd); }

// Sets close-on-exec in the same step as the copy, which a plain dup would leave unset.
int SysCalls::dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int SysCalls::renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return ::renameat(fromDir, from, toDir, to);
}

int SysCalls::linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return ::linkat(fromDir, from, toDir, to, flags);
}

int SysCalls::unlinkat(int dir, const char* path, int flags) { return ::unlinkat(dir, path, flags); }

int SysCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }

int SysCalls::fstatat(int dir, const char* path, struct stat* status, int flags)
{
    return ::fstatat(dir, path, status, flags);
}

int SysCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

// A change of owner can clear the set-user-ID and set-group-ID bits, so a mode that has them must
// be set afterwards.
int SysCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int SysCalls::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// The lock belongs to the open file, so descriptors made by dup() share it, and closing one of
// them does not release it.
int SysCalls::flock(int fd, int operation) { return ::flock(fd, operation); }

// Adds no terminating null; a result equal to size may be a target cut short.
ssize_t SysCalls::readlink(const char* path, char* buffer, std::size_t size) { return ::readlink(path, buffer, size); }

ssize_t SysCalls::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }

ssize_t SysCalls::fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    return ::fgetxattr(fd, name, value, size);
}

int SysCalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags)
{
    return ::fsetxattr(fd, name, value, size, flags);
}

int SysCalls::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
