/*
 * Checks two lookups of an I/O error table: a code gives a message, and an errno value gives a
 * code. Codes without an entry, such as 6, give a general text with their number. An errno without
 * its own mapping becomes 1000 plus its value, and several errno values may share one code.
 */
#include <recording/IoErrorTable.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct MessageCase {
    int code;
    const char* message;
};

class IoErrorMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(IoErrorMessage, ComesFromTheTable) { EXPECT_EQ(IoErrorTable::message(GetParam().code), GetParam().message); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, IoErrorMessage, testing::Values(
    MessageCase{2, "File not found"},
    MessageCase{3, "Invalid filename"},
    MessageCase{4, "Too many open files"},
    MessageCase{5, "File access denied"},
    MessageCase{15, "Invalid drive"},
    MessageCase{100, "Read beyond end of file"},
    MessageCase{101, "Disk full"},
    MessageCase{106, "Invalid numeric input"},
    MessageCase{1, "I/O error 1"},
    MessageCase{6, "I/O error 6"},
    MessageCase{32, "I/O error 32"},
    MessageCase{103, "I/O error 103"},
    MessageCase{1005, "I/O error 1005"}));
// clang-format on

struct ErrnoCase {
    int error;
    // The offset of 1000 keeps unmapped errno values clear of the table. On Linux EIO is 5, which
    // unshifted would read as File access denied; shifted it is 1005 and yields I/O error 1005.
    int code;
};

class IoErrorFromErrno : public testing::TestWithParam<ErrnoCase> {};

TEST_P(IoErrorFromErrno, MapsOntoTheTableCodes)
{
    EXPECT_EQ(IoErrorTable::codeFromErrno(GetParam().error), GetParam().code);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, IoErrorFromErrno, testing::Values(
    ErrnoCase{ENOENT, 2},
    ErrnoCase{ENOTDIR, 3}, ErrnoCase{ENAMETOOLONG, 3}, ErrnoCase{ELOOP, 3},
    ErrnoCase{EMFILE, 4}, ErrnoCase{ENFILE, 4},
    ErrnoCase{EACCES, 5}, ErrnoCase{EPERM, 5}, ErrnoCase{EROFS, 5}, ErrnoCase{EISDIR, 5}, ErrnoCase{ENXIO, 5},
    ErrnoCase{ENOSPC, 101}, ErrnoCase{EDQUOT, 101},
    ErrnoCase{EIO, 1000 + EIO}, ErrnoCase{EFBIG, 1000 + EFBIG}));
// clang-format on

} // namespace
