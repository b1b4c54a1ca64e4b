/*
 * Renders a date and time by walking a format string from left to right and appending to one
 * result. format() notes which of the settings' formats the given one equals, then render() sends
 * runs of letters to renderLetters(), quotes to renderQuoted() and am/pm markers to renderAmPm(),
 * while the rest is copied or replaced by a separator. Tokens that stand for a whole setting come
 * back into render() through renderNested(), with chain holding the formats already open above.
 * Output passes through append(), which keeps the length limit across nested formats too.
 */
#include "DateTimeFormatter.h"

#include "Utf8Text.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t maxLength = 255;

constexpr std::array<std::string_view, 7> shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> longDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                          "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> longMonthNames = {"January",   "February", "March",    "April",
                                                             "May",       "June",     "July",     "August",
                                                             "September", "October",  "November", "December"};

// ASCII only, whatever the process locale: other letters are copied.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool isQuote(char c) { return c == '"' || c == '\''; }

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size test must come first: std::equal reads as many characters of text as prefix has.
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return upper(a) == upper(b); });
}

// Sunday is 0. Days are counted in the proleptic Gregorian calendar.
int weekday(const DateTime& date)
{
    // The year is taken to start in March, which puts the leap day last. 1899-12-30 gives era 4,
    // yearOfEra 299, dayOfYear 304 and days -25569, counted from 1970-01-01.
    const int y = date.year - (date.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int m = date.month;
    const int dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = long(era) * 146097 + dayOfEra - 719468;
    // Day 0 was a Thursday, hence the 4. A day before 1970 can leave a negative remainder, so 7 is
    // added: -25565 % 7 is -1, which becomes 6, Saturday.
    return int(((days + 4) % 7 + 7) % 7);
}

template <std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, int index)
{
    // An index out of range gives an empty name, so a month of 0 or 13 renders nothing instead of
    // reading outside the array.
    return index >= 0 && std::size_t(index) < N ? names[std::size_t(index)] : std::string_view();
}

