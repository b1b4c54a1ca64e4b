#include "RecordingTick.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

TEST(TextFileDisk, AReadOnlyFileIsRefusedAndKept)
{
    ScratchDir dir;
    dir.write("voltrun.txt", oldLine);
    ASSERT_EQ(chmod(dir.path("voltrun.txt").c_str(), 0444), 0);
    std::string report;
    if (geteuid() != 0) {
        report = tickReport(dir);
    } else {
        // Mode bits do not stop root, so the tick runs as nobody.
        ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(dir.path("voltrun.txt").c_str(), nobody, nobody), 0);
        report = inChild([&] {
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                return skipped + "cannot become nobody";
            return tickReport(dir);
        });
    }
    if (report.rfind(skipped, 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "File access denied|unchanged|" + oldLine + "|voltrun.txt ");
}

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
    while (::write(fd, block.data(), block.size()) > 0) {
    }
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

INSTANTIATE_TEST_SUITE_P(Table, TextFileMount, testing::Values(
    MountCase{"fullDisk", fillUp, "Disk full|unchanged|" + oldLine + "|filler voltrun.txt "},
    MountCase{"readOnlyMount", remountReadOnly, "File access denied|unchanged|" + oldLine + "|voltrun.txt "}));

} // namespace
