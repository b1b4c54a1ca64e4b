#include <files/IoResult.h>
#include <files/RecordingFile.h>
#include "RecordingTick.h"
#include "ScratchDir.h"
#include <files/SysCalls.h>
#include <files/TemporaryFiles.h>
#include <files/TextFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace {

std::string repeat(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

const std::string x127 = std::string(127, 'x');
const std::string x128 = std::string(128, 'x');
const std::string x255 = std::string(255, 'x');
const std::string eAcute = "\xc3\xa9";

class TextFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        RecordingTick::clearPending();
        SysCalls::reset();
    }
    void TearDown() override { RecordingTick::clearPending(); }

    ScratchDir m_dir;
    std::string m_path = m_dir.path("voltrun.txt");
};

// ---- reading: the first line and the one after it ----

struct ReadCase {
    const char* name;
    std::string bytes;
    std::string first;
    std::string second;
};

void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class TextFileRead : public TextFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(TextFileRead, ReadsALineAndMovesPastItsEnd)
{
    m_dir.write("voltrun.txt", GetParam().bytes);
    TextFile file;
    file.assign(m_path);
    file.reset();
    const std::string first = file.readLine();
    file.skipLineEnd();
    const std::string second = file.readLine();
    file.close();
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileRead, testing::Values(
    ReadCase{"empty", "", "", ""},
    ReadCase{"twoLines", "abc\r\ndef\r\n", "abc", "def"},
    ReadCase{"severalLines", "one\r\ntwo\r\nthree\r\n", "one", "two"},
    ReadCase{"emptyFirstLine", "\r\nsecond\r\n", "", "second"},
    ReadCase{"noLineEnd", "abc", "abc", ""},
    ReadCase{"lineFeedsAreCharacters", "a\nb\nc\r\nd", "a\nb\nc", "d"},
    ReadCase{"carriageReturnAlone", "a\rb", "a", "b"},
    ReadCase{"onlyOneLineFeedSkipped", "a\r\n\nb", "a", "\nb"},
    ReadCase{"endOfFileCharacterStops", "ab\x1a" "cd\r\nef", "ab", ""},
    ReadCase{"lineEndAcrossRefill", x127 + "\r\nnext", x127, "next"},
    ReadCase{"lineOfOneBuffer", x128 + "\r\nnext", x128, "next"},
    ReadCase{"lineOf255", x255 + "\r\nnext", x255, "next"},
    ReadCase{"lineOf256Cut", x255 + "y\r\nnext", x255, "next"},
    ReadCase{"lineOf300RestSkipped", x255 + repeat("y", 45) + "\r\nnext", x255, "next"},
    ReadCase{"windows1252Shown", "caf\xe9 \x80\r\n", "caf" + eAcute + " \xe2\x82\xac", ""},
    ReadCase{"utf8Kept", "caf" + eAcute + "\r\n", "caf" + eAcute, ""},
    ReadCase{"utf8CutAtCharacters", repeat(eAcute, 300) + "\r\nnext", repeat(eAcute, 255), "next"},
    ReadCase{"utf8LongerThanTheByteCap", "a" + repeat(eAcute, 600) + "\r\nnext", "a" + repeat(eAcute, 254), "next"},
    ReadCase{"windows1252Cut", std::string(300, '\xe9') + "\r\nnext", repeat(eAcute, 255), "next"}));

// ---- a huge file: only as much is read as a recording line can hold ----

struct HugeFileCase {
    const char* name;
    std::string start;
    off_t size;
    std::string shown;
    long long bytesRead;
};

void PrintTo(const HugeFileCase& row, std::ostream* out) { *out << row.name; }

class TextFileHuge : public TextFileTest, public testing::WithParamInterface<HugeFileCase> {};

TEST_P(TextFileHuge, IsReadNoFurtherThanALineCanReach)
{
    const HugeFileCase& row = GetParam();
    m_dir.write("voltrun.txt", row.start);
    ASSERT_EQ(truncate(m_path.c_str(), row.size), 0);
    std::string shown = "nothing";
    RecordingFile::readFirstLine(m_path, [&shown](const std::string& line) { shown = line; });
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(shown, row.shown);
    EXPECT_LE(SysCalls::bytesRead(), row.bytesRead);
}

