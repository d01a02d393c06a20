// The platform layer on Windows (Vista and later; built with MinGW-w64).
// Paths are UTF-8 in the program and UTF-16 at the system calls, always
// absolute and in the \\?\ form, so that any name of any length works
// whatever the ANSI code page is.
#include "platform/platform.h"

#include "produced_writer.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L  // not in MinGW-w64's headers
#endif

namespace platform {

namespace {

std::error_code SystemError(DWORD code) { return std::error_code(static_cast<int>(code), std::system_category()); }
std::error_code LastError() { return SystemError(::GetLastError()); }

// Runs `body`, which returns an error code; running out of memory for a path
// becomes one too, so that no exception leaves this layer.
template <typename Body>
std::error_code Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SystemError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return SystemError(ERROR_INVALID_FUNCTION);
    }
}

HANDLE AsHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle AsNative(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

void CloseQuietly(NativeHandle& handle)
{
    if (handle != kNoHandle)
        ::CloseHandle(AsHandle(handle));
    handle = kNoHandle;
}

// A handle closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return IsValid(m_handle); }
    HANDLE Release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    void Reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (Valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ---- text and paths ----

// UTF-8 to UTF-16. With MB_ERR_INVALID_CHARS, bytes that are not UTF-8 are
// an error (ERROR_NO_UNICODE_TRANSLATION); without, each becomes U+FFFD.
std::error_code Widen(std::string_view text, std::wstring& wide, DWORD flags = MB_ERR_INVALID_CHARS)
{
    wide.clear();
    if (text.empty())
        return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return SystemError(ERROR_BUFFER_OVERFLOW);
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
    if (length <= 0)
        return LastError();
    wide.resize(static_cast<std::size_t>(length));
    if (::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length) != length)
        return LastError();
    return {};
}

// UTF-16 to UTF-8; an unpaired surrogate (which a Windows name may hold and
// UTF-8 cannot) becomes U+FFFD.
std::string Narrow(const wchar_t* text, std::size_t length)
{
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX))
        return {};
    const int size = static_cast<int>(length);
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, size, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}
std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return ::_wcsnicmp(text.c_str(), prefix, std::wcslen(prefix)) == 0;
}

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// `path` made absolute by GetFullPathNameW, which also turns '/' into '\'
// and removes "." and ".." (as Windows does with any path it is given). A
// path already in the \\?\ form is taken as it is.
std::error_code FullPath(const std::wstring& path, std::wstring& full)
{
    if (path.empty())
        return SystemError(ERROR_PATH_NOT_FOUND);
    if (path.find(L'\0') != std::wstring::npos)
        return SystemError(ERROR_INVALID_NAME);
    if (StartsWith(path, L"\\\\?\\")) {
        full = path;
        return {};
    }
    DWORD capacity = MAX_PATH;
    for (;;) {
        full.resize(capacity);
        const DWORD length = ::GetFullPathNameW(path.c_str(), capacity, full.data(), nullptr);
        if (length == 0)
            return LastError();
        if (length < capacity) {
            full.resize(length);
            return {};
        }
        capacity = length;  // the size it needs, terminator included (the working folder may change meanwhile)
    }
}

// `path` as the system calls take it: absolute, then in the \\?\ form
// (\\?\C:\..., \\?\UNC\server\share\...), which lifts the 260-character
// limit and is taken literally. A device (NUL, CON, COM1, \\.\pipe\...) stays
// in the \\.\ form GetFullPathNameW gives it.
std::error_code SystemPath(const std::wstring& path, std::wstring& system)
{
    std::wstring full;
    if (std::error_code error = FullPath(path, full))
        return error;
    if (StartsWith(full, L"\\\\?\\")) {
        system = std::move(full);
    } else if (StartsWith(full, L"\\\\.\\")) {
        // \\.\C:\... names a file like C:\... does; anything else there is a device.
        const bool drive = full.size() >= 7 && std::iswalpha(full[4]) && full[5] == L':' && full[6] == L'\\';
        system = drive ? L"\\\\?\\" + full.substr(4) : std::move(full);
    } else if (full.size() >= 2 && IsSlash(full[0]) && IsSlash(full[1])) {
        system = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        system = L"\\\\?\\" + full;
    }
    return {};
}

std::error_code SystemPath(const std::string& path, std::wstring& system)
{
    std::wstring wide;
    if (path.find('\0') != std::string::npos)
        return SystemError(ERROR_INVALID_NAME);
    if (std::error_code error = Widen(path, wide))
        return error;
    return SystemPath(wide, system);
}

bool IsDevicePath(const std::wstring& system) { return StartsWith(system, L"\\\\.\\"); }

// A name in a folder, as WriteFile and LookUp take it: one component that
// Windows programs can open again. The \\?\ form would take "CON", "a." or
// "x:stream" literally, making files nothing else can reach.
std::error_code CheckName(const std::string& name, std::wstring& wide)
{
    if (name.empty() || name == "." || name == "..")
        return SystemError(ERROR_INVALID_NAME);
    if (name.find('\0') != std::string::npos)
        return SystemError(ERROR_INVALID_NAME);
    if (std::error_code error = Widen(name, wide))
        return error;
    for (wchar_t c : wide) {
        if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c))
            return SystemError(ERROR_INVALID_NAME);
    }
    if (wide.back() == L'.' || wide.back() == L' ')
        return SystemError(ERROR_INVALID_NAME);
    // The DOS device names, with any extension.
    std::wstring stem = wide.substr(0, wide.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    for (const wchar_t* device : kDevices) {
        if (::_wcsicmp(stem.c_str(), device) == 0)
            return SystemError(ERROR_INVALID_NAME);
    }
    if (stem.size() == 4 && (::_wcsnicmp(stem.c_str(), L"COM", 3) == 0 || ::_wcsnicmp(stem.c_str(), L"LPT", 3) == 0) &&
        stem[3] >= L'1' && stem[3] <= L'9')
        return SystemError(ERROR_INVALID_NAME);
    return {};
}

// ---- what a handle is ----

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::uint64_t SizeFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::int64_t ModifiedFrom(const BY_HANDLE_FILE_INFORMATION& info)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                     info.ftLastWriteTime.dwLowDateTime);
}

// Windows has no permission bits (access is the file's ACL); the read-only
// attribute stands for the write bits.
unsigned PermissionsFrom(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u; }

