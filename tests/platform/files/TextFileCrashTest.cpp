#include "ScratchDir.h"
#include "WriterLine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

pid_t startWriter(const std::string& path, char writer, long count = 0)
{
    return spawn({ RECORDING_WRITER, path, std::string(1, writer), std::to_string(count) });
}

TEST(TextFileCrash, AWriterKilledAtAnyInstantLeavesOneWholeLine)
{
    ScratchDir dir;
    const std::string path = dir.path("voltrun.txt");
    dir.write("voltrun.txt", WriterLine::line('z', 0));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 3000);
    for (int kill = 0; kill < 300; ++kill) {
        const std::string before = dir.read("voltrun.txt");
        const pid_t pid = startWriter(path, char('a' + kill % 26));
        ASSERT_GT(pid, 0);
        // Kill only once the writer has begun replacing the file.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (dir.read("voltrun.txt") == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50us);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself at kill " << kill;
        const std::string bytes = dir.read("voltrun.txt");
        ASSERT_TRUE(WriterLine::isWhole(bytes)) << "kill " << kill << ": " << bytes;
    }
    // Each writer removes what the ones killed before it left.
    EXPECT_LE(dir.entries().size(), 2u);
}

TEST(TextFileCrash, TwoWritersAtOnceNeverMixTheirLines)
{
    ScratchDir dir;
    const std::string path = dir.path("voltrun.txt");
    dir.write("voltrun.txt", WriterLine::line('z', 0));
    const pid_t first = startWriter(path, 'a');
    const pid_t second = startWriter(path, 'b');
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::set<char> seen;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        const std::string bytes = dir.read("voltrun.txt");
        ASSERT_TRUE(WriterLine::isWhole(bytes)) << bytes;
        seen.insert(bytes[0]);
    }
    ::kill(first, SIGKILL);
    ::kill(second, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(waitFor(first))) << "a writer failed";
    EXPECT_TRUE(WIFSIGNALED(waitFor(second))) << "a writer failed";
    EXPECT_TRUE(WriterLine::isWhole(dir.read("voltrun.txt")));
    EXPECT_TRUE(seen.count('a') && seen.count('b'));
}

// The order of the calls that reach the kernel, as strace sees them: the
// temporary is locked before it has a name, and keeps the lock until it
// has replaced the file.
TEST(TextFileCrash, DataIsSyncedBeforeTheRenameAndTheDirectoryAfterIt)
{
    ScratchDir dir;
    dir.write("voltrun.txt", "old\r\n");
    const std::string log = dir.path("strace.log");
    const pid_t pid = spawn({ "/usr/bin/strace", "-f", "-qq", "-o", log,
                              "-e", "trace=openat,write,fdatasync,fsync,close,fcntl,flock,linkat,rename,renameat,renameat2",
                              RECORDING_WRITER, dir.path("voltrun.txt"), "s", "1" });
    if (pid < 0 || !WIFEXITED(waitFor(pid)) || dir.read("strace.log").empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_TRUE(WriterLine::isWhole(dir.read("voltrun.txt")));

    const std::string directory = std::regex_replace(dir.path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex openDirectory("openat\\(AT_FDCWD, \"" + directory + "\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)");
    const std::regex openTemporary("openat\\((\\d+), \"\\.\", [^)]*O_TMPFILE[^)]*, 0600\\)\\s*= (\\d+)");
    const std::regex duplicate("fcntl\\((\\d+), F_DUPFD_CLOEXEC, 0\\)\\s*= (\\d+)");
    const std::string temporaryName = "\"\\.voltrun\\.txt\\.voltrun-[0-9a-f]{16}\"";
    std::ifstream in(log);
    std::string directoryFd, temporaryFd, lockFd;
    const auto succeeded = [](const std::string& line, const std::string& call) {
        return std::regex_search(line, std::regex("\\b" + call + "\\s*= 0$"));
    };
    std::vector<std::string> steps;
    const auto note = [&steps](const std::string& step) {
        if (steps.empty() || steps.back() != step)
            steps.push_back(step);
    };
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, openDirectory))
            directoryFd = match[1];
        else if (std::regex_search(line, match, openTemporary) && match[1] == directoryFd)
            temporaryFd = match[2];
        else if (temporaryFd.empty())
            continue;
        else if (std::regex_search(line, match, duplicate) && match[1] == temporaryFd)
            lockFd = match[2];
        else if (succeeded(line, "flock\\(" + temporaryFd + ", LOCK_EX\\|LOCK_NB\\)"))
            note("lock");
        else if (line.find("write(" + temporaryFd + ",") != std::string::npos)
            note("write");
        else if (succeeded(line, "f(data)?sync\\(" + temporaryFd + "\\)"))
            note("sync file");
        else if (succeeded(line, "linkat\\(AT_FDCWD, \"/proc/self/fd/" + temporaryFd + "\", " + directoryFd + ", "
                                     + temporaryName + ", AT_SYMLINK_FOLLOW\\)"))
            note("name");
        else if (succeeded(line, "close\\(" + temporaryFd + "\\)"))
            note("close file");
        else if (succeeded(line, "rename(at2?)?\\(" + directoryFd + ", " + temporaryName + ", " + directoryFd
                                     + ", \"voltrun\\.txt\"(, 0)?\\)"))
            note("rename");
        else if (!lockFd.empty() && succeeded(line, "close\\(" + lockFd + "\\)"))
            note("release lock");
        else if (succeeded(line, "fsync\\(" + directoryFd + "\\)"))
            note("sync directory");
    }
    // Blocks of one write are noted once.
    EXPECT_EQ(steps, (std::vector<std::string>{ "lock", "write", "sync file", "name", "close file", "rename",
                                                "release lock", "sync directory" }));
}

} // namespace
