#include "TemporaryFiles.h"

#include "Descriptor.h"
#include "SysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::string_view tagPrefix = "voltrun-";
constexpr std::size_t tagDigits = 16;
constexpr std::size_t tagSize = tagPrefix.size() + tagDigits;
constexpr std::string_view asideTag = "voltrun-aside";

bool isTag(std::string_view tag)
{
    return tag.size() == tagSize && tag.substr(0, tagPrefix.size()) == tagPrefix
        && tag.find_first_not_of("0123456789abcdef", tagPrefix.size()) == std::string_view::npos;
}

// The listing (and the name limit) is read with the C library's own calls
// rather than through SysCalls: it changes nothing, and a listing that
// fails only leaves the names for the next clean-up.
std::vector<std::string> namesIn(int directoryFd)
{
    std::vector<std::string> names;
    const int fd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!directory) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(directory))
        names.emplace_back(entry->d_name);
    ::closedir(directory);
    return names;
}

// A file whose mode lets its owner write but not read is opened for writing,
// which changes nothing either.
Descriptor openToLock(int directoryFd, const std::string& name)
{
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor fd(SysCalls::openat(directoryFd, name.c_str(), O_RDONLY | flags));
    if (!fd.isOpen() && errno == EACCES)
        fd = Descriptor(SysCalls::openat(directoryFd, name.c_str(), O_WRONLY | flags));
    return fd;
}

// The file under name, locked, where it is a regular file of this user that
// no writer holds; else nothing. What is done to its name is done while the
// lock is held, so a writer that opens the same file afterwards finds it
// without that name.
Descriptor lockedIfDead(int directoryFd, const std::string& name)
{
    struct stat named {};
    if (SysCalls::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
        || named.st_uid != ::geteuid())
        return {};
    Descriptor fd = openToLock(directoryFd, name);
    struct stat opened {};
    if (!fd.isOpen() || SysCalls::fstat(fd.get(), &opened) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino || SysCalls::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    return fd;
}

void removeIfDead(int directoryFd, const std::string& name)
{
    const Descriptor held = lockedIfDead(directoryFd, name);
    if (held.isOpen())
        (void)SysCalls::unlinkat(directoryFd, name.c_str(), 0);
}

// Whether name is one of base's temporaries, named as name() names them.
// A name cut to the limit holds a leading part of base.
bool isTemporary(const std::string& name, const std::string& base, std::size_t nameMax)
{
    if (name.size() < tagSize + 2 || name.front() != '.' || !isTag(std::string_view(name).substr(name.size() - tagSize))
        || name[name.size() - tagSize - 1] != '.')
        return false;
    const std::string part = name.substr(1, name.size() - tagSize - 2);
    const bool cut =
        name.size() == nameMax && !part.empty() && part.size() < base.size() && base.compare(0, part.size(), part) == 0;
    return part == base || cut;
}

} // namespace

std::size_t TemporaryFiles::nameMax(int directoryFd)
{
    const long limit = ::fpathconf(directoryFd, _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : NAME_MAX;
}

std::string TemporaryFiles::asideName(const std::string& base, std::size_t nameMax)
{
    const std::size_t room = nameMax > asideTag.size() + 2 ? nameMax - asideTag.size() - 2 : base.size();
    return "." + base.substr(0, room) + "." + std::string(asideTag);
}

// Without the aside, a writer cut off between its two renames would leave
// no file under base's name: the old line goes back there.
void TemporaryFiles::settleAside(int directoryFd, const std::string& base)
{
    const std::string aside = asideName(base, nameMax(directoryFd));
    const Descriptor held = lockedIfDead(directoryFd, aside);
    if (!held.isOpen())
        return;
    struct stat status {};
    if (SysCalls::fstatat(directoryFd, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        (void)SysCalls::unlinkat(directoryFd, aside.c_str(), 0);
    else if (errno == ENOENT)
        (void)SysCalls::renameat(directoryFd, aside.c_str(), directoryFd, base.c_str());
}

std::string TemporaryFiles::name(const std::string& base, std::size_t nameMax)
{
    static std::mt19937_64 generator{std::random_device{}()};
    char digits[tagDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
    const std::size_t room = nameMax > tagSize + 2 ? nameMax - tagSize - 2 : base.size();
    return "." + base.substr(0, room) + "." + std::string(tagPrefix) + digits;
}

void TemporaryFiles::removeDead(int directoryFd, const std::string& base)
{
    const std::size_t limit = nameMax(directoryFd);
    for (const std::string& entry : namesIn(directoryFd)) {
        if (isTemporary(entry, base, limit))
            removeIfDead(directoryFd, entry);
    }
}
