#pragma once

#include <string>
#include <string_view>

// The recording line: the start stamp and one space (cut to 255
// characters), the clock text, and a carriage return and line feed.
class RecordingLine {
public:
    static std::string firstPart(std::string_view startStamp);
    static std::string bytes(std::string_view startStamp, std::string_view clockText);
};
