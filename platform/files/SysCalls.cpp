#include "SysCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

std::array<int, SysCalls::callKinds> SysCalls::s_calls {};
SysCalls::Call SysCalls::s_call = SysCalls::Call::Any;
int SysCalls::s_occurrence = 0;
int SysCalls::s_error = 0;
long long SysCalls::s_bytesRead = 0;

void SysCalls::inject(Call call, int occurrence, int error)
{
    reset();
    s_call = call;
    s_occurrence = occurrence;
    s_error = error;
}

void SysCalls::reset()
{
    s_calls.fill(0);
    s_call = Call::Any;
    s_occurrence = 0;
    s_error = 0;
    s_bytesRead = 0;
}

int SysCalls::calls(Call call)
{
    return s_calls[static_cast<std::size_t>(call)];
}

long long SysCalls::bytesRead()
{
    return s_bytesRead;
}

bool SysCalls::injected(Call call)
{
    const int kind = ++s_calls[static_cast<std::size_t>(call)];
    const int any = ++s_calls[static_cast<std::size_t>(Call::Any)];
    if (s_occurrence == 0 || (s_call != call && s_call != Call::Any))
        return false;
    if ((s_call == Call::Any ? any : kind) != s_occurrence)
        return false;
    if (s_error != shortWrite)
        errno = s_error;
    return true;
}

int SysCalls::open(const char* path, int flags, mode_t mode)
{
    return injected(Call::Open) ? -1 : ::open(path, flags, mode);
}

int SysCalls::openat(int dir, const char* path, int flags, mode_t mode)
{
    return injected(Call::Openat) ? -1 : ::openat(dir, path, flags, mode);
}

ssize_t SysCalls::read(int fd, void* buffer, std::size_t size)
{
    if (injected(Call::Read))
        return -1;
    const ssize_t got = ::read(fd, buffer, size);
    s_bytesRead += got > 0 ? got : 0;
    return got;
}

ssize_t SysCalls::write(int fd, const void* buffer, std::size_t size)
{
    if (!injected(Call::Write))
        return ::write(fd, buffer, size);
    return s_error == shortWrite ? ::write(fd, buffer, size / 2) : -1;
}

ssize_t SysCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset)
{
    if (!injected(Call::Pwrite))
        return ::pwrite(fd, buffer, size, offset);
    return s_error == shortWrite ? ::pwrite(fd, buffer, size / 2, offset) : -1;
}

int SysCalls::ftruncate(int fd, off_t length)
{
    return injected(Call::Ftruncate) ? -1 : ::ftruncate(fd, length);
}

int SysCalls::fdatasync(int fd)
{
    return injected(Call::Fdatasync) ? -1 : ::fdatasync(fd);
}

int SysCalls::fsync(int fd)
{
    return injected(Call::Fsync) ? -1 : ::fsync(fd);
}

int SysCalls::close(int fd)
{
    if (!injected(Call::Close))
        return ::close(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int SysCalls::renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return injected(Call::Renameat) ? -1 : ::renameat(fromDir, from, toDir, to);
}

int SysCalls::unlinkat(int dir, const char* path, int flags)
{
    return injected(Call::Unlinkat) ? -1 : ::unlinkat(dir, path, flags);
}

int SysCalls::fstat(int fd, struct stat* status)
{
    return injected(Call::Fstat) ? -1 : ::fstat(fd, status);
}

int SysCalls::fchmod(int fd, mode_t mode)
{
    return injected(Call::Fchmod) ? -1 : ::fchmod(fd, mode);
}

int SysCalls::fcntl(int fd, int command, int argument)
{
    return injected(Call::Fcntl) ? -1 : ::fcntl(fd, command, argument);
}

ssize_t SysCalls::readlink(const char* path, char* buffer, std::size_t size)
{
    return injected(Call::Readlink) ? -1 : ::readlink(path, buffer, size);
}
