#include "FileAttributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool kept(std::string_view name)
{
    return name.substr(0, 5) == "user." || name.substr(0, 9) == "security." || name == "system.posix_acl_access";
}

// A list or a value read whole; none when it cannot be read, or grew
// between the two calls.
template<typename Read>
std::optional<std::vector<char>> readWhole(Read read)
{
    const ssize_t size = read(nullptr, 0);
    if (size < 0)
        return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : read(bytes.data(), bytes.size());
    if (got < 0)
        return std::nullopt;
    bytes.resize(std::size_t(got));
    return bytes;
}

void copyExtended(int fromFd, int toFd)
{
    const auto names = readWhole([fromFd](char* buffer, std::size_t size) { return ::flistxattr(fromFd, buffer, size); });
    if (!names)
        return;
    for (std::size_t at = 0; at < names->size();) {
        const std::string name(names->data() + at, ::strnlen(names->data() + at, names->size() - at));
        at += name.size() + 1;
        if (!kept(name))
            continue;
        const auto value = readWhole([&](char* buffer, std::size_t size) {
            return ::fgetxattr(fromFd, name.c_str(), buffer, size);
        });
        if (value)
            ::fsetxattr(toFd, name.c_str(), value->data(), value->size(), 0);
    }
}

} // namespace

void FileAttributes::copy(int fromFd, int toFd, const struct stat& status)
{
    // Only root may give a file away; anyone may pass it to a group of theirs.
    // Best effort: where neither is permitted the file takes the writer's group.
    [[maybe_unused]] const bool ownerKept =
        ::fchown(toFd, status.st_uid, status.st_gid) == 0 || ::fchown(toFd, uid_t(-1), status.st_gid) == 0;
    copyExtended(fromFd, toFd);
}
