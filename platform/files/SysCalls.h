#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>

// The POSIX calls of the text files, each passed straight through, so that a
// test can make any one of them fail with a chosen errno.
class SysCalls {
public:
    enum class Call { Open, Openat, Read, Write, Pwrite, Ftruncate, Fdatasync, Fsync, Close, Renameat, Unlinkat, Fstat, Fchmod, Fcntl, Readlink, Any };
    // As an injected error of Write or Pwrite: the call stores half of what it was given.
    static constexpr int shortWrite = -1;

    static int open(const char* path, int flags, mode_t mode = 0);
    static int openat(int dir, const char* path, int flags, mode_t mode = 0);
    static ssize_t read(int fd, void* buffer, std::size_t size);
    static ssize_t write(int fd, const void* buffer, std::size_t size);
    static ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
    static int ftruncate(int fd, off_t length);
    static int fdatasync(int fd);
    static int fsync(int fd);
    static int close(int fd);
    static int renameat(int fromDir, const char* from, int toDir, const char* to);
    static int unlinkat(int dir, const char* path, int flags);
    static int fstat(int fd, struct stat* status);
    static int fchmod(int fd, mode_t mode);
    static int fcntl(int fd, int command, int argument);
    static ssize_t readlink(const char* path, char* buffer, std::size_t size);

    // The occurrence-th call of this kind from now on (Any: of every kind,
    // counting from 1) fails with error. Close still releases its descriptor,
    // as Linux's close does when it reports an error.
    static void inject(Call call, int occurrence, int error);
    // Forgets the injection and starts the counts again.
    static void reset();
    static int calls(Call call);
    // What the reads have returned since the last reset.
    static long long bytesRead();

private:
    static bool injected(Call call);

    static constexpr std::size_t callKinds = static_cast<std::size_t>(Call::Any) + 1;
    static std::array<int, callKinds> s_calls;
    static Call s_call;
    static int s_occurrence;
    static int s_error;
    static long long s_bytesRead;
};