// What `handle` is; `info` is filled for a file or folder on disk. A reparse
// point is only seen as one when opened with FILE_FLAG_OPEN_REPARSE_POINT.
std::error_code Describe(HANDLE handle, FileKind& kind, BY_HANDLE_FILE_INFORMATION& info)
{
    kind = FileKind::Other;
    ::SetLastError(NO_ERROR);
    switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: kind = FileKind::Device; return {};
    case FILE_TYPE_PIPE: kind = FileKind::Fifo; return {};  // a named or anonymous pipe, or a socket
    default:
        if (::GetLastError() != NO_ERROR)
            return LastError();
        return {};
    }
    if (!::GetFileInformationByHandle(handle, &info))
        return LastError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
            kind = FileKind::Link;
            return {};
        }
        // Any other reparse point (a cloud placeholder, a deduplicated file)
        // is the file or folder it stands for.
    }
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
    return {};
}

// Opens what `system` names only to look at it: FILE_READ_ATTRIBUTES is not
// held back by another program's sharing, FILE_FLAG_BACKUP_SEMANTICS opens a
// folder too.
HANDLE OpenToLookAt(const std::wstring& system, DWORD extraFlags = 0)
{
    return ::CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
}

std::error_code LookAt(const std::wstring& system, FileKind& kind, BY_HANDLE_FILE_INFORMATION& info)
{
    Handle handle(OpenToLookAt(system));
    if (!handle.Valid())
        return LastError();
    return Describe(handle.Get(), kind, info);
}

// The folder that `folder` is open on, where it is now (it may have been
// renamed since it was opened), with a '\' after it.
bool CurrentFolderPath(HANDLE folder, std::wstring& path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(folder, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            if (buffer.empty() || buffer.back() != L'\\')
                buffer += L'\\';
            path = std::move(buffer);
            return true;
        }
        buffer.resize(length + 1);
    }
    return false;
}

// ---- temporary names, and removing them when the console ends the process ----

// Random bits for a temporary name; CREATE_NEW settles a collision.
std::uint64_t RandomBits()
{
    std::uint64_t value = 0;
    if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return value;
    static std::atomic<std::uint64_t> counter{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    value = static_cast<std::uint64_t>(now.QuadPart) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
            ::GetCurrentThreadId();
    value += 0x9E3779B97F4A7C15ull * ++counter;
    value ^= value >> 31;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    return value;
}

std::wstring Ascii(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// `prefix`, 16 hexadecimal digits, kTempSuffix.
std::wstring MakeTempName(const std::wstring& prefix)
{
    wchar_t digits[17];
    std::uint64_t value = RandomBits();
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[i] = L"0123456789abcdef"[value & 0xF];
    digits[16] = L'\0';
    return prefix + digits + Ascii(kTempSuffix);
}

// A temporary file that may exist on disk. The console control handler runs
// on a thread of its own while the writers go on, so it reads these through
// lock-free atomics, and a slot it is removing is not given back.
enum SlotState : int {
    kFree,
    kReserved,  // named, not yet on disk
    kCreating,  // a writer is putting the name on disk
    kCreated,   // on disk, until renamed into place or removed
    kRemoving,  // the handler is removing it; the process is ending
};

struct TempSlot {
    std::atomic<int> state{kFree};
    const std::wstring* path = nullptr;  // the writer's; not changed while the name is on disk
};

constexpr std::size_t kTempSlots = 64;
TempSlot g_tempSlots[kTempSlots];
std::atomic<bool> g_ending{false};  // a console control event is ending the process

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the control handler reads these from another thread");

// Holds one slot while the temporary file `path` may exist; `path` must
// outlive it, and is set only while the name is being put on disk. The handler, which waits for a name being put on
// disk, so sees every name that could be left behind; once it runs no name is put on disk.
class TempRegistration {
public:
    explicit TempRegistration(const std::wstring& path)
    {
        for (TempSlot& slot : g_tempSlots) {
            int expected = kFree;
            if (slot.state.compare_exchange_strong(expected, kReserved)) {
                slot.path = &path;
                m_slot = &slot;
                return;
            }
        }
        // More files at once than slots: written all the same, uncovered.
    }
    ~TempRegistration()
    {
        if (!m_slot)
            return;
        for (int state : {kCreated, kReserved}) {
            int expected = state;
            if (m_slot->state.compare_exchange_strong(expected, kFree))
                return;
        }
        // The handler is removing the file and ending the process; the path
        // it reads is this writer's, so this writer waits for the end.
        for (;;)
            ::Sleep(INFINITE);
    }
    TempRegistration(const TempRegistration&) = delete;
    TempRegistration& operator=(const TempRegistration&) = delete;

    // Runs `create`, which puts the name on disk and returns its handle, or
    // INVALID_HANDLE_VALUE with the last error set. Refused
    // (ERROR_OPERATION_ABORTED) once the process is ending.
    template <typename Make>
    HANDLE Create(Make create)
    {
        if (m_slot)
            m_slot->state.store(kCreating);
        HANDLE result = INVALID_HANDLE_VALUE;
        if (g_ending.load()) {
            ::SetLastError(ERROR_OPERATION_ABORTED);
        } else {
            result = create();
        }
        const DWORD savedError = ::GetLastError();
        if (m_slot)
            m_slot->state.store(IsValid(result) ? kCreated : kReserved);
        ::SetLastError(savedError);
        return result;
    }

private:
    TempSlot* m_slot = nullptr;
};

void RemoveTempFiles()
{
    g_ending.store(true);
    for (TempSlot& slot : g_tempSlots) {
        int state;
        // A writer is inside CreateFileW; it comes out soon.
        while ((state = slot.state.load()) == kCreating)
            ::SwitchToThread();
        // A file still open is shared for deleting, and goes with its last handle.
        if (state == kCreated && slot.state.compare_exchange_strong(state, kRemoving))
            (void)::DeleteFileW(slot.path->c_str());
    }
}

BOOL WINAPI OnConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    RemoveTempFiles();
    // Ends at once, as the default handler would, with its status. Not
    // ExitProcess: it would stop the other threads wherever they are and then
    // run the runtime's clean-up, which can wait forever on a lock one of
    // them held.
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// ---- writing ----

std::error_code WriteAll(HANDLE handle, const char* data, std::size_t size)
{
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, data, static_cast<DWORD>(std::min(size, kMaxChunk)), &written, nullptr))
            return LastError();
        if (written == 0)
            return SystemError(ERROR_WRITE_FAULT);
        data += written;
        size -= written;
    }
    return {};
}

std::error_code WriteProduced(HANDLE handle, const TextProducer& produce)
{
    return WriteProducedWith(produce,
                             [handle](const char* data, std::size_t size) { return WriteAll(handle, data, size); });
}

