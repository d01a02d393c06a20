// The platform layer on POSIX systems (Linux first: O_TMPFILE, /proc).
#include "platform/platform.h"

#include "produced_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/xattr.h>

#include <linux/fs.h>
#endif
#if defined(__GLIBC__)
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::error_code LastError() { return std::error_code(errno, std::system_category()); }

FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    if (S_ISLNK(mode))
        return FileKind::Link;
    return FileKind::Other;
}

FileIdentity IdentityFrom(const struct stat& info)
{
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::int64_t ModifiedFrom(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// For a local descriptor (int) and a member one (NativeHandle) alike.
template <typename Descriptor>
void CloseQuietly(Descriptor& fd)
{
    if (fd >= 0)
        ::close(static_cast<int>(fd));
    fd = -1;
}

// ---- temporary names, and removing them when a signal ends the process ----

constexpr std::size_t kTempNameSize = 40;  // ".tavrel-" + 16 digits + ".tmp" + NUL fits

// A temporary name that may exist on disk. The signal handler reads these,
// so they are fixed arrays and lock-free atomics only.
enum SlotState : int {
    kFree,
    kReserved,  // named, not yet on disk
    kCreating,  // a writer is putting the name on disk
    kCreated,   // on disk, until renamed into place or removed
};

struct TempSlot {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[kTempNameSize] = {};
};

constexpr std::size_t kTempSlots = 64;
TempSlot g_tempSlots[kTempSlots];
std::atomic<bool> g_ending{false};  // a terminating signal is being handled

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// Holds one slot while its temporary name may exist. The name is put on disk
// with the terminating signals blocked on this thread, and not at all once
// one is being handled: so the handler, which waits for a name being put on
// disk, sees every name that could be left behind.
class TempRegistration {
public:
    TempRegistration(int folder, const char* name)
    {
        for (TempSlot& slot : g_tempSlots) {
            int expected = kFree;
            if (slot.state.compare_exchange_strong(expected, kReserved)) {
                slot.folder = folder;
                std::snprintf(slot.name, sizeof slot.name, "%s", name);
                m_slot = &slot;
                return;
            }
        }
        // More files at once than slots: written all the same, uncovered.
    }
    ~TempRegistration()
    {
        if (m_slot)
            m_slot->state.store(kFree);
    }
    TempRegistration(const TempRegistration&) = delete;
    TempRegistration& operator=(const TempRegistration&) = delete;

    // Runs `create`, which puts the name on disk and returns a descriptor or
    // 0 on success, -1 with errno on failure. Refused (EINTR) once the
    // process is ending.
    template <typename Make>
    int Create(Make create)
    {
        sigset_t terminating, old;
        sigemptyset(&terminating);
        for (int signal : kTerminatingSignals)
            sigaddset(&terminating, signal);
        pthread_sigmask(SIG_BLOCK, &terminating, &old);
        if (m_slot)
            m_slot->state.store(kCreating);
        int result = -1;
        if (g_ending.load()) {
            errno = EINTR;
        } else {
            result = create();
        }
        const int savedErrno = errno;
        if (m_slot)
            m_slot->state.store(result >= 0 ? kCreated : kReserved);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = savedErrno;
        return result;
    }

private:
    TempSlot* m_slot = nullptr;
};

void RemoveTempFiles()
{
    for (TempSlot& slot : g_tempSlots) {
        int state;
        // A writer on another thread is between two system calls; it cannot
        // be this thread, which has the signals blocked while it is there.
        while ((state = slot.state.load()) == kCreating) {
        }
        if (state == kCreated)
            (void)::unlinkat(slot.folder, slot.name, 0);  // async-signal-safe
    }
}

extern "C" void OnTerminatingSignal(int signal)
{
    const int savedErrno = errno;
    // Every terminating signal is blocked on this thread while it runs (the
    // handler's mask), but another thread may take a second one: it waits
    // here, with the signals blocked, for this one to end the process.
    if (g_ending.exchange(true)) {
        for (;;)
            ::pause();
    }
    RemoveTempFiles();
    // Only now the default action, and the signal let through: it ends the
    // process, whichever thread it reaches.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(signal, &action, nullptr);
    (void)::raise(signal);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    // Not reached, but for a runtime that delivers signals late (a sanitizer's).
    errno = savedErrno;
}

// A name no other file in the folder is likely to have; O_EXCL or link's
// EEXIST settles the rest.
void MakeTempName(char (&name)[kTempNameSize])
{
    static std::atomic<unsigned long long> counter{0};
    unsigned long long value =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(::getpid()) << 32);
    value += 0x9E3779B97F4A7C15ull * ++counter;
    value ^= value >> 31;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    char digits[17];
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[i] = "0123456789abcdef"[value & 0xF];
    digits[16] = '\0';
    std::snprintf(name, sizeof name, "%s%s%s", kTempPrefix, digits, kTempSuffix);
}

// ---- writing ----

std::error_code WriteAll(int fd, const char* data, std::size_t size)
{
    // Some systems refuse single writes above 2 GiB.
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::min(size, kMaxChunk));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (written == 0)
            return std::error_code(EIO, std::system_category());
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// Writes the text into `fd`. Performance note: a file that will be synced
// before it replaces another (`early`) has its pages sent to the disk as it
// is written, so that the sync at the end waits for the last of them only
// rather than for the whole text, and the disk works while the text is made.
std::error_code WriteProduced(int fd, const TextProducer& produce, bool early = false)
{
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (early) {
        constexpr std::uint64_t kEarlyStep = std::uint64_t{8} << 20;
        std::uint64_t written = 0, sent = 0;
        return WriteProducedWith(produce, [&](const char* data, std::size_t size) {
            const std::error_code error = WriteAll(fd, data, size);
            written += size;
            if (!error && written - sent >= kEarlyStep) {
                // Only a start: errors, if any, are the sync's to report.
                (void)::sync_file_range(fd, static_cast<off_t>(sent), static_cast<off_t>(written - sent),
                                        SYNC_FILE_RANGE_WRITE);
                sent = written;
            }
            return error;
        });
    }
#else
    (void)early;
#endif
    return WriteProducedWith(produce, [fd](const char* data, std::size_t size) { return WriteAll(fd, data, size); });
}

// What the new file must look like: a replaced regular file's mode, owner
// and group, access ACL and extended attributes, or the mode of a new file.
struct Replacing {
    bool regularFile = false;
    EntryStatus old;

    // Whether the new file must be on disk before it takes the name: when
    // the file it replaces has no other name (a backup, a hard link) that
    // keeps the old text however the power fails.
    bool NeedsSync() const { return old.exists && !(regularFile && old.links > 1); }
};

#if defined(__linux__)

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The extended attributes a replaced file keeps: its own (user.*), its
// security labels and trusted ones where the system lets us set them, and
// its access ACL, which is an attribute too.
bool KeptAttribute(const char* name)
{
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "security.", 9) == 0 ||
           std::strncmp(name, "trusted.", 8) == 0 || std::strcmp(name, kAccessAcl) == 0;
}

