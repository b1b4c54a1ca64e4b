#include "TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t bootDigits = 8;

enum class Process { Alive, Gone, Unknown };

std::string contentOf(const std::string& path, int* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return {};
    }
    char buffer[1024];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    *error = size < 0 ? errno : 0;
    ::close(fd);
    return std::string(buffer, size > 0 ? std::size_t(size) : 0);
}

bool allOf(const std::string& text, const char* digits)
{
    return !text.empty() && text.find_first_not_of(digits) == std::string::npos;
}

const char* const decimal = "0123456789";
const char* const hexadecimal = "0123456789abcdef";

// The process's start time, field 22 of its stat line; the command name
// before it may hold blanks and brackets, so fields count from the last ')'.
Process lookUp(pid_t pid, unsigned long long* startTime)
{
    int error = 0;
    const std::string line = contentOf("/proc/" + std::to_string(pid) + "/stat", &error);
    if (error == ENOENT)
        return Process::Gone;
    const auto bracket = line.rfind(')');
    if (error != 0 || bracket == std::string::npos)
        return Process::Unknown;
    std::istringstream fields(line.substr(bracket + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    if (!allOf(field, decimal))
        return Process::Unknown;
    *startTime = std::strtoull(field.c_str(), nullptr, 10);
    return Process::Alive;
}

std::string bootId()
{
    int error = 0;
    const std::string id = contentOf("/proc/sys/kernel/random/boot_id", &error).substr(0, bootDigits);
    return id.size() == bootDigits && allOf(id, hexadecimal) ? id : std::string();
}

unsigned long long pidNamespace()
{
    char link[64];
    const ssize_t size = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (size <= 0)
        return 0;
    link[size] = '\0';
    const char* digits = link;
    while (*digits && (*digits < '0' || *digits > '9'))
        ++digits;
    return std::strtoull(digits, nullptr, 10);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

bool numbers(const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    for (std::size_t index = from; index < to; ++index) {
        if (!allOf(parts[index], decimal))
            return false;
    }
    return true;
}

// Only what is known gone counts as dead: an unreadable /proc, or a writer
// in another pid namespace, whose pids this process cannot look up, keeps
// its temporary.
bool writerGone(const std::string& tag)
{
    const TemporaryFiles::Writer me = TemporaryFiles::self();
    if (me.startTime == 0)
        return false;
    const auto parts = split(tag, '-');
    unsigned long long startTime = 0;
    // BOOT-NAMESPACE-PID-START-RANDOM
    if (parts.size() == 5 && parts[0].size() == bootDigits && allOf(parts[0], hexadecimal) && numbers(parts, 1, 4)
        && allOf(parts[4], hexadecimal)) {
        if (parts[0] != me.boot)
            return !me.boot.empty();
        if (std::strtoull(parts[1].c_str(), nullptr, 10) != me.pidNamespace)
            return false;
        const Process process = lookUp(pid_t(std::atol(parts[2].c_str())), &startTime);
        return process == Process::Gone
            || (process == Process::Alive && startTime != std::strtoull(parts[3].c_str(), nullptr, 10));
    }
    // PID-COUNT-RANDOM, as the program named them before it wrote the boot
    // and the process's start time in: the pid alone says only that a
    // writer is gone when no process has it.
    if (parts.size() == 3 && numbers(parts, 0, 3))
        return lookUp(pid_t(std::atol(parts[0].c_str())), &startTime) == Process::Gone;
    return false;
}

// The tag of a temporary of base, or empty. A name cut to the limit holds
// a leading part of base.
std::string tagOf(const std::string& name, const std::string& base, std::size_t nameMax)
{
    const auto dot = name.rfind('.');
    if (name.empty() || name.front() != '.' || dot == 0 || dot == std::string::npos)
        return {};
    const std::string part = name.substr(1, dot - 1);
    const bool cut = name.size() == nameMax && !part.empty() && part.size() < base.size()
        && base.compare(0, part.size(), part) == 0;
    return part == base || cut ? name.substr(dot + 1) : std::string();
}

} // namespace

TemporaryFiles::Writer TemporaryFiles::self()
{
    // Taken again in a forked child, which must name its own temporaries.
    static Writer cached;
    if (cached.pid != ::getpid()) {
        cached.pid = ::getpid();
        cached.boot = bootId();
        cached.pidNamespace = pidNamespace();
        cached.startTime = 0;
        lookUp(cached.pid, &cached.startTime);
    }
    return cached;
}

std::size_t TemporaryFiles::nameMax(int directoryFd)
{
    const long limit = ::fpathconf(directoryFd, _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : NAME_MAX;
}

std::string TemporaryFiles::name(const std::string& base, std::size_t nameMax, const Writer& writer)
{
    static std::mt19937 generator { std::random_device {}() };
    char random[9];
    std::snprintf(random, sizeof random, "%08x", unsigned(generator()));
    const std::string tag = writer.boot + "-" + std::to_string(writer.pidNamespace) + "-" + std::to_string(writer.pid)
        + "-" + std::to_string(writer.startTime) + "-" + random;
    const std::size_t room = nameMax > tag.size() + 2 ? nameMax - tag.size() - 2 : base.size();
    return "." + base.substr(0, room) + "." + tag;
}

void TemporaryFiles::removeDead(int directoryFd, const std::string& base)
{
    const std::size_t limit = nameMax(directoryFd);
    const int fd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!directory) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(directory)) {
        const std::string entryName = entry->d_name;
        const std::string tag = tagOf(entryName, base, limit);
        struct stat status {};
        if (tag.empty() || !writerGone(tag)
            || ::fstatat(directoryFd, entryName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != user)
            continue;
        ::unlinkat(directoryFd, entryName.c_str(), 0);
    }
    ::closedir(directory);
}
