/*
 * Runs the writer program in processes of its own and checks what a reader finds in the recording
 * file while they work and after they are killed. The parameterised tests repeat this for the ways
 * of replacing a file: the fixture prepares the file, startWriter passes the way on to the child,
 * and read() looks at the file as that way requires. One test kills writers one after another, so
 * a later one starts from what the earlier ones left, and another lets two compete. The last runs
 * a single write under strace and compares the order of its system calls with the expected steps.
 */
#include "ScratchDir.h"
#include "WriterLine.h"
#include <files/RecordingFile.h>
#include <files/TemporaryFiles.h>
#include <files/TextFile.h>
#include <platform/Exception.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Returns the child's pid, or -1 if it could not be started. posix_spawn does not search PATH, so
// the first argument must be a path to the program. The arguments are taken by value because argv
// needs pointers to writable characters that live until the call returns.
pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Blocks until the child has ended and reaps it. The result is the raw wait status, to be taken
// apart with WIFSIGNALED or WIFEXITED, not an exit code.
int waitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The ways a file is replaced: renamed over from an unnamed temporary, or
// from a named one where unnamed files are not supported, by way of an
// aside where a rename over a file is refused too, and in place.
enum class Way { Rename, NamedRename, Aside, InPlace };

// These names also become part of the test names, where gtest takes only letters, digits and
// underscores and needs each to be different.
std::string nameOf(Way way)
{
    switch (way) {
    case Way::Rename: return "rename";
    case Way::NamedRename: return "namedRename";
    case Way::Aside: return "aside";
    case Way::InPlace: return "inPlace";
    }
    return {};
}

// With a count of 0 the writer goes on until it is killed, which the tests that expect a signal
// rely on; the trace test passes 1 and waits for the exit. InPlace adds no argument here: the
// second hard link made in SetUp brings it about.
pid_t startWriter(const std::string& path, char writer, Way way, long count = 0)
{
    std::vector<std::string> arguments{RECORDING_WRITER, path, std::string(1, writer), std::to_string(count)};
    if (way == Way::NamedRename)
        arguments.emplace_back("named");
    if (way == Way::Aside)
        arguments.emplace_back("aside");
    return spawn(arguments);
}

// The file as the program reads it, sharing the lock of a write in place.
std::string readShared(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Waits while a writer holds the exclusive lock, so the bytes are never those between a write
    // and its cut. Closing the descriptor releases the lock.
    if (fd < 0 || flock(fd, LOCK_SH) != 0)
        return "cannot read";
    std::string bytes;
    char chunk[4096];
    for (ssize_t size; (size = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, std::size_t(size));
    ::close(fd);
    return bytes;
}

// A whole line first; in place, a kill between the write and the cut may
// leave the old line's tail after it, until the next tick cuts it.
bool holdsAWholeFirstLine(const std::string& bytes, bool* tail)
{
    // For "new\r\nil\r\n" end is 3, so the line checked is the first 5 bytes and the other 4 are
    // the tail. Without a line end both results are false; npos has to be tested first, as npos +
    // 2 would wrap round to 1.
    const auto end = bytes.find("\r\n");
    *tail = end != std::string::npos && end + 2 < bytes.size();
    return end != std::string::npos && WriterLine::isWhole(bytes.substr(0, end + 2));
}

// More kills for a closing count: VOLTRUN_KILLS=5000.
int killsToMake()
{
    // Unset, not a number, zero or negative all give 300.
    const char* kills = std::getenv("VOLTRUN_KILLS");
    return kills && std::atoi(kills) > 0 ? std::atoi(kills) : 300;
}

class TextFileCrash : public testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        m_dir.write("voltrun.txt", WriterLine::line('z', 0));
        // A rename would part the two names, so a file with a second link is written in place. The
        // link also counts in the directory's entries below.
        if (GetParam() == Way::InPlace) {
            ASSERT_EQ(::link(m_path.c_str(), m_dir.path("voltrun.lnk").c_str()), 0);
        }
    }

    std::string read() const
    {
        if (GetParam() == Way::InPlace)
            return readShared(m_path);
        if (GetParam() != Way::Aside)
            return m_dir.read("voltrun.txt");
        // As the program reads: the name, then the aside and the name again,
        // a few times.
        const std::string aside = TemporaryFiles::asideName("voltrun.txt", 255);
        // With two looks the order would be name, aside, name, aside, name. A single pass could
        // miss the file, as it may move between two opens.
        std::vector<std::string> names{"voltrun.txt"};
        for (int look = 0; look < TextFile::asideLooks; ++look)
            names.insert(names.end(), {aside, "voltrun.txt"});
        for (const std::string& name : names) {
            std::ifstream in(m_dir.path(name), std::ios::binary);
            if (in)
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return "no file";
    }

    // What the program's start-up read shows.
    static std::string shownAtStartUp(const std::string& path)
    {
        // Stays if the callback is never called. An error's message is returned as the shown text,
        // so the caller's check prints it when it fails.
        std::string shown = "nothing";
        try {
            RecordingFile::readFirstLine(path, [&shown](const std::string& line) { shown = line; });
        } catch (const EInOutError& error) {
            return error.message();
        }
        return shown;
    }

    ScratchDir m_dir;
    // Initialised from m_dir, so it must stay declared after it.
    std::string m_path = m_dir.path("voltrun.txt");
};

