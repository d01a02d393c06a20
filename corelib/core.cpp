#include "corelib/core.h"

#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#define TAVREL_POSIX_FILES 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#else
#include <fstream>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

#ifdef _WIN32
// A GBK trail byte can be 0x5C ('\'), so the separators are looked for
// character by character, never byte by byte.
std::size_t FileNameStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < path.size()) {
            ++i;
        } else if (byte == '\\' || byte == '/' || byte == ':') {
            start = i + 1;
        }
    }
    return start;
}
#else
std::size_t FileNameStart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
#endif

#ifdef TAVREL_POSIX_FILES

bool WriteAll(int fd, const char* data, std::size_t size) {
    // Some systems refuse single writes above 2 GiB.
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    while (size > 0) {
        ssize_t written = ::write(fd, data, size < kMaxChunk ? size : kMaxChunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Creates a new, empty file with a name no other file has, in `folder` (empty
// or ending in '/'). Unlike mkstemp, which makes 0600 files, the file gets
// 0666 less the umask, as any newly written file would.
int CreateUniqueFile(const std::string& folder, std::string& name) {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long seed =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long value = seed + 0x9E3779B97F4A7C15ull * ++counter;
        value ^= value >> 31;
        char suffix[17];
        for (int i = 15; i >= 0; --i, value >>= 4) suffix[i] = "0123456789abcdef"[value & 0xF];
        suffix[16] = '\0';
        name = folder + ".tavrel-" + suffix + ".tmp";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

using Producer = std::function<bool(const CCore::TextSink&)>;

bool WriteProduced(int fd, const Producer& produce) {
    return produce([fd](std::string_view piece) { return WriteAll(fd, piece.data(), piece.size()); });
}

#ifdef O_TMPFILE

enum class UnnamedWrite { Written, Failed, Unsupported };

// Performance note: a new file is written as an unnamed file in its folder and
// given its name once complete. That is one directory entry instead of a
// temporary one plus a rename, and a failed write leaves no name behind at all.
UnnamedWrite WriteNewFileUnnamed(const std::string& folder, const std::string& target,
                                 const Producer& produce) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return UnnamedWrite::Unsupported;  // a kernel or file system without O_TMPFILE
    if (!WriteProduced(fd, produce)) {
        ::close(fd);
        return UnnamedWrite::Failed;
    }
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // The name was taken in the meantime, or /proc is not there: the
        // temporary-name way handles both.
        ::close(fd);
        return UnnamedWrite::Unsupported;
    }
    if (::close(fd) != 0) {
        // Some file systems report a lost write only here; the name is ours.
        ::unlink(target.c_str());
        return UnnamedWrite::Failed;
    }
    return UnnamedWrite::Written;
}

#endif
#endif

}  // namespace

std::string CCore::getStrInt(int n) const { return std::to_string(n); }

int CCore::isPathExist(const std::string& path) const {
    if (path.empty()) return 0;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec) ? 1 : 0;
}

std::string CCore::parsePath(const std::string& path) const {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    if (ec) return {};
    std::string result = absolute.string();
    if (result.empty() || result.back() != kSeparator) result += kSeparator;
    return result;
}

std::string CCore::getFileName(const std::string& path) const {
    return path.substr(FileNameStart(path));
}

bool CCore::outTxtFile(const std::string& text, const std::string& path) const {
    return outTxtFile([&text](const TextSink& sink) { return sink(text); }, path);
}

#ifdef TAVREL_POSIX_FILES

bool CCore::outTxtFile(const std::function<bool(const TextSink&)>& produce, const std::string& path) const {
    if (path.empty()) return false;

    // Writing through a symbolic link replaces the file it names, not the link.
    std::string target = path;
    struct stat info {};
    bool existed = ::lstat(path.c_str(), &info) == 0;
    if (existed && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        existed = ::stat(target.c_str(), &info) == 0;
    }
    if (existed && !S_ISREG(info.st_mode)) return false;  // a folder or a device is never replaced

    std::string folder = target.substr(0, FileNameStart(target));
#ifdef O_TMPFILE
    if (!existed) {
        switch (WriteNewFileUnnamed(folder, target, produce)) {
        case UnnamedWrite::Written: return true;
        case UnnamedWrite::Failed: return false;
        case UnnamedWrite::Unsupported: break;  // write it under a temporary name instead
        }
    }
#endif
    std::string temp;
    int fd = CreateUniqueFile(folder, temp);
    if (fd < 0) return false;

    bool ok = true;
    if (existed) {
        // Keep the earlier file's owner (only root may change it) and mode.
        struct stat created {};
        if (::fstat(fd, &created) == 0 &&
            (created.st_uid != info.st_uid || created.st_gid != info.st_gid)) {
            (void)::fchown(fd, info.st_uid, info.st_gid);
        }
        ok = ::fchmod(fd, info.st_mode & 07777) == 0;
    }
    ok = ok && WriteProduced(fd, produce);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

#else

bool CCore::outTxtFile(const std::function<bool(const TextSink&)>& produce, const std::string& path) const {
    if (path.empty()) return false;
    std::error_code ec;
    if (fs::exists(fs::path(path), ec) && !fs::is_regular_file(fs::path(path), ec)) return false;

    fs::path temp = fs::path(path + ".tavrel.tmp");
    bool ok;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        ok = out.is_open() && produce([&out](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return !out.fail();
        });
        out.close();
        ok = ok && !out.fail();
    }
    if (ok) {
        fs::rename(temp, fs::path(path), ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}

#endif