// Closes and removes the temporary file `handle` that could not be completed.
// Marked for deletion through the handle first: that works even while
// another program (a virus scanner) has it open, sharing deletion.
void Discard(HANDLE handle, const std::wstring& path)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool marked = ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(handle);
    if (!marked)
        (void)::DeleteFileW(path.c_str());
}

}  // namespace

std::string ErrorText(const std::error_code& error)
{
    if (error.category() != std::system_category())
        return error.message();
    const auto code = static_cast<DWORD>(error.value());
    wchar_t buffer[1024];
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    std::string text = Narrow(buffer, length);
    // "The system cannot find the file specified.\r\n" reads as strerror's text
    // does, without the full stop (an ideographic one in Chinese) and line end.
    for (;;) {
        if (!text.empty() && std::strchr("\r\n .", text.back())) {
            text.pop_back();
        } else if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE3\x80\x82") == 0) {
            text.resize(text.size() - 3);
        } else {
            break;
        }
    }
    if (!text.empty())
        return text;
    // Not in every system's table (Wine's lacks it).
    if (code == ERROR_DIRECTORY_NOT_SUPPORTED)
        return "An operation is not supported on a directory";
    return "Unknown error " + std::to_string(code);
}

namespace {

// What `path` names, links followed; a device or a pipe is not opened,
// which can have effects of its own.
std::error_code LookAtPath(const std::string& path, FileKind& kind, BY_HANDLE_FILE_INFORMATION& info)
{
    std::wstring system;
    if (std::error_code error = SystemPath(path, system))
        return error;
    if (IsDevicePath(system))
        return SystemError(ERROR_INVALID_FUNCTION);
    return LookAt(system, kind, info);
}

}  // namespace

std::error_code IdentityOf(const std::string& path, FileIdentity& identity)
{
    return Guarded([&] {
        FileKind kind;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = LookAtPath(path, kind, info))
            return error;
        if (kind != FileKind::Regular && kind != FileKind::Folder)
            return SystemError(ERROR_INVALID_FUNCTION);
        identity = IdentityFrom(info);
        return std::error_code();
    });
}

std::error_code SizeOf(const std::string& path, std::uint64_t& size)
{
    return Guarded([&] {
        FileKind kind;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = LookAtPath(path, kind, info))
            return error;
        if (kind != FileKind::Regular)
            return MakeError(Errc::NotRegularFile);
        size = SizeFrom(info);
        return std::error_code();
    });
}

bool IsFolder(const std::string& path) { return !CheckFolder(path); }

std::error_code CheckFolder(const std::string& path)
{
    return Guarded([&] {
        std::wstring system;
        if (std::error_code failed = SystemPath(path, system))
            return failed;
        if (IsDevicePath(system))
            return SystemError(ERROR_DIRECTORY);
        FileKind kind = FileKind::Other;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code failed = LookAt(system, kind, info))
            return failed;
        return kind == FileKind::Folder ? std::error_code() : SystemError(ERROR_DIRECTORY);
    });
}

std::error_code PermissionsOf(const std::string& path, unsigned& permissions)
{
    return Guarded([&] {
        FileKind kind;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = LookAtPath(path, kind, info))
            return error;
        // A folder's read-only attribute only marks it as customised in
        // Explorer; files can be made in it all the same.
        permissions = kind == FileKind::Folder ? 0777u : PermissionsFrom(info.dwFileAttributes);
        return std::error_code();
    });
}

std::error_code ListFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    entries.clear();
    return Guarded([&] {
        std::wstring system;
        if (std::error_code error = SystemPath(folder, system))
            return error;
        if (IsDevicePath(system))
            return SystemError(ERROR_DIRECTORY);
        if (!IsSlash(system.back()))
            system += L'\\';
        WIN32_FIND_DATAW data{};
        // The standard level and no flags: the basic level and large fetches
        // came with Windows 7.
        HANDLE find =
            ::FindFirstFileExW((system + L'*').c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            // A drive's root with nothing in it has not even "." and "..".
            if (code == ERROR_FILE_NOT_FOUND && IsFolder(folder))
                return std::error_code();
            return SystemError(code);
        }
        std::error_code error;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            FolderEntry found;
            found.name = Narrow(name);
            const DWORD attributes = data.dwFileAttributes;
            // For a reparse point the find data carries its tag.
            found.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
            if (found.link) {
                BY_HANDLE_FILE_INFORMATION info{};
                if (LookAt(system + name, found.kind, info))
                    found.kind = FileKind::Other;
            } else {
                found.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
            }
            entries.push_back(std::move(found));
        } while (::FindNextFileW(find, &data));
        if (::GetLastError() != ERROR_NO_MORE_FILES)
            error = LastError();
        ::FindClose(find);
        return error;
    });
}

std::error_code AbsolutePath(const std::string& path, std::string& absolute)
{
    return Guarded([&] {
        std::wstring wide, full;
        if (path.find('\0') != std::string::npos)
            return SystemError(ERROR_INVALID_NAME);
        if (std::error_code error = Widen(path, wide))
            return error;
        if (std::error_code error = FullPath(wide, full))
            return error;
        absolute = Narrow(full);
        return std::error_code();
    });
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
        other.m_fd = kNoHandle;
        other.m_standardInput = false;
    }
    return *this;
}

void InputFile::Close()
{
    if (m_fd != kNoHandle && m_standardInput) {
        // This handle has a position of its own; standard input's is moved.
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(m_base + m_readEnd.load());
        (void)::SetFilePointerEx(::GetStdHandle(STD_INPUT_HANDLE), at, nullptr, FILE_BEGIN);
    }
    m_standardInput = false;
    m_readEnd.store(0);
    CloseQuietly(m_fd);
}

std::error_code InputFile::Open(const std::string& path)
{
    Close();
    m_kind = FileKind::Other;
    return Guarded([&] {
        std::wstring system;
        if (std::error_code error = SystemPath(path, system))
            return error;
        if (IsDevicePath(system)) {
            // NUL, CON, COM1, \\.\pipe\...: refused by name, as opening one can
            // have effects of its own (a pipe's server would see a client).
            m_kind = StartsWith(system, L"\\\\.\\pipe\\") ? FileKind::Fifo : FileKind::Device;
            return MakeError(Errc::NotRegularFile);
        }
        // Shared every way, so that other programs are not held back; a
        // folder opens too (FILE_FLAG_BACKUP_SEMANTICS), so the handle says
        // what it is.
        Handle file(::CreateFileW(system.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.Valid())
            return LastError();
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = Describe(file.Get(), m_kind, info))
            return error;
        if (m_kind != FileKind::Regular)
            return MakeError(Errc::NotRegularFile);
        m_fd = AsNative(file.Release());
        m_base = 0;
        m_size = SizeFrom(info);
        m_permissions = PermissionsFrom(info.dwFileAttributes);
        m_identity = IdentityFrom(info);
        m_modified = ModifiedFrom(info);
        return std::error_code();
    });
}

