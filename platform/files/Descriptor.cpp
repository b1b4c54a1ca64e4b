/*
 * Moves, closes and locks a file descriptor, where -1 marks an object that holds none.
 */
#include "Descriptor.h"

#include "LockWait.h"
#include "SysCalls.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace {

constexpr auto lockBound = std::chrono::seconds(1);
constexpr auto lockPause = std::chrono::milliseconds(5);

}

// A descriptor given up without a close of its own has nobody to tell.
Descriptor::~Descriptor() { (void)close(); }

Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor it should keep.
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
    // m_fd becomes -1 before the close runs, so a failed close is not repeated on a number the
    // system may have reused.
    const int result = SysCalls::close(std::exchange(m_fd, -1));
    return result == 0 ? 0 : errno;
}

int Descriptor::lock(int operation) const
{
    const auto giveUp = std::chrono::steady_clock::now() + lockBound;
    while (SysCalls::flock(m_fd, operation | LOCK_NB) != 0) {
        const int error = errno;
        // The deadline is checked only after a failed try, so a free lock is taken even when time
        // is up.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUp)
            return error;
        if (!LockWait::pause(lockPause))
            return ECANCELED;
    }
    return 0;
}