// An hour token reads 12-hour when an "a" stands later, outside quotes,
// before the next "h".
bool twelveHourAhead(std::string_view rest)
{
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = upper(rest[i]);
        if (isQuote(rest[i])) {
            const std::size_t close = rest.find(rest[i], i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if (c == 'A') {
            // Any bare "a" counts, even one that renderAmPm() would copy as a plain letter.
            return true;
        } else if (c == 'H') {
            // The later hour makes its own choice: in "hh h a/p" the first is 24-hour and the
            // second 12-hour.
            return false;
        }
    }
    return false;
}

int twelveHourClock(int hour)
{
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

std::size_t runLength(std::string_view text, std::size_t pos)
{
    std::size_t end = pos + 1;
    // Compares exactly, so a change of case ends the run: "dD" is two one-letter day tokens, not
    // "dd".
    while (end < text.size() && text[end] == text[pos])
        ++end;
    return end - pos;
}

}

std::string DateTimeFormatter::format(std::string_view format, const DateTime& value, const RegionalSettings& settings)
{
    if (format.empty())
        format = "c";
    // A format handed in that is one of the settings' own counts as nested
    // in itself, so that it does not render itself once more.
    unsigned chain = 0;
    if (format == settings.shortDateFormat)
        chain |= ShortDate;
    if (format == settings.longDateFormat)
        chain |= LongDate;
    if (format == settings.shortTimeFormat)
        chain |= ShortTime;
    if (format == settings.longTimeFormat)
        chain |= LongTime;
    DateTimeFormatter formatter(value, settings);
    formatter.render(format, chain);
    return formatter.m_result;
}

DateTimeFormatter::DateTimeFormatter(const DateTime& value, const RegionalSettings& settings)
    : m_value(value)
    , m_settings(settings)
{
}

void DateTimeFormatter::render(std::string_view format, unsigned chain)
{
    char lastToken = 0;
    // A marker that stands before the hour ("AMPM h:mm:ss", as where
    // iTimePrefix asks for it) makes that hour 12-hour too.
    bool markerBeforeHour = false;
    std::size_t pos = 0;
    while (pos < format.size() && !full()) {
        const char c = format[pos];
        if (isLetter(c)) {
            char token = upper(c);
            if (token == 'A') {
                const std::size_t used = renderAmPm(format.substr(pos));
                markerBeforeHour = markerBeforeHour || used > 1;
                pos += used;
                lastToken = token;
                continue;
            }
            const std::size_t count = runLength(format, pos);
            // An "m" means minutes when the last letter token was an hour; separators and quotes
            // between them do not matter. In "h:mm m" the first run becomes N, so the second is
            // the month again.
            if (token == 'M' && lastToken == 'H')
                token = 'N';
            lastToken = token;
            const bool twelveHour = token == 'H' && (markerBeforeHour || twelveHourAhead(format.substr(pos + count)));
            if (token == 'H')
                markerBeforeHour = false;
            renderLetters(format.substr(pos, count), token, twelveHour, chain);
            pos += count;
        } else if (isQuote(c)) {
            pos += renderQuoted(format.substr(pos));
        } else if (c == '/') {
            append(m_settings.dateSeparator);
            ++pos;
        } else if (c == ':') {
            append(m_settings.timeSeparator);
            ++pos;
        } else {
            const std::size_t size = Utf8Text::characterSize(format, pos);
            append(format.substr(pos, size));
            pos += size;
        }
    }
}

// A format that leads back into one it is already part of (a short date
// format holding "ddddd", say) renders the default of that setting there
// instead: the defaults hold no nested token, so this always ends.
void DateTimeFormatter::renderNested(Nested which, unsigned chain)
{
    static const RegionalSettings defaults;
    // chain is passed by value, so a bit marks only the formats around this one: in "ddddd ddddd"
    // both tokens render the setting.
    const RegionalSettings& source = (chain & which) ? defaults : m_settings;
    switch (which) {
    case ShortDate: render(source.shortDateFormat, chain | which); break;
    case LongDate: render(source.longDateFormat, chain | which); break;
    case ShortTime: render(source.shortTimeFormat, chain | which); break;
    case LongTime: render(source.longTimeFormat, chain | which); break;
    }
}

void DateTimeFormatter::renderLetters(std::string_view run, char token, bool twelveHour, unsigned chain)
{
    const std::size_t count = run.size();
    switch (token) {
    case 'D': renderDay(count, chain); break;
    case 'M': renderMonth(count); break;
    case 'Y':
        // 2005 shows as 05 for "y" and "yy", and as 2005 for three letters or more.
        if (count <= 2)
            appendNumber(m_value.year % 100, 2);
        else
            appendNumber(m_value.year, 4);
        break;
    case 'H':
        // The count is a minimum of digits, so hour 15 shows as 15 even for "h"; runs longer than
        // two render as two.
        appendNumber(twelveHour ? twelveHourClock(m_value.hour) : m_value.hour, std::min<std::size_t>(count, 2));
        break;
    case 'N': appendNumber(m_value.minute, std::min<std::size_t>(count, 2)); break;
    case 'S': appendNumber(m_value.second, std::min<std::size_t>(count, 2)); break;
    case 'T': renderNested(count == 1 ? ShortTime : LongTime, chain); break;
    case 'C': renderDateAndTime(chain); break;
    default: append(run); break;
    }
}

void DateTimeFormatter::renderDay(std::size_t count, unsigned chain)
{
    // One or two letters give the number, three or four the weekday's name; five ask for the short
    // date setting, six or more for the long one.
    if (count <= 2)
        appendNumber(m_value.day, count);
    else if (count == 3)
        append(nameOf(shortDayNames, weekday(m_value)));
    else if (count == 4)
        append(nameOf(longDayNames, weekday(m_value)));
    else
        renderNested(count == 5 ? ShortDate : LongDate, chain);
}

void DateTimeFormatter::renderMonth(std::size_t count)
{
    if (count <= 2)
        appendNumber(m_value.month, count);
    else
        append(nameOf(count == 3 ? shortMonthNames : longMonthNames, m_value.month - 1));
}

void DateTimeFormatter::renderDateAndTime(unsigned chain)
{
    renderNested(ShortDate, chain);
    // Exact midnight shows the date alone. Hundredths are not looked at, so half a second past
    // midnight shows no time either.
    if (m_value.hour != 0 || m_value.minute != 0 || m_value.second != 0) {
        append(" ");
        renderNested(LongTime, chain);
    }
}

// "AM/PM", "A/P" and "AMPM" in any case, tried in that order; any other
// "a" is itself. Returns how much of the format was used.
std::size_t DateTimeFormatter::renderAmPm(std::string_view rest)
{
    if (startsWithNoCase(rest, "am/pm")) {
        // Cut out of the format itself, so the marker keeps its case: "Am/Pm" gives "Pm" at 15
        // hours. The count returned is of format characters, not of what was appended.
        append(beforeNoon() ? rest.substr(0, 2) : rest.substr(3, 2));
        return 5;
    }
    if (startsWithNoCase(rest, "a/p")) {
        append(beforeNoon() ? rest.substr(0, 1) : rest.substr(2, 1));
        return 3;
    }
    if (startsWithNoCase(rest, "ampm")) {
        append(beforeNoon() ? m_settings.timeAMString : m_settings.timePMString);
        return 4;
    }
    append(rest.substr(0, 1));
    return 1;
}

// An unclosed quote runs to the end of the format.
std::size_t DateTimeFormatter::renderQuoted(std::string_view rest)
{
    // Only the same kind of quote closes, so the other kind can stand inside as text. For 'at',
    // close is 3: two characters are copied and four are used.
    const std::size_t close = rest.find(rest[0], 1);
    if (close == std::string_view::npos) {
        append(rest.substr(1));
        return rest.size();
    }
    append(rest.substr(1, close - 1));
    return close + 1;
}

void DateTimeFormatter::append(std::string_view text)
{
    // The room left is counted by Utf8Text::length(), not in bytes, and m_length must grow by what
    // was kept, not by what was handed in.
    const std::string kept = Utf8Text::cut(text, maxLength - m_length);
    m_length += Utf8Text::length(kept);
    m_result += kept;
}

void DateTimeFormatter::appendNumber(int number, std::size_t digits)
{
    std::string text = std::to_string(number);
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    append(text);
}

bool DateTimeFormatter::full() const { return m_length >= maxLength; }
