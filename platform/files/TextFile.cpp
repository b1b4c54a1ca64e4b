#include "TextFile.h"

#include "FileAttributes.h"
#include "IoErrorTable.h"
#include "IoResult.h"
#include "RecordingPath.h"
#include "SysCalls.h"
#include "TemporaryFiles.h"
#include "Utf8Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

namespace {

// The run-time error codes, as the error boxes number them, for a step on
// a file in the wrong state.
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
// exist yet: that is the file to replace. On failure, error holds the errno.
std::optional<std::string> followLinks(std::string path, int* error)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        std::array<char, PATH_MAX> link;
        const ssize_t size = SysCalls::readlink(path.c_str(), link.data(), link.size());
        if (size < 0) {
            if (errno == EINVAL || errno == ENOENT)
                return path;
            *error = errno;
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) == link.size()) {
            *error = ENAMETOOLONG;
            return std::nullopt;
        }
        std::string target(link.data(), static_cast<std::size_t>(size));
        path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
    }
    *error = ELOOP;
    return std::nullopt;
}

template<typename Call>
ssize_t retried(Call call)
{
    ssize_t result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

bool synced(int fd)
{
    if (SysCalls::fdatasync(fd) == 0)
        return true;
    fail(errno);
    return false;
}

// A write that stored less than it was given means a full disk.
bool stored(ssize_t written, std::size_t size)
{
    if (written < 0)
        fail(errno);
    else if (static_cast<std::size_t>(written) < size)
        fail(ENOSPC);
    return written == static_cast<ssize_t>(size);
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
    int error = 0;
    const auto target = followLinks(m_name, &error);
    if (!target) {
        fail(error);
        return;
    }
    if (!openDirectory(*target))
        return;
    m_target = baseOf(*target);
    TemporaryFiles::removeDead(m_directoryFd, m_target);
    m_mode = Mode::Output;
    m_position = 0;
    m_inPlace = false;
    m_inPlaceContent.clear();
    struct stat status {};
    if (!openTarget(&status)) {
        abandon();
        return;
    }
    const bool exists = m_targetFd >= 0;
    // Every name of a file with several links must show the new line; a
    // rename would give it to one of them only.
    if (exists && status.st_nlink > 1) {
        switchToInPlace();
        return;
    }
    if (createTemporary()) {
        if (exists && !keepAttributes(status))
            abandon();
        return;
    }
    // A directory that the user may not write can still hold a file that
    // the user may write.
    if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        switchToInPlace();
        return;
    }
    fail(errno);
    abandon();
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
// refused here as opening it for writing would be; so is a file that no
// one may write, also for a process that could override its mode. Anything
// that is not a regular file is refused too. The file stays open: it is
// the one to write when the work is done in place.
bool TextFile::openTarget(struct stat* status)
{
    m_targetFd = SysCalls::openat(m_directoryFd, m_target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_targetFd < 0) {
        if (errno == ENOENT)
            return true;
        fail(errno);
        return false;
    }
    if (SysCalls::fstat(m_targetFd, status) != 0)
        fail(errno);
    else if (!S_ISREG(status->st_mode) || (status->st_mode & 0222) == 0)
        fail(EACCES);
    return IoResult::pending() == 0;
}

// Leaves errno as the last attempt left it.
bool TextFile::createTemporary()
{
    const std::size_t nameMax = TemporaryFiles::nameMax(m_directoryFd);
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        m_temporary = TemporaryFiles::name(m_target, nameMax);
        m_fd = SysCalls::openat(m_directoryFd, m_temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    m_temporary.clear();
    return false;
}

// The new file takes the old one's owner, group and attributes where the
// system lets it, and its permission bits in every case.
bool TextFile::keepAttributes(const struct stat& status)
{
    FileAttributes::copy(m_targetFd, m_fd, status);
    if (SysCalls::fchmod(m_fd, status.st_mode & 0777) != 0) {
        fail(errno);
        return false;
    }
    return closeDescriptor(&m_targetFd);
}

// The content is collected and written over the old one at the close, in
// one piece, so that the old line is overwritten as late as can be.
void TextFile::switchToInPlace()
{
    m_fd = m_targetFd;
    m_targetFd = -1;
    m_inPlace = true;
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
    if (m_inPlace) {
        m_inPlaceContent.append(m_buffer.data(), size);
        return true;
    }
    return stored(retried([&] { return SysCalls::write(m_fd, m_buffer.data(), size); }), size);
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
// step that fails leaves the file as it was. In place, a failing write or
// cut may leave part of the new line over the old one.
void TextFile::publish()
{
    const bool written = IoResult::pending() == 0 && flushBuffer() && (m_inPlace ? overwrite() : synced(m_fd));
    if (!written || !closeDescriptor(&m_fd)) {
        abandon();
        return;
    }
    if (!m_inPlace) {
        if (SysCalls::renameat(m_directoryFd, m_temporary.c_str(), m_directoryFd, m_target.c_str()) != 0) {
            fail(errno);
            abandon();
            return;
        }
        m_temporary.clear();
        // A file system that cannot sync a directory answers EINVAL; the
        // rename stands there as well as it can.
        if (SysCalls::fsync(m_directoryFd) != 0 && errno != EINVAL)
            fail(errno);
    }
    closeDescriptor(&m_directoryFd);
    m_mode = Mode::Closed;
}

// The new content goes over the old from its start, and only then is the
// file cut to its length: until the cut, the new line with its line end
// stands before what is left of the old one.
bool TextFile::overwrite()
{
    const std::size_t size = m_inPlaceContent.size();
    if (!stored(retried([&] { return SysCalls::pwrite(m_fd, m_inPlaceContent.data(), size, 0); }), size))
        return false;
    if (SysCalls::ftruncate(m_fd, off_t(size)) != 0) {
        fail(errno);
        return false;
    }
    return synced(m_fd);
}

void TextFile::abandon()
{
    for (int* fd : { &m_fd, &m_targetFd }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!m_temporary.empty())
        SysCalls::unlinkat(m_directoryFd, m_temporary.c_str(), 0);
    m_temporary.clear();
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

void TextFile::removeDeadTemporaries()
{
    int error = 0;
    const auto target = followLinks(m_name, &error);
    if (!target)
        return;
    const int directoryFd = ::open(directoryOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0)
        return;
    TemporaryFiles::removeDead(directoryFd, baseOf(*target));
    ::close(directoryFd);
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
    const ssize_t size = retried([this] { return SysCalls::read(m_fd, m_buffer.data(), bufferSize); });
    m_position = 0;
    m_end = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (size < 0)
        fail(errno);
    m_atEnd = size <= 0;
    return size > 0;
}
