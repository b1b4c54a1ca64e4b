#pragma once

#include <string>
#include <string_view>

// The recording line: the start stamp and one space (cut to 255
// characters), the clock text, and a carriage return and line feed.
namespace RecordingLine {

std::string firstPart(std::string_view startStamp);
std::string bytes(std::string_view startStamp, std::string_view clockText);

}
