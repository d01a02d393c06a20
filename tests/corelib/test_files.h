// Real files in a temporary folder, for the tests of every layer above convert/.
// Paths are std::string as the program takes them: the file system's bytes
// on POSIX systems, UTF-8 on Windows (turned into UTF-16 only at the calls).
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#include <winioctl.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel_test {

#ifdef _WIN32
constexpr char kSeparator = '\\';

inline std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0)
        throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

inline std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// A path for std::filesystem and the streams. Past MAX_PATH only a path
// that starts with "\\?\" is opened, and that form takes backslashes only.
inline std::filesystem::path FsPath(const std::string& path)
{
    std::wstring wide = Wide(path);
    if (wide.size() >= MAX_PATH - 12 && wide.size() > 2 && wide[1] == L':') {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        wide = L"\\\\?\\" + wide;
    }
    return std::filesystem::path(wide);
}
#else
constexpr char kSeparator = '/';

inline std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }
#endif

// A fresh folder, removed with all it holds when the object goes.
class TempFolder {
public:
    TempFolder()
    {
#ifdef _WIN32
        wchar_t base[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
        if (length == 0 || length > MAX_PATH)
            throw std::runtime_error("GetTempPathW failed");
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0;; ++attempt) {
            const std::wstring path = std::wstring(base, length) + L"tavrel-test-" +
                                      std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
            if (::CreateDirectoryW(path.c_str(), nullptr)) {
                m_path = Utf8(path);
                break;
            }
            if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 1000)
                throw std::runtime_error("CreateDirectoryW failed");
        }
#else
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrel-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(FsPath(m_path), ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // The folder with a separator after it, as parsePath gives it.
    std::string Dir() const { return m_path + kSeparator; }
    std::string operator/(const std::string& name) const { return m_path + kSeparator + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void MakeFolder(const std::string& path) { std::filesystem::create_directories(FsPath(path)); }

// Names in a folder, sorted: shows a temporary file left behind.
inline std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder))) {
#ifdef _WIN32
        names.push_back(Utf8(entry.path().filename().wstring()));
#else
        names.push_back(entry.path().filename().string());
#endif
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file of `size` bytes that takes no room on disk: a sparse file (Windows
// needs to be told, or it allocates the whole of it).
inline void MakeSparseFile(const std::string& path, std::uint64_t size)
{
    WriteFile(path, "");
#ifdef _WIN32
    HANDLE file = ::CreateFileW(FsPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    DWORD returned = 0;
    const bool sparse = ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = sparse && ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    if (!sized)
        throw std::runtime_error("cannot make sparse " + path);
#else
    std::filesystem::resize_file(path, size);
#endif
}

// Whether a symbolic link can be made here: Windows gives that right only to
// administrators and in developer mode.
inline bool MakeSymlink(const std::string& target, const std::string& link)
{
    std::error_code error;
    std::filesystem::create_symlink(FsPath(target), FsPath(link), error);
    return !error;
}

#ifdef _WIN32
// A named pipe with its server end waiting, so that opening it by name
// succeeds at once: the Windows counterpart of a FIFO.
class NamedPipe {
public:
    NamedPipe()
    {
        static std::atomic<unsigned> counter{0};
        m_path =
            "\\\\.\\pipe\\tavrel-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
        m_handle = ::CreateNamedPipeW(Wide(m_path).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096,
                                      4096, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("CreateNamedPipeW failed");
    }
    ~NamedPipe() { ::CloseHandle(m_handle); }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};
#else
// The permission bits of what `path` names (a link itself, not its target).
inline mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    return info.st_mode & 07777;
}

// Sets the umask for one test, so that the mode of a new file is known.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

// Makes writes past `bytes` fail with EFBIG for the whole process (permission
// bits do not stop root, a file size limit does). Restored when the object
// goes; use it only where no other thread of the test writes files.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};
#endif

}  // namespace tavrel_test
