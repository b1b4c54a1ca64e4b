#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// The POSIX calls of the file room, each passed straight through by
// SysCalls.cpp. This is a seam at link time: a test program links a unit of
// its own that defines the same functions and makes any of them fail.
namespace SysCalls {

int open(const char* path, int flags, mode_t mode = 0);
int openat(int dir, const char* path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buffer, std::size_t size);
ssize_t write(int fd, const void* buffer, std::size_t size);
ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
int ftruncate(int fd, off_t length);
int fdatasync(int fd);
int fsync(int fd);
int close(int fd);
// A second descriptor of the same open file, closed on exec.
int dup(int fd);
int renameat(int fromDir, const char* from, int toDir, const char* to);
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
[[nodiscard]] int unlinkat(int dir, const char* path, int flags);
int fstat(int fd, struct stat* status);
int fstatat(int dir, const char* path, struct stat* status, int flags);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int fcntl(int fd, int command, int argument);
int flock(int fd, int operation);
ssize_t readlink(const char* path, char* buffer, std::size_t size);
ssize_t flistxattr(int fd, char* names, std::size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
int fremovexattr(int fd, const char* name);

// A call repeated while a signal interrupts it.
template <typename Call>
ssize_t retried(Call call)
{
    ssize_t result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

}
