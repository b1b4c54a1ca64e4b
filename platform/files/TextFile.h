#pragma once

#include "Descriptor.h"
#include "DurableReplace.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// A text file read or written through a buffer of 128 bytes. Failures are
// recorded in IoResult, never raised; while a code is pending, the steps do
// nothing, and the caller checks after each group of steps.
//
// Writing never empties the file: rewrite() begins a DurableReplace, and
// close() commits it, so the path holds the old content or the new one,
// whole, whatever happens. Reading shares the lock that a write in place
// holds, so it never sees a line half written.
class TextFile {
public:
    static constexpr std::size_t bufferSize = 128;
    static constexpr std::size_t lineCharacters = 255;
    // How often a read looks at the aside and the name again for a file
    // that writers who cannot rename over it keep moving.
    static constexpr int asideLooks = 8;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void assign(std::string_view path);
    const std::string& name() const { return m_name; }

    void rewrite();
    void write(std::string_view text);

    void reset();
    std::string readLine();
    void skipLineEnd();

    void close();

private:
    enum class Mode { Closed, Input, Output };

    void put(char c);
    bool flushBuffer();
    int peek();
    bool fillBuffer();

    std::string m_name;
    Mode m_mode = Mode::Closed;
    DurableReplace m_output;
    Descriptor m_input;
    std::array<char, bufferSize> m_buffer{};
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
};
