#include "LocaleSettingsReader.h"

#include <recording/LocaleKeys.h>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace {

bool isCLocale(std::string_view name)
{
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

bool isUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

// The locale's texts in its own character set, as UTF-8; a text that does
// not convert reads as empty.
std::string toUtf8(const char* text, const char* codeset)
{
    std::string in(text);
    if (in.empty() || isUtf8(codeset))
        return in;
    const iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == iconv_t(-1))
        return {};
    std::string out(in.size() * 4, '\0');
    char* inPos = in.data();
    std::size_t inLeft = in.size();
    char* outPos = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &inPos, &inLeft, &outPos, &outLeft);
    iconv_close(converter);
    if (result == std::size_t(-1))
        return {};
    out.resize(out.size() - outLeft);
    return out;
}

}

std::map<std::string, std::string> LocaleSettingsReader::read()
{
    const locale_t time = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (time == locale_t(0))
        return {};
    std::map<std::string, std::string> keys;
    if (!isCLocale(nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), time))) {
        const char* codeset = nl_langinfo_l(_NL_TIME_CODESET, time);
        const auto text = [&](nl_item item) { return toUtf8(nl_langinfo_l(item, time), codeset); };
        keys = LocaleKeys::fromLangInfo({text(D_FMT), text(T_FMT), text(T_FMT_AMPM), text(AM_STR), text(PM_STR)});
    }
    freelocale(time);
    return keys;
}
