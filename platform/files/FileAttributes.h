#pragma once

#include <sys/stat.h>

// What a file holds besides its content and mode, carried over to the
// file that replaces it.
class FileAttributes {
public:
    // Owner and group as status gives them, then the extended attributes
    // of the user, security and access-ACL namespaces. Best effort: what
    // the system refuses (another user's group, a security label) is left
    // as the new file has it, and is no error.
    static void copy(int fromFd, int toFd, const struct stat& status);
};
