#include <files/IoResult.h>
#include "RecordingTick.h"
#include "ScratchDir.h"
#include "SysCallFaults.h"
#include <HomeGuard.h>
#include <files/RecordingFile.h>
#include <files/TemporaryFiles.h>
#include <files/TextFile.h>
#include <recording/IoErrorTable.h>
#include <platform/Exception.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Call = SysCallFaults::Call;

// Ten bytes, shorter than half of either new line, so a write in place that stops halfway has
// already covered it.
const std::string oldLine = "old line\r\n";
// With the line end the two short parts make 43 bytes, less than one 128-byte block, so nothing is
// written before the close.
const std::string shortFirst = "12/03/2007  21:15:04 ";
const std::string shortSecond = "12/03/2007  21:15:34";
// 201 and 100 bytes, 303 with the line end: two blocks of 128 go out during the writes and the
// last 47 bytes at the close, so a long line has a first, a second and a third Write to fail.
const std::string longFirst = std::string(200, 'a') + " ";
const std::string longSecond = std::string(100, 'b');

// Recording through "C:\voltrun.txt" with HOME at a scratch directory that
// holds an older line.
class TextFileFault : public testing::Test {
protected:
    void SetUp() override
    {
        m_homeGuard.emplace(m_dir.path());
        m_dir.write("voltrun.txt", oldLine);
        RecordingTick::clearPending();
        SysCallFaults::reset();
        m_descriptors = ScratchDir::openDescriptors();
    }
    void TearDown() override
    {
        SysCallFaults::reset();
        SysCallFaults::refuseUnnamedFiles(false);
        SysCallFaults::refuseRenameOver(false);
        RecordingTick::clearPending();
        m_homeGuard.reset();
    }

    RecordingTick::Outcome tick(bool longLine)
    {
        return longLine ? RecordingTick::run("C:\\voltrun.txt", longFirst, longSecond)
                        : RecordingTick::run("C:\\voltrun.txt", shortFirst, shortSecond);
    }

    // A second name for the file, which has it written in place.
    void link()
    {
        // The leading :: is needed because the member link() hides the library's function. A
        // failed assertion leaves only this helper, with m_linked still false.
        ASSERT_EQ(::link(m_dir.path("voltrun.txt").c_str(), m_dir.path("voltrun.lnk").c_str()), 0);
        m_linked = true;
    }

    // Whatever failed, nothing is left open or lying about, and the check
    // cleared the code.
    void expectTidy()
    {
        EXPECT_EQ(ScratchDir::openDescriptors(), m_descriptors);
        // The names are in sorted order, as entries() gives them. A temporary file left behind
        // would show up as an extra name.
        const std::vector<std::string> names =
            m_linked ? std::vector<std::string>{"voltrun.lnk", "voltrun.txt"} : std::vector<std::string>{"voltrun.txt"};
        EXPECT_EQ(m_dir.entries(), names);
        EXPECT_EQ(IoResult::pending(), 0);
    }

    ScratchDir m_dir;
    // Optional, so that it can be built in SetUp and ended in TearDown, before the members are
    // destroyed.
    std::optional<HomeGuard> m_homeGuard;
    int m_descriptors = 0;
    bool m_linked = false;
};

// FirstHalf: half of the new line written over the old one, in place.
enum class After { Old, New, FirstHalf };

// One fault and the state it must leave. An empty message means that the tick succeeds in spite of
// the fault: EACCES on the second Openat still gives the new line, while ENOSPC on the same call
// gives "Disk full" and keeps the old one.
struct StepCase {
    const char* name;
    Call call;
    // Counted from 1. The inPlace row passes 0 with no error and expects a tick without a failure.
    int occurrence;
    // An errno value, or SysCallFaults::shortWrite for a write that takes only part of its bytes.
    int error;
    bool longLine;
    // Errors without a text of their own show as 1000 plus errno: EIO is 5 and gives 1005, EFBIG
    // is 27 and gives 1027.
    const char* message;
    // When the file is replaced, failures up to the rename leave the old line; later ones, such as
    // syncing the directory, find the new line already in place.
    After file;
    // Not the same as success: when the close after reading fails, the label already shows the
    // line although the tick reports an error.
    bool labelRead;
    bool inPlace = false;
};

// GoogleTest finds this by its name and argument types and prints the row's name instead of its
// raw bytes.
void PrintTo(const StepCase& row, std::ostream* out) { *out << row.name; }

