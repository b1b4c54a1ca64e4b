#include "RecordingTick.h"
#include "ScratchDir.h"
#include "SysCallFaults.h"
#include <files/RecordingFile.h>
#include <files/TemporaryFiles.h>
#include <platform/Exception.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>

namespace {

constexpr uid_t nobody = 65534;
const std::string oldLine = "old line\r\n";
const std::string skipped = "skipped: ";

// Runs body in a forked child and returns what it reports.
std::string inChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string report = body();
        [[maybe_unused]] const auto written = ::write(fds[1], report.data(), report.size());
        _exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t size; (size = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, std::size_t(size));
    ::close(fds[0]);
    waitpid(pid, nullptr, 0);
    return report;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += name + " ";
    return text;
}

// What a tick showed, what the file holds and what the directory holds.
std::string tickReport(const ScratchDir& dir)
{
    const auto outcome = RecordingTick::run(dir.path("voltrun.txt"), "new ", "line");
    return outcome.message + "|" + outcome.label5 + "|" + dir.read("voltrun.txt") + "|" + joined(dir.entries());
}

// Users and groups that exist only as numbers: the kernel needs no more.
constexpr uid_t otherUser = 65533;
constexpr gid_t otherGroup = 65532;

// Nobody, a member of otherGroup where asked.
bool becomeNobody(bool memberOfOtherGroup = false)
{
    const gid_t groups[] = {otherGroup};
    return setgroups(memberOfOtherGroup ? 1 : 0, groups) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

std::string modeOfFile(const ScratchDir& dir)
{
    struct stat status {};
    stat(dir.path("voltrun.txt").c_str(), &status);
    char text[64];
    std::snprintf(text, sizeof text, "mode %o owner %u group %u", unsigned(status.st_mode & 07777),
                  unsigned(status.st_uid), unsigned(status.st_gid));
    return text;
}

std::string hex(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", unsigned(c));
        text += pair;
    }
    return text;
}

// The attributes a tick keeps, each as name=value in hex.
std::string attributesOfFile(const ScratchDir& dir)
{
    const std::string path = dir.path("voltrun.txt");
    char names[4096];
    const ssize_t size = listxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> kept;
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        const std::string name = names + at;
        if (name.rfind("user.", 0) != 0 && name.rfind("security.", 0) != 0 && name != "system.posix_acl_access")
            continue;
        char value[256];
        const ssize_t length = getxattr(path.c_str(), name.c_str(), value, sizeof value);
        kept.push_back(name + "=" + hex(std::string(value, length > 0 ? std::size_t(length) : 0)));
    }
    std::sort(kept.begin(), kept.end());
    return joined(kept);
}

// Unprivileged: nobody, where the tests run as root. GroupMember: nobody as
// a member of otherGroup, who may give a file that group but not an owner.
enum class As { Self, Unprivileged, GroupMember };

// The old line in a file of the runner's, prepared further by the row;
// prepare answers why the case cannot be made here, or nothing.
struct StateCase {
    const char* name;
    As as;
    std::function<std::string(const ScratchDir&)> prepare;
    std::string report;
    std::function<std::string(const ScratchDir&)> observe;
    std::string observed;
};

void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }

class TextFileState : public testing::TestWithParam<StateCase> {};

