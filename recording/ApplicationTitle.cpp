#include "ApplicationTitle.h"

#include "Utf8Text.h"

namespace {

// Lower case as the Windows character set has it: ASCII, Latin-1 and the
// four capitals of 0x80 to 0x9F.
char32_t lower(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    switch (c) {
    case 0x0152: return 0x0153;
    case 0x0160: return 0x0161;
    case 0x017D: return 0x017E;
    case 0x0178: return 0x00FF;
    default: return c;
    }
}

}

std::string ApplicationTitle::fromProgramPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));

    std::string title;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t size = Utf8Text::characterSize(name, pos);
        // Only well-formed one- and two-byte characters can change case;
        // anything else, the first character included, is copied.
        const auto lead = static_cast<unsigned char>(name[pos]);
        const bool caseable = (size == 1 && lead < 0x80) || (size == 2 && lead >= 0xC2 && lead <= 0xDF);
        if (pos > 0 && caseable)
            Utf8Text::append(title, lower(Utf8Text::decode(name, pos)));
        else
            title += name.substr(pos, size);
        pos += size;
    }
    return Utf8Text::cut(title, 255);
}
