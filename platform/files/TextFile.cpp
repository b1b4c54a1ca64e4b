#include "TextFile.h"

#include "IoResult.h"
#include "SysCalls.h"

#include <recording/IoErrorTable.h>
#include <recording/Utf8Text.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// Codes for a step on a file in the wrong state.
constexpr int fileNotOpen = 103;
constexpr int fileNotOpenForInput = 104;
constexpr int fileNotOpenForOutput = 105;

constexpr char carriageReturn = 13;
constexpr char lineFeed = 10;
constexpr char endOfFile = 26;

// A line's bytes are taken up to this many, enough for its characters in
// UTF-8, before they are decoded and cut; a character split at the cap is
// dropped by the decoding.
constexpr std::size_t lineByteCap = TextFile::lineCharacters * 4;

// The longest line a tick writes: two parts of at most lineByteCap bytes and
// the line end. The end of a longer line is not looked for, as the file is
// closed next: a huge file without a line end would be read to its end.
constexpr std::size_t skipByteCap = 2 * lineByteCap + 2;

// Non-blocking, so that a FIFO at the path cannot hold up the open.
Descriptor openForReading(const std::string& path)
{
    return Descriptor(SysCalls::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Records the failure, if any; true when there was none.
bool succeeded(int error)
{
    if (error != 0)
        IoResult::record(IoErrorTable::codeFromErrno(error));
    return error == 0;
}

} // namespace

void TextFile::assign(std::string_view path)
{
    if (m_mode != Mode::Closed)
        close();
    m_name = path;
}

void TextFile::rewrite()
{
    if (m_mode != Mode::Closed)
        close();
    if (IoResult::pending() != 0 || !succeeded(m_output.begin(m_name)))
        return;
    m_mode = Mode::Output;
    m_position = 0;
}

void TextFile::write(std::string_view text)
{
    if (IoResult::pending() != 0)
        return;
    if (m_mode != Mode::Output) {
        IoResult::record(fileNotOpenForOutput);
        return;
    }
    for (char c : text)
        put(c);
}

void TextFile::put(char c)
{
    if (IoResult::pending() != 0)
        return;
    m_buffer[m_position++] = c;
    if (m_position == bufferSize)
        flushBuffer();
}

bool TextFile::flushBuffer()
{
    const std::size_t size = m_position;
    m_position = 0;
    return size == 0 || succeeded(m_output.write(m_buffer.data(), size));
}

// A step that failed before leaves the file as it was.
void TextFile::close()
{
    switch (m_mode) {
    case Mode::Closed: IoResult::record(fileNotOpen); return;
    case Mode::Input:
        m_mode = Mode::Closed;
        succeeded(m_input.close());
        return;
    case Mode::Output:
        m_mode = Mode::Closed;
        // A commit leaves nothing behind, whatever it meets.
        if (IoResult::pending() == 0 && flushBuffer())
            succeeded(m_output.commit());
        else
            m_output.abandon();
        return;
    }
}

void TextFile::reset()
{
    if (m_mode != Mode::Closed)
        close();
    if (IoResult::pending() != 0)
        return;
    Descriptor fd = openForReading(m_name);
    int error = fd.isOpen() ? 0 : errno;
    // A writer that cannot rename over the file has it aside for a moment,
    // or had it there when it was cut off; where the aside is gone too, the
    // writer has just put the new file in its place, where a second writer
    // may have taken it aside again: looked for a few times.
    for (int look = 0; error == ENOENT && !fd.isOpen() && look < asideLooks; ++look) {
        fd = openForReading(DurableReplace::asideOf(m_name));
        if (!fd.isOpen())
            fd = openForReading(m_name);
    }
    if (!fd.isOpen()) {
        succeeded(error);
        return;
    }
    struct stat status {};
    if (SysCalls::fstat(fd.get(), &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EACCES;
    else if (SysCalls::fcntl(fd.get(), F_SETFL, 0) != 0)
        error = errno;
    else
        error = fd.lock(LOCK_SH);
    if (!succeeded(error))
        return;
    m_input = std::move(fd);
    m_mode = Mode::Input;
    m_position = 0;
    m_end = 0;
    m_atEnd = false;
}

std::string TextFile::readLine()
{
    if (IoResult::pending() != 0)
        return {};
    if (m_mode != Mode::Input) {
        IoResult::record(fileNotOpenForInput);
        return {};
    }
    std::string bytes;
    for (int c = peek(); c >= 0 && c != carriageReturn && c != endOfFile; c = peek()) {
        if (bytes.size() == lineByteCap)
            break;
        bytes.push_back(static_cast<char>(c));
        ++m_position;
    }
    const auto ending = bytes.size() == lineByteCap ? Utf8Text::Ending::CutShort : Utf8Text::Ending::Whole;
    return Utf8Text::cut(Utf8Text::fromRecordingBytes(bytes, ending), lineCharacters);
}

void TextFile::skipLineEnd()
{
    if (IoResult::pending() != 0)
        return;
    if (m_mode != Mode::Input) {
        IoResult::record(fileNotOpenForInput);
        return;
    }
    std::size_t skipped = 0;
    for (int c = peek(); c >= 0 && c != endOfFile && skipped < skipByteCap; c = peek(), ++skipped) {
        ++m_position;
        if (c == carriageReturn) {
            if (peek() == lineFeed)
                ++m_position;
            return;
        }
    }
}

// The next byte as 0 to 255, or -1 at the end of the file or after a failure.
int TextFile::peek()
{
    if (m_position == m_end && !fillBuffer())
        return -1;
    return static_cast<unsigned char>(m_buffer[m_position]);
}

bool TextFile::fillBuffer()
{
    if (m_atEnd)
        return false;
    const ssize_t size =
        SysCalls::retried([this] { return SysCalls::read(m_input.get(), m_buffer.data(), bufferSize); });
    m_position = 0;
    m_end = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (size < 0)
        succeeded(errno);
    m_atEnd = size <= 0;
    return size > 0;
}