// Mode bits do not stop root, so a case of the unprivileged runs as nobody
// there, on a directory and a file of nobody's.
TEST_P(TextFileState, RecordsOrRefusesAndKeepsTheFileAsItWas)
{
    const StateCase& row = GetParam();
    ScratchDir dir;
    dir.write("voltrun.txt", oldLine);
    if (row.as == As::GroupMember && geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const bool asNobody = row.as != As::Self && geteuid() == 0;
    if (asNobody) {
        ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(dir.path("voltrun.txt").c_str(), nobody, nobody), 0);
    }
    const std::string cannot = row.prepare(dir);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    const std::string report = asNobody ? inChild([&] {
        return becomeNobody(row.as == As::GroupMember) ? tickReport(dir) : skipped + "cannot become nobody";
    })
                                        : tickReport(dir);
    const std::string observed = row.observe(dir);
    chmod(dir.path().c_str(), 0700);
    if (report.rfind(skipped, 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, row.report);
    EXPECT_EQ(observed, row.observed);
}

const std::string recorded = "|new line|new line\r\n|voltrun.txt ";
const std::string refused = "File access denied|unchanged|" + oldLine + "|voltrun.txt ";

std::string nothing(const ScratchDir&) { return {}; }

std::string rootOnly(const std::function<bool(const ScratchDir&)>& make, const ScratchDir& dir)
{
    if (geteuid() != 0)
        return "needs root";
    return make(dir) ? std::string() : "the file system refuses it";
}

bool setAttribute(const ScratchDir& dir, const char* name, const std::string& value)
{
    return setxattr(dir.path("voltrun.txt").c_str(), name, value.data(), value.size(), 0) == 0;
}

// An ACL in the kernel's form: tag, permissions and id of each entry.
std::string aclOf(std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> entries)
{
    std::string acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.push_back(char((value >> (8 * i)) & 0xff));
    };
    put(2, 4);
    for (auto [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return acl;
}

// rw for the owner, r for nobody by name, the group and the others.
std::string accessList()
{
    return aclOf({{1u, 6u, ~0u}, {2u, 4u, nobody}, {4u, 4u, ~0u}, {0x10u, 4u, ~0u}, {0x20u, 4u, ~0u}});
}

// What a directory gives the files made in it: rw for otherUser by name.
bool setDefaultList(const ScratchDir& dir)
{
    const std::string acl =
        aclOf({{1u, 6u, ~0u}, {2u, 6u, otherUser}, {4u, 4u, ~0u}, {0x10u, 6u, ~0u}, {0x20u, 4u, ~0u}});
    return setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
}

std::string attributesAndMode(const ScratchDir& dir)
{
    struct stat status {};
    stat(dir.path("voltrun.txt").c_str(), &status);
    char mode[16];
    std::snprintf(mode, sizeof mode, "mode %o", unsigned(status.st_mode & 07777));
    return attributesOfFile(dir) + mode;
}

bool giveFile(const ScratchDir& dir, uid_t owner, gid_t group, mode_t mode)
{
    return chown(dir.path("voltrun.txt").c_str(), owner, group) == 0
        && chmod(dir.path("voltrun.txt").c_str(), mode) == 0;
}

ino_t inodeOfFile(const ScratchDir& dir)
{
    struct stat status {};
    stat(dir.path("voltrun.txt").c_str(), &status);
    return status.st_ino;
}

ino_t g_inodeBefore = 0;

bool rememberInode(const ScratchDir& dir)
{
    g_inodeBefore = inodeOfFile(dir);
    return true;
}

// Whether the file is the one rememberInode saw, and whose it is.
std::string wayAndOwner(const ScratchDir& dir)
{
    struct stat status {};
    stat(dir.path("voltrun.txt").c_str(), &status);
    return std::string(status.st_ino == g_inodeBefore ? "in place" : "replaced") + " owner "
        + std::to_string(status.st_uid) + " group " + std::to_string(status.st_gid);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileState, testing::Values(
    // Refused, also for root.
    StateCase{"readOnlyFile", As::Self,
              [](const ScratchDir& dir) { return chmod(dir.path("voltrun.txt").c_str(), 0444) == 0 ? "" : "chmod"; },
              refused, nothing, ""},
    StateCase{"readOnlyFileInAReadOnlyDirectory", As::Unprivileged,
              [](const ScratchDir& dir) {
                  return chmod(dir.path("voltrun.txt").c_str(), 0444) == 0 && chmod(dir.path().c_str(), 0555) == 0 ? "" : "chmod";
              },
              refused, nothing, ""},
    // Written in place.
    StateCase{"readOnlyDirectory", As::Unprivileged,
              [](const ScratchDir& dir) { return chmod(dir.path().c_str(), 0555) == 0 ? "" : "chmod"; },
              recorded, nothing, ""},
    StateCase{"hardLink", As::Self,
              [](const ScratchDir& dir) {
                  return link(dir.path("voltrun.txt").c_str(), dir.path("other.txt").c_str()) == 0 ? "" : "no hard links";
              },
              "|new line|new line\r\n|other.txt voltrun.txt ",
              [](const ScratchDir& dir) { return dir.read("other.txt"); }, "new line\r\n"},
    // Replaced, keeping what it was.
    StateCase{"ownerAndGroup", As::Self,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return chown(d.path("voltrun.txt").c_str(), nobody, nobody) == 0; }, dir);
              },
              recorded, modeOfFile, "mode 644 owner 65534 group 65534"},
    StateCase{"groupNotPermitted", As::Unprivileged,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return chown(d.path("voltrun.txt").c_str(), nobody, 0) == 0; }, dir);
              },
              recorded, modeOfFile, "mode 644 owner 65534 group 0"},
    // Written in place, as a new file would widen or lose who may use it.
    StateCase{"groupNoLongerTheWritersOwn", As::Unprivileged,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return giveFile(d, nobody, otherGroup, 0660); }, dir);
              },
              recorded, modeOfFile, "mode 660 owner 65534 group 65532"},
    StateCase{"ownerNotPermittedGroupPermitted", As::GroupMember,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return giveFile(d, otherUser, otherGroup, 0664); }, dir);
              },
              recorded, modeOfFile, "mode 664 owner 65533 group 65532"},
    // A default ACL of the directory gives the new file none of it.
    StateCase{"noAccessListUnderADefaultOne", As::Self,
              [](const ScratchDir& dir) { return setDefaultList(dir) ? "" : "no ACLs here"; },
              recorded, attributesAndMode, "mode 644"},
    StateCase{"accessListUnderADefaultOne", As::Self,
              [](const ScratchDir& dir) {
                  return setDefaultList(dir) && setAttribute(dir, "system.posix_acl_access", accessList()) ? "" : "no ACLs here";
              },
              recorded, attributesAndMode, "system.posix_acl_access=" + hex(accessList()) + " mode 644"},
    StateCase{"userAttributeAndAccessList", As::Self,
              [](const ScratchDir& dir) {
                  return setAttribute(dir, "user.voltrun", "kept") && setAttribute(dir, "system.posix_acl_access", accessList())
                      ? "" : "no extended attributes here";
              },
              recorded, attributesOfFile, "system.posix_acl_access=" + hex(accessList()) + " user.voltrun=6b657074 "},
    StateCase{"securityAttribute", As::Self,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return setAttribute(d, "security.voltrun", "x"); }, dir);
              },
              recorded, attributesOfFile, "security.voltrun=78 "},
    StateCase{"securityAttributeRefused", As::Unprivileged,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return setAttribute(d, "security.voltrun", "x"); }, dir);
              },
              recorded, attributesOfFile, ""},
    // Special bits, which the chown clears, are given back after it.
    StateCase{"setGroupId", As::Self,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return giveFile(d, nobody, otherGroup, 02664); }, dir);
              },
              recorded, modeOfFile, "mode 2664 owner 65534 group 65532"},
    StateCase{"everySpecialBit", As::Self,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return giveFile(d, nobody, nobody, 07754); }, dir);
              },
              recorded, modeOfFile, "mode 7754 owner 65534 group 65534"},
    StateCase{"setGroupIdOfTheWritersGroup", As::GroupMember,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) { return giveFile(d, nobody, otherGroup, 02664); }, dir);
              },
              recorded, modeOfFile, "mode 2664 owner 65534 group 65532"},
    // The directory gives the new file the group, but the writer may not
    // give it the bit, and the system drops it without a word: written in
    // place. (Since Linux 6.2 the write itself drops it, as it does any
    // write of someone outside the group.)
    StateCase{"setGroupIdNotTheWritersToGive", As::Unprivileged,
              [](const ScratchDir& dir) {
                  return rootOnly([](const ScratchDir& d) {
                      return chown(d.path().c_str(), nobody, otherGroup) == 0 && chmod(d.path().c_str(), 02775) == 0
                          && giveFile(d, nobody, otherGroup, 02664) && rememberInode(d);
                  }, dir);
              },
              recorded, wayAndOwner, "in place owner 65534 group 65532"}));
