#pragma once

#include <string>
#include <string_view>

// The lines that the writer helper records: each names its writer and its
// number, and its length follows from the number, so a torn or mixed line
// cannot pass for a whole one.
namespace WriterLine {

std::string firstPart(char writer, long number);
std::string secondPart(long number);
std::string line(char writer, long number);
// A whole line with its line end, and nothing else.
bool isWhole(std::string_view bytes);
// What a read-back shows of a whole line: its first 255 characters.
bool isShownWhole(std::string_view text);

}