std::error_code InputFile::OpenStandardInput()
{
    Close();
    m_kind = FileKind::Other;
    return Guarded([&] {
        const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (!IsValid(input))
            return MakeError(Errc::NotRegularFile);
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = Describe(input, m_kind, info))
            return error;
        LARGE_INTEGER at{};
        if (m_kind != FileKind::Regular || !::SetFilePointerEx(input, LARGE_INTEGER{}, &at, FILE_CURRENT) ||
            at.QuadPart < 0 || static_cast<std::uint64_t>(at.QuadPart) > SizeFrom(info))
            return MakeError(Errc::NotRegularFile);
        // A handle of its own, with its own file position: ReadFile at an
        // offset moves the position of a synchronous handle, and standard
        // input's is left where it stands.
        HANDLE own = ::ReOpenFile(input, GENERIC_READ, kShareAll, 0);
        if (!IsValid(own) && !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &own, 0, FALSE,
                                                DUPLICATE_SAME_ACCESS))
            return LastError();
        m_fd = AsNative(own);
        m_base = static_cast<std::uint64_t>(at.QuadPart);
        m_size = SizeFrom(info) - m_base;
        m_permissions = PermissionsFrom(info.dwFileAttributes);
        m_identity = IdentityFrom(info);
        m_modified = ModifiedFrom(info);
        m_standardInput = true;
        return std::error_code();
    });
}

std::error_code InputFile::CreateSpool()
{
    Close();
    return Guarded([&] {
        // GetTempPathW: %TMP%, else %TEMP%, else the profile's folder.
        wchar_t buffer[MAX_PATH + 2];
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
        if (length == 0 || length >= std::size(buffer))
            return length == 0 ? LastError() : SystemError(ERROR_BUFFER_OVERFLOW);
        std::wstring folder;
        if (std::error_code error = SystemPath(std::wstring(buffer, length), folder))
            return error;
        if (folder.back() != L'\\')
            folder += L'\\';
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = folder + MakeTempName(L".tavrel-spool-");
            // Windows has no unnamed files: this one is named, shared with
            // nobody, and deleted by the system when its handle closes, which
            // happens however the process ends.
            Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
            if (!file.Valid()) {
                const DWORD code = ::GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                    continue;
                return SystemError(code);
            }
            BY_HANDLE_FILE_INFORMATION info{};
            (void)::GetFileInformationByHandle(file.Get(), &info);
            m_fd = AsNative(file.Release());
            m_kind = FileKind::Regular;
            m_base = 0;
            m_size = 0;
            m_permissions = 0600;
            m_identity = IdentityFrom(info);
            m_modified = 0;
            return std::error_code();
        }
        return SystemError(ERROR_FILE_EXISTS);
    });
}

std::error_code InputFile::Append(const char* data, std::size_t size)
{
    if (m_fd == kNoHandle)
        return SystemError(ERROR_INVALID_HANDLE);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(m_size);
        at.OffsetHigh = static_cast<DWORD>(m_size >> 32);
        DWORD written = 0;
        if (!::WriteFile(AsHandle(m_fd), data, static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30)),
                         &written, &at))
            return LastError();
        if (written == 0)
            return SystemError(ERROR_WRITE_FAULT);
        data += written;
        size -= written;
        m_size += written;
    }
    return {};
}

// Performance note: reads on one synchronous handle are serialised by the
// system; each is a large block, so the threads that call this still spend
// their time converting, not waiting.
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
    const std::uint64_t position = m_base + offset;
    // The offset in OVERLAPPED makes the read positional (it also moves this
    // handle's file position, which nothing here uses).
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD read = 0;
    if (!::ReadFile(AsHandle(m_fd), data, static_cast<DWORD>(size), &read, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return {};
        return LastError();
    }
    got = read;
    // The furthest any thread has read, for Close to leave standard input there.
    std::uint64_t seen = m_readEnd.load();
    while (offset + got > seen && !m_readEnd.compare_exchange_weak(seen, offset + got)) {
    }
    return {};
}

std::error_code InputFile::CheckUnchanged(const std::string& path) const
{
    return Guarded([&] {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(AsHandle(m_fd), &info))
            return LastError();
        if (SizeFrom(info) != m_base + m_size || ModifiedFrom(info) != m_modified)
            return MakeError(Errc::FileChanged);
        if (path.empty())
            return std::error_code();
        // Replaced under its name (a rename over it) or gone.
        FileIdentity now;
        if (IdentityOf(path, now) || now != m_identity)
            return MakeError(Errc::FileChanged);
        return std::error_code();
    });
}

// ---- StandardInput ----

std::uint64_t StandardInput::SizeHint()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!IsValid(input))
        return 0;
    FileKind kind;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER at{};
    if (Describe(input, kind, info) || kind != FileKind::Regular ||
        !::SetFilePointerEx(input, LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart < 0 ||
        static_cast<std::uint64_t>(at.QuadPart) > SizeFrom(info))
        return 0;
    return SizeFrom(info) - static_cast<std::uint64_t>(at.QuadPart);
}

std::error_code StandardInput::Read(char* data, std::size_t size, std::size_t& got)
{
    got = 0;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!IsValid(input))
        return SystemError(ERROR_INVALID_HANDLE);
    DWORD read = 0;
    if (!::ReadFile(input, data, static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30)), &read,
                    nullptr)) {
        // A pipe whose writer has closed it: the end of the stream.
        if (::GetLastError() == ERROR_BROKEN_PIPE)
            return {};
        return LastError();
    }
    got = read;
    return {};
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
        m_path = std::move(other.m_path);
        other.m_fd = kNoHandle;
    }
    return *this;
}

