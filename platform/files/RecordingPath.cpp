/*
 * Rewrites drive C paths to lie under the home directory, which is looked up afresh for each such
 * path.
 */
#include "RecordingPath.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

bool namesDriveC(std::string_view path)
{
    return path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':';
}

std::string passwordHome()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_dir)
        return {};
    return result->pw_dir;
}

} // namespace

std::string RecordingPath::home()
{
    const char* variable = std::getenv("HOME");
    std::string dir = variable && *variable ? std::string(variable) : passwordHome();
    // The mapped rest brings its own slash: "/home/u/" and "C:/a.txt" give "/home/u/a.txt". A home
    // of "/" becomes empty.
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string RecordingPath::map(std::string_view path)
{
    if (!namesDriveC(path))
        return std::string(path);
    std::string rest(path.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // "C:a.txt" is taken from the home directory as well, as "/a.txt", and "C:" alone becomes "/".
    if (rest.empty() || rest.front() != '/')
        rest.insert(rest.begin(), '/');
    return home() + rest;
}