// A sparse file reads as NUL bytes: ordinary characters, no line end.
INSTANTIATE_TEST_SUITE_P(Table, TextFileHuge, testing::Values(
    HugeFileCase{"lineEndFirst", "abc\r\n", off_t(1) << 30, "abc", 128},
    HugeFileCase{"noLineEnd", "", off_t(2) << 30, std::string(255, '\0'), 4096},
    HugeFileCase{"longerThanAnyRecording", std::string(5000, 'x') + "\r\n", off_t(1) << 30, x255, 4096}));

// ---- writing: the bytes, and 128-byte blocks as the buffer fills ----

struct WriteCase {
    const char* name;
    std::string first;
    std::string second;
};

void PrintTo(const WriteCase& row, std::ostream* out) { *out << row.name; }

class TextFileWrite : public TextFileTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(TextFileWrite, ReplacesTheFileWithTheLineInBlocks)
{
    m_dir.write("voltrun.txt", repeat("an older, longer line\r\n", 50));
    const std::string line = GetParam().first + GetParam().second + "\r\n";
    TextFile file;
    file.assign(m_path);
    file.rewrite();
    file.write(GetParam().first);
    file.write(GetParam().second);
    file.writeLineEnd();
    EXPECT_EQ(SysCalls::calls(SysCalls::Call::Write), int(line.size() / 128));
    file.close();
    EXPECT_EQ(SysCalls::calls(SysCalls::Call::Write), int((line.size() + 127) / 128));
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(m_dir.read("voltrun.txt"), line);
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileWrite, testing::Values(
    WriteCase{"ordinaryStamps", "12/03/2007  21:15:04 ", "12/03/2007  21:15:09"},
    WriteCase{"firstPartOnly", " ", ""},
    WriteCase{"oneBufferLessOne", std::string(100, 'a') + " ", std::string(25, 'b')},
    WriteCase{"oneBuffer", std::string(100, 'a') + " ", std::string(25, 'b') + "c"},
    WriteCase{"oneBufferAndOne", std::string(100, 'a') + " ", std::string(27, 'b')},
    WriteCase{"longest", x255, x255},
    WriteCase{"controlCharactersUnchanged", "a\rb\x1a ", "c\x1a\nd"}));

// ---- the file at the path ----

struct ModeCase {
    const char* name;
    int existing; // -1: no file yet
    mode_t umask;
    mode_t expected;
};