std::error_code OutputFolder::Open(const std::string& path)
{
    CloseQuietly(m_fd);
    m_path.clear();
    return Guarded([&] {
        std::wstring system;
        if (std::error_code error = SystemPath(path.empty() ? std::string(".") : path, system))
            return error;
        if (IsDevicePath(system))
            return SystemError(ERROR_DIRECTORY);
        // Held open for its identity, shared every way, so that the user can
        // still rename it; a write then finds it under its new name.
        Handle folder(OpenToLookAt(system));
        if (!folder.Valid())
            return LastError();
        FileKind kind;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = Describe(folder.Get(), kind, info))
            return error;
        if (kind != FileKind::Folder)
            return SystemError(ERROR_DIRECTORY);
        if (system.back() != L'\\')
            system += L'\\';
        m_path = std::move(system);
        m_identity = IdentityFrom(info);
        m_fd = AsNative(folder.Release());
        return std::error_code();
    });
}

namespace {

// Opens `name` in the folder `folder` (a '\' after it) with `open`; when the
// folder is no longer where it was (renamed while in use), once more where it
// is now, which then becomes `folder`.
template <typename OpenIn>
HANDLE OpenInFolder(NativeHandle handle, std::wstring& folder, OpenIn open)
{
    HANDLE result = open(folder);
    if (IsValid(result) || ::GetLastError() != ERROR_PATH_NOT_FOUND)
        return result;
    std::wstring now;
    if (!CurrentFolderPath(AsHandle(handle), now) || now == folder) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return result;
    }
    folder = std::move(now);
    return open(folder);
}

std::error_code LookUpIn(NativeHandle handle, std::wstring& folder, const std::wstring& name, EntryStatus& status)
{
    status = EntryStatus{};
    // The entry itself, a symbolic link or junction not followed.
    Handle entry(OpenInFolder(
        handle, folder, [&](const std::wstring& in) { return OpenToLookAt(in + name, FILE_FLAG_OPEN_REPARSE_POINT); }));
    if (!entry.Valid()) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND)
            return {};
        return LastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (std::error_code error = Describe(entry.Get(), status.kind, info))
        return error;
    status.exists = true;
    status.identity = IdentityFrom(info);
    status.permissions = PermissionsFrom(info.dwFileAttributes);
    status.links = info.nNumberOfLinks;
    return {};
}

}  // namespace

std::error_code OutputFolder::LookUp(const std::string& name, EntryStatus& status) const
{
    status = EntryStatus{};
    if (m_fd == kNoHandle)
        return SystemError(ERROR_INVALID_HANDLE);
    return Guarded([&] {
        std::wstring wide;
        if (std::error_code error = CheckName(name, wide))
            return error;
        std::wstring folder = m_path;
        return LookUpIn(m_fd, folder, wide, status);
    });
}

// Windows has no unnamed files, so both namings are the named one: the text
// is written under a hidden-by-name temporary name in the folder, then
// renamed over `name`. A new file gets the folder's inherited ACL;
// `newFileMode` has no meaning here (a read-only attribute taken from it
// would only keep the next run from replacing the file).
//
// MoveFileExW, not ReplaceFileW: it is one rename in the file system, which
// either happens or not; it works when `name` does not exist yet; and it
// replaces a symbolic link itself. ReplaceFileW keeps more of the old file
// (its ACL, streams, creation time) but is several steps that can fail
// half-way, and needs an existing file. The hidden and system attributes are
// carried over by hand.
std::error_code OutputFolder::ReplaceRefusal(const EntryStatus& old)
{
    if (!old.exists)
        return {};
    if (old.kind == FileKind::Folder)
        return SystemError(ERROR_DIRECTORY_NOT_SUPPORTED);
    // A symbolic link is replaced by the new file, never written through.
    if (old.kind != FileKind::Regular && old.kind != FileKind::Link)
        return MakeError(Errc::NotRegularFile);
    // Windows refuses to replace a read-only file (the rename below would
    // fail the same way); refused before the text is written.
    if (old.kind == FileKind::Regular && (old.permissions & 0222) == 0)
        return SystemError(ERROR_ACCESS_DENIED);
    return {};
}

std::error_code OutputFolder::WriteFile(const std::string& name, const TextProducer& produce, unsigned newFileMode,
                                        TempNaming naming, FileIdentity* written, const EntryStatus* before) const
{
    (void)newFileMode;
    (void)naming;
    if (m_fd == kNoHandle)
        return SystemError(ERROR_INVALID_HANDLE);
    return Guarded([&] {
        std::wstring wideName;
        if (std::error_code error = CheckName(name, wideName))
            return error;
        std::wstring folder = m_path;

        EntryStatus old;
        if (before) {
            old = *before;
        } else if (std::error_code error = LookUpIn(m_fd, folder, wideName, old)) {
            return error;
        }
        if (std::error_code refusal = ReplaceRefusal(old))
            return refusal;

        std::wstring temp;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring tempName = MakeTempName(Ascii(kTempPrefix));
            temp.clear();
            TempRegistration registration(temp);
            HANDLE created = registration.Create([&] {
                // Shared for deleting, so that the control handler can remove
                // it while it is open.
                return OpenInFolder(m_fd, folder, [&](const std::wstring& in) {
                    temp = in + tempName;
                    return ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                });
            });
            if (!IsValid(created)) {
                const DWORD code = ::GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                    continue;
                return SystemError(code);
            }
            Handle file(created);
            const std::wstring target = folder + wideName;

            std::error_code error = WriteProduced(file.Get(), produce);
            if (!error && old.exists) {
                // The old file as it is now, once the text is complete: made
                // read-only meanwhile, it is refused here as the rename
                // would refuse it (Wine's rename does not).
                const DWORD attributes = ::GetFileAttributesW(target.c_str());
                const DWORD kept = attributes == INVALID_FILE_ATTRIBUTES || old.kind != FileKind::Regular
                                       ? 0
                                       : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
                    error = SystemError(ERROR_ACCESS_DENIED);
                } else if (kept != 0) {
                    FILE_BASIC_INFO basic{};
                    basic.FileAttributes = kept;
                    if (!::SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic))
                        error = LastError();
                }
            }
            // Performance note: only a file that replaces another is flushed,
            // so that a power loss leaves the old text or the new under its
            // name; a new output has no old text to lose, nor one that
            // replaces a file whose text stays under another name (a backup).
            const bool keptElsewhere = old.kind == FileKind::Regular && old.links > 1;
            if (!error && old.exists && !keptElsewhere && !::FlushFileBuffers(file.Get()))
                error = LastError();
            if (error) {
                Discard(file.Release(), temp);
                return error;
            }
            BY_HANDLE_FILE_INFORMATION info{};
            if (written && ::GetFileInformationByHandle(file.Get(), &info))
                *written = IdentityFrom(info);
            if (!::CloseHandle(file.Release())) {
                error = LastError();
                (void)::DeleteFileW(temp.c_str());
                return error;
            }
            if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                // Held open without delete sharing, read-only, or a folder
                // put there meanwhile: that file stays as it was.
                error = LastError();
                (void)::DeleteFileW(temp.c_str());
                return error;
            }
            return std::error_code();
        }
        return SystemError(ERROR_FILE_EXISTS);
    });
}

