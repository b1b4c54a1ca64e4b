/*
 * Checks reading, writing and replacing a small recording file against real files, links, locks
 * and processes in a scratch directory. Most groups share one pattern: a row struct, a PrintTo for
 * it, a fixture, one parameterised body and a table of rows. Some bodies drive a TextFile step by
 * step (assign, then reset or rewrite, then reads or writes, then close), while others go through
 * RecordingTick or RecordingFile, which cover a whole tick, a start-up read or a clean-up. The
 * pending I/O code and the system call counters live outside the test objects, so the base fixture
 * clears them before a test body runs. Bodies that change the umask, the lock pause or the refusal
 * of unnamed files put those back as well.
 */
#include <files/IoResult.h>
#include <files/LockWait.h>
#include <files/RecordingFile.h>
#include "RecordingTick.h"
#include "ScratchDir.h"
#include "SysCallFaults.h"
#include <files/TemporaryFiles.h>
#include <files/TextFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/Exception.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// The unit may hold several bytes, so the count is of units and not of bytes: 300 times eAcute is
// 600 bytes. A count of zero or less gives an empty string.
std::string repeat(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// One byte short of a 128-byte block: followed by a CR LF, the CR is byte 128 and the LF byte 129,
// so the pair falls into two blocks.
const std::string x127 = std::string(127, 'x');
const std::string x128 = std::string(128, 'x');
// The longest line that is shown whole; in the read table a 256th character is dropped.
const std::string x255 = std::string(255, 'x');
const std::string eAcute = "\xc3\xa9";

class TextFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A code left by an earlier test would turn the steps of this one into no-ops, so it has
        // to go before the body starts.
        RecordingTick::clearPending();
        SysCallFaults::reset();
    }
    void TearDown() override { RecordingTick::clearPending(); }

    // Has to stay declared before m_path, whose initialiser calls it; members are initialised in
    // the order of declaration.
    ScratchDir m_dir;
    std::string m_path = m_dir.path("voltrun.txt");
};

// ---- reading: the first line and the one after it ----

struct ReadCase {
    const char* name;
    // The whole content of the file, as raw bytes that need not be UTF-8.
    std::string bytes;
    // What is shown, in UTF-8 even where the file's bytes are Windows-1252: the single byte e9 is
    // expected as the two bytes c3 a9.
    std::string first;
    // Empty when there is no second line, and also when the end of an overlong first line was not
    // reached.
    std::string second;
};

// GoogleTest finds this by the type's namespace and prints the row's name in place of its raw
// bytes, which may be long or not valid text. The same holds for the other row types below.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class TextFileRead : public TextFileTest, public testing::WithParamInterface<ReadCase> {};

// The cut counts characters and not bytes: 300 times eAcute is 600 bytes, of which 255 characters,
// or 510 bytes, are shown. The search for the line end is bounded too: a first line of 1020 + 2041
// = 3061 bytes still leads to "next", while one of 3062 bytes leaves the second line empty.
TEST_P(TextFileRead, ReadsALineAndMovesPastItsEnd)
{
    m_dir.write("voltrun.txt", GetParam().bytes);
    TextFile file;
    file.assign(m_path);
    file.reset();
    const std::string first = file.readLine();
    // Needed between the two reads. For 255 x, 45 y and a CR LF, the first read gives the x's, and
    // after this step the second read starts at "next" and not at a y. One line end is passed at
    // most, so a further LF belongs to the next line.
    file.skipLineEnd();
    const std::string second = file.readLine();
    file.close();
    // One check after the last step covers them all, because a recorded code stays pending and
    // stops the steps after it.
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(first, GetParam().first);
    EXPECT_EQ(second, GetParam().second);
}

