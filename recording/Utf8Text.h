#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts are UTF-8; their lengths and cuts count code points, and a cut
// never splits a character.
namespace Utf8Text {

std::string cut(std::string_view utf8, std::size_t characters);
std::size_t length(std::string_view utf8);
// Valid UTF-8 is kept; anything else is taken as Windows-1252, so no
// byte is lost. Only bytes that a reader cut short may end in part of a
// character, which is then dropped; in a whole line such a tail means
// the line is Windows-1252 ("caf\xE9").
enum class Ending { Whole, CutShort };
std::string fromRecordingBytes(std::string_view bytes, Ending ending = Ending::Whole);

// Byte length of the character that starts at pos (at least 1).
std::size_t characterSize(std::string_view utf8, std::size_t pos);
char32_t decode(std::string_view utf8, std::size_t pos);
void append(std::string& utf8, char32_t codePoint);

}