class TextFileStep : public TextFileFault, public testing::WithParamInterface<StepCase> {};

TEST_P(TextFileStep, FailsWithItsMessageAndKeepsAWholeLine)
{
    const StepCase& row = GetParam();
    if (row.inPlace)
        link();
    // Armed after the preparation and right before the tick, so that the occurrence counts the
    // tick's own calls.
    SysCallFaults::inject(row.call, row.occurrence, row.error);
    const auto outcome = tick(row.longLine);
    const std::string newLine = row.longLine ? longFirst + longSecond : shortFirst + shortSecond;
    const std::string written = newLine + "\r\n";

    EXPECT_EQ(outcome.message, row.message);
    // FirstHalf uses integer division: of the 43-byte short line the first 21 bytes are expected.
    EXPECT_EQ(m_dir.read("voltrun.txt"),
              row.file == After::Old       ? oldLine
                  : row.file == After::New ? written
                                           : written.substr(0, written.size() / 2));
    // A label that the tick never set still reads "unchanged".
    EXPECT_EQ(outcome.label5, row.labelRead ? newLine : "unchanged");
    expectTidy();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileStep, testing::Values(
    // opening for writing
    StepCase{"followLink", Call::Readlink, 1, EACCES, false, "File access denied", After::Old, false},
    StepCase{"homeGone", Call::Open, 1, ENOENT, false, "File not found", After::Old, false},
    StepCase{"homeNotADirectory", Call::Open, 1, ENOTDIR, false, "Invalid filename", After::Old, false},
    StepCase{"readOnlyFile", Call::Openat, 1, EACCES, false, "File access denied", After::Old, false},
    StepCase{"readOnlyMount", Call::Openat, 1, EROFS, false, "File access denied", After::Old, false},
    StepCase{"noHandleForProbe", Call::Openat, 1, EMFILE, false, "Too many open files", After::Old, false},
    StepCase{"probeStatus", Call::Fstat, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"probeClose", Call::Close, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"noHandleForNewFile", Call::Openat, 2, ENFILE, false, "Too many open files", After::Old, false},
    StepCase{"noInodeLeft", Call::Openat, 2, ENOSPC, false, "Disk full", After::Old, false},
    StepCase{"noNewFileInTheDirectory", Call::Openat, 2, EACCES, false, "", After::New, true},
    StepCase{"newFileNotPermitted", Call::Openat, 2, EPERM, false, "", After::New, true},
    StepCase{"readOnlyDirectory", Call::Openat, 2, EROFS, false, "", After::New, true},
    // a mode that the system will not give: written in place, which keeps it
    StepCase{"permissions", Call::Fchmod, 1, EPERM, false, "", After::New, true},
    StepCase{"lockTemporary", Call::Flock, 1, EIO, false, "I/O error 1005", After::Old, false},
    // (the owner and the mode, which a file of the writer's needs no call
    // for, are in TextFileCannotKeep)
    StepCase{"temporaryStatus", Call::Fstat, 2, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"modeReadBack", Call::Fstat, 4, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"attributeList", Call::Flistxattr, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"noAttributesHere", Call::Flistxattr, 1, ENOTSUP, false, "", After::New, true},
    StepCase{"accessListNotRemovable", Call::Fremovexattr, 1, EPERM, false, "", After::New, true},
    StepCase{"accessList", Call::Fremovexattr, 1, EIO, false, "I/O error 1005", After::Old, false},
    // writing, in blocks during the writes or at the close
    StepCase{"firstBlock", Call::Write, 1, ENOSPC, true, "Disk full", After::Old, false},
    StepCase{"secondBlockShort", Call::Write, 2, SysCallFaults::shortWrite, true, "Disk full", After::Old, false},
    StepCase{"lastBlockAtClose", Call::Write, 3, EDQUOT, true, "Disk full", After::Old, false},
    StepCase{"shortLineAtClose", Call::Write, 1, EFBIG, false, "I/O error 1027", After::Old, false},
    StepCase{"shortLineShortWrite", Call::Write, 1, SysCallFaults::shortWrite, false, "Disk full", After::Old, false},
    StepCase{"sync", Call::Fdatasync, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"syncFull", Call::Fdatasync, 1, ENOSPC, false, "Disk full", After::Old, false},
    StepCase{"nameTemporary", Call::Linkat, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"nameTemporaryNoRoom", Call::Linkat, 1, ENOSPC, false, "Disk full", After::Old, false},
    StepCase{"keepTheLock", Call::Dup, 1, EMFILE, false, "Too many open files", After::Old, false},
    StepCase{"closeNewFile", Call::Close, 2, EDQUOT, false, "Disk full", After::Old, false},
    StepCase{"rename", Call::Renameat, 1, EACCES, false, "File access denied", After::Old, false},
    StepCase{"syncDirectory", Call::Fsync, 1, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"directoryCannotSync", Call::Fsync, 1, EINVAL, false, "", After::New, true},
    StepCase{"releaseLock", Call::Close, 3, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"closeDirectory", Call::Close, 4, EIO, false, "I/O error 1005", After::New, false},
    // reading back, sharing the lock of a write in place
    StepCase{"openForReading", Call::Open, 2, ENFILE, false, "Too many open files", After::New, false},
    // gone for a moment, as a writer that moves it aside leaves it: looked for again
    StepCase{"readGoneAMoment", Call::Open, 2, ENOENT, false, "", After::New, true},
    StepCase{"readStatus", Call::Fstat, 5, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"readBlocking", Call::Fcntl, 1, EBADF, false, "I/O error 1009", After::New, false},
    StepCase{"readLock", Call::Flock, 2, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"readLockBusyAMoment", Call::Flock, 2, EWOULDBLOCK, false, "", After::New, true},
    StepCase{"read", Call::Read, 1, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"readLongLineRefill", Call::Read, 2, EIO, true, "I/O error 1005", After::New, false},
    StepCase{"closeAfterReading", Call::Close, 5, EIO, false, "I/O error 1005", After::New, true},
    // writing in place, over the file that another name shares
    StepCase{"inPlace", Call::Any, 0, 0, false, "", After::New, true, true},
    StepCase{"inPlaceLock", Call::Flock, 1, EIO, false, "I/O error 1005", After::Old, false, true},
    StepCase{"inPlaceLockBusyAMoment", Call::Flock, 1, EWOULDBLOCK, false, "", After::New, true, true},
    StepCase{"inPlaceUnlock", Call::Flock, 2, EIO, false, "I/O error 1005", After::New, false, true},
    StepCase{"inPlaceWrite", Call::Pwrite, 1, EIO, false, "I/O error 1005", After::Old, false, true},
    StepCase{"inPlaceFull", Call::Pwrite, 1, ENOSPC, true, "Disk full", After::Old, false, true},
    StepCase{"inPlaceShortWrite", Call::Pwrite, 1, SysCallFaults::shortWrite, false, "Disk full", After::FirstHalf, false, true},
    StepCase{"inPlaceCut", Call::Ftruncate, 1, EIO, false, "I/O error 1005", After::New, false, true},
    StepCase{"inPlaceSync", Call::Fdatasync, 1, EIO, false, "I/O error 1005", After::New, false, true},
    StepCase{"inPlaceClose", Call::Close, 1, EDQUOT, false, "Disk full", After::New, false, true},
    StepCase{"inPlaceCloseDirectory", Call::Close, 2, EIO, false, "I/O error 1005", After::New, false, true}));
