#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The POSIX calls of the file room, each passed straight through by
// SysCalls.cpp. This is a seam at link time: a test program links a unit of
// its own that defines the same functions and makes any of them fail.
class SysCalls {
public:
    static int open(const char* path, int flags, mode_t mode = 0);
    static int openat(int dir, const char* path, int flags, mode_t mode = 0);
    static ssize_t read(int fd, void* buffer, std::size_t size);
    static ssize_t write(int fd, const void* buffer, std::size_t size);
    static ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
    static int ftruncate(int fd, off_t length);
    static int fdatasync(int fd);
    static int fsync(int fd);
    static int close(int fd);
    // A second descriptor of the same open file, closed on exec.
    static int dup(int fd);
    static int renameat(int fromDir, const char* from, int toDir, const char* to);
    static int linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
    static int unlinkat(int dir, const char* path, int flags);
    static int fstat(int fd, struct stat* status);
    static int fstatat(int dir, const char* path, struct stat* status, int flags);
    static int fchmod(int fd, mode_t mode);
    static int fchown(int fd, uid_t owner, gid_t group);
    static int fcntl(int fd, int command, int argument);
    static int flock(int fd, int operation);
    static ssize_t readlink(const char* path, char* buffer, std::size_t size);
    static ssize_t flistxattr(int fd, char* names, std::size_t size);
    static ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
    static int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
    static int fremovexattr(int fd, const char* name);
};