void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class TextFileMode : public TextFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(TextFileMode, KeepsTheExistingFilesPermissionBits)
{
    if (GetParam().existing >= 0) {
        m_dir.write("voltrun.txt", "old\r\n");
        ASSERT_EQ(chmod(m_path.c_str(), mode_t(GetParam().existing)), 0);
    }
    const mode_t old = umask(GetParam().umask);
    const auto outcome = RecordingTick::run(m_path, "a ", "b");
    umask(old);
    struct stat status {};
    ASSERT_EQ(stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(status.st_mode & 07777, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileMode, testing::Values(
    ModeCase{"newFile", -1, 022, 0644},
    ModeCase{"newFilePrivateUmask", -1, 077, 0600},
    ModeCase{"existingGroupReadable", 0640, 022, 0640},
    ModeCase{"existingBitsBeyondUmask", 0666, 077, 0666}));

struct LinkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // link name, its target
    std::string replaced;                                   // relative to the scratch directory
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class TextFileLink : public TextFileTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(TextFileLink, ReplacesTheFileALinkPointsTo)
{
    ASSERT_EQ(mkdir(m_dir.path("real").c_str(), 0755), 0);
    m_dir.write("real/voltrun.txt", "old\r\n");
    for (const auto& [link, target] : GetParam().links)
        ASSERT_EQ(symlink(target.c_str(), m_dir.path(link).c_str()), 0);
    const auto outcome = RecordingTick::run(m_path, "new ", "line");
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.label5, "new line");
    EXPECT_EQ(m_dir.read(GetParam().replaced), "new line\r\n");
    struct stat status {};
    ASSERT_EQ(lstat(m_path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileLink, testing::Values(
    LinkCase{"relative", {{"voltrun.txt", "real/voltrun.txt"}}, "real/voltrun.txt"},
    LinkCase{"chain", {{"middle", "real/voltrun.txt"}, {"voltrun.txt", "middle"}}, "real/voltrun.txt"},
    LinkCase{"relativeToTheLink", {{"real/link", "voltrun.txt"}, {"voltrun.txt", "real/link"}}, "real/voltrun.txt"},
    LinkCase{"dangling", {{"voltrun.txt", "real/new.txt"}}, "real/new.txt"},
    LinkCase{"targetNameOf230", {{"voltrun.txt", "real/" + std::string(230, 'n')}}, "real/" + std::string(230, 'n')},
    LinkCase{"targetNameOf255", {{"voltrun.txt", "real/" + std::string(255, 'n')}}, "real/" + std::string(255, 'n')}));

TEST_F(TextFileTest, ALinkLoopIsAnError)
{
    ASSERT_EQ(symlink("voltrun.txt", m_path.c_str()), 0);
    EXPECT_EQ(RecordingTick::run(m_path, "a ", "b").message, "I/O error " + std::to_string(1000 + ELOOP));
}

struct OddFileCase {
    const char* name;
    std::function<void(const std::string&)> make;
};

void PrintTo(const OddFileCase& row, std::ostream* out) { *out << row.name; }

class TextFileOddFile : public TextFileTest, public testing::WithParamInterface<OddFileCase> {};

TEST_P(TextFileOddFile, IsRefusedWithoutBlocking)
{
    GetParam().make(m_path);
    struct stat before {};
    ASSERT_EQ(lstat(m_path.c_str(), &before), 0);
    const int descriptors = ScratchDir::openDescriptors();
    const auto entries = m_dir.entries();

    EXPECT_EQ(RecordingTick::run(m_path, "a ", "b").message, "File access denied");
    TextFile file;
    file.assign(m_path);
    file.reset();
    EXPECT_EQ(IoResult::pending(), 5);
    RecordingTick::clearPending();

    struct stat after {};
    ASSERT_EQ(lstat(m_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ScratchDir::openDescriptors(), descriptors);
    EXPECT_EQ(m_dir.entries(), entries);
}

// A device node of its own where it may make one, so that a fault here can
// never replace the system's /dev/null.
void deviceLinkAt(const std::string& path)
{
    std::string device = path + ".device";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        device = "/dev/null";
    ASSERT_EQ(symlink(device.c_str(), path.c_str()), 0);
}

int socketAt(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileOddFile, testing::Values(
    OddFileCase{"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
    OddFileCase{"directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
    OddFileCase{"deviceByLink", deviceLinkAt},
    OddFileCase{"socket", [](const std::string& path) { ASSERT_EQ(::close(socketAt(path)), 0); }}));

// ---- what writers that died left beside the file ----

using Writer = TemporaryFiles::Writer;

pid_t deadPid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

Writer deadWriter()
{
    Writer writer = TemporaryFiles::self();
    writer.pid = deadPid();
    return writer;
}

Writer liveWriterBut(const std::function<void(Writer&)>& change)
{
    Writer writer = TemporaryFiles::self();
    change(writer);
    return writer;
}

struct LeftoverCase {
    const char* name;
    std::string base;
    std::function<std::string(const std::string& base, std::size_t nameMax)> temporary;
    bool anotherUser;
    bool removed;
};

void PrintTo(const LeftoverCase& row, std::ostream* out) { *out << row.name; }

class TextFileLeftover : public TextFileTest, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(TextFileLeftover, IsRemovedOnlyWhenItsWriterIsGone)
{
    const LeftoverCase& row = GetParam();
    if (row.anotherUser && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    m_dir.write(row.base, "old\r\n");
    const std::string temporary = row.temporary(row.base, std::size_t(pathconf(m_dir.path().c_str(), _PC_NAME_MAX)));
    m_dir.write(temporary, "half a l");
    if (row.anotherUser) {
        ASSERT_EQ(chown(m_dir.path(temporary).c_str(), 65534, 65534), 0);
    }

    EXPECT_EQ(RecordingTick::run(m_dir.path(row.base), "new ", "line").message, "");
    std::vector<std::string> expected { row.base };
    if (!row.removed)
        expected.push_back(temporary);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_dir.entries(), expected);
}

const std::string longBase(250, 'n');

std::string ofWriter(const std::string& base, std::size_t nameMax, const Writer& writer)
{
    return TemporaryFiles::name(base, nameMax, writer);
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileLeftover, testing::Values(
    LeftoverCase{"deadWriter", "voltrun.txt",
                 [](auto& base, auto max) { return ofWriter(base, max, deadWriter()); }, false, true},
    LeftoverCase{"pidGivenToAnotherProcess", "voltrun.txt",
                 [](auto& base, auto max) { return ofWriter(base, max, liveWriterBut([](Writer& w) { ++w.startTime; })); },
                 false, true},
    LeftoverCase{"earlierBoot", "voltrun.txt",
                 [](auto& base, auto max) {
                     return ofWriter(base, max, liveWriterBut([](Writer& w) { w.boot = w.boot == "00000000" ? "00000001" : "00000000"; }));
                 }, false, true},
    LeftoverCase{"cutNameOfALongTarget", longBase,
                 [](auto& base, auto max) { return ofWriter(base, max, deadWriter()); }, false, true},
    LeftoverCase{"earlierVersionsDeadWriter", "voltrun.txt",
                 [](auto& base, auto) { return "." + base + "." + std::to_string(deadPid()) + "-3-2860486313"; }, false, true},
    LeftoverCase{"liveCopy", "voltrun.txt",
                 [](auto& base, auto max) { return ofWriter(base, max, TemporaryFiles::self()); }, false, false},
    LeftoverCase{"writerInAnotherPidNamespace", "voltrun.txt",
                 [](auto& base, auto max) {
                     Writer writer = deadWriter();
                     ++writer.pidNamespace;
                     return ofWriter(base, max, writer);
                 }, false, false},
    LeftoverCase{"anotherUsersDeadWriter", "voltrun.txt",
                 [](auto& base, auto max) { return ofWriter(base, max, deadWriter()); }, true, false},
    LeftoverCase{"earlierVersionsPidInUse", "voltrun.txt",
                 [](auto& base, auto) { return "." + base + "." + std::to_string(getpid()) + "-3-2860486313"; }, false, false},
    LeftoverCase{"anotherFilesTemporary", "voltrun.txt",
                 [](auto& base, auto max) { return ofWriter(base + ".bak", max, deadWriter()); }, false, false},
    LeftoverCase{"ofAShorterNamesFile", longBase,
                 [](auto& base, auto max) { return ofWriter(base.substr(0, 100), max, deadWriter()); }, false, false},
    LeftoverCase{"notATemporary", "voltrun.txt",
                 [](auto& base, auto) { return "." + base + ".notes"; }, false, false}));

// ---- steps out of order, and a pending code ----

struct MisuseCase {
    const char* name;
    std::function<void(TextFile&)> step;
    int code;
};

void PrintTo(const MisuseCase& row, std::ostream* out) { *out << row.name; }

class TextFileMisuse : public TextFileTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(TextFileMisuse, RecordsTheCodeOfTheFilesState)
{
    m_dir.write("voltrun.txt", "old\r\n");
    {
        TextFile file;
        file.assign(m_path);
        GetParam().step(file);
        EXPECT_EQ(IoResult::pending(), GetParam().code);
    }
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, TextFileMisuse, testing::Values(
    MisuseCase{"closeWhenClosed", [](TextFile& f) { f.close(); }, 103},
    MisuseCase{"readWhenClosed", [](TextFile& f) { f.readLine(); }, 104},
    MisuseCase{"skipWhenWriting", [](TextFile& f) { f.rewrite(); f.skipLineEnd(); }, 104},
    MisuseCase{"writeWhenReading", [](TextFile& f) { f.reset(); f.write("x"); }, 105}));

TEST_F(TextFileTest, APendingCodeStopsEveryStepAndKeepsTheFile)
{
    m_dir.write("voltrun.txt", "old\r\n");
    IoResult::record(2);
    TextFile file;
    file.assign(m_path);
    file.rewrite();
    file.write("new\r\n");
    file.close();
    file.reset();
    EXPECT_EQ(file.readLine(), "");
    EXPECT_EQ(IoResult::pending(), 2);
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

TEST_F(TextFileTest, AFileLeftOpenForWritingIsAbandoned)
{
    m_dir.write("voltrun.txt", "old\r\n");
    const int descriptors = ScratchDir::openDescriptors();
    {
        TextFile file;
        file.assign(m_path);
        file.rewrite();
        file.write(std::string(300, 'n'));
    }
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
    EXPECT_EQ(ScratchDir::openDescriptors(), descriptors);
}

} // namespace
