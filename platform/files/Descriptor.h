#pragma once

// An open file descriptor, closed exactly once: by close(), which reports
// how that went, or quietly when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // 0, or the errno of a close that failed. The descriptor is released
    // either way, as Linux's close releases it.
    [[nodiscard]] int close();
    // Takes a flock (LOCK_SH or LOCK_EX). Another copy of the program holds
    // one only for the moment of a write, so a holder is waited for, but
    // for a second at most: a lock held longer is not the program's. The
    // wait passes in LockWait's pauses. 0, the errno, or ECANCELED where a
    // pause ended the wait.
    [[nodiscard]] int lock(int operation) const;

private:
    int m_fd = -1;
};