// Whether only a privileged process may set it, so that failing to is not
// the file's failure: a label the system sets itself, or one we may not.
bool PrivilegedAttribute(const char* name)
{
    return std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
}

// A value whose size is asked first; false with errno when it cannot be read.
template <typename Read>
bool ReadSized(std::string& value, Read read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        if (size == 0)
            return true;
        const ssize_t got = read(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;  // ERANGE: it grew meanwhile
    }
    return false;
}

// The old file's extended attributes, as (name, value). It is opened for
// reading where we may; else only as a path, through which its ACL and
// labels can still be read (/proc). Nothing when it is no longer the file
// looked up, or cannot be reached.
std::vector<std::pair<std::string, std::string>> OldAttributes(int folder, const std::string& name,
                                                               const FileIdentity& identity)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    int old = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool pathOnly = old < 0;
    if (pathOnly)
        old = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0)
        return attributes;
    struct stat info {};
    if (::fstat(old, &info) != 0 || !S_ISREG(info.st_mode) || IdentityFrom(info) != identity) {
        ::close(old);
        return attributes;
    }
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", old);
    auto list = [&](char* data, std::size_t size) {
        return pathOnly ? ::listxattr(procPath, data, size) : ::flistxattr(old, data, size);
    };
    std::string names;
    if (ReadSized(names, list)) {
        for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
            const char* attribute = names.c_str() + at;
            if (!KeptAttribute(attribute))
                continue;
            std::string value;
            // One we may not read (user.* of a file we may not read) cannot be kept.
            if (ReadSized(value, [&](char* data, std::size_t size) {
                    return pathOnly ? ::getxattr(procPath, attribute, data, size)
                                    : ::fgetxattr(old, attribute, data, size);
                }))
                attributes.emplace_back(attribute, std::move(value));
        }
    }
    ::close(old);
    return attributes;
}

