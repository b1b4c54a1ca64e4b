#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The hidden files beside a target that a new content is written to before
// it replaces the target: ".TARGET.TAG". The tag names its writer beyond
// the pid (the boot, the pid namespace, the process's start time), so that
// the temporary of a writer that died can be told from a live copy's, also
// once the dead writer's pid has been given to another process.
class TemporaryFiles {
public:
    struct Writer {
        std::string boot; // the boot id's first group of hex digits
        unsigned long long pidNamespace = 0;
        pid_t pid = 0;
        unsigned long long startTime = 0; // clock ticks after boot; 0: unknown
    };

    static Writer self();
    // The longest name the directory's file system takes.
    static std::size_t nameMax(int directoryFd);
    // A fresh name for a temporary of base; base is cut so that the name
    // fits into nameMax bytes.
    static std::string name(const std::string& base, std::size_t nameMax, const Writer& writer = self());
    // Removes the temporaries of base in the directory that belong to this
    // user and whose writer is no longer alive. Whatever it cannot tell is
    // left alone; nothing it meets is an error.
    static void removeDead(int directoryFd, const std::string& base);
};
