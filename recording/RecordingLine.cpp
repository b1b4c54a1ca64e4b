/*
 * Cuts the stamp with its space and the clock text separately, so a long stamp never shortens the
 * clock text.
 */
#include "RecordingLine.h"

#include "Utf8Text.h"

namespace {

constexpr std::size_t maxPart = 255;

}

std::string RecordingLine::firstPart(std::string_view startStamp)
{
    // The space is added before the cut, so a stamp of 255 characters or more ends without it.
    return Utf8Text::cut(std::string(startStamp) + ' ', maxPart);
}

std::string RecordingLine::bytes(std::string_view startStamp, std::string_view clockText)
{
    return firstPart(startStamp) + Utf8Text::cut(clockText, maxPart) + "\r\n";
}
