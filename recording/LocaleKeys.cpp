#include "LocaleKeys.h"

#include "Utf8Text.h"

#include <string_view>
#include <vector>

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c)
{
    return c > ' ' && c < 0x7F && !isAsciiLetter(c) && !isAsciiDigit(c) && c != '\'' && c != '"';
}
bool unpadded(char flag) { return flag == '-' || flag == '_'; }
bool isMonthName(char conversion) { return conversion == 'b' || conversion == 'B' || conversion == 'h'; }

// The longest short date format that the settings keep whole.
constexpr std::size_t maxShortDate = 15;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// One mark between two numbers, blanks aside; a comma joins the words of
// a written-out date ("December 22, 2026"), not numbers.
bool isNumberSeparator(std::string_view text)
{
    const std::string_view mark = trimmed(text);
    return mark.size() == 1 && isSeparator(mark[0]) && mark[0] != ',';
}

char flipCase(char c)
{
    if (c >= 'a' && c <= 'z')
        return char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    return c;
}

// The conversions that stand for others, spelled as the C locale has them.
std::string_view composite(char conversion)
{
    switch (conversion) {
    case 'D':
    case 'x': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'T':
    case 'X': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    default: return {};
    }
}

std::string_view dateToken(const char conversion, const char flag)
{
    switch (conversion) {
    case 'd': return unpadded(flag) ? "d" : "dd";
    case 'e': return flag == '0' ? "dd" : "d";
    case 'm': return unpadded(flag) ? "M" : "MM";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    default: return {};
    }
}

char dateField(char conversion)
{
    switch (conversion) {
    case 'd':
    case 'e': return 'd';
    case 'm':
    case 'b':
    case 'B':
    case 'h': return 'm';
    case 'y':
    case 'Y': return 'y';
    default: return 0;
    }
}

// Letters and quotes of literal text are quoted so that the formatter
// copies them; a "/" stays bare only where it renders as itself.
void appendLiteral(std::string& out, std::string_view text, bool bareSlash)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAsciiLetter(c)) {
            std::size_t end = i;
            while (end < text.size() && isAsciiLetter(text[end]))
                ++end;
            out += '\'';
            out += text.substr(i, end - i);
            out += '\'';
            i = end - 1;
        } else if (c == '\'') {
            out += "\"'\"";
        } else if (c == '"' || c == ':' || (c == '/' && !bareSlash)) {
            out += '\'';
            out += c;
            out += '\'';
        } else {
            out += c;
        }
    }
}

// A literal stretch of text (conversion 0) or one conversion with its flag.
struct Piece {
    char conversion = 0;
    char flag = 0;
    std::string text;
};
using Pieces = std::vector<Piece>;

std::string firstSeparator(const Pieces& pieces);

// Flags and a field width are kept apart from the conversion; E and O
// modifiers are dropped. A locale's own %r is used once, not nested.
Pieces parse(const std::string& format, const LocaleKeys::LangInfo& info, int depth = 0)
{
    Pieces pieces;
    const auto addLiteral = [&pieces](std::string_view text) {
        if (pieces.empty() || pieces.back().conversion != 0)
            pieces.push_back({});
        pieces.back().text += text;
    };
    const auto addAll = [&](const Pieces& expanded) {
        for (const Piece& piece : expanded) {
            if (piece.conversion == 0)
                addLiteral(piece.text);
            else
                pieces.push_back(piece);
        }
    };
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            addLiteral(std::string_view(format).substr(i, 1));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        char flag = 0;
        while (j < format.size() && std::string_view("-_0^#").find(format[j]) != std::string_view::npos)
            flag = format[j++];
        while (j < format.size() && isAsciiDigit(format[j]))
            ++j;
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O'))
            ++j;
        if (j >= format.size()) {
            addLiteral("%");
            ++i;
            continue;
        }
        const char conversion = format[j];
        i = j + 1;
        if (conversion == '%')
            addLiteral("%");
        else if (conversion == 'n' || conversion == 't')
            addLiteral(" ");
        else if (conversion == 'r' && depth == 0 && !info.timeFormat12.empty())
            addAll(parse(info.timeFormat12, info, depth + 1));
        else if (!composite(conversion).empty())
            addAll(parse(std::string(composite(conversion)), info, depth + 1));
        else
            pieces.push_back({conversion, flag, {}});
    }
    return pieces;
}

std::string shortDate(const Pieces& date)
{
    const std::string separator = firstSeparator(date);
    const bool bareSlash = separator.empty() || separator == "/";
    std::string out;
    char lastBare = 0;
    for (const Piece& piece : date) {
        if (piece.conversion == 0) {
            appendLiteral(out, piece.text, bareSlash);
            lastBare = 0;
            continue;
        }
        std::string token(dateToken(piece.conversion, piece.flag));
        if (token.empty())
            continue;
        // Two tokens of one letter side by side would read as one run.
        if (token[0] == lastBare)
            for (char& c : token)
                c = flipCase(c);
        out += token;
        lastBare = token[0];
    }
    return out;
}

