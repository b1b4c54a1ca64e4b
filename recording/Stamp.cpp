/*
 * Formats date and time separately, each from a value whose other half is fixed, then cuts the
 * joined text to 255 characters.
 */
#include "Stamp.h"

#include "DateTimeFormatter.h"
#include "Utf8Text.h"

std::string Stamp::take(const DateTime& now, const RegionalSettings& settings)
{
    const DateTime date{now.year, now.month, now.day, 0, 0, 0, 0};
    // 1899-12-30 is day zero of OLE Automation dates, so this value carries a time alone.
    const DateTime time{1899, 12, 30, now.hour, now.minute, now.second, now.hundredths};
    return Utf8Text::cut(DateTimeFormatter::format(settings.shortDateFormat, date, settings) + "  "
                             + DateTimeFormatter::format(settings.longTimeFormat, time, settings),
                         255);
}