TEST_P(TextFileCrash, AWriterKilledAtAnyInstantLeavesOneWholeLine)
{
    // The fixed seed gives the same series of pauses in each run, though the instants the kills
    // hit still vary with scheduling.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 3000);
    const int kills = killsToMake();
    int tails = 0;
    for (int kill = 0; kill < kills; ++kill) {
        const std::string before = read();
        // The letter runs from a to z and starts again, so kill 25 uses z and kill 26 uses a.
        // Neighbouring writers thus differ, and the loop below can tell a new line from the one
        // left before.
        const pid_t pid = startWriter(m_path, char('a' + kill % 26), GetParam());
        ASSERT_GT(pid, 0);
        // Kill only once the writer has begun replacing the file.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (read() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50us);
        // Up to 3 ms more, so that the kill lands at varying points of the writes that follow the
        // first.
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(pid, SIGKILL);
        // The kill is complete only once the child is reaped; reading earlier could still meet a
        // running writer.
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself at kill " << kill;
        const std::string bytes = read();
        bool tail = false;
        if (GetParam() == Way::InPlace) {
            ASSERT_TRUE(holdsAWholeFirstLine(bytes, &tail)) << "kill " << kill << ": " << bytes;
        } else {
            ASSERT_TRUE(WriterLine::isWhole(bytes)) << "kill " << kill << ": " << bytes;
        }
        const std::string shown = shownAtStartUp(m_path);
        ASSERT_TRUE(WriterLine::isShownWhole(shown)) << "kill " << kill << ": " << shown;
        tails += tail;
    }
    // The 0 can be fixed text, as a torn line has already ended the test at an assertion.
    std::printf("%s: %d kills, 0 torn, %d with the old line's tail after the new one\n", nameOf(GetParam()).c_str(),
                kills, tails);
    // Each writer removes at its start what the ones killed before it left:
    // beside the file, a temporary, and an aside where it makes one.
    EXPECT_LE(m_dir.entries().size(), GetParam() == Way::Aside ? 3u : 2u);
    RecordingFile::removeDeadTemporaries(m_path);
    // In place, the second entry is the hard link from SetUp.
    EXPECT_EQ(m_dir.entries().size(), GetParam() == Way::InPlace ? 2u : 1u);
}

TEST_P(TextFileCrash, TwoWritersAtOnceNeverMixTheirLines)
{
    const pid_t first = startWriter(m_path, 'a', GetParam());
    const pid_t second = startWriter(m_path, 'b', GetParam());
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::set<char> seen;
    long samples = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        const std::string bytes = read();
        // Stricter than the check after a kill: no tail is allowed even in place, because the
        // shared lock keeps the reader out until the writer has made its cut.
        ASSERT_TRUE(WriterLine::isWhole(bytes)) << bytes;
        seen.insert(bytes[0]);
        ++samples;
    }
    ::kill(first, SIGKILL);
    ::kill(second, SIGKILL);
    // A writer whose read-back shows a mixed line ends by itself.
    EXPECT_TRUE(WIFSIGNALED(waitFor(first))) << "a writer failed";
    EXPECT_TRUE(WIFSIGNALED(waitFor(second))) << "a writer failed";
    bool tail = false;
    // The kill may have come before the cut, so here a tail is accepted and its flag ignored.
    EXPECT_TRUE(holdsAWholeFirstLine(read(), &tail));
    // If only one writer's lines were sampled, the two were never seen competing.
    EXPECT_TRUE(seen.count('a') && seen.count('b'));
    std::printf("%s: two writers, %ld samples, 0 mixed\n", nameOf(GetParam()).c_str(), samples);
}