// clang-format on

// Where the file system will not rename over a file, and has no unnamed
// files either (fusefat): the old file is moved aside, the new one renamed
// into its place, the aside removed.
class TextFileAsideStep : public TextFileFault, public testing::WithParamInterface<StepCase> {
protected:
    void SetUp() override
    {
        TextFileFault::SetUp();
        SysCallFaults::refuseUnnamedFiles(true);
        SysCallFaults::refuseRenameOver(true);
    }
};

TEST_P(TextFileAsideStep, FailsWithItsMessageAndKeepsAWholeLine)
{
    const StepCase& row = GetParam();
    SysCallFaults::inject(row.call, row.occurrence, row.error);
    const auto outcome = tick(false);
    const std::string newLine = shortFirst + shortSecond;

    EXPECT_EQ(outcome.message, row.message);
    EXPECT_EQ(m_dir.read("voltrun.txt"), row.file == After::Old ? oldLine : newLine + "\r\n");
    EXPECT_EQ(outcome.label5, row.labelRead ? newLine : "unchanged");
    expectTidy();
}

// Renameat 1 is refused, as the file is there; Openat 2 is the unnamed
// temporary refused.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileAsideStep, testing::Values(
    StepCase{"asideWorks", Call::Any, 0, 0, false, "", After::New, true},
    StepCase{"openOld", Call::Openat, 4, EMFILE, false, "Too many open files", After::Old, false},
    StepCase{"lockOld", Call::Flock, 2, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"oldLockBusyAMoment", Call::Flock, 2, EWOULDBLOCK, false, "", After::New, true},
    StepCase{"removeStaleAside", Call::Unlinkat, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"moveAside", Call::Renameat, 2, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"syncAside", Call::Fsync, 1, EIO, false, "I/O error 1005", After::Old, false},
    StepCase{"renameNew", Call::Renameat, 3, ENOSPC, false, "Disk full", After::Old, false},
    StepCase{"syncNew", Call::Fsync, 2, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"removeAside", Call::Unlinkat, 2, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"syncRemoval", Call::Fsync, 3, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"closeOld", Call::Close, 3, EIO, false, "I/O error 1005", After::New, false},
    StepCase{"directoryCannotSync", Call::Fsync, 1, EINVAL, false, "", After::New, true}));