// Gives the new file `fd` the old one's attributes, and takes away an access
// ACL it got from the folder's default ACL when the old one had none.
std::error_code TakeOverExtendedAttributes(int fd, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    bool acl = false;
    for (const auto& [name, value] : attributes) {
        acl = acl || name == kAccessAcl;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && !PrivilegedAttribute(name.c_str()))
            return LastError();
    }
    if (!acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return LastError();
    return {};
}

#endif

std::error_code TakeOverOldAttributes(int fd, int folder, const std::string& name, const Replacing& replacing)
{
    if (!replacing.regularFile)
        return {};
    const EntryStatus& old = replacing.old;
    const auto owner = static_cast<uid_t>(old.owner);
    const auto group = static_cast<gid_t>(old.group);
    struct stat created {};
    if (::fstat(fd, &created) != 0)
        return LastError();
    if (created.st_uid != owner || created.st_gid != group) {
        // The owner only root may give; the group anyone who is in it.
        // Whether the group took is read back below; a (void) cast would not
        // silence -Wunused-result under _FORTIFY_SOURCE.
        if (::fchown(fd, owner, group) != 0 && created.st_gid != group &&
            ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        }
        if (::fstat(fd, &created) != 0)
            return LastError();
    }
    mode_t mode = static_cast<mode_t>(old.permissions);
    // Where the group cannot be kept, the one the file has now gets none of
    // the old group's access.
    if (created.st_gid != group)
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
#if defined(__linux__)
    if (std::error_code error = TakeOverExtendedAttributes(fd, OldAttributes(folder, name, old.identity)))
        return error;
#else
    (void)folder;
    (void)name;
#endif
    // After the ACL: the mode's group bits are its mask.
    if (::fchmod(fd, mode) != 0)
        return LastError();
    return {};
}

EntryStatus StatusFrom(const struct stat& info)
{
    EntryStatus status;
    status.exists = true;
    status.kind = KindOf(info.st_mode);
    status.identity = IdentityFrom(info);
    status.permissions = static_cast<unsigned>(info.st_mode & 07777);
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    return status;
}

void ReportIdentity(int fd, FileIdentity* written)
{
    struct stat info {};
    if (written && ::fstat(fd, &info) == 0)
        *written = IdentityFrom(info);
}

// Performance note: only a file that replaces another is synced, so that a
// power loss leaves the old text or the new, never an empty or partial file
// under the old name; a new output has no old text to lose, nor one that
// replaces a file whose text stays under another name (a backup).
std::error_code SyncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOTSUP)
            return {};       // a file that cannot be synced: nothing to wait for
        return LastError();  // a lost write, or space that ran out, only now known
    }
    return {};
}

std::error_code NotPermitted() { return std::error_code(EPERM, std::system_category()); }

// Whether the system keeps names from being removed or replaced: `name` in
// `folder` (or the folder itself, for "") is append-only or immutable. A
// rename in such a folder, or over such a file, fails only once the
// temporary file is complete, and in such a folder the temporary name cannot
// be removed either; so this is asked first. False where it cannot be told.
bool Undeletable(int folder, const char* name)
{
#if defined(__linux__)
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
    constexpr std::uint64_t kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx info {};
    if (::statx(folder, name, *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH, STATX_TYPE, &info) == 0 &&
        (info.stx_attributes_mask & kFlags) == kFlags)
        return (info.stx_attributes & kFlags) != 0;
#endif
    // File systems that report no attributes through statx still may through
    // the flags chattr sets, for a file we may open.
    const int fd = ::openat(folder, *name ? name : ".", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    (void)folder;
    (void)name;
    return false;
#endif
}

// Renames the complete file `temp` over `name`; removes it on failure.
std::error_code RenameIntoPlace(int folder, const char* temp, const std::string& name)
{
    if (::renameat(folder, temp, folder, name.c_str()) == 0)
        return {};
    const std::error_code error = LastError();
    (void)::unlinkat(folder, temp, 0);
    return error;
}

std::error_code WriteNamed(int folder, const std::string& name, const TextProducer& produce, unsigned newFileMode,
                           const Replacing& replacing, FileIdentity* written)
{
    // The temporary name is renamed away in the end.
    if (Undeletable(folder, ""))
        return NotPermitted();
    char temp[kTempNameSize];
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        MakeTempName(temp);
        TempRegistration registration(folder, temp);
        fd = registration.Create([&] {
            return ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            replacing.regularFile ? 0600 : static_cast<mode_t>(newFileMode));
        });
        if (fd < 0 && errno != EEXIST)
            return LastError();
        if (fd < 0)
            continue;

        std::error_code error = TakeOverOldAttributes(fd, folder, name, replacing);
        if (!error)
            error = WriteProduced(fd, produce, replacing.old.exists);
        if (!error && replacing.NeedsSync())
            error = SyncData(fd);
        ReportIdentity(fd, written);
        if (::close(fd) != 0 && !error)
            error = LastError();
        if (error) {
            (void)::unlinkat(folder, temp, 0);
            return error;
        }
        return RenameIntoPlace(folder, temp, name);
    }
    return std::error_code(EEXIST, std::system_category());
}

