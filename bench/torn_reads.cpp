// What readers of the recording file see while ticks write it:
//   torn_reads DIRECTORY [SECONDS=5] [READERS=3]
// For each way of writing (by rename; in place, as for a file with a second
// name) and of reading (as cat does, without a lock; as the program does,
// sharing the lock of a write in place), READERS processes read the file
// for SECONDS while one writer records lines of 43 and 300 bytes in turn.
// It prints the ticks, the reads, and the reads whose first line is
// neither line whole.
#include <files/RecordingFile.h>
#include <platform/Exception.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::array<std::string, 2> lines = {std::string(41, 's') + "\r\n", std::string(298, 'l') + "\r\n"};

struct Counts {
    long long ticks = 0;
    long long reads = 0;
    long long torn = 0;
};

bool whole(const std::string& bytes)
{
    const std::string first = bytes.substr(0, bytes.find('\r'));
    for (const std::string& line : lines) {
        if (first == line.substr(0, line.size() - 2))
            return true;
    }
    return false;
}

[[noreturn]] void writeLines(const std::string& path, int report, std::chrono::steady_clock::time_point until)
{
    Counts counts;
    for (std::size_t turn = 0; std::chrono::steady_clock::now() < until; ++turn) {
        try {
            RecordingFile::record(path, lines[turn % 2], [](const std::string&) {});
            ++counts.ticks;
        } catch (const EInOutError&) {
        }
    }
    [[maybe_unused]] const auto written = ::write(report, &counts, sizeof counts);
    _exit(0);
}

[[noreturn]] void readLines(const std::string& path, bool locked, int report,
                            std::chrono::steady_clock::time_point until)
{
    Counts counts;
    std::array<char, 4096> buffer;
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || (locked && flock(fd, LOCK_SH) != 0))
            _exit(1);
        const ssize_t size = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        ++counts.reads;
        counts.torn += size < 0 || !whole(std::string(buffer.data(), std::size_t(size)));
    }
    [[maybe_unused]] const auto written = ::write(report, &counts, sizeof counts);
    _exit(0);
}

Counts measure(const std::string& directory, bool inPlace, bool locked, int seconds, int readers)
{
    const std::string path = directory + "/voltrun.txt";
    const std::string second = directory + "/voltrun.lnk";
    ::unlink(second.c_str());
    RecordingFile::record(path, lines[0], [](const std::string&) {});
    if (inPlace && ::link(path.c_str(), second.c_str()) != 0)
        std::exit(2);
    int pipes[2];
    if (pipe(pipes) != 0)
        std::exit(2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<pid_t> children;
    if (const pid_t writer = fork(); writer == 0)
        writeLines(path, pipes[1], until);
    else
        children.push_back(writer);
    for (int reader = 0; reader < readers; ++reader) {
        if (const pid_t pid = fork(); pid == 0)
            readLines(path, locked, pipes[1], until);
        else
            children.push_back(pid);
    }
    ::close(pipes[1]);
    Counts total;
    for (Counts part; ::read(pipes[0], &part, sizeof part) == sizeof part;) {
        total.ticks += part.ticks;
        total.reads += part.reads;
        total.torn += part.torn;
    }
    ::close(pipes[0]);
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int readers = argc > 3 ? std::atoi(argv[3]) : 3;
    std::printf("%-9s %-12s %10s %12s %8s\n", "writing", "reading", "ticks", "reads", "torn");
    for (const bool inPlace : {false, true}) {
        for (const bool locked : {false, true}) {
            const Counts counts = measure(argv[1], inPlace, locked, seconds, readers);
            std::printf("%-9s %-12s %10lld %12lld %8lld\n", inPlace ? "in place" : "rename",
                        locked ? "shared lock" : "no lock", counts.ticks, counts.reads, counts.torn);
        }
    }
    return 0;
}