// clang-format on

// The replace alone, without the clean-up that a failed tick runs after
// it: a step that fails while the old file is aside puts it back.
TEST_F(TextFileFault, AFailedReplaceByWayOfTheAsidePutsTheOldFileBack)
{
    SysCallFaults::refuseUnnamedFiles(true);
    SysCallFaults::refuseRenameOver(true);
    for (const auto& [call, occurrence] : {std::pair{Call::Fsync, 1}, std::pair{Call::Renameat, 3}}) {
        SysCallFaults::inject(call, occurrence, EIO);
        TextFile file;
        file.assign(m_dir.path("voltrun.txt"));
        file.rewrite();
        file.write("new line\r\n");
        file.close();
        EXPECT_EQ(IoResult::pending(), IoErrorTable::codeFromErrno(EIO));
        RecordingTick::clearPending();
        EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
        EXPECT_EQ(m_dir.read("voltrun.txt"), oldLine);
    }
}

// What the start-up read shows, and the clean-up after it leaves, when a
// writer that moves the old file aside was cut off between two steps.
struct CutCase {
    const char* name;
    bool named;
    bool aside;
    bool temporary;
    const char* shown;
    const char* left;
};

void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

class TextFileAsideCut : public TextFileFault, public testing::WithParamInterface<CutCase> {};

TEST_P(TextFileAsideCut, StartUpShowsTheOldLineOrTheNewAndTheCleanUpSettles)
{
    const CutCase& row = GetParam();
    const std::string newLine = shortFirst + shortSecond + "\r\n";
    const std::string aside = TemporaryFiles::asideName("voltrun.txt", 255);
    if (row.named)
        m_dir.write("voltrun.txt", row.aside ? newLine : oldLine);
    else
        ASSERT_EQ(::unlink(m_dir.path("voltrun.txt").c_str()), 0);
    if (row.aside)
        m_dir.write(aside, oldLine);
    if (row.temporary)
        m_dir.write(TemporaryFiles::name("voltrun.txt", 255), newLine);

    std::string shown = "nothing";
    RecordingFile::readFirstLine("C:\\voltrun.txt", [&shown](const std::string& line) { shown = line; });
    EXPECT_EQ(shown, row.shown);
    RecordingFile::removeDeadTemporaries("C:\\voltrun.txt");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
    EXPECT_EQ(m_dir.read("voltrun.txt"), std::string(row.left) + "\r\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextFileAsideCut, testing::Values(
    CutCase{"beforeTheAside", true, false, true, "old line", "old line"},
    CutCase{"betweenTheRenames", false, true, true, "old line", "old line"},
    CutCase{"betweenTheRenamesNoTemporary", false, true, false, "old line", "old line"},
    CutCase{"beforeTheRemoval", true, true, false, "12/03/2007  21:15:04 12/03/2007  21:15:34",
            "12/03/2007  21:15:04 12/03/2007  21:15:34"}));
// clang-format on

TEST_F(TextFileFault, WithNoFileAndNoAsideTheReadFindsNothing)
{
    ASSERT_EQ(::unlink(m_dir.path("voltrun.txt").c_str()), 0);
    std::string message;
    try {
        RecordingFile::readFirstLine("C:\\voltrun.txt", [](const std::string&) {});
    } catch (const EInOutError& error) {
        message = error.message();
    }
    EXPECT_EQ(message, "File not found");
    // The aside and the name again, a few times, and no more.
    EXPECT_GT(SysCallFaults::calls(Call::Open), 2 * TextFile::asideLooks);
    EXPECT_LT(SysCallFaults::calls(Call::Open), 4 * (TextFile::asideLooks + 1));
}

