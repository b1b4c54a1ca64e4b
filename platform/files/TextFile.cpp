#include "TextFile.h"

#include "IoErrorTable.h"
#include "IoResult.h"
#include "RecordingPath.h"
#include "SysCalls.h"
#include "Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <random>

namespace {

// Codes of the older platform for a step on a file in the wrong state.
constexpr int fileNotOpen = 103;
constexpr int fileNotOpenForInput = 104;
constexpr int fileNotOpenForOutput = 105;

constexpr char carriageReturn = 13;
constexpr char lineFeed = 10;
constexpr char endOfFile = 26;
constexpr int maxLinkHops = 40;
constexpr int temporaryAttempts = 100;

// A line's bytes are taken up to this many, enough for its characters in
// UTF-8, before they are decoded and cut; a character split at the cap is
// dropped by the decoding.
constexpr std::size_t lineByteCap = TextFile::lineCharacters * 4;

// The longest line a tick writes: two parts of at most lineByteCap bytes and
// the line end. The end of a longer line is not looked for, as the file is
// closed next: a huge file without a line end would be read to its end.
constexpr std::size_t skipByteCap = 2 * lineByteCap + 2;

void fail(int error)
{
    IoResult::record(IoErrorTable::codeFromErrno(error));
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a chain of symbolic links at path ends in, which need not
// exist yet: that is the file to replace.
std::optional<std::string> followLinks(std::string path)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        std::array<char, PATH_MAX> link;
        const ssize_t size = SysCalls::readlink(path.c_str(), link.data(), link.size());
        if (size < 0) {
            if (errno == EINVAL || errno == ENOENT)
                return path;
            fail(errno);
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) == link.size()) {
            fail(ENAMETOOLONG);
            return std::nullopt;
        }
        std::string target(link.data(), static_cast<std::size_t>(size));
        path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
    }
    fail(ELOOP);
    return std::nullopt;
}

std::string temporaryName(const std::string& base)
{
    static std::mt19937 generator { std::random_device {}() };
    static unsigned counter = 0;
    return "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-"
        + std::to_string(generator());
}

} // namespace

TextFile::~TextFile()
{
    if (m_mode == Mode::Output)
        abandon();
    else if (m_mode == Mode::Input)
        ::close(m_fd);
}

void TextFile::assign(std::string_view path)
{
    if (m_mode != Mode::Closed)
        close();
    m_name = RecordingPath::map(path);
}

void TextFile::rewrite()
{
    if (m_mode != Mode::Closed)
        close();
    if (IoResult::pending() != 0)
        return;
    const auto target = followLinks(m_name);
    if (!target || !openDirectory(*target))
        return;
    const std::string base = baseOf(*target);
    bool exists = false;
    mode_t permissions = 0;
    if (!probeTarget(base, &exists, &permissions) || !createTemporary(base)) {
        closeDescriptor(&m_directoryFd);
        return;
    }
    m_target = base;
    m_mode = Mode::Output;
    m_position = 0;
    if (exists && SysCalls::fchmod(m_fd, permissions) != 0) {
        fail(errno);
        abandon();
    }
}

bool TextFile::openDirectory(const std::string& target)
{
    m_directoryFd = SysCalls::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryFd >= 0)
        return true;
    fail(errno);
    return false;
}

// A rename would replace a file that the user may not write, so that is
// refused here as opening it for writing would be. Anything that is not a
// regular file is refused too.
bool TextFile::probeTarget(const std::string& base, bool* exists, mode_t* permissions)
{
    int fd = SysCalls::openat(m_directoryFd, base.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *exists = false;
        if (errno == ENOENT)
            return true;
        fail(errno);
        return false;
    }
    *exists = true;
    struct stat status {};
    bool ok = SysCalls::fstat(fd, &status) == 0;
    if (!ok)
        fail(errno);
    else if (!S_ISREG(status.st_mode)) {
        fail(EACCES);
        ok = false;
    }
    *permissions = status.st_mode & 0777;
    return closeDescriptor(&fd) && ok;
}

bool TextFile::createTemporary(const std::string& base)
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        m_temporary = temporaryName(base);
        m_fd = SysCalls::openat(m_directoryFd, m_temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    fail(errno);
    return false;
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

void TextFile::writeLineEnd()
{
    write(std::string_view("\r\n"));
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
    if (size == 0)
        return true;
    ssize_t written;
    do
        written = SysCalls::write(m_fd, m_buffer.data(), size);
    while (written < 0 && errno == EINTR);
    if (written < 0)
        fail(errno);
    else if (static_cast<std::size_t>(written) < size)
        fail(ENOSPC);
    return written == static_cast<ssize_t>(size);
}

void TextFile::close()
{
    switch (m_mode) {
    case Mode::Closed:
        IoResult::record(fileNotOpen);
        return;
    case Mode::Input:
        closeInput();
        return;
    case Mode::Output:
        publish();
        return;
    }
}

// What was written so far replaces the file only once it is on the disk; a
// step that fails leaves the file as it was.
void TextFile::publish()
{
    if (IoResult::pending() != 0 || !flushBuffer() || SysCalls::fdatasync(m_fd) != 0) {
        if (IoResult::pending() == 0)
            fail(errno);
        abandon();
        return;
    }
    if (!closeDescriptor(&m_fd)) {
        abandon();
        return;
    }
    if (SysCalls::renameat(m_directoryFd, m_temporary.c_str(), m_directoryFd, m_target.c_str()) != 0) {
        fail(errno);
        abandon();
        return;
    }
    // A file system that cannot sync a directory answers EINVAL; the rename
    // stands there as well as it can.
    if (SysCalls::fsync(m_directoryFd) != 0 && errno != EINVAL)
        fail(errno);
    closeDescriptor(&m_directoryFd);
    m_mode = Mode::Closed;
}

void TextFile::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    SysCalls::unlinkat(m_directoryFd, m_temporary.c_str(), 0);
    ::close(m_directoryFd);
    m_directoryFd = -1;
    m_mode = Mode::Closed;
}

bool TextFile::closeDescriptor(int* fd)
{
    const int result = SysCalls::close(*fd);
    *fd = -1;
    if (result == 0)
        return true;
    fail(errno);
    return false;
}

void TextFile::reset()
{
    if (m_mode != Mode::Closed)
        close();
    if (IoResult::pending() != 0)
        return;
    // Non-blocking, so that a FIFO at the path cannot hold up the open.
    m_fd = SysCalls::open(m_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        fail(errno);
        return;
    }
    struct stat status {};
    if (SysCalls::fstat(m_fd, &status) != 0)
        fail(errno);
    else if (!S_ISREG(status.st_mode))
        fail(EACCES);
    else if (SysCalls::fcntl(m_fd, F_SETFL, 0) != 0)
        fail(errno);
    if (IoResult::pending() != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_mode = Mode::Input;
    m_position = 0;
    m_end = 0;
    m_atEnd = false;
}

void TextFile::closeInput()
{
    m_mode = Mode::Closed;
    closeDescriptor(&m_fd);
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
    return Utf8Text::cut(Utf8Text::fromRecordingBytes(bytes, bytes.size() == lineByteCap), lineCharacters);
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
    ssize_t size;
    do
        size = SysCalls::read(m_fd, m_buffer.data(), bufferSize);
    while (size < 0 && errno == EINTR);
    m_position = 0;
    m_end = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (size < 0)
        fail(errno);
    m_atEnd = size <= 0;
    return size > 0;
}
