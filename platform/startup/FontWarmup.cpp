#include "FontWarmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontWarmup::FontWarmup()
{
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt loads the fonts itself, as it always could.
    }
}

FontWarmup::~FontWarmup()
{
    if (m_thread.joinable())
        m_thread.join();
}