// An aside whose writer is still at work is its writer's to settle.
TEST_F(TextFileFault, AnAsideThatItsWriterHoldsIsLeftToIt)
{
    const std::string aside = TemporaryFiles::asideName("voltrun.txt", 255);
    ASSERT_EQ(::rename(m_dir.path("voltrun.txt").c_str(), m_dir.path(aside).c_str()), 0);
    const int fd = ::open(m_dir.path(aside).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    RecordingFile::removeDeadTemporaries("C:\\voltrun.txt");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{aside});
    ::close(fd);
    RecordingFile::removeDeadTemporaries("C:\\voltrun.txt");
    EXPECT_EQ(m_dir.entries(), std::vector<std::string>{"voltrun.txt"});
    EXPECT_EQ(m_dir.read("voltrun.txt"), oldLine);
}

// Replacing the file from an unnamed temporary, from a named one where the
// file system has no unnamed files, by way of an aside where it will not
// rename over a file either, and writing it in place.
enum class Way { Rename, NamedRename, Aside, InPlace };

class TextFileEveryCall : public TextFileFault, public testing::WithParamInterface<Way> {};

TEST_P(TextFileEveryCall, FailingInTurnLeavesAWholeLine)
{
    const bool inPlace = GetParam() == Way::InPlace;
    if (inPlace)
        link();
    SysCallFaults::refuseUnnamedFiles(GetParam() == Way::NamedRename || GetParam() == Way::Aside);
    SysCallFaults::refuseRenameOver(GetParam() == Way::Aside);
    ASSERT_EQ(tick(true).message, "");
    const int calls = SysCallFaults::calls(Call::Any);
    ASSERT_GT(calls, inPlace ? 12 : 15);
    const std::string newLine = longFirst + longSecond + "\r\n";
    int kept = 0;
    for (int occurrence = 1; occurrence <= calls; ++occurrence) {
        SCOPED_TRACE(occurrence);
        m_dir.write("voltrun.txt", oldLine);
        SysCallFaults::inject(Call::Any, occurrence, EIO);
        const auto outcome = tick(true);
        EXPECT_EQ(outcome.message, "I/O error 1005");
        const std::string file = m_dir.read("voltrun.txt");
        EXPECT_TRUE(file == oldLine || file == newLine) << file;
        kept += file == oldLine;
        expectTidy();
    }
    EXPECT_GT(kept, inPlace ? 4 : 5);
}

INSTANTIATE_TEST_SUITE_P(Ways, TextFileEveryCall,
                         testing::Values(Way::Rename, Way::NamedRename, Way::Aside, Way::InPlace));

// The clean-up runs at start-up and after a tick that failed, never before
// every tick: a directory of many entries costs a tick nothing.
TEST_F(TextFileFault, OnlyAFailedTickRemovesWhatDeadWritersLeft)
{
    // The second argument is the longest name allowed; this base is short enough to be used uncut.
    const std::string leftover = TemporaryFiles::name("voltrun.txt", 255);
    m_dir.write(leftover, "half a l");
    EXPECT_EQ(tick(false).message, "");
    EXPECT_EQ(m_dir.entries(), (std::vector<std::string>{leftover, "voltrun.txt"}));
    // The short line needs a single block, so this fails the only Write of the next tick.
    SysCallFaults::inject(Call::Write, 1, ENOSPC);
    EXPECT_EQ(tick(false).message, "Disk full");
    // Only voltrun.txt may remain, so the leftover must be gone now along with anything the failed
    // tick made itself.
    expectTidy();
}

TEST_F(TextFileFault, RecordingResumesOnceTheCauseIsGone)
{
    SysCallFaults::inject(Call::Write, 1, ENOSPC);
    EXPECT_EQ(tick(false).message, "Disk full");
    // From here only what the failed tick left behind could disturb the next one, for instance a
    // code that is still pending.
    SysCallFaults::reset();
    const auto outcome = tick(false);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.label5, shortFirst + shortSecond);
    EXPECT_EQ(m_dir.read("voltrun.txt"), shortFirst + shortSecond + "\r\n");
    expectTidy();
}

} // namespace
