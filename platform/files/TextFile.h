#pragma once

#include <sys/stat.h>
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
// path holds the old content or the new one, whole, whatever happens. Only
// where a rename cannot do the work (a directory the user may not write, a
// file with several links) is the file overwritten in place at the close.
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

    // Removes what writers that died left beside the file; see
    // TemporaryFiles. Records nothing.
    void removeDeadTemporaries();

private:
    enum class Mode { Closed, Input, Output };

    bool openDirectory(const std::string& target);
    bool openTarget(struct stat* status);
    bool createTemporary();
    bool keepAttributes(const struct stat& status);
    void switchToInPlace();
    void publish();
    bool overwrite();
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
    int m_targetFd = -1;
    std::string m_target;
    std::string m_temporary;
    bool m_inPlace = false;
    std::string m_inPlaceContent;
    std::array<char, bufferSize> m_buffer {};
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
};