// clang-format on

// What the system will not give the new file, each call refused as a file
// system without owners, modes or ACLs refuses it: the line is written in
// place, which keeps them all. Any other failure fails the tick.
struct CannotKeepCase {
    const char* name;
    SysCallFaults::Call call;
    int error;
    std::function<std::string(const ScratchDir&)> prepare;
    std::function<std::string(const ScratchDir&)> observe;
    std::string report = recorded;
};

void PrintTo(const CannotKeepCase& row, std::ostream* out) { *out << row.name; }

class TextFileCannotKeep : public testing::TestWithParam<CannotKeepCase> {
protected:
    void TearDown() override { SysCallFaults::reset(); }
};

TEST_P(TextFileCannotKeep, WritesTheLineInPlaceOrFails)
{
    const CannotKeepCase& row = GetParam();
    ScratchDir dir;
    dir.write("voltrun.txt", oldLine);
    ASSERT_EQ(chmod(dir.path("voltrun.txt").c_str(), 0644), 0);
    const std::string cannot = row.prepare(dir);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    const ino_t inode = inodeOfFile(dir);
    const std::string before = row.observe(dir);
    SysCallFaults::injectAll(row.call, row.error);
    const std::string report = tickReport(dir);
    SysCallFaults::reset();
    EXPECT_EQ(report, row.report);
    EXPECT_EQ(inodeOfFile(dir), inode) << "replaced, not written in place";
    EXPECT_EQ(row.observe(dir), before);
}