// clang-format off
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
    ReadCase{"windows1252Cut", std::string(300, '\xe9') + "\r\nnext", repeat(eAcute, 255), "next"},
    // A line cut inside a character: the whole ones before it stay UTF-8.
    ReadCase{"utf8CutInACharacter", "caf" + eAcute + " \xe2\x82", "caf" + eAcute + " ", ""},
    ReadCase{"utf8CutInACharacterBeforeTheLineEnd", eAcute + "t\xc3\r\nnext", eAcute + "t", "next"},
    // A line of one byte that cannot end it is still Windows-1252.
    ReadCase{"windows1252LastByte", "caf\xe9", "caf" + eAcute, ""},
    // The longest line whose end is looked for, and one byte longer.
    ReadCase{"lineEndAtTheSkipBound", std::string(1020 + 2041, 'x') + "\r\nnext", x255, "next"},
    ReadCase{"lineEndPastTheSkipBound", std::string(1020 + 2042, 'x') + "\r\nnext", x255, ""}));
// clang-format on

// ---- a huge file: only as much is read as a recording line can hold ----

struct HugeFileCase {
    const char* name;
    std::string start;
    // The length the file is stretched to after start is written. The 2 GiB of one row is one byte
    // more than a signed 32-bit offset can hold.
    off_t size;
    std::string shown;
    // An upper limit, so reading less passes as well. With 5000 x before the line end, a limit of
    // 4096 means that the read has to give up before it sees that end.
    long long bytesRead;
};

void PrintTo(const HugeFileCase& row, std::ostream* out) { *out << row.name; }

class TextFileHuge : public TextFileTest, public testing::WithParamInterface<HugeFileCase> {};

TEST_P(TextFileHuge, IsReadNoFurtherThanALineCanReach)
{
    const HugeFileCase& row = GetParam();
    m_dir.write("voltrun.txt", row.start);
    // Lengthens the file without storing the added bytes, so a row of a gigabyte or more costs
    // hardly any disk space or time.
    ASSERT_EQ(truncate(m_path.c_str(), row.size), 0);
    // Differs from the text each row expects, so a callback that is not called fails the
    // comparison below.
    std::string shown = "nothing";
    RecordingFile::readFirstLine(m_path, [&shown](const std::string& line) { shown = line; });
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(shown, row.shown);
    EXPECT_LE(SysCallFaults::bytesRead(), row.bytesRead);
}

// A sparse file reads as NUL bytes: ordinary characters, no line end.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileHuge, testing::Values(
    HugeFileCase{"lineEndFirst", "abc\r\n", off_t(1) << 30, "abc", 128},
    HugeFileCase{"noLineEnd", "", off_t(2) << 30, std::string(255, '\0'), 4096},
    HugeFileCase{"longerThanAnyRecording", std::string(5000, 'x') + "\r\n", off_t(1) << 30, x255, 4096}));
// clang-format on

// ---- writing: the bytes, and 128-byte blocks as the buffer fills ----

struct WriteCase {
    const char* name;
    std::string first;
    std::string second;
};

void PrintTo(const WriteCase& row, std::ostream* out) { *out << row.name; }

class TextFileWrite : public TextFileTest, public testing::WithParamInterface<WriteCase> {};

// Blocks go out as soon as 128 bytes are gathered, and close sends what is left. The 43 bytes of
// ordinaryStamps need no write before close and one in all. A line of 129 bytes needs one before
// and two in all, and the 512 bytes of the longest row need four before and none at close.
TEST_P(TextFileWrite, ReplacesTheFileWithTheLineInBlocks)
{
    // 50 times 23 bytes is 1150, more than the longest row's 512, so an old tail that survived the
    // rewrite would show up in the read-back.
    m_dir.write("voltrun.txt", repeat("an older, longer line\r\n", 50));
    const std::string line = GetParam().first + GetParam().second + "\r\n";
    TextFile file;
    file.assign(m_path);
    file.rewrite();
    file.write(GetParam().first);
    file.write(GetParam().second);
    file.write("\r\n");
    EXPECT_EQ(SysCallFaults::calls(SysCallFaults::Call::Write), int(line.size() / 128));
    file.close();
    // Adding 127 before the division rounds up, so a last, partly filled block counts as one
    // write, and a line of exactly 128 bytes does not gain a second.
    EXPECT_EQ(SysCallFaults::calls(SysCallFaults::Call::Write), int((line.size() + 127) / 128));
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(m_dir.read("voltrun.txt"), line);
    // The listing includes names that start with a dot, so a temporary left beside the file would
    // fail this.
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileWrite, testing::Values(
    WriteCase{"ordinaryStamps", "12/03/2007  21:15:04 ", "12/03/2007  21:15:09"},
    WriteCase{"firstPartOnly", " ", ""},
    WriteCase{"oneBufferLessOne", std::string(100, 'a') + " ", std::string(25, 'b')},
    WriteCase{"oneBuffer", std::string(100, 'a') + " ", std::string(25, 'b') + "c"},
    WriteCase{"oneBufferAndOne", std::string(100, 'a') + " ", std::string(27, 'b')},
    WriteCase{"longest", x255, x255},
    WriteCase{"controlCharactersUnchanged", "a\rb\x1a ", "c\x1a\nd"}));
