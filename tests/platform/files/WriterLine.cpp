#include "WriterLine.h"

#include <cstdlib>

namespace {

// 43 bytes, as with ordinary stamps; one and three blocks of 128.
std::size_t paddingFor(long number)
{
    static constexpr std::size_t lengths[] = { 30, 150, 400 };
    return lengths[number % 3];
}

} // namespace

std::string WriterLine::firstPart(char writer, long number)
{
    return std::string(1, writer) + std::to_string(number) + " ";
}

std::string WriterLine::secondPart(long number)
{
    return std::string(paddingFor(number), char('a' + number % 26));
}

std::string WriterLine::line(char writer, long number)
{
    return firstPart(writer, number) + secondPart(number) + "\r\n";
}

bool WriterLine::isWhole(std::string_view bytes)
{
    if (bytes.size() < 2)
        return false;
    const std::string text(bytes.substr(1));
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && number >= 0 && bytes == line(bytes[0], number);
}