std::string ownedByNobody(const ScratchDir& dir)
{
    return rootOnly([](const ScratchDir& d) { return chown(d.path("voltrun.txt").c_str(), nobody, nobody) == 0; }, dir);
}

std::string withAccessList(const ScratchDir& dir)
{
    return setAttribute(dir, "system.posix_acl_access", accessList()) ? "" : "no ACLs here";
}

std::string underADefaultList(const ScratchDir& dir) { return setDefaultList(dir) ? "" : "no ACLs here"; }

using SysCallFaults::Call;

INSTANTIATE_TEST_SUITE_P(
    Table, TextFileCannotKeep,
    testing::Values(
        CannotKeepCase{"ownerNotImplemented", Call::Fchown, ENOSYS, ownedByNobody, modeOfFile},
        CannotKeepCase{"ownerNotSupported", Call::Fchown, EOPNOTSUPP, ownedByNobody, modeOfFile},
        CannotKeepCase{"ownerNotPermitted", Call::Fchown, EPERM, ownedByNobody, modeOfFile},
        CannotKeepCase{"ownerFails", Call::Fchown, EIO, ownedByNobody, modeOfFile,
                       "I/O error 1005|unchanged|" + oldLine + "|voltrun.txt "},
        CannotKeepCase{"modeNotImplemented", Call::Fchmod, ENOSYS, nothing, modeOfFile},
        CannotKeepCase{"modeNotSupported", Call::Fchmod, EOPNOTSUPP, nothing, modeOfFile},
        CannotKeepCase{"modeNotPermitted", Call::Fchmod, EPERM, nothing, modeOfFile},
        CannotKeepCase{"modeFails", Call::Fchmod, EIO, nothing, modeOfFile,
                       "I/O error 1005|unchanged|" + oldLine + "|voltrun.txt "},
        CannotKeepCase{"accessListRefused", Call::Fsetxattr, EPERM, withAccessList, attributesAndMode},
        CannotKeepCase{"accessListNotSupported", Call::Fsetxattr, EOPNOTSUPP, withAccessList, attributesAndMode},
        CannotKeepCase{"accessListUnreadable", Call::Fgetxattr, EACCES, withAccessList, attributesAndMode},
        CannotKeepCase{"defaultListNotRemovable", Call::Fremovexattr, EPERM, underADefaultList, attributesAndMode}));

// A file system without owners or modes refuses even a call that would
// change nothing, so a temporary that already has them is not asked.
TEST(TextFileNothingToKeep, AsksForNoOwnerAndNoMode)
{
    ScratchDir dir;
    dir.write("voltrun.txt", oldLine);
    ASSERT_EQ(chmod(dir.path("voltrun.txt").c_str(), 0600), 0);
    const ino_t inode = inodeOfFile(dir);
    SysCallFaults::reset();
    EXPECT_EQ(tickReport(dir), recorded);
    EXPECT_EQ(SysCallFaults::calls(Call::Fchown), 0);
    EXPECT_EQ(SysCallFaults::calls(Call::Fchmod), 0);
    EXPECT_NE(inodeOfFile(dir), inode) << "replaced by a rename";
    EXPECT_EQ(modeOfFile(dir), "mode 600 owner " + std::to_string(geteuid()) + " group " + std::to_string(getegid()));
}