// clang-format on

// ---- the file at the path ----

struct ModeCase {
    const char* name;
    int existing; // -1: no file yet
    mode_t umask;
    // For a new file this is 0666 without the umask's bits: 022 gives 0644 and 077 gives 0600. An
    // existing file keeps its own bits whatever the umask, so 0666 stays 0666 under 077.
    mode_t expected;
};

void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class TextFileMode : public TextFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(TextFileMode, KeepsTheExistingFilesPermissionBits)
{
    if (GetParam().existing >= 0) {
        m_dir.write("voltrun.txt", "old\r\n");
        // Unlike the mode given when a file is created, the mode given to chmod is not reduced by
        // the umask.
        ASSERT_EQ(chmod(m_path.c_str(), mode_t(GetParam().existing)), 0);
    }
    const mode_t old = umask(GetParam().umask);
    const auto outcome = RecordingTick::run(m_path, "a ", "b");
    // The umask belongs to the whole process, so it is put back before the first assertion that
    // could leave the body early.
    umask(old);
    struct stat status {};
    ASSERT_EQ(stat(m_path.c_str(), &status), 0);
    EXPECT_EQ(outcome.message, "");
    // The mask takes off the file type, which st_mode holds in the same number, and keeps the
    // permission bits with setuid, setgid and sticky.
    EXPECT_EQ(status.st_mode & 07777, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileMode, testing::Values(
    ModeCase{"newFile", -1, 022, 0644},
    ModeCase{"newFilePrivateUmask", -1, 077, 0600},
    ModeCase{"existingGroupReadable", 0640, 022, 0640},
    ModeCase{"existingBitsBeyondUmask", 0666, 077, 0666}));
// clang-format on

struct LinkCase {
    const char* name;
    // A relative target is resolved from the directory that holds the link, not from the scratch
    // directory or the working directory.
    std::vector<std::pair<std::string, std::string>> links; // link name, its target
    std::string replaced;                                   // relative to the scratch directory
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class TextFileLink : public TextFileTest, public testing::WithParamInterface<LinkCase> {};

// In relativeToTheLink, the path points to real/link, whose target "voltrun.txt" means
// real/voltrun.txt. Resolved from the scratch directory instead, it would lead back to the first
// link and make a loop. In the dangling row the target does not exist yet and has to be created.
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
    // lstat looks at the link itself, where stat would follow it. A rename over the path, not over
    // its target, would have left a regular file here.
    ASSERT_EQ(lstat(m_path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileLink, testing::Values(
    LinkCase{"relative", {{"voltrun.txt", "real/voltrun.txt"}}, "real/voltrun.txt"},
    LinkCase{"chain", {{"middle", "real/voltrun.txt"}, {"voltrun.txt", "middle"}}, "real/voltrun.txt"},
    LinkCase{"relativeToTheLink", {{"real/link", "voltrun.txt"}, {"voltrun.txt", "real/link"}}, "real/voltrun.txt"},
    LinkCase{"dangling", {{"voltrun.txt", "real/new.txt"}}, "real/new.txt"},
    LinkCase{"targetNameOf230", {{"voltrun.txt", "real/" + std::string(230, 'n')}}, "real/" + std::string(230, 'n')},
    LinkCase{"targetNameOf255", {{"voltrun.txt", "real/" + std::string(255, 'n')}}, "real/" + std::string(255, 'n')}));
// clang-format on

// A program that holds a lock on the file for longer than any write of a
// copy takes: the tick waits a second, then fails, and the file is kept.
TEST_F(TextFileTest, ALockHeldElsewhereFailsTheTickAfterASecond)
{
    m_dir.write("voltrun.txt", "old\r\n");
    ASSERT_EQ(link(m_path.c_str(), m_dir.path("voltrun.lnk").c_str()), 0);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, so this one also conflicts with a descriptor
    // that the tick opens itself in the same process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const auto outcome = RecordingTick::run(m_path, "new ", "line");
    ::close(fd);
    // The code in the message is 1000 plus the errno value; where EWOULDBLOCK is 11, it reads "I/O
    // error 1011".
    EXPECT_EQ(outcome.message, "I/O error " + std::to_string(1000 + EWOULDBLOCK));
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
}

// The wait for a lock held elsewhere passes in LockWait's pauses, where a
// window's event loop runs; a pause that says the program is leaving ends
// it at once, and the tick or the start-up read with it, quietly. Either
// way the wait is short: the user is told that a tick waits for another
// program's lock for a second at most, and fails after that second.
constexpr auto promisedWait = std::chrono::milliseconds(1000);
// Past this the test's own pauses end the wait, so that a longer one fails
// without being sat through.
constexpr auto tooLong = promisedWait + promisedWait / 2;

struct LockWaitCase {
    const char* name;
    // Chooses between the start-up read and a tick's recording, which have to wait and fail alike.
    bool startupRead;
    // The number of the pause that answers "leaving". Zero stands for not leaving: the count is
    // raised before it is compared, so it starts at 1 and does not match.
    int pausesUntilLeaving;
    std::string message;
};

void PrintTo(const LockWaitCase& row, std::ostream* out) { *out << row.name; }

class TextFileLockWait : public TextFileTest, public testing::WithParamInterface<LockWaitCase> {
protected:
    // The pause set by the body holds references to the body's local variables, so it has to be
    // taken out before another test can wait on a lock. Overriding hides the base version, hence
    // the call to it.
    void TearDown() override
    {
        LockWait::setPause(m_previous);
        TextFileTest::TearDown();
    }

    LockWait::Pause m_previous;
};

TEST_P(TextFileLockWait, PassesInPausesForASecondAtMost)
{
    const LockWaitCase& row = GetParam();
    m_dir.write("voltrun.txt", "old\r\n");
    ASSERT_EQ(link(m_path.c_str(), m_dir.path("voltrun.lnk").c_str()), 0);
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    int pauses = 0;
    const auto started = std::chrono::steady_clock::now();
    // Returning true goes on waiting and false ends the wait. With 3 pauses until leaving, the
    // first two answer true and the third false. The count is raised in the first operand, so each
    // call is counted whatever the clock says.
    m_previous = LockWait::setPause([&](std::chrono::milliseconds duration) {
        std::this_thread::sleep_for(duration);
        return ++pauses != row.pausesUntilLeaving && std::chrono::steady_clock::now() - started < tooLong;
    });
    // Stays "none" if the call returns without throwing, which no row expects, so a lock that was
    // ignored is noticed.
    std::string message = "none";
    std::string label5 = "unchanged";
    const auto show = [&label5](const std::string& text) { label5 = text; };
    try {
        if (row.startupRead)
            RecordingFile::readFirstLine(m_path, show);
        else
            RecordingFile::record(m_path, "new line\r\n", show);
    } catch (const EAbort&) {
        message = "quietly";
    } catch (const EInOutError& error) {
        message = error.message();
    }
    // Taken before the checks, so their time is not counted as waiting.
    const auto waited = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(label5, "unchanged");
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(IoResult::pending(), 0);
    const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    EXPECT_LT(waited, tooLong) << waitedMs << " ms";
    if (row.pausesUntilLeaving > 0) {
        EXPECT_EQ(pauses, row.pausesUntilLeaving);
    } else {
        EXPECT_GE(waited, promisedWait) << waitedMs << " ms: another copy's write may take that long";
        // More than ten pauses in less than 1500 ms means that they last under about 136 ms on
        // average, which keeps an event loop run in them responsive.
        EXPECT_GT(pauses, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextFileLockWait,
    testing::Values(LockWaitCase{"tickForASecond", false, 0, "I/O error " + std::to_string(1000 + EWOULDBLOCK)},
                    LockWaitCase{"startupReadForASecond", true, 0, "I/O error " + std::to_string(1000 + EWOULDBLOCK)},
                    LockWaitCase{"tickUntilLeaving", false, 3, "quietly"},
                    LockWaitCase{"startupReadUntilLeaving", true, 3, "quietly"}));

TEST_F(TextFileTest, ALinkLoopIsAnError)
{
    // The relative target names the link itself, so following it does not end.
    ASSERT_EQ(symlink("voltrun.txt", m_path.c_str()), 0);
    EXPECT_EQ(RecordingTick::run(m_path, "a ", "b").message, "Invalid filename");
}

struct OddFileCase {
    const char* name;
    std::function<void(const std::string&)> make;
};

void PrintTo(const OddFileCase& row, std::ostream* out) { *out << row.name; }

class TextFileOddFile : public TextFileTest, public testing::WithParamInterface<OddFileCase> {};

// Both ways in are tried: a tick, which replaces the file, and a plain reset, which reads it. An
// ordinary open of a fifo for reading waits for a writer, and none comes here, so a blocking open
// would hang the test.
TEST_P(TextFileOddFile, IsRefusedWithoutBlocking)
{
    GetParam().make(m_path);
    struct stat before {};
    ASSERT_EQ(lstat(m_path.c_str(), &before), 0);
    // Counted before the attempts and compared after them, so a descriptor left open on a refusal
    // path shows up.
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
    // An equal inode number means that the entry was not replaced by a new file. For the device
    // row it is the link's own, as lstat does not follow it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ScratchDir::openDescriptors(), descriptors);
    EXPECT_EQ(m_dir.entries(), entries);
}

// A device node of its own where it may make one, so that a fault here can
// never replace the system's /dev/null.
void deviceLinkAt(const std::string& path)
{
    std::string device = path + ".device";
    // Making a device node needs a privilege that an ordinary user lacks; the link then points to
    // the system's device instead.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        device = "/dev/null";
    // A fatal assertion returns from the function it stands in, which is why this helper returns
    // void and fits the table's make field.
    ASSERT_EQ(symlink(device.c_str(), path.c_str()), 0);
}

int socketAt(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; the structure was zeroed, so the path
    // stays terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // A failure gives -1, and the table's close of -1 then fails its assertion. The socket's entry
    // stays in the directory after the descriptor is closed, which is what that row needs.
    return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileOddFile, testing::Values(
    OddFileCase{"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
    OddFileCase{"directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
    OddFileCase{"deviceByLink", deviceLinkAt},
    OddFileCase{"socket", [](const std::string& path) { ASSERT_EQ(::close(socketAt(path)), 0); }}));
// clang-format on

// ---- what writers that died left beside the file ----

// Who holds the lock of the entry the row makes: nobody (a dead writer),
// this process on a descriptor of its own, or another process.
enum class Holder { None, Here, AnotherProcess };

struct LeftoverCase {
    const char* name;
    std::string base;
    // Makes the entry and answers its name.
    std::function<std::string(const ScratchDir& dir, const std::string& base, std::size_t nameMax)> make;
    // The lock decides between removal and keeping for an entry whose name, type and owner all
    // fit.
    Holder holder;
    bool anotherUser;
    // Whether the clean-up is expected to take the entry away; the base file stays in either case.
    bool removed;
};

void PrintTo(const LeftoverCase& row, std::ostream* out) { *out << row.name; }

// A process that holds an exclusive flock on path until it is killed: a
// writer of another copy, another machine on a shared home, or a sandbox.
pid_t holdLockElsewhere(const std::string& path)
{
    // Lets the child say that it has the lock. Without that wait the clean-up could run before the
    // lock is taken and remove the entry.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened after the fork, so the lock sits on a description that the parent does not share.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const char done = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &done, 1);
        // The child must not return into the test runner, and it has to stay alive, as its end
        // would close the descriptor and free the lock.
        for (;;)
            pause();
    }
    ::close(ready[1]);
    // Keeps this value if the child ends without writing: the parent has closed its own write end,
    // so the read then meets the end of the pipe instead of waiting.
    char done = 'n';
    [[maybe_unused]] const auto got = ::read(ready[0], &done, 1);
    ::close(ready[0]);
    return done == 'y' ? pid : -1;
}

class TextFileLeftover : public TextFileTest, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(TextFileLeftover, IsRemovedOnlyWhenItIsOursAndNoWriterHoldsIt)
{
    const LeftoverCase& row = GetParam();
    if (row.anotherUser && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    m_dir.write(row.base, "old\r\n");
    // The longest name this file system allows goes to the maker, since a temporary's name may
    // have to be cut to fit.
    const std::string leftover = row.make(m_dir, row.base, std::size_t(pathconf(m_dir.path().c_str(), _PC_NAME_MAX)));
    if (row.anotherUser) {
        // Changes the owner of the entry itself, even if it is a symbolic link.
        ASSERT_EQ(lchown(m_dir.path(leftover).c_str(), 65534, 65534), 0);
    }
    // Stays open until the clean-up has been checked, as closing it would free the lock.
    const int here = row.holder == Holder::Here ? ::open(m_dir.path(leftover).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (row.holder == Holder::Here) {
        ASSERT_EQ(flock(here, LOCK_EX), 0);
    }
    const pid_t elsewhere = row.holder == Holder::AnotherProcess ? holdLockElsewhere(m_dir.path(leftover)) : 0;
    // Zero means that the row asks for no other process, a positive number is the child holding
    // the lock, and -1 says that the lock could not be set up.
    ASSERT_GE(elsewhere, 0);

    RecordingFile::removeDeadTemporaries(m_dir.path(row.base));
    std::vector<std::string> expected{row.base};
    if (!row.removed)
        expected.push_back(leftover);
    // The listing is compared in sorted order, and a name with a leading dot sorts before the base
    // name although it was added after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_dir.entries(), expected);

    if (here >= 0)
        ::close(here);
    // The test for more than zero matters: kill with a pid of 0 would signal the test's own
    // process group.
    if (elsewhere > 0) {
        ::kill(elsewhere, SIGKILL);
        waitpid(elsewhere, nullptr, 0);
    }
}

// With a leading dot and a tag of 25 characters, such as ".voltrun-" and sixteen digits, the name
// would be 276 bytes long, too many where names end at 255, so it has to be cut.
const std::string longBase(250, 'n');

std::string fileNamed(const ScratchDir& dir, const std::string& name)
{
    // Half a line, as a writer that died midway would leave it.
    dir.write(name, "half a l");
    return name;
}

std::string temporaryOf(const ScratchDir& dir, const std::string& base, std::size_t nameMax)
{
    // Takes the name from the same function that the program's temporaries use, so these rows
    // follow a change of the naming scheme.
    return fileNamed(dir, TemporaryFiles::name(base, nameMax));
}

std::string symlinkNamedAsATemporary(const ScratchDir& dir, const std::string& base, std::size_t nameMax)
{
    const std::string name = TemporaryFiles::name(base, nameMax);
    // The text given on failure names no entry in the directory, so the row, which expects its
    // leftover to be kept, fails on the comparison of the listings.
    return symlink(dir.path(base).c_str(), dir.path(name).c_str()) == 0 ? name : "symlink failed";
}

pid_t deadPid()
{
    const pid_t pid = fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // runner.
    if (pid == 0)
        _exit(0);
    // Until it is waited for, an ended child still occupies its pid, which would then not look
    // dead.
    waitpid(pid, nullptr, 0);
    return pid;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileLeftover, testing::Values(
    LeftoverCase{"deadWriter", "voltrun.txt", temporaryOf, Holder::None, false, true},
    LeftoverCase{"cutNameOfALongTarget", longBase, temporaryOf, Holder::None, false, true},
    LeftoverCase{"liveCopy", "voltrun.txt", temporaryOf, Holder::Here, false, false},
    // Another boot id, another time or pid namespace, another machine on a
    // shared home: the lock is what tells.
    LeftoverCase{"liveWriterElsewhere", "voltrun.txt", temporaryOf, Holder::AnotherProcess, false, false},
    LeftoverCase{"liveWriterElsewhereOfALongTarget", longBase, temporaryOf, Holder::AnotherProcess, false, false},
    LeftoverCase{"anotherUsersDeadWriter", "voltrun.txt", temporaryOf, Holder::None, true, false},
    LeftoverCase{"symlinkNamedAsATemporary", "voltrun.txt", symlinkNamedAsATemporary, Holder::None, false, false},
    LeftoverCase{"directoryNamedAsATemporary", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto max) {
                     const std::string name = TemporaryFiles::name(base, max);
                     return mkdir(dir.path(name).c_str(), 0700) == 0 ? name : "mkdir failed";
                 }, Holder::None, false, false},
    // Names of the older schemes are never taken for temporaries.
    LeftoverCase{"datedBackup", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) { return fileNamed(dir, "." + base + ".1999-12-31"); },
                 Holder::None, false, false},
    LeftoverCase{"olderSchemeDeadPid", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) {
                     // The pid belongs to no running process, yet the file is kept: the form of
                     // the name decides, not the state of a process named in it.
                     return fileNamed(dir, "." + base + "." + std::to_string(deadPid()) + "-3-2860486313");
                 }, Holder::None, false, false},
    LeftoverCase{"olderSchemeOfAnotherBoot", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) {
                     return fileNamed(dir, "." + base + ".00000000-4026531836-" + std::to_string(getpid()) + "-1-0123abcd");
                 }, Holder::Here, false, false},
    LeftoverCase{"tagInCapitals", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) { return fileNamed(dir, "." + base + ".voltrun-0123456789ABCDEF"); },
                 Holder::None, false, false},
    LeftoverCase{"tagOneDigitShort", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) { return fileNamed(dir, "." + base + ".voltrun-0123456789abcde"); },
                 Holder::None, false, false},
    LeftoverCase{"anotherFilesTemporary", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto max) { return temporaryOf(dir, base + ".bak", max); },
                 Holder::None, false, false},
    LeftoverCase{"ofAShorterNamesFile", longBase,
                 [](const ScratchDir& dir, auto& base, auto max) { return temporaryOf(dir, base.substr(0, 100), max); },
                 Holder::None, false, false},
    LeftoverCase{"notATemporary", "voltrun.txt",
                 [](const ScratchDir& dir, auto& base, auto) { return fileNamed(dir, "." + base + ".notes"); },
                 Holder::None, false, false}));
// clang-format on

TEST_F(TextFileTest, TheSymlinkTargetsDirectoryAndTheLinksOwnAreCleanedAlike)
{
    ASSERT_EQ(mkdir(m_dir.path("real").c_str(), 0755), 0);
    m_dir.write("real/data.txt", "old\r\n");
    ASSERT_EQ(symlink("real/data.txt", m_path.c_str()), 0);
    const std::size_t nameMax = std::size_t(pathconf(m_dir.path().c_str(), _PC_NAME_MAX));
    // One leftover is named after the link and lies beside it, the other is named after the target
    // and lies in the target's directory. A single call with the link's path has to find both.
    m_dir.write(TemporaryFiles::name("voltrun.txt", nameMax), "half");
    m_dir.write("real/" + TemporaryFiles::name("data.txt", nameMax), "half");
    RecordingFile::removeDeadTemporaries(m_path);
    EXPECT_EQ(m_dir.entries(), (std::vector<std::string>{"real", "voltrun.txt"}));
    EXPECT_EQ(m_dir.entries("real"), std::vector<std::string>{"data.txt"});
}

// A replace takes its lock before its temporary has a name, or gives up a
// named one that a clean-up took first, so a clean-up running all the while
// never breaks a write: with unnamed temporaries, and with named ones.
class TextFileCleanUp : public TextFileTest, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        SysCallFaults::refuseUnnamedFiles(false);
        TextFileTest::TearDown();
    }
};