INSTANTIATE_TEST_SUITE_P(Ways, TextFileCrash, testing::Values(Way::Rename, Way::NamedRename, Way::Aside, Way::InPlace),
                         [](const testing::TestParamInfo<Way>& row) { return nameOf(row.param); });

// The order of the calls that reach the kernel, as strace sees them: the
// temporary is locked before it has a name, and keeps the lock until it
// has replaced the file.
TEST(TextFileCrashTrace, DataIsSyncedBeforeTheRenameAndTheDirectoryAfterIt)
{
    ScratchDir dir;
    dir.write("voltrun.txt", "old\r\n");
    const std::string log = dir.path("strace.log");
    const pid_t pid = spawn({"/usr/bin/strace", "-f", "-qq", "-o", log, "-e",
                             "trace=openat,write,fdatasync,fsync,close,fcntl,flock,linkat,rename,renameat,renameat2",
                             RECORDING_WRITER, dir.path("voltrun.txt"), "s", "1"});
    if (pid < 0 || !WIFEXITED(waitFor(pid)) || dir.read("strace.log").empty())
        GTEST_SKIP() << "strace cannot trace here";
    EXPECT_TRUE(WriterLine::isWhole(dir.read("voltrun.txt")));

    // The path goes into a regular expression, so its special characters are escaped: "a.b"
    // becomes "a\.b".
    const std::string directory = std::regex_replace(dir.path(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex openDirectory("openat\\(AT_FDCWD, \"" + directory + "\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)");
    const std::regex openTemporary("openat\\((\\d+), \"\\.\", [^)]*O_TMPFILE[^)]*, 0600\\)\\s*= (\\d+)");
    // A flock lock belongs to the open file, not to one descriptor, so this duplicate keeps it
    // held after the temporary's own descriptor is closed.
    const std::regex duplicate("fcntl\\((\\d+), F_DUPFD_CLOEXEC, 0\\)\\s*= (\\d+)");
    const std::string temporaryName = "\"\\.voltrun\\.txt\\.voltrun-[0-9a-f]{16}\"";
    std::ifstream in(log);
    std::string directoryFd, temporaryFd, lockFd;
    // A failed call ends in "= -1" and the error's name, so it does not match and is not noted as
    // a step.
    const auto succeeded = [](const std::string& line, const std::string& call) {
        return std::regex_search(line, std::regex("\\b" + call + "\\s*= 0$"));
    };
    std::vector<std::string> steps;
    // Only neighbouring repeats are merged: three writes in a row give one "write", but a write
    // after the sync would show as a further step and fail the comparison.
    const auto note = [&steps](const std::string& step) {
        if (steps.empty() || steps.back() != step)
            steps.push_back(step);
    };
    // The descriptor numbers found in earlier lines build the patterns for later ones. Until the
    // temporary is open other calls are passed over, among them those of the program's loading.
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
        else if (succeeded(line,
                           "linkat\\(AT_FDCWD, \"/proc/self/fd/" + temporaryFd + "\", " + directoryFd + ", "
                               + temporaryName + ", AT_SYMLINK_FOLLOW\\)"))
            note("name");
        else if (succeeded(line, "close\\(" + temporaryFd + "\\)"))
            note("close file");
        else if (succeeded(line,
                           "rename(at2?)?\\(" + directoryFd + ", " + temporaryName + ", " + directoryFd
                               + ", \"voltrun\\.txt\"(, 0)?\\)"))
            note("rename");
        else if (!lockFd.empty() && succeeded(line, "close\\(" + lockFd + "\\)"))
            note("release lock");
        else if (succeeded(line, "fsync\\(" + directoryFd + "\\)"))
            note("sync directory");
    }
    // Blocks of one write are noted once.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"lock", "write", "sync file", "name", "close file", "rename", "release lock",
                                        "sync directory"}));
}

} // namespace
