#include "DurableReplace.h"

#include "FileAttributes.h"
#include "SysCalls.h"
#include "TemporaryFiles.h"

#include <fcntl.h>
#include <sys/file.h>

#include <array>
#include <cerrno>
#include <climits>
#include <vector>

namespace {

constexpr int maxLinkHops = 40;
constexpr int temporaryAttempts = 100;
constexpr mode_t newFileMode = 0666;
// Until the temporary has the old file's owner, group and ACL, only its
// owner may open it: the writer, or for root's writes root.
constexpr mode_t privateMode = 0600;

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a chain of symbolic links at path passes through, path first;
// the last is the file to replace, which need not exist yet.
int followLinks(std::string path, std::vector<std::string>* chain)
{
    for (int hop = 0; hop < maxLinkHops; ++hop) {
        chain->push_back(path);
        std::array<char, PATH_MAX> link;
        const ssize_t size = SysCalls::readlink(path.c_str(), link.data(), link.size());
        if (size < 0)
            return errno == EINVAL || errno == ENOENT ? 0 : errno;
        if (static_cast<std::size_t>(size) == link.size())
            return ENAMETOOLONG;
        std::string target(link.data(), static_cast<std::size_t>(size));
        path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
    }
    return ELOOP;
}

int openDirectory(const std::string& path, Descriptor* directory)
{
    *directory = Descriptor(SysCalls::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory->isOpen() ? 0 : errno;
}

// A write that stored less than it was given means a full disk.
int stored(ssize_t written, std::size_t size)
{
    if (written < 0)
        return errno;
    return static_cast<std::size_t>(written) < size ? ENOSPC : 0;
}

// What a system answers that will not give the new file an owner, group or
// mode: EPERM where it is not permitted, ENOSYS or EOPNOTSUPP where the file
// system has none (FUSE FAT, even to a call that would change nothing, so
// none such is made).
bool cannotKeep(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

bool sameOwner(const struct stat& one, const struct stat& other)
{
    return one.st_uid == other.st_uid && one.st_gid == other.st_gid;
}

} // namespace

DurableReplace::~DurableReplace() { abandon(); }

int DurableReplace::begin(const std::string& path)
{
    abandon();
    std::vector<std::string> chain;
    int error = followLinks(path, &chain);
    if (error == 0)
        error = openDirectory(chain.back(), &m_directory);
    if (error != 0)
        return error;
    m_name = baseOf(chain.back());
    struct stat status {};
    if ((error = openTarget(&status)) != 0) {
        abandon();
        return error;
    }
    const bool exists = m_target.isOpen();
    // Every name of a file with several links must show the new line; a
    // rename would give it to one of them only.
    if (exists && status.st_nlink > 1) {
        switchToInPlace();
        return 0;
    }
    error = createTemporary(exists ? privateMode : newFileMode);
    // A directory that the user may not write can still hold a file that
    // the user may write.
    if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
        dropTemporary();
        switchToInPlace();
        return 0;
    }
    bool kept = true;
    if (error == 0 && exists)
        error = keepAttributes(status, &kept);
    if (error != 0) {
        abandon();
        return error;
    }
    if (!kept) {
        dropTemporary();
        switchToInPlace();
    }
    return 0;
}

// A rename would replace a file that the user may not write, so that is
// refused here as opening it for writing would be; so is a file that no
// one may write, also for a process that could override its mode. Anything
// that is not a regular file is refused too. The file stays open: it is
// the one to write when the work is done in place.
int DurableReplace::openTarget(struct stat* status)
{
    m_target =
        Descriptor(SysCalls::openat(m_directory.get(), m_name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_target.isOpen())
        return errno == ENOENT ? 0 : errno;
    if (SysCalls::fstat(m_target.get(), status) != 0)
        return errno;
    if (!S_ISREG(status->st_mode) || (status->st_mode & 0222) == 0)
        return EACCES;
    return 0;
}

// No one can open a file without a name, so the lock taken here is only
// for the moment the name appears.
int DurableReplace::createTemporary(mode_t mode)
{
    m_temporary = Descriptor(SysCalls::openat(m_directory.get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode));
    if (!m_temporary.isOpen()) {
        const int error = errno;
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? createNamedTemporary(mode) : error;
    }
    return SysCalls::flock(m_temporary.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

// Without O_TMPFILE the name exists before the lock is taken. A clean-up
// that takes the lock in between removes the name while it holds the lock,
// so a temporary whose lock is taken, or that has no name left once this
// writer has the lock, is left to it and another is made.
int DurableReplace::createNamedTemporary(mode_t mode)
{
    const std::size_t nameMax = TemporaryFiles::nameMax(m_directory.get());
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const std::string name = TemporaryFiles::name(m_name, nameMax);
        Descriptor fd(SysCalls::openat(m_directory.get(), name.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        struct stat status {};
        if (SysCalls::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                continue;
        } else if (SysCalls::fstat(fd.get(), &status) == 0) {
            if (status.st_nlink == 0)
                continue;
            m_temporary = std::move(fd);
            m_temporaryName = name;
            return 0;
        }
        const int error = errno;
        (void)SysCalls::unlinkat(m_directory.get(), name.c_str(), 0);
        return error;
    }
    return EEXIST;
}

// The name appears with the temporary already locked and complete.
int DurableReplace::nameTemporary()
{
    const std::size_t nameMax = TemporaryFiles::nameMax(m_directory.get());
    const std::string self = "/proc/self/fd/" + std::to_string(m_temporary.get());
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const std::string name = TemporaryFiles::name(m_name, nameMax);
        if (SysCalls::linkat(AT_FDCWD, self.c_str(), m_directory.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporaryName = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The new file takes the old one's owner, group and ACL, or the work is done
// in place, which keeps them: a file given the writer's group instead would
// open it to that group's members. Then its mode, and its other attributes
// where the system lets it.
int DurableReplace::keepAttributes(const struct stat& status, bool* kept)
{
    *kept = false;
    struct stat made {};
    if (SysCalls::fstat(m_temporary.get(), &made) != 0)
        return errno;
    if (!sameOwner(made, status) && SysCalls::fchown(m_temporary.get(), status.st_uid, status.st_gid) != 0)
        return cannotKeep(errno) ? 0 : errno;
    int error = FileAttributes::copy(m_target.get(), m_temporary.get(), kept);
    if (error != 0 || !*kept)
        return error;
    if ((error = keepMode(status.st_mode & 07777, kept)) != 0 || !*kept)
        return error;
    return m_target.close();
}

// The mode with its special bits, which a chown clears. The system drops a
// set-group-ID bit that the writer may not give without a word, so the mode
// is read back.
int DurableReplace::keepMode(mode_t mode, bool* kept)
{
    *kept = false;
    struct stat made {};
    if (SysCalls::fstat(m_temporary.get(), &made) != 0)
        return errno;
    if ((made.st_mode & 07777) != mode) {
        if (SysCalls::fchmod(m_temporary.get(), mode) != 0)
            return cannotKeep(errno) ? 0 : errno;
        if (SysCalls::fstat(m_temporary.get(), &made) != 0)
            return errno;
    }
    *kept = (made.st_mode & 07777) == mode;
    return 0;
}

// The content is collected and written over the old one at the commit, in
// one piece, so that the old line is overwritten as late as can be.
void DurableReplace::switchToInPlace()
{
    m_inPlace = true;
    m_inPlaceContent.clear();
}

int DurableReplace::write(const char* bytes, std::size_t size)
{
    if (m_inPlace) {
        m_inPlaceContent.append(bytes, size);
        return 0;
    }
    return stored(SysCalls::retried([&] { return SysCalls::write(m_temporary.get(), bytes, size); }), size);
}

int DurableReplace::commit()
{
    int error = m_inPlace ? overwrite() : replace();
    if (error == 0)
        error = m_directory.close();
    abandon();
    return error;
}

// What was written replaces the file only once it is on the disk. The
// temporary is closed before the rename, as a close can still report a
// failed write on some file systems; its lock stays with m_lock until the
// name is gone.
int DurableReplace::replace()
{
    if (SysCalls::fdatasync(m_temporary.get()) != 0)
        return errno;
    int error = m_temporaryName.empty() ? nameTemporary() : 0;
    if (error != 0)
        return error;
    m_lock = Descriptor(SysCalls::dup(m_temporary.get()));
    if (!m_lock.isOpen())
        return errno;
    if ((error = m_temporary.close()) != 0)
        return error;
    if (SysCalls::renameat(m_directory.get(), m_temporaryName.c_str(), m_directory.get(), m_name.c_str()) != 0) {
        error = errno == EEXIST ? replaceAsideAgain() : errno;
        if (error != 0)
            return error;
    }
    m_temporaryName.clear();
    if ((error = m_lock.close()) != 0)
        return error;
    return syncDirectory();
}

// Another writer may be between its renames: the name is gone for a moment,
// or names another file once its lock is had. Then the rename into the gap
// is tried again, else the steps.
int DurableReplace::replaceAsideAgain()
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const int error = replaceAside();
        if (error != EAGAIN)
            return error;
        if (SysCalls::renameat(m_directory.get(), m_temporaryName.c_str(), m_directory.get(), m_name.c_str()) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EAGAIN;
}

// The old file is held locked while it is aside, so that a clean-up or
// another writer leaves it to this one. A step that fails before the new
// file has the name puts the old one back; where the new one has it, that
// is refused, and the aside is the clean-up's.
int DurableReplace::replaceAside()
{
    const std::string aside = TemporaryFiles::asideName(m_name, TemporaryFiles::nameMax(m_directory.get()));
    Descriptor old(SysCalls::openat(m_directory.get(), m_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!old.isOpen())
        return errno == ENOENT ? EAGAIN : errno;
    int error = old.lock(LOCK_EX);
    if (error == 0)
        error = stillNamed(old);
    // An aside beside a file that is there is a cut writer's, its line stale.
    if (error == 0 && SysCalls::unlinkat(m_directory.get(), aside.c_str(), 0) != 0 && errno != ENOENT)
        error = errno;
    if (error != 0)
        return error;
    if (SysCalls::renameat(m_directory.get(), m_name.c_str(), m_directory.get(), aside.c_str()) != 0)
        return errno;
    error = syncDirectory();
    if (error == 0
        && SysCalls::renameat(m_directory.get(), m_temporaryName.c_str(), m_directory.get(), m_name.c_str()) != 0)
        error = errno == EEXIST ? EAGAIN : errno;
    if (error == 0)
        m_temporaryName.clear();
    if (error == 0)
        error = syncDirectory();
    if (error != 0) {
        (void)SysCalls::renameat(m_directory.get(), aside.c_str(), m_directory.get(), m_name.c_str());
        return error;
    }
    if (SysCalls::unlinkat(m_directory.get(), aside.c_str(), 0) != 0 && errno != ENOENT)
        return errno;
    return old.close();
}

// 0 where the file that fd holds is still the one under the name; EAGAIN
// where another writer has replaced it meanwhile.
int DurableReplace::stillNamed(const Descriptor& fd)
{
    struct stat held {};
    struct stat named {};
    if (SysCalls::fstat(fd.get(), &held) != 0)
        return errno;
    if (SysCalls::fstatat(m_directory.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EAGAIN : errno;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : EAGAIN;
}

// A file system that cannot sync a directory answers EINVAL; its renames
// stand there as well as they can.
int DurableReplace::syncDirectory() { return SysCalls::fsync(m_directory.get()) != 0 && errno != EINVAL ? errno : 0; }

// The new content goes over the old from its start, and only then is the
// file cut to its length: a kill between the two leaves the new line whole
// and, after its line end, the rest of the old one until the next tick.
// Readers share the lock, so none sees the moment between.
int DurableReplace::overwrite()
{
    const std::size_t size = m_inPlaceContent.size();
    int error = m_target.lock(LOCK_EX);
    if (error != 0)
        return error;
    error = stored(
        SysCalls::retried([&] { return SysCalls::pwrite(m_target.get(), m_inPlaceContent.data(), size, 0); }), size);
    if (error == 0 && SysCalls::ftruncate(m_target.get(), off_t(size)) != 0)
        error = errno;
    if (SysCalls::flock(m_target.get(), LOCK_UN) != 0 && error == 0)
        error = errno;
    if (error == 0 && SysCalls::fdatasync(m_target.get()) != 0)
        error = errno;
    if (error == 0)
        error = m_target.close();
    return error;
}

// The name goes while the lock is held, so that no clean-up can take the
// temporary for a dead writer's.
void DurableReplace::dropTemporary()
{
    if (!m_temporaryName.empty())
        (void)SysCalls::unlinkat(m_directory.get(), m_temporaryName.c_str(), 0);
    m_temporaryName.clear();
    m_lock = Descriptor();
    m_temporary = Descriptor();
}

void DurableReplace::abandon()
{
    dropTemporary();
    m_target = Descriptor();
    m_directory = Descriptor();
    m_inPlace = false;
    m_inPlaceContent.clear();
}

void DurableReplace::removeDeadTemporaries(const std::string& path)
{
    std::vector<std::string> chain;
    followLinks(path, &chain);
    for (const std::string& name : chain) {
        Descriptor directory;
        if (openDirectory(name, &directory) != 0)
            continue;
        TemporaryFiles::removeDead(directory.get(), baseOf(name));
        if (name == chain.back())
            TemporaryFiles::settleAside(directory.get(), baseOf(name));
    }
}

std::string DurableReplace::asideOf(const std::string& path)
{
    std::vector<std::string> chain;
    Descriptor directory;
    if (followLinks(path, &chain) != 0 || openDirectory(chain.back(), &directory) != 0)
        return {};
    const std::string& target = chain.back();
    return directoryOf(target) + "/"
        + TemporaryFiles::asideName(baseOf(target), TemporaryFiles::nameMax(directory.get()));
}
