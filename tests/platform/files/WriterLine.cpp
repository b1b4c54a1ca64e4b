/*
 * Builds a line from a writer's letter and a number, and checks bytes by reading the number back
 * out of them, building that line anew and comparing.
 */
#include "WriterLine.h"

#include <algorithm>
#include <cstdlib>

namespace {

// 43 bytes, as with ordinary stamps; one and three blocks of 128.
std::size_t paddingFor(long number)
{
    static constexpr std::size_t lengths[] = {30, 150, 400};
    return lengths[number % 3];
}

} // namespace

std::string WriterLine::firstPart(char writer, long number)
{
    return std::string(1, writer) + std::to_string(number) + " ";
}

std::string WriterLine::secondPart(long number) { return std::string(paddingFor(number), char('a' + number % 26)); }

std::string WriterLine::line(char writer, long number)
{
    return firstPart(writer, number) + secondPart(number) + "\r\n";
}

namespace {

// The number after the writer's letter, or -1.
long numberIn(std::string_view bytes)
{
    if (bytes.size() < 2)
        return -1;
    // strtol reads up to a terminating null, which a string_view does not promise, hence the copy.
    const std::string text(bytes.substr(1));
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() ? number : -1;
}

} // namespace

bool WriterLine::isWhole(std::string_view bytes)
{
    const long number = numberIn(bytes);
    // The sign is tested first because line() picks its padding length by number % 3, which must
    // not be negative.
    return number >= 0 && bytes == line(bytes[0], number);
}

bool WriterLine::isShownWhole(std::string_view text)
{
    const long number = numberIn(text);
    if (number < 0)
        return false;
    const std::string whole = line(text[0], number);
    // The line end is dropped before the cut: number 3 shows 33 characters, while number 2 has 403
    // and shows 255.
    return text == std::string_view(whole).substr(0, std::min<std::size_t>(whole.size() - 2, 255));
}
