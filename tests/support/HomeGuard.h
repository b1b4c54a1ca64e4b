#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets HOME, where the recording file lives, or unsets it, and puts back
// what it was when the guard goes.
class HomeGuard {
public:
    explicit HomeGuard(const std::optional<std::string>& home)
    {
        if (const char* old = std::getenv("HOME"))
            m_old = old;
        if (home)
            setenv("HOME", home->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ~HomeGuard()
    {
        if (m_old)
            setenv("HOME", m_old->c_str(), 1);
        else
            unsetenv("HOME");
    }
    HomeGuard(const HomeGuard&) = delete;
    HomeGuard& operator=(const HomeGuard&) = delete;

private:
    std::optional<std::string> m_old;
};
