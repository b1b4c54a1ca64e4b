#pragma once

#include "Descriptor.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Replaces a file's whole content so that the path holds the old content or
// the new one, whole, whatever happens: the new content goes to a temporary
// file beside it, is synced, and is renamed over the old one; the directory
// is synced after. The temporary has no name until it is complete where the
// file system allows (O_TMPFILE), and its writer holds a flock on it from
// before it has one, so that a clean-up can tell it from a dead writer's.
//
// Where a rename cannot do the work (a directory the user may not write, a
// file with several links, an owner, group, mode (special bits included) or
// ACL that the new file could not be given) the content is written over the
// old one in place, under an exclusive flock that readers share, so that no
// reader and no second writer ever sees two lines mixed.
//
// Where the file system will not rename over a file (fusefat answers
// EEXIST), the old file is renamed aside, the new one into its place, and
// the aside is removed, each step synced: at every moment one whole line is
// under the name or the aside, and the start-up read and clean-up know it.
//
// Every step returns 0 or the errno of its failure. A replace that fails or
// is left uncommitted leaves the file as it was and nothing beside it.
class DurableReplace {
public:
    DurableReplace() = default;
    ~DurableReplace();
    DurableReplace(const DurableReplace&) = delete;
    DurableReplace& operator=(const DurableReplace&) = delete;

    // Begins replacing the file that path names, its links followed.
    [[nodiscard]] int begin(const std::string& path);
    [[nodiscard]] int write(const char* bytes, std::size_t size);
    [[nodiscard]] int commit();
    void abandon();

    // Removes what writers that died left beside the file, in the directory
    // of the path and in those of the files its links lead through.
    // An aside that no writer holds goes back under the name where the
    // name is gone, and goes where it is there.
    static void removeDeadTemporaries(const std::string& path);
    // Where the old content of the file that path names, its links
    // followed, is while a writer that cannot rename over it moves it aside.
    static std::string asideOf(const std::string& path);

private:
    int openTarget(struct stat* status);
    int createTemporary(mode_t mode);
    int createNamedTemporary(mode_t mode);
    int nameTemporary();
    int keepAttributes(const struct stat& status, bool* kept);
    int keepMode(mode_t mode, bool* kept);
    void dropTemporary();
    void switchToInPlace();
    int replace();
    int replaceAsideAgain();
    int replaceAside();
    int stillNamed(const Descriptor& fd);
    int syncDirectory();
    int overwrite();

    Descriptor m_directory;
    Descriptor m_target;
    Descriptor m_temporary;
    // A second descriptor of the temporary's open file, which keeps its lock
    // from the temporary's close to the rename.
    Descriptor m_lock;
    std::string m_name;
    std::string m_temporaryName;
    bool m_inPlace = false;
    std::string m_inPlaceContent;
};