#ifdef O_TMPFILE

// Gives the unnamed file `fd` the name `name` in `folder`: through /proc, or
// where that is not mounted, directly (which only a privileged process may).
int LinkUnnamed(int fd, int folder, const char* name)
{
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, folder, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", folder, name, AT_EMPTY_PATH);
}

enum class Unnamed { Done, Unsupported };

// Performance note: a new file is written unnamed and linked in under its own
// name once complete: one directory entry, and a failed write leaves no name
// at all. A replacing file is linked in under a temporary name only once
// complete, and renamed over the old file.
Unnamed WriteUnnamed(int folder, const std::string& name, const TextProducer& produce, unsigned newFileMode,
                     const Replacing& replacing, bool existed, FileIdentity* written, std::error_code& error)
{
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                      replacing.regularFile ? 0600 : static_cast<mode_t>(newFileMode));
    if (fd < 0) {
        // EOPNOTSUPP: a file system without unnamed files; EISDIR or EINVAL:
        // a kernel without them.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return Unnamed::Unsupported;
        error = LastError();
        return Unnamed::Done;
    }
    error = TakeOverOldAttributes(fd, folder, name, replacing);
    if (!error)
        error = WriteProduced(fd, produce, existed);
    if (error) {
        CloseQuietly(fd);
        return Unnamed::Done;
    }
    ReportIdentity(fd, written);

    if (!existed) {
        if (LinkUnnamed(fd, folder, name.c_str()) == 0) {
            if (::close(fd) != 0) {
                // Some file systems report a lost write only here; the name is ours.
                error = LastError();
                (void)::unlinkat(folder, name.c_str(), 0);
            }
            return Unnamed::Done;
        }
        if (errno != EEXIST) {
            // No /proc to link through: the named way needs none.
            CloseQuietly(fd);
            return errno == ENOENT ? Unnamed::Unsupported : (error = LastError(), Unnamed::Done);
        }
        // The name was taken meanwhile: replace it like any other file.
        if (Undeletable(folder, "")) {
            CloseQuietly(fd);
            error = NotPermitted();
            return Unnamed::Done;
        }
    }
    // A name taken meanwhile may hold anything: synced as any replacement is.
    if ((!existed || replacing.NeedsSync()) && (error = SyncData(fd))) {
        CloseQuietly(fd);
        return Unnamed::Done;
    }

    char temp[kTempNameSize];
    for (int attempt = 0; attempt < 100; ++attempt) {
        MakeTempName(temp);
        TempRegistration registration(folder, temp);
        if (registration.Create([&] { return LinkUnnamed(fd, folder, temp); }) != 0) {
            if (errno == EEXIST)
                continue;
            const bool noProc = errno == ENOENT;
            error = LastError();
            CloseQuietly(fd);
            return noProc ? Unnamed::Unsupported : Unnamed::Done;
        }
        if (::close(fd) != 0) {
            error = LastError();
            (void)::unlinkat(folder, temp, 0);
            return Unnamed::Done;
        }
        error = RenameIntoPlace(folder, temp, name);
        return Unnamed::Done;
    }
    CloseQuietly(fd);
    error = std::error_code(EEXIST, std::system_category());
    return Unnamed::Done;
}

#endif

}  // namespace

std::string ErrorText(const std::error_code& error) { return error.message(); }

std::error_code IdentityOf(const std::string& path, FileIdentity& identity)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return LastError();
    identity = IdentityFrom(info);
    return {};
}

std::error_code SizeOf(const std::string& path, std::uint64_t& size)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return LastError();
    if (!S_ISREG(info.st_mode))
        return MakeError(Errc::NotRegularFile);
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

bool IsFolder(const std::string& path) { return !CheckFolder(path); }

