#pragma once

#include <thread>

// Loads fontconfig's configuration and font cache on a thread of its own
// while Qt starts its platform and waits on the display server and the
// session bus: the window's labels measure their captions as soon as it is
// built. Joined when it goes, before Qt asks for a font itself.
class FontWarmup {
public:
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

private:
    std::thread m_thread;
};
