#pragma once

// What a file holds besides its content, owner, group and mode, carried
// over to the file that replaces it.
namespace FileAttributes {

// The access ACL exactly: a file that had none gets none (a directory's
// default ACL would give the new file one), a file that had one gets the
// same one. The extended attributes of the user and security namespaces
// as far as the system permits. exact is false when the ACL cannot be
// had as it was. 0, or the errno of a call that failed otherwise.
[[nodiscard]] int copy(int fromFd, int toFd, bool* exact);

}