std::error_code PermissionsOf(const std::string& path, unsigned& permissions)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return LastError();
    permissions = static_cast<unsigned>(info.st_mode & 07777);
    return {};
}

std::error_code CheckFolder(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return LastError();
    if (!S_ISDIR(info.st_mode))
        return std::error_code(ENOTDIR, std::system_category());
    return {};
}

std::error_code ListFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    entries.clear();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const std::error_code error = LastError();
        ::close(fd);
        return error;
    }
    std::error_code error;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                error = LastError();
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Relative to the folder that was opened, even if it is renamed meanwhile.
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FolderEntry found;
        found.name = name;
        found.link = S_ISLNK(info.st_mode);
        if (found.link) {
            found.kind = ::fstatat(fd, name, &info, 0) == 0 ? KindOf(info.st_mode) : FileKind::Other;
        } else {
            found.kind = KindOf(info.st_mode);
        }
        entries.push_back(std::move(found));
    }
    ::closedir(dir);  // closes fd too
    return error;
}

std::error_code AbsolutePath(const std::string& path, std::string& absolute)
{
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (!error)
        absolute = full.string();
    return error;
}

// ---- InputFile ----

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_kind = other.m_kind;
        m_base = other.m_base;
        m_size = other.m_size;
        m_permissions = other.m_permissions;
        m_identity = other.m_identity;
        m_modified = other.m_modified;
        m_standardInput = other.m_standardInput;
        m_readEnd.store(other.m_readEnd.load());
        other.m_fd = -1;
        other.m_standardInput = false;
    }
    return *this;
}

void InputFile::Close()
{
    if (m_fd >= 0 && m_standardInput) {
        // A duplicate: its offset is standard input's.
        (void)::lseek(static_cast<int>(m_fd), static_cast<off_t>(m_base + m_readEnd.load()), SEEK_SET);
    }
    m_standardInput = false;
    m_readEnd.store(0);
    CloseQuietly(m_fd);
}

std::error_code InputFile::Open(const std::string& path)
{
    Close();
    // Looked at before it is opened: opening a device can have effects of
    // its own, and opening a FIFO waits for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return LastError();
    m_kind = KindOf(info.st_mode);
    if (m_kind != FileKind::Regular)
        return MakeError(Errc::NotRegularFile);

    // O_NONBLOCK in case it was swapped for a FIFO in between; fstat decides.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return LastError();
    if (::fstat(fd, &info) != 0) {
        const std::error_code error = LastError();
        ::close(fd);
        return error;
    }
    m_kind = KindOf(info.st_mode);
    if (m_kind != FileKind::Regular) {
        ::close(fd);
        return MakeError(Errc::NotRegularFile);
    }
    m_fd = fd;
    m_base = 0;
    m_size = static_cast<std::uint64_t>(info.st_size);
    m_permissions = static_cast<unsigned>(info.st_mode & 0777);
    m_identity = IdentityFrom(info);
    m_modified = ModifiedFrom(info);
    return {};
}

std::error_code InputFile::OpenStandardInput()
{
    Close();
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0)
        return LastError();
    m_kind = KindOf(info.st_mode);
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (m_kind != FileKind::Regular || at < 0 || at > info.st_size)
        return MakeError(Errc::NotRegularFile);
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return LastError();
    m_fd = fd;
    m_base = static_cast<std::uint64_t>(at);
    m_size = static_cast<std::uint64_t>(info.st_size - at);
    m_permissions = static_cast<unsigned>(info.st_mode & 0777);
    m_identity = IdentityFrom(info);
    m_modified = ModifiedFrom(info);
    m_standardInput = true;
    return {};
}

std::error_code InputFile::CreateSpool()
{
    Close();
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // No unnamed files there: a named one, unlinked at once.
        std::string name = std::string(folder) + "/.tavrel-spool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return LastError();
        ::unlink(name.c_str());
    }
    struct stat info {};
    (void)::fstat(fd, &info);
    m_fd = fd;
    m_kind = FileKind::Regular;
    m_base = 0;
    m_size = 0;
    m_permissions = 0600;
    m_identity = IdentityFrom(info);
    m_modified = 0;
    return {};
}