std::error_code OutputFolder::OpenSubfolder(const std::string& name, unsigned newFolderMode,
                                            OutputFolder& subfolder) const
{
    (void)newFolderMode;  // a new folder gets the parent's inherited ACL
    if (m_fd == kNoHandle)
        return SystemError(ERROR_INVALID_HANDLE);
    return Guarded([&] {
        std::wstring wideName;
        if (std::error_code error = CheckName(name, wideName))
            return error;
        std::wstring folder = m_path;
        // Links followed: a junction or a symbolic link to a folder is that folder.
        const auto open = [&] {
            return OpenInFolder(m_fd, folder, [&](const std::wstring& in) { return OpenToLookAt(in + wideName); });
        };
        Handle opened(open());
        if (!opened.Valid()) {
            if (::GetLastError() != ERROR_FILE_NOT_FOUND)
                return LastError();
            // Made by another program meanwhile is as good.
            if (!::CreateDirectoryW((folder + wideName).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
                return LastError();
            const HANDLE made = open();
            if (!IsValid(made))
                return LastError();
            opened.Reset(made);
        }
        FileKind kind;
        BY_HANDLE_FILE_INFORMATION info{};
        if (std::error_code error = Describe(opened.Get(), kind, info))
            return error;
        if (kind != FileKind::Folder)
            return SystemError(ERROR_DIRECTORY);
        OutputFolder result;
        result.m_path = folder + wideName + L'\\';
        result.m_identity = IdentityFrom(info);
        result.m_fd = AsNative(opened.Release());
        subfolder = std::move(result);
        return std::error_code();
    });
}

namespace {

// Why CreateHardLinkW can fail where a copy can still be made: a file system
// without hard links (FAT, exFAT), a share or server that refuses them, a file
// with as many names as NTFS allows.
bool HardLinksRefused(DWORD code)
{
    switch (code) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_TOO_MANY_LINKS: return true;
    default: return false;
    }
}

}  // namespace

// A hard link is made under a temporary name, then renamed over the backup,
// so the backup name holds the whole old file or what it held before. Where
// no link can be made, the file is copied with WriteFile, which writes the
// same way. A read-only file is refused as replacing it would be (ReplaceRefusal):
// its link would be read-only too, and could not be removed again on failure.
// A symbolic link at `name` is not the file that was read (FileChanged), as
// on POSIX systems.
std::error_code OutputFolder::KeepBackup(const std::string& name, const std::string& backupName,
                                         const FileIdentity& expected, const EntryStatus* backupNow, bool* linked) const
{
    if (linked)
        *linked = false;
    if (m_fd == kNoHandle)
        return SystemError(ERROR_INVALID_HANDLE);
    return Guarded([&] {
        std::wstring wideName, wideBackup;
        if (std::error_code error = CheckName(name, wideName))
            return error;
        if (std::error_code error = CheckName(backupName, wideBackup))
            return error;
        // One name in any case: the backup would be the file it is meant to keep.
        if (::_wcsicmp(wideName.c_str(), wideBackup.c_str()) == 0)
            return SystemError(ERROR_INVALID_NAME);
        std::wstring folder = m_path;

        // The name itself, a symbolic link not followed: the text kept is
        // the file's, and a link's file is not the one its name replaces.
        EntryStatus source, old;
        if (std::error_code error = LookUpIn(m_fd, folder, wideName, source))
            return error;
        if (!source.exists || source.kind != FileKind::Regular || source.identity != expected)
            return MakeError(Errc::FileChanged);
        if ((source.permissions & 0222) == 0)
            return SystemError(ERROR_ACCESS_DENIED);
        if (backupNow) {
            old = *backupNow;
        } else if (std::error_code error = LookUpIn(m_fd, folder, wideBackup, old)) {
            return error;
        }
        // Already kept (a run stopped before it replaced the file): a rename
        // onto another name of the same file would, in Wine as in POSIX,
        // leave both names.
        if (old.exists && old.kind == FileKind::Regular && old.identity == expected) {
            if (linked)
                *linked = true;
            return std::error_code();
        }
        if (std::error_code refusal = ReplaceRefusal(old))
            return refusal;

        const auto copy = [&]() -> std::error_code {
            Handle file(OpenInFolder(m_fd, folder, [&](const std::wstring& in) {
                return ::CreateFileW(
                    (in + wideName).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            }));
            if (!file.Valid()) {
                const DWORD code = ::GetLastError();
                return code == ERROR_FILE_NOT_FOUND ? MakeError(Errc::FileChanged) : SystemError(code);
            }
            FileKind kind;
            BY_HANDLE_FILE_INFORMATION info{};
            if (std::error_code error = Describe(file.Get(), kind, info))
                return error;
            if (kind != FileKind::Regular || IdentityFrom(info) != expected)
                return MakeError(Errc::FileChanged);
            std::error_code readError;
            bool changed = false;
            const TextProducer produce = [&](const TextSink& sink) {
                std::string block(std::size_t{1} << 18, '\0');
                std::uint64_t copied = 0;
                for (;;) {
                    DWORD got = 0;
                    if (!::ReadFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
                        readError = LastError();
                        return false;
                    }
                    if (got == 0)
                        break;
                    copied += got;
                    if (!sink(std::string_view(block.data(), got)))
                        return false;
                }
                // Written to while it was copied: the copy may be neither
                // the old text nor a later one, and is not kept.
                BY_HANDLE_FILE_INFORMATION now{};
                changed = !::GetFileInformationByHandle(file.Get(), &now) || SizeFrom(now) != copied ||
                          ModifiedFrom(now) != ModifiedFrom(info);
                return !changed;
            };
            const std::error_code error = WriteFile(backupName, produce, 0666, TempNaming::Named, nullptr, &old);
            if (changed)
                return MakeError(Errc::FileChanged);
            if (readError || error)
                return readError ? readError : error;
            // On the disk before the file it keeps is replaced, which its
            // writer flushes: a power cut then leaves the old text somewhere.
            Handle written(OpenInFolder(m_fd, folder, [&](const std::wstring& in) {
                return ::CreateFileW((in + wideBackup).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            }));
            if (!written.Valid() || !::FlushFileBuffers(written.Get()))
                return LastError();
            return std::error_code();
        };

        std::wstring temp;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring tempName = MakeTempName(Ascii(kTempPrefix));
            temp.clear();
            TempRegistration registration(temp);
            HANDLE created = registration.Create([&] {
                return OpenInFolder(m_fd, folder, [&](const std::wstring& in) {
                    temp = in + tempName;
                    if (!::CreateHardLinkW(temp.c_str(), (in + wideName).c_str(), nullptr))
                        return INVALID_HANDLE_VALUE;
                    // The name just made, to see which file it is.
                    HANDLE link = OpenToLookAt(temp, FILE_FLAG_OPEN_REPARSE_POINT);
                    if (!IsValid(link)) {
                        const DWORD code = ::GetLastError();
                        (void)::DeleteFileW(temp.c_str());
                        ::SetLastError(code);
                    }
                    return link;
                });
            });
            if (!IsValid(created)) {
                const DWORD code = ::GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                    continue;
                if (code == ERROR_FILE_NOT_FOUND)
                    return MakeError(Errc::FileChanged);
                if (HardLinksRefused(code))
                    return copy();
                return SystemError(code);
            }
            FileKind kind;
            BY_HANDLE_FILE_INFORMATION info{};
            std::error_code error = Describe(created, kind, info);
            ::CloseHandle(created);
            // Replaced between the look-up and the link: the link is to another file
            // (or to a symbolic link put there).
            if (!error && (kind != FileKind::Regular || IdentityFrom(info) != expected))
                error = MakeError(Errc::FileChanged);
            if (!error && !::MoveFileExW(temp.c_str(), (folder + wideBackup).c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                error = LastError();  // the old backup held open without delete sharing: it stays
            if (error)
                (void)::DeleteFileW(temp.c_str());
            if (!error && linked)
                *linked = true;
            return error;
        }
        return SystemError(ERROR_FILE_EXISTS);
    });
}

// ---- console control, console, processors, memory ----

void InstallSignalCleanup()
{
    // Ctrl+C, Ctrl+Break, closing the console window, logging off, shutting
    // down. The handler runs on a thread of its own, so nothing is blocked;
    // Ctrl+C ignored by whoever started us (CREATE_NEW_PROCESS_GROUP) stays
    // ignored, as the system then does not call handlers for it.
    static const bool installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    (void)installed;
}

void EnsureStandardDescriptors()
{
    // Handles are never reused for standard ones as descriptors are; this
    // only makes writes to a missing one go nowhere, as on POSIX systems.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (IsValid(::GetStdHandle(which)))
            continue;
        const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        if (IsValid(null))
            ::SetStdHandle(which, null);
    }
}

namespace {
HANDLE HandleOf(Stream stream)
{
    return ::GetStdHandle(stream == Stream::Input    ? STD_INPUT_HANDLE
                          : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE);
}
}  // namespace

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    const HANDLE handle = HandleOf(stream);
    return IsValid(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

namespace {

// `text` in upper case as the file system compares names, so that a pattern
// matches in any case.
std::wstring Folded(const std::wstring& text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return text;
    std::wstring folded(text.size(), L'\0');
    const int length =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()),
                        folded.data(), static_cast<int>(folded.size()), nullptr, nullptr, 0);
    if (length <= 0)
        return text;
    folded.resize(static_cast<std::size_t>(length));
    return folded;
}

// Whether the long name `name` matches `pattern`, '*' standing for any run of
// UTF-16 units and '?' for one, as the system counts them (both folded).
// FindFirstFileExW matches the 8.3 short names too, so that "*.txt" would
// also give "a.txta" (A~1.TXT): what it finds is matched again here.
bool MatchesWildcard(const std::wstring& name, const std::wstring& pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t star = std::wstring::npos, resume = 0;  // the last '*' seen, and where its run ends for now
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (star != std::wstring::npos) {
            n = ++resume;
            p = star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

// cmd and PowerShell hand `*.txt` to the program as typed, and the command
// line is too short for a long list of names anyway: the program expands it.
std::error_code ExpandWildcards(const std::string& argument, std::vector<std::string>& paths)
{
    paths.clear();
    return Guarded([&] {
        // The folder part as typed, separator and all ("dir\", "dir/", "C:",
        // nothing): each name found is put after it.
        std::size_t cut = argument.find_last_of("\\/");
        if (cut != std::string::npos) {
            ++cut;
        } else {
            cut = argument.size() >= 2 && argument[1] == ':' ? 2 : 0;
        }
        const std::string folderPart = argument.substr(0, cut);
        const std::string pattern = argument.substr(cut);
        // The '?' of "\\?\" is no wildcard.
        std::string_view before = folderPart;
        if (before.rfind("\\\\?\\", 0) == 0 || before.rfind("\\\\.\\", 0) == 0)
            before.remove_prefix(4);
        if (pattern.find_first_of("*?") == std::string::npos || before.find_first_of("*?") != std::string::npos) {
            paths.push_back(argument);
            return std::error_code();
        }

        std::wstring widePattern, system;
        if (std::error_code error = Widen(pattern, widePattern))
            return error;
        if (std::error_code error = SystemPath(folderPart.empty() ? std::string(".") : folderPart, system))
            return error;
        if (IsDevicePath(system))
            return SystemError(ERROR_PATH_NOT_FOUND);
        if (!IsSlash(system.back()))
            system += L'\\';
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileExW((system + widePattern).c_str(), FindExInfoStandard, &data,
                                         FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE)
            return LastError();  // ERROR_FILE_NOT_FOUND when nothing matches
        const std::wstring folded = Folded(widePattern);
        std::error_code error;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            if (!MatchesWildcard(Folded(name), folded))
                continue;
            paths.push_back(folderPart + Narrow(name));
        } while (::FindNextFileW(find, &data));
        if (::GetLastError() != ERROR_NO_MORE_FILES)
            error = LastError();
        ::FindClose(find);
        if (!error && paths.empty())
            error = SystemError(ERROR_FILE_NOT_FOUND);
        if (error) {
            paths.clear();
            return error;
        }
        std::sort(paths.begin(), paths.end());
        return std::error_code();
    });
}

void UseBinaryStandardStreams()
{
    (void)::_setmode(::_fileno(stdin), _O_BINARY);
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
}

namespace {

// UTF-16 to a console, in pieces, as old consoles refuse large writes; never
// between the two halves of a surrogate pair.
std::error_code WriteUnitsInPieces(const wchar_t* units, std::size_t count, const ConsoleText::UnitsWrite& write)
{
    constexpr std::size_t kPiece = 8192;
    std::size_t at = 0;
    while (at < count) {
        std::size_t piece = std::min(kPiece, count - at);
        if (piece > 1 && at + piece < count && IS_HIGH_SURROGATE(units[at + piece - 1]))
            --piece;
        if (std::error_code error = write(units + at, piece))
            return error;
        at += piece;
    }
    return {};
}

std::error_code WriteConsoleUnits(HANDLE handle, const wchar_t* units, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!::WriteConsoleW(handle, units, static_cast<DWORD>(count), &written, nullptr))
            return LastError();
        if (written == 0)
            return SystemError(ERROR_WRITE_FAULT);
        units += written;
        count -= written;
    }
    return {};
}

ConsoleText::UnitsWrite ConsoleWriter(HANDLE handle)
{
    return [handle](const wchar_t* units, std::size_t count) { return WriteConsoleUnits(handle, units, count); };
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return IsValid(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

constexpr wchar_t kReplacement = 0xFFFD;

// `bytes` in `codePage` appended to `wide`; false, and `wide` as it was, when
// some of them do not decode.
bool AppendDecoded(UINT codePage, std::string_view bytes, std::wstring& wide)
{
    if (bytes.empty())
        return true;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    const std::size_t before = wide.size();
    wide.resize(before + static_cast<std::size_t>(length));
    if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data() + before, length) ==
        length)
        return true;
    wide.resize(before);
    return false;
}

// GBK or Big5 as the system's code page reads it. Without
// MB_ERR_INVALID_CHARS a byte it lacks would become the code page's own
// default character; one at a time, such a character shows as U+FFFD.
void DecodeDoubleByte(UINT codePage, std::string_view bytes, std::wstring& wide)
{
    if (AppendDecoded(codePage, bytes, wide))
        return;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x81 && byte <= 0xFE && at + 1 < bytes.size() &&
            AppendDecoded(codePage, bytes.substr(at, 2), wide)) {
            at += 2;
            continue;
        }
        if (!AppendDecoded(codePage, bytes.substr(at, 1), wide))
            wide += kReplacement;
        ++at;
    }
}

// UTF-16 as it is, its byte order taken into account; a surrogate without
// its partner shows as U+FFFD.
void DecodeUtf16(std::string_view bytes, bool bigEndian, std::wstring& wide)
{
    const std::size_t first = wide.size();
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        wide += static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    for (std::size_t i = first; i < wide.size(); ++i) {
        if (IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() && IS_LOW_SURROGATE(wide[i + 1])) {
            ++i;
        } else if (IS_HIGH_SURROGATE(wide[i]) || IS_LOW_SURROGATE(wide[i])) {
            wide[i] = kReplacement;
        }
    }
}

void Decode(std::string_view bytes, ConsoleEncoding encoding, std::wstring& wide)
{
    switch (encoding) {
    case ConsoleEncoding::Gbk: DecodeDoubleByte(936, bytes, wide); return;
    case ConsoleEncoding::Big5: DecodeDoubleByte(950, bytes, wide); return;
    case ConsoleEncoding::Utf8: {
        // Without MB_ERR_INVALID_CHARS each byte that is not UTF-8 becomes U+FFFD.
        std::wstring decoded;
        if (Widen(bytes, decoded, 0))
            decoded.assign(1, kReplacement);
        wide += decoded;
        return;
    }
    case ConsoleEncoding::Utf16Le: DecodeUtf16(bytes, false, wide); return;
    case ConsoleEncoding::Utf16Be: DecodeUtf16(bytes, true, wide); return;
    }
}

}  // namespace

