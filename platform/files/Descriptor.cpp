#include "Descriptor.h"

#include "SysCalls.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace {

constexpr int lockAttempts = 1000;
constexpr auto lockPause = std::chrono::milliseconds(1);

}

// A descriptor given up without a close of its own has nobody to tell.
Descriptor::~Descriptor()
{
    (void)close();
}

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        (void)close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

int Descriptor::close()
{
    if (m_fd < 0)
        return 0;
    const int result = SysCalls::close(std::exchange(m_fd, -1));
    return result == 0 ? 0 : errno;
}

int Descriptor::lock(int operation) const
{
    for (int attempt = 1;; ++attempt) {
        if (SysCalls::flock(m_fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK || attempt == lockAttempts)
            return errno;
        std::this_thread::sleep_for(lockPause);
    }
}
