/*
 * Carries extended attributes from one open file to another through their descriptors. The
 * source's names are read as one block, those worth keeping are copied value by value, and an
 * access list that only the target has is taken off last. A refusal by the system is passed over,
 * though for the access list it clears exact; another error ends the copy at once, with what was
 * set so far left on the target.
 */
#include "FileAttributes.h"

#include "SysCalls.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* accessList = "system.posix_acl_access";

bool kept(std::string_view name)
{
    return name.substr(0, 5) == "user." || name.substr(0, 9) == "security." || name == accessList;
}

// What the system answers when it does not permit an attribute or has none
// of that kind; a value that grew between two reads is ERANGE.
bool refused(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA || error == ERANGE
        || error == E2BIG;
}

// A list or a value read whole: 0, or the errno.
template <typename Read>
int readWhole(Read read, std::vector<char>* bytes)
{
    // With no buffer the call only tells the size.
    const ssize_t size = read(nullptr, 0);
    if (size < 0)
        return errno;
    bytes->resize(static_cast<std::size_t>(size));
    // An empty value is not read again, as a size of 0 would just ask for the size once more.
    const ssize_t got = size == 0 ? 0 : read(bytes->data(), bytes->size());
    if (got < 0)
        return errno;
    bytes->resize(std::size_t(got));
    return 0;
}

} // namespace

int FileAttributes::copy(int fromFd, int toFd, bool* exact)
{
    *exact = true;
    std::vector<char> names;
    int error = readWhole(
        [fromFd](char* buffer, std::size_t size) { return SysCalls::flistxattr(fromFd, buffer, size); }, &names);
    if (error == ENOTSUP)
        names.clear();
    else if (error != 0)
        return error;
    bool hadList = false;
    for (std::size_t at = 0; at < names.size();) {
        // Names stand end to end, each with its null: "user.a" and "user.b" start at 0 and 7, and
        // the loop ends at 14.
        const std::string name(names.data() + at, ::strnlen(names.data() + at, names.size() - at));
        at += name.size() + 1;
        if (!kept(name))
            continue;
        const bool isList = name == accessList;
        std::vector<char> value;
        error = readWhole(
            [&](char* buffer, std::size_t size) { return SysCalls::fgetxattr(fromFd, name.c_str(), buffer, size); },
            &value);
        if (error == 0 && SysCalls::fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0) != 0)
            error = errno;
        // Counts a list that could not be copied too, so the removal below is for sources without
        // one.
        hadList = hadList || isList;
        if (error == 0)
            continue;
        if (!refused(error))
            return error;
        if (isList)
            *exact = false;
    }
    // ENODATA and ENOTSUP mean that the target has no list either, so exact stays true.
    if (!hadList && SysCalls::fremovexattr(toFd, accessList) != 0 && errno != ENODATA && errno != ENOTSUP) {
        if (!refused(errno))
            return errno;
        *exact = false;
    }
    return 0;
}