std::error_code WriteText(Stream stream, std::string_view text)
{
    const HANDLE handle = HandleOf(stream);
    if (!IsValid(handle))
        return SystemError(ERROR_INVALID_HANDLE);
    if (!IsConsole(handle))
        return WriteAll(handle, text.data(), text.size());
    return Guarded([&] {
        // A console takes Unicode whatever its code page; a byte that is not
        // UTF-8 shows as U+FFFD.
        std::wstring wide;
        if (std::error_code error = Widen(text, wide, 0))
            return error;
        return WriteUnitsInPieces(wide.data(), wide.size(), ConsoleWriter(handle));
    });
}

ConsoleText::ConsoleText(Stream stream, ConsoleEncoding encoding) : m_stream(stream), m_encoding(encoding)
{
    const HANDLE handle = HandleOf(stream);
    if (IsConsole(handle))
        m_write = ConsoleWriter(handle);
}

ConsoleText::ConsoleText(ConsoleEncoding encoding, UnitsWrite write)
    : m_stream(Stream::Output), m_encoding(encoding), m_write(std::move(write))
{
}

std::error_code ConsoleText::Write(std::string_view piece)
{
    if (!m_write) {
        const HANDLE handle = HandleOf(m_stream);
        if (!IsValid(handle))
            return SystemError(ERROR_INVALID_HANDLE);
        return WriteAll(handle, piece.data(), piece.size());
    }
    return Guarded([&] {
        m_held.append(piece);
        const std::size_t whole = WholeCharacters(m_held, m_encoding);
        std::wstring wide;
        Decode(std::string_view(m_held).substr(0, whole), m_encoding, wide);
        m_held.erase(0, whole);
        std::size_t skip = 0;
        if (!m_started && !wide.empty()) {
            m_started = true;
            if (wide[0] == 0xFEFF)
                skip = 1;  // a mark says how the file is stored, not what it says
        }
        return WriteUnitsInPieces(wide.data() + skip, wide.size() - skip, m_write);
    });
}

std::error_code ConsoleText::Finish()
{
    if (!m_write || m_held.empty())
        return {};
    m_held.clear();
    const wchar_t cut = kReplacement;
    return WriteUnitsInPieces(&cut, 1, m_write);
}

bool UseMessagesLanguage(const char* language)
{
    // The system's message boxes and pickers follow its display language.
    (void)language;
    return false;
}

std::size_t ProcessorCount()
{
    // The processors this process may run on (its affinity mask), which can
    // be fewer than the machine has.
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
    // No mask when the process's threads span several processor groups.
    return std::max<std::size_t>(1, ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

bool EnvironmentValue(const char* name, std::string& value)
{
    std::wstring wide;
    if (Widen(name, wide))
        return false;
    const wchar_t* found = _wgetenv(wide.c_str());
    if (!found)
        return false;
    value = Narrow(found);
    return true;
}

void AdviseHugePages(void* data, std::size_t size)
{
    // Large pages on Windows need a privilege and VirtualAlloc from the start.
    (void)data;
    (void)size;
}

}  // namespace platform