std::error_code InputFile::Append(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written =
            ::pwrite(m_fd, data, std::min<std::size_t>(size, std::size_t{1} << 30), static_cast<off_t>(m_size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return LastError();
        if (written == 0)
            return std::error_code(EIO, std::system_category());
        data += written;
        size -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::error_code InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const
{
    got = 0;
    if (offset >= m_size || size == 0)
        return {};
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
    return ReadPastSize(offset, data, size, got);
}

std::error_code InputFile::ReadPastSize(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const
{
    got = 0;
    size = std::min<std::size_t>(size, std::size_t{1} << 30);
    for (;;) {
        const ssize_t read = ::pread(m_fd, data, size, static_cast<off_t>(m_base + offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return LastError();
        got = static_cast<std::size_t>(read);
        // The furthest any thread has read, for Close to leave standard input there.
        std::uint64_t seen = m_readEnd.load();
        while (offset + got > seen && !m_readEnd.compare_exchange_weak(seen, offset + got)) {
        }
        return {};
    }
}

std::error_code InputFile::CheckUnchanged(const std::string& path) const
{
    struct stat info {};
    if (::fstat(static_cast<int>(m_fd), &info) != 0)
        return LastError();
    if (static_cast<std::uint64_t>(info.st_size) != m_base + m_size || ModifiedFrom(info) != m_modified)
        return MakeError(Errc::FileChanged);
    if (path.empty())
        return {};
    // Replaced under its name (a rename over it) or gone: what a later
    // reader of the name gets is not what was read.
    if (::stat(path.c_str(), &info) != 0 || IdentityFrom(info) != m_identity)
        return MakeError(Errc::FileChanged);
    return {};
}

// ---- StandardInput ----

std::uint64_t StandardInput::SizeHint()
{
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at < 0 || at > info.st_size)
        return 0;
    return static_cast<std::uint64_t>(info.st_size - at);
}

std::error_code StandardInput::Read(char* data, std::size_t size, std::size_t& got)
{
    got = 0;
#ifdef F_SETPIPE_SZ
    // Performance note: a pipe holds 64 KiB by default; a larger one (as far
    // as an unprivileged process may) takes a sixteenth of the reads. Tried
    // once; a refusal leaves the pipe as it is.
    static const bool widened = ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20) >= 0;
    (void)widened;
#endif
    for (;;) {
        const ssize_t read = ::read(STDIN_FILENO, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return LastError();
        got = static_cast<std::size_t>(read);
        return {};
    }
}

// ---- OutputFolder ----

OutputFolder::~OutputFolder() { CloseQuietly(m_fd); }

OutputFolder::OutputFolder(OutputFolder&& other) noexcept { *this = std::move(other); }

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept
{
    if (this != &other) {
        CloseQuietly(m_fd);
        m_fd = other.m_fd;
        m_identity = other.m_identity;
        other.m_fd = -1;
    }
    return *this;
}

namespace {

// Opens the folder `path` (relative to the folder `at`) as a descriptor
// that names it, and tells its identity.
std::error_code OpenFolderAt(int at, const char* path, NativeHandle& fd, FileIdentity& identity)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#ifdef O_PATH
    flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // a folder we may write in but not list will do
#endif
    const int opened = ::openat(at, path, flags);
    if (opened < 0)
        return LastError();
    struct stat info {};
    if (::fstat(opened, &info) != 0) {
        const std::error_code error = LastError();
        ::close(opened);
        return error;
    }
    fd = opened;
    identity = IdentityFrom(info);
    return {};
}

}  // namespace

std::error_code OutputFolder::Open(const std::string& path)
{
    CloseQuietly(m_fd);
    return OpenFolderAt(AT_FDCWD, path.empty() ? "." : path.c_str(), m_fd, m_identity);
}

std::error_code OutputFolder::LookUp(const std::string& name, EntryStatus& status) const
{
    status = EntryStatus{};
    struct stat info {};
    if (::fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return LastError();
    }
    status = StatusFrom(info);
    return {};
}

std::error_code OutputFolder::ReplaceRefusal(const EntryStatus& old)
{
    if (!old.exists)
        return {};
    if (old.kind == FileKind::Folder)
        return std::error_code(EISDIR, std::system_category());
    // A symbolic link is replaced by the new file, never written through.
    if (old.kind != FileKind::Regular && old.kind != FileKind::Link)
        return MakeError(Errc::NotRegularFile);
    return {};
}

std::error_code OutputFolder::WriteFile(const std::string& name, const TextProducer& produce, unsigned newFileMode,
                                        TempNaming naming, FileIdentity* written, const EntryStatus* before) const
{
    if (m_fd < 0)
        return std::error_code(EBADF, std::system_category());
    if (name.empty() || name.find('/') != std::string::npos)
        return std::error_code(EINVAL, std::system_category());

    Replacing replacing;
    if (before) {
        replacing.old = *before;
    } else if (std::error_code error = LookUp(name, replacing.old)) {
        return error;
    }
    const bool existed = replacing.old.exists;
    if (std::error_code refusal = ReplaceRefusal(replacing.old))
        return refusal;
    // Refused before anything is written, rather than left half-done.
    if (existed && (Undeletable(m_fd, "") || Undeletable(m_fd, name.c_str())))
        return NotPermitted();
    replacing.regularFile = existed && replacing.old.kind == FileKind::Regular;
    newFileMode &= 0777;

#ifdef O_TMPFILE
    if (naming == TempNaming::Unnamed) {
        std::error_code error;
        if (WriteUnnamed(m_fd, name, produce, newFileMode, replacing, existed, written, error) == Unnamed::Done)
            return error;
    }
#else
    (void)existed;
    (void)naming;
#endif
    return WriteNamed(m_fd, name, produce, newFileMode, replacing, written);
}

namespace {

bool IsOneComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Links are refused (rather than failing) where the file system has none,
// where the file has as many names as it may have, and for files a
// protected-hardlinks system does not let us link: a copy does instead.
bool LinksRefused(int error)
{
    // EOPNOTSUPP and ENOTSUP are one value on Linux, two elsewhere.
    // NOLINTNEXTLINE(misc-redundant-expression)
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK || error == EXDEV;
}

}  // namespace

std::error_code OutputFolder::OpenSubfolder(const std::string& name, unsigned newFolderMode,
                                            OutputFolder& subfolder) const
{
    if (m_fd < 0)
        return std::error_code(EBADF, std::system_category());
    if (!IsOneComponent(name))
        return std::error_code(EINVAL, std::system_category());
    // The owner may always write in a folder made here, so that the run can
    // fill it, whatever the bits it was made after.
    if (::mkdirat(m_fd, name.c_str(), static_cast<mode_t>((newFolderMode & 07777) | S_IRWXU)) != 0 && errno != EEXIST)
        return LastError();
    CloseQuietly(subfolder.m_fd);
    return OpenFolderAt(m_fd, name.c_str(), subfolder.m_fd, subfolder.m_identity);
}

namespace {

// Whether the link `made` in `folder` is the file `expected`; removes it when not.
std::error_code CheckLinked(int folder, const char* made, const FileIdentity& expected)
{
    struct stat info {};
    if (::fstatat(folder, made, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        IdentityFrom(info) != expected) {
        (void)::unlinkat(folder, made, 0);
        return MakeError(Errc::FileChanged);
    }
    return {};
}

}  // namespace

std::error_code OutputFolder::KeepBackup(const std::string& name, const std::string& backupName,
                                         const FileIdentity& expected, const EntryStatus* backupNow, bool* linked) const
{
    if (linked)
        *linked = false;
    if (m_fd < 0)
        return std::error_code(EBADF, std::system_category());
    if (!IsOneComponent(name) || !IsOneComponent(backupName) || name == backupName)
        return std::error_code(EINVAL, std::system_category());
    EntryStatus backup;
    if (backupNow) {
        backup = *backupNow;
    } else if (std::error_code error = LookUp(backupName, backup)) {
        return error;
    }
    if (std::error_code refusal = ReplaceRefusal(backup))
        return refusal;
    // Already a name of this very file: renaming one name of a file over
    // another would do nothing.
    if (backup.exists && backup.identity == expected) {
        if (linked)
            *linked = true;
        return {};
    }

    // Performance note: a second name for the file costs no copying. Where
    // no backup is there yet it is made at once (a complete file from the
    // start); an old backup is replaced by one made under a temporary name
    // and renamed over it, so that the old one stays whole until then.
    bool refused = false;
    if (!backup.exists) {
        if (::linkat(m_fd, name.c_str(), m_fd, backupName.c_str(), 0) == 0) {
            if (std::error_code error = CheckLinked(m_fd, backupName.c_str(), expected))
                return error;
            if (linked)
                *linked = true;
            return {};
        }
        if (errno != EEXIST && !(refused = LinksRefused(errno)))
            return LastError();
    }
    char temp[kTempNameSize];
    for (int attempt = 0; attempt < 100 && !refused; ++attempt) {
        MakeTempName(temp);
        TempRegistration registration(m_fd, temp);
        if (registration.Create([&] { return ::linkat(m_fd, name.c_str(), m_fd, temp, 0); }) != 0) {
            if (errno == EEXIST)
                continue;
            if (!LinksRefused(errno))
                return LastError();
            break;  // copied below
        }
        if (std::error_code error = CheckLinked(m_fd, temp, expected))
            return error;
        if (std::error_code error = RenameIntoPlace(m_fd, temp, backupName))
            return error;
        if (linked)
            *linked = true;
        return {};
    }

    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ELOOP ? MakeError(Errc::FileChanged) : LastError();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IdentityFrom(info) != expected) {
        ::close(fd);
        return MakeError(Errc::FileChanged);
    }
    std::error_code readError;
    const TextProducer copy = [&](const TextSink& sink) {
        std::vector<char> block(std::size_t{1} << 20);
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                readError = LastError();
                return false;
            }
            if (got == 0)
                return true;
            if (!sink(std::string_view(block.data(), static_cast<std::size_t>(got))))
                return false;
            offset += got;
        }
    };
    std::error_code error =
        WriteFile(backupName, copy, static_cast<unsigned>(info.st_mode & 0777), TempNaming::Unnamed, nullptr, &backup);
    ::close(fd);
    if (error == MakeError(Errc::ProducerFailed) && readError)
        error = readError;
    if (error)
        return error;
    // On the disk before the file it keeps is replaced, which its writer
    // syncs: a power failure then leaves the old text under one name.
    const int written = ::openat(m_fd, backupName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (written < 0)
        return LastError();
    error = SyncData(written);
    ::close(written);
    return error;
}

// ---- signals, console, processors, memory ----

void InstallSignalCleanup()
{
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    // Each of these blocked while the handler runs, and the handler kept
    // (no SA_RESETHAND) until the temporary files are gone, so that a second
    // one cannot cut the cleanup short.
    for (int signal : kTerminatingSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = 0;
    for (int signal : kTerminatingSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

void EnsureStandardDescriptors()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number, which is this one while the lower ones are open.
        const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null < 0)
            return;  // no device to put there: nothing better to do
        if (null != fd) {
            (void)::dup2(null, fd);
            ::close(null);
        }
    }
}

namespace {
int DescriptorOf(Stream stream)
{
    return stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
}
}  // namespace

bool IsTerminal(Stream stream) { return ::isatty(DescriptorOf(stream)) == 1; }

std::error_code ExpandWildcards(const std::string& argument, std::vector<std::string>& paths)
{
    paths.assign(1, argument);  // the shell has expanded them
    return {};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}

std::error_code WriteText(Stream stream, std::string_view text)
{
    const int fd = DescriptorOf(stream);
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A terminal here takes bytes and reads them in its own character set.
ConsoleText::ConsoleText(Stream stream, ConsoleEncoding encoding) : m_stream(stream) { (void)encoding; }

std::error_code ConsoleText::Write(std::string_view piece) { return WriteText(m_stream, piece); }

std::error_code ConsoleText::Finish() { return {}; }

bool UseMessagesLanguage(const char* language)
{
    // Translated messages are UTF-8, and every library must be able to say so:
    // under the "C" character type GLib takes the C library's Chinese error
    // texts for ASCII, cannot convert them, and aborts on a failed D-Bus
    // connection; its warnings come out as question marks. A UTF-8 character
    // type changes nothing for paths, which are bytes below the dialog and
    // UTF-8 with their other bytes kept (wxWidgets' file-name conversion) in it.
    const std::string own = std::string(language) + ".UTF-8";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, own.c_str()))
        return false;
    // LANGUAGE picks the catalogs; it counts for any messages locale but "C",
    // so C.UTF-8 still gives the language where its own locale is not there.
    if (::setenv("LANGUAGE", language, 1) != 0)
        return false;
    return std::setlocale(LC_MESSAGES, own.c_str()) || std::setlocale(LC_MESSAGES, "C.UTF-8");
}

std::size_t ProcessorCount()
{
    // The processors this process may run on (taskset, a container's CPU
    // set), which can be fewer than the machine has.
    static const std::size_t processors = [] {
#if defined(__linux__) && defined(CPU_COUNT)
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
        return static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return processors;
}

bool EnvironmentValue(const char* name, std::string& value)
{
    const char* found = std::getenv(name);
    if (!found)
        return false;
    value = found;
    return true;
}

void AdviseHugePages(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 4 * kHugePage)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace platform
