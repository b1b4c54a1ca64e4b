/*
 * Checks how RecordingPath::map turns recording paths into file paths, one table row per test.
 * Rows on drive C land in the home directory; other drives, absolute POSIX paths and relative
 * names come back unchanged. HOME is set for each row before the mapping runs.
 */
#include <files/RecordingPath.h>

#include <HomeGuard.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Looks the home up by user id, independent of HOME, and returns an empty string when there is no
// entry.
std::string passwordHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "";
}

struct PathCase {
    const char* name;
    // No value means HOME is unset, which is a separate case from an empty string.
    std::optional<std::string> home;
    std::string path;
    std::string expected; // "~" stands for the password database's home
};

// GoogleTest finds this by the type's namespace and shows the row's name in its messages.
void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

class RecordingPathMap : public testing::TestWithParam<PathCase> {};

TEST_P(RecordingPathMap, PutsDriveCAtHome)
{
    // Named so that it lives until the test ends; a temporary would be gone before map() runs.
    const HomeGuard guard(GetParam().home);
    std::string expected = GetParam().expected;
    // Matches a leading "~" only: with the home /home/ada, "~/voltrun.txt" becomes
    // "/home/ada/voltrun.txt".
    if (expected.rfind("~", 0) == 0)
        expected = passwordHome() + expected.substr(1);
    EXPECT_EQ(RecordingPath::map(GetParam().path), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RecordingPathMap, testing::Values(
    PathCase{"forwardSlash", "/home/ada", "C:/voltrun.txt", "/home/ada/voltrun.txt"},
    PathCase{"backslash", "/home/ada", "C:\\voltrun.txt", "/home/ada/voltrun.txt"},
    PathCase{"lowerDrive", "/home/ada", "c:/voltrun.txt", "/home/ada/voltrun.txt"},
    PathCase{"subdirectory", "/home/ada", "C:\\runs\\a.txt", "/home/ada/runs/a.txt"},
    PathCase{"noSeparator", "/home/ada", "C:voltrun.txt", "/home/ada/voltrun.txt"},
    PathCase{"homeWithSlash", "/home/ada/", "C:/voltrun.txt", "/home/ada/voltrun.txt"},
    PathCase{"homeIsRoot", "/", "C:/voltrun.txt", "/voltrun.txt"},
    PathCase{"homeUnset", std::nullopt, "C:/voltrun.txt", "~/voltrun.txt"},
    PathCase{"homeEmpty", "", "C:/voltrun.txt", "~/voltrun.txt"},
    PathCase{"otherDrive", "/home/ada", "D:/voltrun.txt", "D:/voltrun.txt"},
    PathCase{"posixPath", "/home/ada", "/tmp/a\\b.txt", "/tmp/a\\b.txt"},
    PathCase{"relative", "/home/ada", "voltrun.txt", "voltrun.txt"}));
// clang-format on

} // namespace
