#pragma once

#include <cstddef>
#include <string>

// The hidden files beside a target that a new content is written to before
// it replaces the target: ".TARGET.voltrun-" and 16 hex digits. A writer
// holds an exclusive flock on its temporary for as long as the name exists,
// so a temporary whose lock can be had is one whose writer is gone: the
// kernel tells, for writers of another boot, machine or namespace too.
namespace TemporaryFiles {

// The longest name the directory's file system takes.
std::size_t nameMax(int directoryFd);
// A fresh name for a temporary of base; base is cut so that the name
// fits into nameMax bytes.
std::string name(const std::string& base, std::size_t nameMax);
// Removes the temporaries of base in the directory that are regular
// files of this user and that no writer holds. Whatever it cannot tell
// is left alone; nothing it meets is an error.
void removeDead(int directoryFd, const std::string& base);

// Where a file system will not rename over a file, the old file is moved
// aside to ".TARGET.voltrun-aside" while the new one takes its name, under
// an exclusive flock of its writer's.
std::string asideName(const std::string& base, std::size_t nameMax);
// An aside that no writer holds goes back under base's name where base is
// gone, and is removed where base is there; as removeDead, quietly.
void settleAside(int directoryFd, const std::string& base);

}