// The date alone: the weekday goes, with the blanks and punctuation that
// join it on. A century before the year's two digits is the full year.
Pieces dateOnly(const Pieces& date)
{
    Pieces out;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char c = date[i].conversion;
        const bool weekday = c == 'a' || c == 'A';
        if (c == 'C' && i + 1 < date.size() && date[i + 1].conversion == 'y') {
            out.push_back({'Y', 0, {}});
            ++i;
        } else if (weekday && i + 2 < date.size() && date[i + 1].conversion == 0) {
            ++i; // the text between it and the next field
        } else if (weekday && !out.empty() && out.back().conversion == 0) {
            std::string& text = out.back().text;
            while (!text.empty() && (text.back() == ' ' || isSeparator(text.back())))
                text.pop_back();
            if (text.empty())
                out.pop_back();
        } else if (!weekday) {
            out.push_back(date[i]);
        }
    }
    return out;
}

// Numbers only, and short enough to stay whole. A one-letter token can
// render two digits, so it counts twice.
bool fitsAsWritten(const Pieces& date)
{
    std::size_t width = Utf8Text::length(shortDate(date));
    for (const Piece& piece : date) {
        if (isMonthName(piece.conversion))
            return false;
        if (dateToken(piece.conversion, piece.flag).size() == 1)
            ++width;
    }
    return width <= maxShortDate;
}

// Day, month and year as numbers in the locale's order, joined by the
// separator that the locale puts between two of them, else by "/". A
// month name becomes a number padded as the day is. A year that comes
// first keeps four digits: "26/12/23" would read as 26 December 2023.
Pieces numbersOnly(const Pieces& date)
{
    std::string separator = "/";
    for (std::size_t i = 1; i + 1 < date.size(); ++i) {
        if (date[i].conversion == 0 && dateField(date[i - 1].conversion) != 0 && dateField(date[i + 1].conversion) != 0
            && isNumberSeparator(date[i].text)) {
            separator = trimmed(date[i].text);
            break;
        }
    }
    bool paddedDay = true;
    for (const Piece& piece : date) {
        if (dateField(piece.conversion) == 'd') {
            paddedDay = dateToken(piece.conversion, piece.flag).size() == 2;
            break;
        }
    }
    Pieces out;
    std::string seen;
    for (const Piece& piece : date) {
        const char field = dateField(piece.conversion);
        if (field == 0 || seen.find(field) != std::string::npos)
            continue;
        seen += field;
        if (!out.empty())
            out.push_back({0, 0, separator});
        if (isMonthName(piece.conversion))
            out.push_back({'m', paddedDay ? char(0) : '-', {}});
        else if (field == 'y' && out.empty())
            out.push_back({'Y', 0, {}});
        else
            out.push_back(piece);
    }
    return out;
}

// Day, month and year in the short date's order, a comma after a day
// that the year follows: "d mmmm yyyy", "mmmm d, yyyy", "yyyy mmmm d".
std::string longDate(const Pieces& date)
{
    std::string order;
    for (const Piece& piece : date) {
        const char field = dateField(piece.conversion);
        if (field != 0 && order.find(field) == std::string::npos)
            order += field;
    }
    if (order.size() != 3)
        return {};
    std::string out;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            out += order[i - 1] == 'd' && order[i] == 'y' ? ", " : " ";
        out += order[i] == 'd' ? "d" : order[i] == 'm' ? "mmmm" : "yyyy";
    }
    return out;
}

std::string firstSeparator(const Pieces& pieces)
{
    for (const Piece& piece : pieces) {
        for (const char c : piece.text) {
            if (piece.conversion == 0 && isSeparator(c))
                return std::string(1, c);
        }
    }
    return {};
}

void addTimeKeys(const Pieces& time, std::map<std::string, std::string>& keys)
{
    const std::string separator = firstSeparator(time);
    if (!separator.empty())
        keys["sTime"] = separator;
    bool markerFirst = false;
    for (const Piece& piece : time) {
        const char c = piece.conversion;
        markerFirst = markerFirst || c == 'p' || c == 'P';
        if (c != 'H' && c != 'k' && c != 'I' && c != 'l')
            continue;
        if (markerFirst)
            keys["iTimePrefix"] = "1";
        const bool zeroPadded = (c == 'H' || c == 'I') ? !unpadded(piece.flag) : piece.flag == '0';
        keys["iTime"] = (c == 'H' || c == 'k') ? "1" : "0";
        keys["iTLZero"] = zeroPadded ? "1" : "0";
        return;
    }
}

}

std::map<std::string, std::string> LocaleKeys::fromLangInfo(const LangInfo& info)
{
    std::map<std::string, std::string> keys;
    if (!info.dateFormat.empty()) {
        Pieces date = dateOnly(parse(info.dateFormat, info));
        if (!fitsAsWritten(date))
            date = numbersOnly(date);
        const std::string separator = firstSeparator(date);
        if (!separator.empty())
            keys["sDate"] = separator;
        const std::string shortFormat = shortDate(date);
        if (!shortFormat.empty())
            keys["sShortDate"] = shortFormat;
        const std::string longFormat = longDate(date);
        if (!longFormat.empty())
            keys["sLongDate"] = longFormat;
    }
    if (!info.timeFormat.empty())
        addTimeKeys(parse(info.timeFormat, info), keys);
    // A locale without markers has them empty; the defaults are for a
    // missing key only.
    keys["s1159"] = info.am;
    keys["s2359"] = info.pm;
    // A 12-hour clock whose markers are alike could not tell 1 am from
    // 1 pm, so such a locale's clock is read as 24-hour.
    if (keys.count("iTime") && info.am == info.pm)
        keys["iTime"] = "1";
    return keys;
}
