#include "Utf8Text.h"

#include <array>

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of a well-formed sequence led by this byte, 0 for a byte that
// cannot lead one.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte's range excludes overlong forms, surrogates and code
// points above U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return isContinuation(second);
    }
}

enum class Validity { Valid, IncompleteTail, Invalid };

// Valid bytes up to validEnd; an incomplete last sequence after that is
// told apart from bytes that are wrong.
Validity validate(std::string_view bytes, std::size_t& validEnd)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        const std::size_t size = sequenceLength(lead);
        if (size == 0)
            return Validity::Invalid;
        std::size_t i = 1;
        for (; i < size && pos + i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[pos + i]);
            if (i == 1 ? !secondByteFits(lead, byte) : !isContinuation(byte))
                return Validity::Invalid;
        }
        if (i < size) {
            validEnd = pos;
            return Validity::IncompleteTail;
        }
        pos += size;
    }
    validEnd = pos;
    return Validity::Valid;
}

// 0x80 to 0x9F of Windows-1252; its five unassigned bytes keep their C1
// code points.
constexpr std::array<char32_t, 32> windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string fromWindows1252(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool high = byte >= 0x80 && byte <= 0x9F;
        Utf8Text::append(utf8, high ? windows1252High[byte - 0x80] : char32_t(byte));
    }
    return utf8;
}

}

std::size_t Utf8Text::characterSize(std::string_view utf8, std::size_t pos)
{
    std::size_t end = pos + 1;
    while (end < utf8.size() && isContinuation(static_cast<unsigned char>(utf8[end])))
        ++end;
    return end - pos;
}

std::string Utf8Text::cut(std::string_view utf8, std::size_t characters)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < characters && pos < utf8.size(); ++n)
        pos += characterSize(utf8, pos);
    return std::string(utf8.substr(0, pos));
}

std::size_t Utf8Text::length(std::string_view utf8)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); pos += characterSize(utf8, pos))
        ++count;
    return count;
}

// A whole line that ends in part of a character is UTF-8 cut short where
// a character of several bytes stands before the cut; with none, as in
// "caf\xE9", it is Windows-1252.
std::string Utf8Text::fromRecordingBytes(std::string_view bytes, Ending ending)
{
    std::size_t validEnd = 0;
    const Validity validity = validate(bytes, validEnd);
    const auto ascii = [](std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    };
    if (validity == Validity::Invalid
        || (validity == Validity::IncompleteTail && ending == Ending::Whole && ascii(bytes.substr(0, validEnd))))
        return fromWindows1252(bytes);
    return std::string(bytes.substr(0, validEnd));
}

char32_t Utf8Text::decode(std::string_view utf8, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(utf8[pos]);
    const std::size_t size = characterSize(utf8, pos);
    if (size == 1)
        return lead;
    char32_t codePoint = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[pos + i]) & 0x3F);
    return codePoint;
}

void Utf8Text::append(std::string& utf8, char32_t codePoint)
{
    if (codePoint < 0x80) {
        utf8 += char(codePoint);
    } else if (codePoint < 0x800) {
        utf8 += char(0xC0 | (codePoint >> 6));
        utf8 += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        utf8 += char(0xE0 | (codePoint >> 12));
        utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += char(0x80 | (codePoint & 0x3F));
    } else {
        utf8 += char(0xF0 | (codePoint >> 18));
        utf8 += char(0x80 | ((codePoint >> 12) & 0x3F));
        utf8 += char(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += char(0x80 | (codePoint & 0x3F));
    }
}