// While root records into a file of mode 600, another user tries to open
// every temporary that shows in the directory: none is ever open to it,
// named from its start (as without O_TMPFILE) or only once complete.
class TextFileTemporary : public testing::TestWithParam<bool> {
protected:
    void TearDown() override { SysCallFaults::refuseUnnamedFiles(false); }
};

TEST_P(TextFileTemporary, IsNeverOpenToAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user needs root";
    const bool named = GetParam();
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    dir.write("voltrun.txt", oldLine);
    ASSERT_EQ(chmod(dir.path("voltrun.txt").c_str(), 0600), 0);
    int counts[2];
    int sighted[2];
    ASSERT_EQ(pipe(counts), 0);
    ASSERT_EQ(pipe(sighted), 0);
    const pid_t spy = fork();
    if (spy == 0) {
        ::close(counts[0]);
        ::close(sighted[0]);
        long seen = 0, opened = 0;
        if (!becomeNobody())
            _exit(1);
        while (access(dir.path("stop").c_str(), F_OK) != 0) {
            DIR* directory = opendir(dir.path().c_str());
            while (const dirent* entry = directory ? readdir(directory) : nullptr) {
                if (std::strncmp(entry->d_name, ".voltrun.txt.", 13) != 0)
                    continue;
                if (++seen == 1) {
                    [[maybe_unused]] const auto told = ::write(sighted[1], "!", 1);
                }
                const int fd = ::open(dir.path(entry->d_name).c_str(), O_RDONLY | O_NONBLOCK);
                opened += fd >= 0;
                if (fd >= 0)
                    ::close(fd);
            }
            if (directory)
                closedir(directory);
        }
        const std::string report = std::to_string(seen) + " " + std::to_string(opened);
        [[maybe_unused]] const auto written = ::write(counts[1], report.data(), report.size());
        _exit(0);
    }
    ::close(counts[1]);
    ::close(sighted[1]);
    SysCallFaults::refuseUnnamedFiles(named);
    // The spy may start only after many ticks on a loaded machine: named
    // temporaries are written until it has seen one, up to a bound.
    const auto spySawOne = [&] {
        pollfd ready{sighted[0], POLLIN, 0};
        return poll(&ready, 1, 0) == 1;
    };
    int failed = 0;
    for (int tick = 0; tick < 300 || (named && tick < 100000 && !spySawOne()); ++tick)
        failed += !RecordingTick::run(dir.path("voltrun.txt"), "new ", "line").message.empty();
    ::close(sighted[0]);
    dir.write("stop", "");
    char report[64] = {};
    [[maybe_unused]] const auto got = ::read(counts[0], report, sizeof report - 1);
    ::close(counts[0]);
    int status = 0;
    waitpid(spy, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not be made";
    long seen = -1, opened = -1;
    ASSERT_EQ(std::sscanf(report, "%ld %ld", &seen, &opened), 2);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(opened, 0) << "of " << seen << " temporaries seen";
    if (named) {
        EXPECT_GT(seen, 0) << "the other user never saw a temporary";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, TextFileTemporary, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "named" : "unnamed"; });

struct MountCase {
    const char* name;
    std::function<bool(const ScratchDir&)> prepare;
    std::string report;
};

void PrintTo(const MountCase& row, std::ostream* out) { *out << row.name; }

bool fillUp(const ScratchDir& dir)
{
    const int fd = open(dir.path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(512, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {}
    return ::close(fd) == 0;
}

bool remountReadOnly(const ScratchDir& dir)
{
    return mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

class TextFileMount : public testing::TestWithParam<MountCase> {};

TEST_P(TextFileMount, RefusesTheTickAndKeepsTheOldLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    ScratchDir dir;
    const std::string report = inChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=16k") != 0)
            return skipped + "no private tmpfs";
        dir.write("voltrun.txt", oldLine);
        if (!GetParam().prepare(dir))
            return skipped + "cannot prepare the mount";
        return tickReport(dir);
    });
    if (report.rfind(skipped, 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, GetParam().report);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileMount, testing::Values(
    MountCase{"fullDisk", fillUp, "Disk full|unchanged|" + oldLine + "|filler voltrun.txt "},
    MountCase{"readOnlyMount", remountReadOnly, "File access denied|unchanged|" + oldLine + "|voltrun.txt "}));
// clang-format on

// A command's exit status, its output kept for the reason of a skip. The
// output goes through a file, as a FUSE server that the command leaves
// running would hold a pipe open.
bool runs(std::vector<std::string> command, const std::string& log, std::string* output)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "%s: not installed\n", argv[0]);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log, std::ios::binary);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A FAT file system as a USB stick brings it: through FUSE (Debian's
// fusefat), or the kernel's own vfat on a loop device where it has one. It
// has no owners, no modes, no links and no unnamed files.
struct FatCase {
    const char* name;
    const char* device;
    std::function<std::vector<std::string>(const std::string& image, const std::string& at)> mount;
};

void PrintTo(const FatCase& row, std::ostream* out) { *out << row.name; }

class TextFileFat : public testing::TestWithParam<FatCase> {
protected:
    // The report of body, run on the stick mounted at a directory, in a
    // mount namespace of its own, so that no one else sees the mount, and
    // its FUSE server ends with the unmount.
    std::string onStick(const std::function<std::string(const std::string& at)>& body)
    {
        if (geteuid() != 0)
            return skipped + "mounting needs root";
        if (access(GetParam().device, R_OK | W_OK) != 0)
            return skipped + "no " + GetParam().device + " here";
        const std::string image = m_dir.path("fat.img");
        const std::string at = m_dir.path("stick");
        if (mkdir(at.c_str(), 0755) != 0)
            return "cannot make the mount point";
        return inChild([&] {
            std::string output;
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return skipped + "no private mount namespace";
            if (!runs({"mkfs.vfat", "-C", image, "4096"}, m_dir.path("log"), &output))
                return skipped + "no FAT image: " + output;
            if (!runs(GetParam().mount(image, at), m_dir.path("log"), &output))
                return skipped + "cannot mount FAT here: " + output;
            const std::string result = body(at);
            umount2(at.c_str(), MNT_DETACH);
            return result;
        });
    }

    static std::string held(const std::string& at)
    {
        std::ifstream in(at + "/voltrun.txt", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(at))
            names += entry.path().filename().string() + " ";
        return bytes + "|" + names;
    }

    ScratchDir m_dir;
};

TEST_P(TextFileFat, RecordsAndLeavesNothingBeside)
{
    const std::string report = onStick([](const std::string& at) {
        std::ofstream(at + "/voltrun.txt", std::ios::binary) << oldLine;
        const auto outcome = RecordingTick::run(at + "/voltrun.txt", "new ", "line");
        return outcome.message + "|" + outcome.label5 + "|" + held(at);
    });
    if (report.rfind(skipped, 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, recorded);
}

// A writer cut off between its renames, where the file system will not
// rename over a file, leaves the old line aside and the new one in a
// temporary: the start-up read shows the old line, and the clean-up puts
// it back under the file's name.
TEST_P(TextFileFat, AStartUpAfterACutBetweenTheRenamesShowsTheOldLine)
{
    const std::string report = onStick([](const std::string& at) {
        std::ofstream(at + "/" + TemporaryFiles::asideName("voltrun.txt", 255), std::ios::binary) << oldLine;
        std::ofstream(at + "/" + TemporaryFiles::name("voltrun.txt", 255), std::ios::binary) << "new line\r\n";
        std::string shown = "nothing";
        try {
            RecordingFile::readFirstLine(at + "/voltrun.txt", [&shown](const std::string& line) { shown = line; });
        } catch (const EInOutError& error) {
            shown = error.message();
        }
        RecordingFile::removeDeadTemporaries(at + "/voltrun.txt");
        return shown + "|" + held(at);
    });
    if (report.rfind(skipped, 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "old line|" + oldLine + "|voltrun.txt ");
}

INSTANTIATE_TEST_SUITE_P(Mounts, TextFileFat,
                         testing::Values(FatCase{"fuse", "/dev/fuse",
                                                 [](const std::string& image, const std::string& at) {
                                                     return std::vector<std::string>{"fusefat", "-o", "rw+", image, at};
                                                 }},
                                         FatCase{"kernel", "/dev/loop-control",
                                                 [](const std::string& image, const std::string& at) {
                                                     return std::vector<std::string>{"mount", "-t",  "vfat", "-o",
                                                                                     "loop",  image, at};
                                                 }}));

} // namespace