TEST_P(TextFileCleanUp, RunningAllTheWhileNeverBreaksAWrite)
{
    // Set before the fork so that parent and child start with the same setting.
    SysCallFaults::refuseUnnamedFiles(GetParam());
    const pid_t cleaner = fork();
    if (cleaner == 0) {
        for (;;)
            RecordingFile::removeDeadTemporaries(m_path);
    }
    int failed = 0;
    // An empty message means success, so each tick that fails adds one. The last of the 500 writes
    // is number 499, which the file has to hold afterwards.
    for (int tick = 0; tick < 500; ++tick)
        failed += !RecordingTick::run(m_path, "new ", std::to_string(tick)).message.empty();
    ::kill(cleaner, SIGKILL);
    // Waits until the cleaner is really gone, so that it cannot still be working in the directory
    // while the listing is checked.
    waitpid(cleaner, nullptr, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(m_dir.read("voltrun.txt"), "new 499\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

INSTANTIATE_TEST_SUITE_P(Ways, TextFileCleanUp, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "named" : "unnamed"; });

// ---- steps out of order, and a pending code ----

struct MisuseCase {
    const char* name;
    std::function<void(TextFile&)> step;
    // The code follows from the state the step finds: 103 for closing a closed file, 104 for
    // reading from one not open for reading, closed ones included, and 105 for writing to one open
    // for reading.
    int code;
};

void PrintTo(const MisuseCase& row, std::ostream* out) { *out << row.name; }

class TextFileMisuse : public TextFileTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(TextFileMisuse, RecordsTheCodeOfTheFilesState)
{
    m_dir.write("voltrun.txt", "old\r\n");
    {
        // The inner scope destroys the file before the directory is checked. In skipWhenWriting a
        // rewrite is still open at that point, and destroying it must drop the new content and
        // keep the old.
        TextFile file;
        file.assign(m_path);
        GetParam().step(file);
        EXPECT_EQ(IoResult::pending(), GetParam().code);
    }
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileMisuse, testing::Values(
    MisuseCase{"closeWhenClosed", [](TextFile& f) { f.close(); }, 103},
    MisuseCase{"readWhenClosed", [](TextFile& f) { f.readLine(); }, 104},
    MisuseCase{"skipWhenWriting", [](TextFile& f) { f.rewrite(); f.skipLineEnd(); }, 104},
    MisuseCase{"writeWhenReading", [](TextFile& f) { f.reset(); f.write("x"); }, 105}));
// clang-format on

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
    // Still the first code: had the steps run, close or readLine on a closed file would have
    // recorded 103 or 104.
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
        // More than two blocks of 128 bytes, so part of the text has already been written out when
        // the object is destroyed. The old content can survive only if those blocks went somewhere
        // other than the file itself.
        file.write(std::string(300, 'n'));
    }
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_EQ(m_dir.read("voltrun.txt"), "old\r\n");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
    EXPECT_EQ(ScratchDir::openDescriptors(), descriptors);
}

} // namespace
