#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// A text file read or written through a buffer of 128 bytes. Failures are
// recorded in IoResult, never raised; while a code is pending, the steps do
// nothing, and the caller checks after each group of steps.
//
// Writing never empties the file in place: rewrite() opens a new file beside
// it, and close() syncs that file and renames it over the old one, so the
// path holds the old content or the new one, whole, whatever happens.
class TextFile {
public:
    static constexpr std::size_t bufferSize = 128;
    static constexpr std::size_t lineCharacters = 255;

    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void assign(std::string_view path);
    const std::string& name() const { return m_name; }

    void rewrite();
    void write(std::string_view text);
    void writeLineEnd();

    void reset();
    std::string readLine();
    void skipLineEnd();

    void close();

private:
    enum class Mode { Closed, Input, Output };

    bool openDirectory(const std::string& target);
    bool probeTarget(const std::string& base, bool* exists, mode_t* permissions);
    bool createTemporary(const std::string& base);
    void publish();
    void abandon();
    void closeInput();
    bool closeDescriptor(int* fd);

    void put(char c);
    bool flushBuffer();
    int peek();
    bool fillBuffer();

    std::string m_name;
    Mode m_mode = Mode::Closed;
    int m_fd = -1;
    int m_directoryFd = -1;
    std::string m_target;
    std::string m_temporary;
    std::array<char, bufferSize> m_buffer {};
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
};
