#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "native_files.h"  // windows.h first, lean
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native_files.h"
#include "test_files.h"  // umask, mode bits, file size limit
#endif

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform_test::IsTempName;
using platform_test::Join;
using platform_test::ListNames;
using platform_test::MakeFolder;
using platform_test::ReadFile;
using platform_test::TempFolder;
using platform_test::WriteFile;

platform::TextProducer Text(std::string text)
{
    return [text](const platform::TextSink& sink) { return sink(text); };
}

std::error_code SystemError(int code) { return std::error_code(code, std::system_category()); }

const std::error_code kNotRegular = platform::MakeError(platform::Errc::NotRegularFile);

#ifdef _WIN32
#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L  // not in MinGW-w64's headers
#endif
const std::error_code kMissing = SystemError(ERROR_FILE_NOT_FOUND);
const std::error_code kBadName = SystemError(ERROR_INVALID_NAME);
const std::error_code kIsFolder = SystemError(ERROR_DIRECTORY_NOT_SUPPORTED);
#else
const std::error_code kMissing = SystemError(ENOENT);
const std::error_code kBadName = SystemError(EINVAL);
const std::error_code kIsFolder = SystemError(EISDIR);
#endif

std::string ReadAll(const platform::InputFile& file, std::uint64_t from = 0)
{
    std::string bytes(4096, '\0');
    std::size_t got = 0;
    if (file.ReadAt(from, bytes.data(), bytes.size(), got))
        throw std::runtime_error("cannot read");
    bytes.resize(got);
    return bytes;
}

// ---- reading ----

TEST(InputFile, RefusesAnythingButARegularFileWithoutBlocking)
{
    TempFolder folder;
    MakeFolder(folder / "sub");
#ifdef _WIN32
    // A pipe with one instance and no client: opening it would take that
    // instance (its server would see a client).
    const std::wstring pipeName = L"\\\\.\\pipe\\tavrel-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                     0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::pair<std::string, platform::FileKind> cases[] = {
        {folder / "sub", platform::FileKind::Folder}, {folder.Path() + "/sub/", platform::FileKind::Folder},
        {"NUL", platform::FileKind::Device},          {"nul", platform::FileKind::Device},
        {"CON", platform::FileKind::Device},          {"COM1", platform::FileKind::Device},
        {"\\\\.\\NUL", platform::FileKind::Device},   {platform_test::Utf8(pipeName), platform::FileKind::Fifo},
    };
#else
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);  // no writer: opening it plainly would wait forever
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("fifo", folder / "link-to-fifo");

    const std::pair<std::string, platform::FileKind> cases[] = {
        {folder / "sub", platform::FileKind::Folder},        {folder / "fifo", platform::FileKind::Fifo},
        {folder / "link-to-fifo", platform::FileKind::Fifo}, {folder / "sock", platform::FileKind::Socket},
        {"/dev/zero", platform::FileKind::Device},           {"/dev/null", platform::FileKind::Device},
    };
#endif
    for (const auto& [path, kind] : cases) {
        platform::InputFile file;
        EXPECT_EQ(file.Open(path), kNotRegular) << path;
        EXPECT_EQ(file.Kind(), kind) << path;
    }
#ifdef _WIN32
    // The pipe's one instance is still free for a client.
    HANDLE client = ::CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (client != INVALID_HANDLE_VALUE)
        ::CloseHandle(client);
    ::CloseHandle(pipe);
#else
    ::close(sock);
#endif

    platform::InputFile missing;
    EXPECT_EQ(missing.Open(folder / "missing"), kMissing);
}

TEST(InputFile, ReadsAFileAsItWasWhenOpened)
{
    TempFolder folder;
    WriteFile(folder / "grows.txt", "first line\n");
    platform::InputFile file;
#ifdef _WIN32
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "grows.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_FALSE(file.Open(folder / "grows.txt"));
    EXPECT_EQ(file.Permissions(), 0444u);  // the read-only attribute
    ::SetFileAttributesW(platform_test::Long(folder / "grows.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    ASSERT_EQ(::chmod((folder / "grows.txt").c_str(), 0640), 0);
    std::filesystem::create_symlink("grows.txt", folder / "link.txt");
    ASSERT_FALSE(file.Open(folder / "link.txt"));  // links are followed for reading
    EXPECT_EQ(file.Permissions(), 0640u);
#endif
    EXPECT_EQ(file.Kind(), platform::FileKind::Regular);
    EXPECT_EQ(file.Size(), 11u);
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "grows.txt", identity));
    EXPECT_EQ(file.Identity(), identity);

    platform_test::AppendTo(folder / "grows.txt", "written while it was read\n");  // shared for writing
    EXPECT_EQ(ReadAll(file), "first line\n");
    EXPECT_EQ(ReadAll(file, 6), "line\n");
    EXPECT_EQ(ReadAll(file, 11), "");

    platform::InputFile other;
    ASSERT_FALSE(other.Open(folder / "grows.txt"));
    EXPECT_EQ(other.Identity(), identity);
    platform::FileIdentity folderIdentity;
    ASSERT_FALSE(platform::IdentityOf(folder.Path(), folderIdentity));
    EXPECT_NE(folderIdentity, identity);
}

// A regular file's size by its path, links followed; nothing else has one.
TEST(SizeOf, GivesARegularFilesBytesAndRefusesAFolder)
{
    TempFolder folder;
    WriteFile(folder / "eleven.txt", "first line\n");
    WriteFile(folder / "empty.txt", "");
    std::uint64_t size = 7;
    ASSERT_FALSE(platform::SizeOf(folder / "eleven.txt", size));
    EXPECT_EQ(size, 11u);
    ASSERT_FALSE(platform::SizeOf(folder / "empty.txt", size));
    EXPECT_EQ(size, 0u);
#ifndef _WIN32
    std::filesystem::create_symlink("eleven.txt", folder / "link.txt");
    size = 0;
    ASSERT_FALSE(platform::SizeOf(folder / "link.txt", size));
    EXPECT_EQ(size, 11u);
#endif
    size = 7;
    EXPECT_EQ(platform::SizeOf(folder.Path(), size), kNotRegular);
    EXPECT_EQ(platform::SizeOf(folder / "missing", size), kMissing);
    EXPECT_EQ(size, 7u);  // left as it was
}

// A small variable holding the temporary folder, for one test.
class ScopedTempFolderVariable {
public:
    explicit ScopedTempFolderVariable(const std::string& folder)
    {
#ifdef _WIN32
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(L"TMP", old, 32768);
        m_had = length > 0 && length < 32768;
        if (m_had)
            m_old.assign(old, length);
        ::SetEnvironmentVariableW(L"TMP", platform_test::Wide(folder).c_str());
#else
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
#endif
    }
    ~ScopedTempFolderVariable()
    {
#ifdef _WIN32
        ::SetEnvironmentVariableW(L"TMP", m_had ? m_old.c_str() : nullptr);
#else
        if (m_had) {
            ::setenv("TMPDIR", m_old.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
#endif
    }
    ScopedTempFolderVariable(const ScopedTempFolderVariable&) = delete;
    ScopedTempFolderVariable& operator=(const ScopedTempFolderVariable&) = delete;

private:
    bool m_had = false;
#ifdef _WIN32
    std::wstring m_old;
#else
    std::string m_old;
#endif
};

TEST(InputFile, ASpoolIsReadLikeAFileAndGoneOnceClosed)
{
    TempFolder folder;
    platform::InputFile spool;
    {
        ScopedTempFolderVariable temp(folder.Path());
        ASSERT_FALSE(spool.CreateSpool());
    }
    EXPECT_EQ(spool.Kind(), platform::FileKind::Regular);
    EXPECT_EQ(spool.Size(), 0u);
    ASSERT_FALSE(spool.Append("first ", 6));
    ASSERT_FALSE(spool.Append("second", 6));
    EXPECT_EQ(spool.Size(), 12u);
    EXPECT_EQ(ReadAll(spool), "first second");
    EXPECT_EQ(ReadAll(spool, 6), "second");
#ifdef _WIN32
    // Windows has no unnamed files: it has a name while open, and nobody
    // else can open it.
    const std::vector<std::string> names = ListNames(folder.Path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".tavrel-spool-", 0), 0u) << names[0];
    HANDLE other =
        ::CreateFileW(platform_test::Long(folder / names[0]).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE)
        ::CloseHandle(other);
#else
    EXPECT_TRUE(ListNames(folder.Path()).empty());
#endif
    spool.Close();
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

// ---- standard input and output ----

#ifdef _WIN32
using NativeStream = HANDLE;
void CloseStream(NativeStream stream) { ::CloseHandle(stream); }
void MakePipe(NativeStream& read, NativeStream& write) { ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0)); }
void Put(NativeStream stream, const std::string& bytes)
{
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}
std::string TakeAll(NativeStream stream)
{
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (::ReadFile(stream, block, sizeof block, &got, nullptr) && got > 0)
        bytes.append(block, got);
    return bytes;
}
#else
using NativeStream = int;
void CloseStream(NativeStream stream) { ::close(stream); }
void MakePipe(NativeStream& read, NativeStream& write)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    read = fds[0];
    write = fds[1];
}
void Put(NativeStream stream, const std::string& bytes)
{
    ASSERT_EQ(::write(stream, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}
std::string TakeAll(NativeStream stream)
{
    std::string bytes;
    char block[4096];
    ssize_t got;
    while ((got = ::read(stream, block, sizeof block)) > 0)
        bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
}
#endif

// `path` opened for reading, standing at `offset`, as a shell's redirect leaves it.
void OpenAt(const std::string& path, std::uint64_t offset, NativeStream& stream)
{
#ifdef _WIN32
    stream = ::CreateFileW(platform_test::Long(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(stream, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(::SetFilePointerEx(stream, at, nullptr, FILE_BEGIN));
#else
    stream = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(stream, 0);
    ASSERT_EQ(::lseek(stream, static_cast<off_t>(offset), SEEK_SET), static_cast<off_t>(offset));
#endif
}

// Puts `stream` in the place of standard input or output for one test.
class ScopedStandardStream {
public:
    ScopedStandardStream(platform::Stream which, NativeStream stream)
    {
#ifdef _WIN32
        m_which = which == platform::Stream::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE;
        m_old = ::GetStdHandle(m_which);
        ::SetStdHandle(m_which, stream);
#else
        m_which = which == platform::Stream::Input ? STDIN_FILENO : STDOUT_FILENO;
        std::fflush(stdout);
        m_old = ::dup(m_which);
        ::dup2(stream, m_which);
#endif
    }
    ~ScopedStandardStream()
    {
#ifdef _WIN32
        ::SetStdHandle(m_which, m_old);
#else
        ::dup2(m_old, m_which);
        ::close(m_old);
#endif
    }
    ScopedStandardStream(const ScopedStandardStream&) = delete;
    ScopedStandardStream& operator=(const ScopedStandardStream&) = delete;

private:
#ifdef _WIN32
    DWORD m_which;
    HANDLE m_old;
#else
    int m_which;
    int m_old;
#endif
};

std::string ReadStandardInput()
{
    std::string bytes;
    char block[4096];
    std::size_t got = 0;
    do {
        if (platform::StandardInput::Read(block, sizeof block, got))
            throw std::runtime_error("cannot read");
        bytes.append(block, got);
    } while (got > 0);
    return bytes;
}

TEST(StandardInput, AFileIsReadInPlaceFromWhereItStands)
{
    TempFolder folder;
    WriteFile(folder / "in.txt", "skipped|the rest");
    NativeStream in{};
    ASSERT_NO_FATAL_FAILURE(OpenAt(folder / "in.txt", 8, in));
    std::string inPlace, streamed;
    std::uint64_t hint = 0;
    std::error_code opened;
    platform::FileKind kind;
    std::uint64_t size = 0;
    {
        ScopedStandardStream redirect(platform::Stream::Input, in);
        hint = platform::StandardInput::SizeHint();
        platform::InputFile file;
        opened = file.OpenStandardInput();
        kind = file.Kind();
        size = file.Size();
        if (!opened)
            inPlace = ReadAll(file);
        streamed = ReadStandardInput();  // standard input still stands where it stood
    }
    CloseStream(in);
    EXPECT_EQ(hint, 8u);
    ASSERT_FALSE(opened) << opened.message();
    EXPECT_EQ(kind, platform::FileKind::Regular);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(inPlace, "the rest");
    EXPECT_EQ(streamed, "the rest");
}

// Once a redirected file read in place is closed, standard input stands just
// after what was read, as if it had been read as a stream, so that the next
// reader (`{ tavrel-cli --to-full; cat; } < file`) does not read it again.
TEST(StandardInput, AFileReadInPlaceIsLeftWhereTheReadingEnded)
{
    TempFolder folder;
    WriteFile(folder / "in.txt", "skipped|the rest");
    struct Case {
        std::uint64_t from;  // the last read, up to its end
        std::size_t size;
        const char* left;
    };
    const Case cases[] = {
        {0, 0, "the rest"},  // opened and closed unread, as a small stream is before it is streamed
        {0, 4, "rest"},
        {4, 100, ""},  // to the end, as the converter reads it
        {0, 100, ""},
    };
    for (const Case& c : cases) {
        NativeStream in{};
        ASSERT_NO_FATAL_FAILURE(OpenAt(folder / "in.txt", 8, in));
        std::error_code opened;
        std::string read, left;
        {
            ScopedStandardStream redirect(platform::Stream::Input, in);
            {
                platform::InputFile file;
                opened = file.OpenStandardInput();
                std::string bytes(c.size, '\0');
                std::size_t got = 0;
                if (!opened && c.size > 0 && !file.ReadAt(c.from, bytes.data(), bytes.size(), got))
                    read = bytes.substr(0, got);
            }
            left = ReadStandardInput();
        }
        CloseStream(in);
        ASSERT_FALSE(opened) << opened.message();
        EXPECT_EQ(read, std::string("the rest").substr(static_cast<std::size_t>(c.from), c.size)) << c.from;
        EXPECT_EQ(left, c.left) << c.from << " " << c.size;
    }
}

TEST(StandardInput, APipeIsAStreamReadToItsEnd)
{
    NativeStream read{}, write{};
    MakePipe(read, write);
    Put(write, "piped text");
    CloseStream(write);  // the end of the stream (a broken pipe on Windows)
    std::uint64_t hint = 1;
    std::error_code opened;
    platform::FileKind kind;
    std::string streamed;
    {
        ScopedStandardStream redirect(platform::Stream::Input, read);
        hint = platform::StandardInput::SizeHint();
        platform::InputFile file;
        opened = file.OpenStandardInput();
        kind = file.Kind();
        streamed = ReadStandardInput();
    }
    CloseStream(read);
    EXPECT_EQ(hint, 0u);
    EXPECT_EQ(opened, kNotRegular);
    EXPECT_EQ(kind, platform::FileKind::Fifo);
    EXPECT_EQ(streamed, "piped text");
}

TEST(WriteText, GivesABytePipeTheBytesAsTheyAre)
{
    NativeStream read{}, write{};
    MakePipe(read, write);
    const std::string text = "中文 ＡＢＣ text\r\n\xFF not UTF-8\n";
    bool terminal = true;
    std::error_code error;
    {
        ScopedStandardStream redirect(platform::Stream::Output, write);
        terminal = platform::IsTerminal(platform::Stream::Output);
        error = platform::WriteText(platform::Stream::Output, text);
    }
    CloseStream(write);
    EXPECT_FALSE(terminal);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(TakeAll(read), text);
    CloseStream(read);
}

// ---- errors ----

TEST(ErrorText, ReadsLikeTheSystemsReasonsDo)
{
    EXPECT_EQ(platform::ErrorText(kNotRegular), "Not a regular file");
    EXPECT_EQ(platform::ErrorText(platform::MakeError(platform::Errc::ProducerFailed)), "The text could not be made");
#ifdef _WIN32
    const int codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,          ERROR_SHARING_VIOLATION,
                         ERROR_DISK_FULL,      ERROR_NO_UNICODE_TRANSLATION, ERROR_DIRECTORY_NOT_SUPPORTED,
                         ERROR_INVALID_NAME};
    for (int code : codes) {
        const std::string text = platform::ErrorText(SystemError(code));
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
        EXPECT_NE(text.back(), '.') << code << ": " << text;
        EXPECT_NE(text.back(), ' ') << code << ": " << text;
    }
    // Each its own reason (the words are the system's: Wine's differ from Windows').
    std::vector<std::string> texts;
    for (int code : codes)
        texts.push_back(platform::ErrorText(SystemError(code)));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << testing::PrintToString(texts);
    EXPECT_EQ(platform::ErrorText(SystemError(0x2000ABCD)), "Unknown error 536914893");
#else
    EXPECT_EQ(platform::ErrorText(SystemError(ENOENT)), "No such file or directory");
#endif
}

// ---- writing ----

// Both ways of keeping a file out of sight until it is complete behave alike.
class OutputFolderTest : public testing::TestWithParam<platform::TempNaming> {
protected:
    void SetUp() override { ASSERT_FALSE(out.Open(folder.Path())); }
    std::error_code Write(const std::string& name, const platform::TextProducer& produce, unsigned mode = 0666)
    {
        return out.WriteFile(name, produce, mode, GetParam());
    }

    TempFolder folder;
    platform::OutputFolder out;
};

#ifndef _WIN32
TEST_P(OutputFolderTest, WritesNewFilesWithTheirModeAndReplacesKeepingTheOldOne)
{
    {
        tavrel_test::ScopedUmask mask(022);
        EXPECT_FALSE(Write("new.txt", Text("text"), 0600));
        EXPECT_FALSE(Write("public.txt", Text("text"), 0666));
        WriteFile(folder / "old.txt", "earlier, longer content");
        ASSERT_EQ(::chmod((folder / "old.txt").c_str(), 0604), 0);
        EXPECT_FALSE(Write("old.txt", Text("new"), 0600));
        // A read-only file is replaced too: the folder's write permission is what counts.
        for (const char* name : {"run.sh", "fixed.txt"})
            WriteFile(folder / name, "earlier");
        ASSERT_EQ(::chmod((folder / "run.sh").c_str(), 0755), 0);
        ASSERT_EQ(::chmod((folder / "fixed.txt").c_str(), 0444), 0);
        EXPECT_FALSE(Write("run.sh", Text("new"), 0600));
        EXPECT_FALSE(Write("fixed.txt", Text("new"), 0600));
    }

    using tavrel_test::ModeOf;
    EXPECT_EQ(ReadFile(folder / "new.txt"), "text");
    EXPECT_EQ(ModeOf(folder / "new.txt"), 0600u);
    EXPECT_EQ(ModeOf(folder / "public.txt"), 0644u);
    EXPECT_EQ(ReadFile(folder / "old.txt"), "new");
    EXPECT_EQ(ModeOf(folder / "old.txt"), 0604u);
    EXPECT_EQ(ReadFile(folder / "run.sh"), "new");
    EXPECT_EQ(ModeOf(folder / "run.sh"), 0755u);
    EXPECT_EQ(ReadFile(folder / "fixed.txt"), "new");
    EXPECT_EQ(ModeOf(folder / "fixed.txt"), 0444u);
    EXPECT_EQ(ListNames(folder.Path()),
              (std::vector<std::string>{"fixed.txt", "new.txt", "old.txt", "public.txt", "run.sh"}));
}
#else
TEST_P(OutputFolderTest, WritesNewFilesAndReplacesKeepingTheHiddenAttribute)
{
    const auto attributes = [&](const std::string& name) { return platform_test::AttributesOf(folder / name); };
    // A read-only input's mode would only keep the next run from replacing the output.
    EXPECT_FALSE(Write("new.txt", Text("text"), 0444));
    WriteFile(folder / "old.txt", "earlier, longer content");
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "old.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    platform::FileIdentity written;
    EXPECT_FALSE(out.WriteFile("old.txt", Text("new"), 0666, GetParam(), &written));

    EXPECT_EQ(ReadFile(folder / "new.txt"), "text");
    EXPECT_EQ(attributes("new.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_EQ(ReadFile(folder / "old.txt"), "new");
    EXPECT_EQ(attributes("old.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), DWORD{FILE_ATTRIBUTE_HIDDEN});
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "old.txt", identity));
    EXPECT_EQ(identity, written);
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"new.txt", "old.txt"}));
}
#endif

TEST_P(OutputFolderTest, ReplacesALinkItselfNeverWhatItNames)
{
#ifdef _WIN32
    WriteFile(folder / "target.txt", "target");
    const bool made = ::CreateSymbolicLinkW(platform_test::Long(folder / "link.txt").c_str(), L"target.txt",
                                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = platform_test::AttributesOf(folder / "link.txt");
    if (!made) {
        GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError()
                     << "): Windows needs developer mode or the privilege";
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "CreateSymbolicLinkW said yes but made no link: a stub in Wine 8";
    }
#else
    WriteFile(folder / "target.txt", "target");
    ASSERT_EQ(::chmod((folder / "target.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("target.txt", folder / "link.txt");
    std::filesystem::create_symlink("missing.txt", folder / "dangling.txt");
#endif
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("link.txt", status));
    EXPECT_EQ(status.kind, platform::FileKind::Link);

    platform::FileIdentity written;
    EXPECT_FALSE(out.WriteFile("link.txt", Text("new"), 0666, GetParam(), &written));
    EXPECT_EQ(ReadFile(folder / "target.txt"), "target");
    EXPECT_EQ(ReadFile(folder / "link.txt"), "new");
    ASSERT_FALSE(out.LookUp("link.txt", status));
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.kind, platform::FileKind::Regular);
    EXPECT_EQ(status.identity, written);
#ifdef _WIN32
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"link.txt", "target.txt"}));
#else
    // A link to nothing is replaced too, and what it named is not made; the
    // new files have a new file's mode, not the target's.
    {
        tavrel_test::ScopedUmask mask(022);
        EXPECT_FALSE(Write("dangling.txt", Text("new too")));
    }
    EXPECT_EQ(ReadFile(folder / "dangling.txt"), "new too");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "dangling.txt"));
    EXPECT_EQ(tavrel_test::ModeOf(folder / "dangling.txt"), 0644u);
    EXPECT_EQ(tavrel_test::ModeOf(folder / "target.txt"), 0600u);
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"dangling.txt", "link.txt", "target.txt"}));
#endif
}

TEST_P(OutputFolderTest, NeverReplacesAFolderOrAnotherKindOfFile)
{
    MakeFolder(folder / "sub");
    WriteFile(Join(folder / "sub", "inside.txt"), "kept");
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("sub", status));
    EXPECT_EQ(status.kind, platform::FileKind::Folder);
    EXPECT_EQ(Write("sub", Text("x")), kIsFolder);
    EXPECT_EQ(out.WriteFile("sub", Text("x"), 0666, GetParam(), nullptr, &status), kIsFolder);
#ifdef _WIN32
    EXPECT_EQ(platform::ErrorText(kIsFolder), "An operation is not supported on a directory");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"sub"}));
#else
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Write("fifo", Text("x")), kNotRegular);
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"fifo", "sub"}));
#endif
    EXPECT_EQ(ReadFile(Join(folder / "sub", "inside.txt")), "kept");
}

TEST_P(OutputFolderTest, AFailedWriteLeavesTheOldFileAndNoOtherName)
{
    WriteFile(folder / "old.txt", "earlier");
    auto givingUp = [](const platform::TextSink& sink) {
        (void)sink("half of it");
        return false;
    };
    EXPECT_EQ(Write("old.txt", givingUp), platform::MakeError(platform::Errc::ProducerFailed));
    EXPECT_EQ(Write("new.txt", givingUp), platform::MakeError(platform::Errc::ProducerFailed));
    auto throwing = [](const platform::TextSink& sink) -> bool {
        sink("half of it");
        throw std::runtime_error("producer failed");
    };
    EXPECT_EQ(Write("old.txt", throwing), platform::MakeError(platform::Errc::ProducerFailed));
    EXPECT_EQ(Write("new.txt", throwing), platform::MakeError(platform::Errc::ProducerFailed));
#ifndef _WIN32
    {
        // Windows has no per-process file size limit to stand in for a full disk.
        tavrel_test::FileSizeLimit limit(4096);
        EXPECT_EQ(Write("old.txt", Text(std::string(100000, 'x'))), SystemError(EFBIG));
        EXPECT_EQ(Write("new.txt", Text(std::string(100000, 'x'))), SystemError(EFBIG));
    }
#endif
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
}

INSTANTIATE_TEST_SUITE_P(Naming, OutputFolderTest,
                         testing::Values(platform::TempNaming::Unnamed, platform::TempNaming::Named),
                         [](const testing::TestParamInfo<platform::TempNaming>& info) {
                             return info.param == platform::TempNaming::Unnamed ? "Unnamed" : "Named";
                         });

TEST(OutputFolder, NamesStayInTheFolderOpened)
{
    TempFolder folder;
    MakeFolder(folder / "a");
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder / "a"));
#ifdef _WIN32
    // Windows opens names by path; a folder renamed meanwhile is found again
    // by its handle.
    HANDLE probe = ::CreateFileW(platform_test::Long(folder / "a").c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    platform_test::Rename(folder / "a", folder / "b");
    wchar_t now[1024];
    const DWORD length = ::GetFinalPathNameByHandleW(probe, now, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(probe);
    if (length > 0 && length < 1024 && platform_test::Utf8(now).find(folder / "a") != std::string::npos) {
        GTEST_SKIP() << "GetFinalPathNameByHandleW gives a folder's old name after it was renamed: Wine 8";
    }
#else
    platform_test::Rename(folder / "a", folder / "b");
#endif
    EXPECT_FALSE(out.WriteFile("x.txt", Text("x"), 0666));
    EXPECT_EQ(ReadFile(Join(folder / "b", "x.txt")), "x");
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("x.txt", status));
    EXPECT_TRUE(status.exists);
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "b", identity));
    EXPECT_EQ(out.Identity(), identity);
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"b"});
    EXPECT_EQ(ListNames(folder / "b"), std::vector<std::string>{"x.txt"});
}

TEST(OutputFolder, TakesOnlyANameInItself)
{
    TempFolder folder;
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
#ifdef _WIN32
    // One name that Windows programs can open again: no other folder, no
    // stream, no device, nothing the \\?\ form would keep but Explorer could not.
    const char* const badNames[] = {"../escape.txt",
                                    "..\\escape.txt",
                                    "c:escape.txt",
                                    "x.txt:stream",
                                    "CON",
                                    "nul.txt",
                                    "com1",
                                    "trailing.",
                                    "trailing ",
                                    "",
                                    "..",
                                    "a*b"};
#else
    const char* const badNames[] = {"../escape.txt"};
#endif
    for (const char* name : badNames) {
        EXPECT_EQ(out.WriteFile(name, Text("x"), 0666), kBadName) << name;
    }
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

TEST(OutputFolder, RefusesToOpenAFileOrNothing)
{
    TempFolder folder;
    WriteFile(folder / "file.txt", "x");
    platform::OutputFolder out;
#ifdef _WIN32
    EXPECT_EQ(out.Open(folder / "file.txt"), SystemError(ERROR_DIRECTORY));
    EXPECT_EQ(out.Open(folder / "missing"), kMissing);
#else
    EXPECT_EQ(out.Open(folder / "file.txt"), SystemError(ENOTDIR));
    EXPECT_EQ(out.Open(folder / "missing"), kMissing);
#endif
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(platform::IsFolder(folder / "file.txt"));
    EXPECT_FALSE(platform::IsFolder(folder / "missing"));
    EXPECT_TRUE(platform::IsFolder(folder.Path()));
#ifdef _WIN32
    EXPECT_EQ(platform::CheckFolder(folder / "file.txt"), SystemError(ERROR_DIRECTORY));
#else
    EXPECT_EQ(platform::CheckFolder(folder / "file.txt"), SystemError(ENOTDIR));
#endif
    EXPECT_EQ(platform::CheckFolder(folder / "missing"), kMissing);
    EXPECT_FALSE(platform::CheckFolder(folder.Path()));
}

#ifndef _WIN32
// A folder that exists but lies deeper than the system opens a path: the
// reason says so, rather than that there is no such folder.
TEST(OutputFolder, AFolderTooDeepToOpenSaysWhy)
{
    TempFolder folder;
    const std::string step(200, 'd');
    std::string deep = folder.Path();
    std::vector<int> chain{::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY)};
    while (deep.size() <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(chain.back(), step.c_str(), 0700), 0);
        chain.push_back(::openat(chain.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(chain.back(), 0);
        deep += "/" + step;
    }
    const std::error_code reason = platform::CheckFolder(deep);
    platform::OutputFolder out;
    const std::error_code opened = out.Open(deep);
    // Removed from the deepest up: no path to it is short enough.
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        ::close(chain[i]);
        ::unlinkat(chain[i - 1], step.c_str(), AT_REMOVEDIR);
    }
    ::close(chain[0]);
    EXPECT_EQ(reason, SystemError(ENAMETOOLONG));
    EXPECT_EQ(platform::ErrorText(reason), "File name too long");
    EXPECT_EQ(opened, SystemError(ENAMETOOLONG));
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

// Descriptors 0, 1 and 2 closed at start are put back on /dev/null, so that
// the next file opened does not take one of their numbers. Each in a child of
// its own, as closing them here would close the test's own.
class StandardDescriptorsTest : public testing::TestWithParam<int> {};

TEST_P(StandardDescriptorsTest, AClosedOneIsOpenedOnTheNullDevice)
{
    const int closed = GetParam();
    TempFolder folder;
    const std::string path = folder / "opened.txt";
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_EXIT(
        {
            struct stat before[3] = {};
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
                if (::fstat(fd, &before[fd]) != 0)
                    std::_Exit(9);
            ::close(closed);
            platform::EnsureStandardDescriptors();
            const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (opened < 0)
                std::_Exit(10);
            if (opened <= STDERR_FILENO)
                std::_Exit(11);  // it would have got the standard stream's messages
            struct stat there {};
            if (::fstat(closed, &there) != 0)
                std::_Exit(12);
            if (!S_ISCHR(there.st_mode) || there.st_rdev != null.st_rdev)
                std::_Exit(13);
            if ((::fcntl(closed, F_GETFL) & O_ACCMODE) != O_RDWR)
                std::_Exit(14);
            // Those that were open are left as they were.
            for (int other = STDIN_FILENO; other <= STDERR_FILENO; ++other) {
                if (other == closed)
                    continue;
                if (::fstat(other, &there) != 0 || there.st_dev != before[other].st_dev ||
                    there.st_ino != before[other].st_ino)
                    std::_Exit(15);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Descriptors, StandardDescriptorsTest,
                         testing::Values(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                             return info.param == STDIN_FILENO    ? "Input"
                                    : info.param == STDOUT_FILENO ? "Output"
                                                                  : "Error";
                         });
#endif

// Two writers in one folder at once each get a temporary name of their own
// (a fixed name would make the second fail or overwrite the first's text).
TEST(OutputFolder, TwoWritersAtOnceNeverShareATemporaryName)
{
    TempFolder folder;
    WriteFile(folder / "one.txt", "old one");
    WriteFile(folder / "two.txt", "old two");
    std::atomic<int> writing{0};
    std::atomic<int> listed{0};
    std::atomic<int> finished{0};
    std::vector<std::string> seen[2];
    auto writer = [&](int index, const std::string& name, std::error_code& error) {
        platform::OutputFolder out;
        error = out.Open(folder.Path());
        if (!error) {
            error = out.WriteFile(
                name,
                [&](const platform::TextSink& sink) {
                    if (!sink("new " + name))
                        return false;
                    ++writing;
                    // Both temporary files exist once both writers are here.
                    while (writing.load() < 2 && finished.load() == 0)
                        std::this_thread::yield();
                    seen[index] = ListNames(folder.Path());
                    // Neither renames its file into place before both have looked.
                    ++listed;
                    while (listed.load() < 2 && finished.load() == 0)
                        std::this_thread::yield();
                    return true;
                },
                0666, platform::TempNaming::Named);
        }
        ++finished;
    };
    std::error_code errors[2];
    std::thread first(writer, 0, "one.txt", std::ref(errors[0]));
    std::thread second(writer, 1, "two.txt", std::ref(errors[1]));
    first.join();
    second.join();

    EXPECT_FALSE(errors[0]) << errors[0].message();
    EXPECT_FALSE(errors[1]) << errors[1].message();
    for (const auto& names : seen) {
        std::vector<std::string> temps;
        for (const std::string& name : names)
            if (name != "one.txt" && name != "two.txt")
                temps.push_back(name);
        ASSERT_EQ(temps.size(), 2u) << testing::PrintToString(names);
        EXPECT_TRUE(IsTempName(temps[0])) << temps[0];
        EXPECT_TRUE(IsTempName(temps[1])) << temps[1];
        EXPECT_NE(temps[0], temps[1]);
    }
    EXPECT_EQ(ReadFile(folder / "one.txt"), "new one.txt");
    EXPECT_EQ(ReadFile(folder / "two.txt"), "new two.txt");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"one.txt", "two.txt"}));
}

// ---- listing a folder ----

// A symbolic link; false where the system does not let this user make one
// (Windows gives that right only to administrators and in developer mode).
bool MakeLink(const std::string& target, const std::string& link, bool folder)
{
    std::error_code error;
#ifdef _WIN32
    const std::filesystem::path from(platform_test::Wide(target)), to(platform_test::Wide(link));
#else
    const std::filesystem::path from(target), to(link);
#endif
    if (folder)
        std::filesystem::create_directory_symlink(from, to, error);
    else
        std::filesystem::create_symlink(from, to, error);
    return !error;
}

struct Listed {
    std::string name;
    platform::FileKind kind;
    bool link;
    bool operator==(const Listed& other) const
    {
        return name == other.name && kind == other.kind && link == other.link;
    }
};

std::ostream& operator<<(std::ostream& out, const Listed& entry)
{
    return out << entry.name << " kind " << static_cast<int>(entry.kind) << (entry.link ? " link" : "");
}

std::vector<Listed> Sorted(const std::vector<platform::FolderEntry>& entries)
{
    std::vector<Listed> listed;
    for (const auto& entry : entries)
        listed.push_back({entry.name, entry.kind, entry.link});
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return listed;
}

TEST(ListFolder, GivesEveryNameWithWhatItLeadsTo)
{
    TempFolder folder;
    WriteFile(folder / "a.txt", "a");
    WriteFile(folder / ".hidden", "h");
    WriteFile(folder / "中文.TXT", "c");
    MakeFolder(folder / "sub");
    WriteFile(Join(folder / "sub", "inner.txt"), "i");
    std::vector<Listed> expected = {
        {".hidden", platform::FileKind::Regular, false},
        {"a.txt", platform::FileKind::Regular, false},
        {"sub", platform::FileKind::Folder, false},
        {"中文.TXT", platform::FileKind::Regular, false},
    };
    // Links: to a folder, to a file, and to nothing.
    const bool links = MakeLink(folder / "sub", folder / "to-sub", true) &&
                       MakeLink(folder / "a.txt", folder / "to-a.txt", false) &&
                       MakeLink(folder / "missing", folder / "to-missing", false);
    if (links) {
        expected.push_back({"to-a.txt", platform::FileKind::Regular, true});
        expected.push_back({"to-missing", platform::FileKind::Other, true});
        expected.push_back({"to-sub", platform::FileKind::Folder, true});
        std::sort(expected.begin(), expected.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    }
    std::vector<platform::FolderEntry> entries;
    ASSERT_FALSE(platform::ListFolder(folder.Path(), entries));
    EXPECT_EQ(Sorted(entries), expected);
    // A separator after the folder changes nothing.
    ASSERT_FALSE(platform::ListFolder(folder.Path() + platform_test::kSeparator, entries));
    EXPECT_EQ(Sorted(entries), expected);
    if (!links)
        GTEST_SKIP() << "symbolic links cannot be made here; the rest was checked";
}

TEST(ListFolder, AnEmptyFolderHasNoNames)
{
    TempFolder folder;
    std::vector<platform::FolderEntry> entries = {{"left over", platform::FileKind::Regular, false}};
    ASSERT_FALSE(platform::ListFolder(folder.Path(), entries));
    EXPECT_TRUE(entries.empty());
}

TEST(ListFolder, AFileOrNothingIsAnError)
{
    TempFolder folder;
    WriteFile(folder / "file.txt", "x");
    for (const std::string& path : {folder / "file.txt", folder / "missing", Join(folder / "missing", "below")}) {
        SCOPED_TRACE(path);
        std::vector<platform::FolderEntry> entries = {{"left over", platform::FileKind::Regular, false}};
        EXPECT_TRUE(platform::ListFolder(path, entries));
        EXPECT_TRUE(entries.empty());
    }
}

// ---- trees: subfolders, backups, permission bits, wildcards ----

#ifdef _WIN32
const std::error_code kNotFolder = SystemError(ERROR_DIRECTORY);
#else
const std::error_code kNotFolder = SystemError(ENOTDIR);
#endif
const std::error_code kChanged = platform::MakeError(platform::Errc::FileChanged);

TEST(PermissionsOf, GivesTheBitsOfAFileOrAFolder)
{
    TempFolder folder;
    WriteFile(folder / "file.txt", "x");
    WriteFile(folder / "fixed.txt", "x");
    MakeFolder(folder / "sub");
#ifdef _WIN32
    // No bits on Windows: the read-only attribute stands for the write bits.
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "fixed.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::pair<std::string, unsigned> cases[] = {
        {folder / "file.txt", 0666u}, {folder / "fixed.txt", 0444u}, {folder / "sub", 0777u}};
#else
    ASSERT_EQ(::chmod((folder / "file.txt").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((folder / "fixed.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((folder / "sub").c_str(), 0750), 0);
    std::filesystem::create_symlink("sub", folder / "link");
    const std::pair<std::string, unsigned> cases[] = {
        {folder / "file.txt", 0640u}, {folder / "fixed.txt", 0444u}, {folder / "sub", 0750u}, {folder / "link", 0750u}};
#endif
    for (const auto& [path, expected] : cases) {
        unsigned permissions = 0;
        EXPECT_FALSE(platform::PermissionsOf(path, permissions)) << path;
        EXPECT_EQ(permissions, expected) << path;
    }
    unsigned permissions = 0;
    EXPECT_EQ(platform::PermissionsOf(folder / "missing", permissions), kMissing);
}

TEST(OutputFolder, OpensASubfolderMakingItWhereThereIsNone)
{
    TempFolder folder;
    MakeFolder(folder / "已有");
    WriteFile(Join(folder / "已有", "kept.txt"), "kept");
    WriteFile(folder / "file.txt", "a file");
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));

    for (const std::string name : {"新建 目录", "已有"}) {
        SCOPED_TRACE(name);
        platform::OutputFolder sub;
        ASSERT_FALSE(out.OpenSubfolder(name, 0777, sub));
        platform::FileIdentity identity;
        ASSERT_FALSE(platform::IdentityOf(folder / name, identity));
        EXPECT_EQ(sub.Identity(), identity);
        EXPECT_FALSE(sub.WriteFile("x.txt", Text(name), 0666));
        EXPECT_EQ(ReadFile(Join(folder / name, "x.txt")), name);
        platform::OutputFolder deeper;
        ASSERT_FALSE(sub.OpenSubfolder("下", 0777, deeper));
        EXPECT_FALSE(deeper.WriteFile("y.txt", Text("y"), 0666));
        EXPECT_EQ(ReadFile(Join(Join(folder / name, "下"), "y.txt")), "y");
    }
    EXPECT_EQ(ReadFile(Join(folder / "已有", "kept.txt")), "kept");

    platform::OutputFolder refused;
    EXPECT_EQ(out.OpenSubfolder("file.txt", 0777, refused), kNotFolder);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(ReadFile(folder / "file.txt"), "a file");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"file.txt", "已有", "新建 目录"}));
#ifndef _WIN32
    // A new folder gets the mode asked for, less the umask.
    tavrel_test::ScopedUmask mask(027);
    platform::OutputFolder masked;
    ASSERT_FALSE(out.OpenSubfolder("masked", 0775, masked));
    EXPECT_EQ(tavrel_test::ModeOf(folder / "masked"), 0750u);
#endif
}

TEST(OutputFolder, ASubfolderThatIsALinkToAFolderIsThatFolder)
{
    TempFolder folder;
    MakeFolder(folder / "real");
    const bool made = MakeLink(folder / "real", folder / "link", true);
#ifdef _WIN32
    const DWORD attributes = platform_test::AttributesOf(folder / "link");
    if (made && (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        GTEST_SKIP() << "the link was said to be made but is not there: a stub in Wine 8";
#endif
    if (!made)
        GTEST_SKIP() << "symbolic links cannot be made here";
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
    platform::OutputFolder sub;
    ASSERT_FALSE(out.OpenSubfolder("link", 0777, sub));
    EXPECT_FALSE(sub.WriteFile("x.txt", Text("x"), 0666));
    EXPECT_EQ(ReadFile(Join(folder / "real", "x.txt")), "x");
}

TEST(OutputFolder, KeepsTheOldTextUnderTheBackupName)
{
    TempFolder folder;
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
    // No backup yet; an older backup, longer than the text, replaced.
    const std::pair<std::string, std::string> cases[] = {{"中文.txt", ""},
                                                         {"a b.txt", "an older backup, longer than the text"}};
    for (const auto& [name, older] : cases) {
        SCOPED_TRACE(name);
        const std::string original = "the old text of " + name;
        WriteFile(folder / name, original);
        if (!older.empty())
            WriteFile(folder / (name + ".bak"), older);
        platform::FileIdentity identity;
        ASSERT_FALSE(platform::IdentityOf(folder / name, identity));
        ASSERT_FALSE(out.KeepBackup(name, name + ".bak", identity));
        EXPECT_EQ(ReadFile(folder / (name + ".bak")), original);
        // Again, as a run stopped before the file was replaced and then run
        // again would: the backup may already be this very file.
        ASSERT_FALSE(out.KeepBackup(name, name + ".bak", identity));
        EXPECT_EQ(ReadFile(folder / (name + ".bak")), original);
        // Never under its own name, which the new text is about to replace.
        EXPECT_EQ(out.KeepBackup(name, name, identity), kBadName);
        // Once the file is replaced, its old text is still under the backup name.
        ASSERT_FALSE(out.WriteFile(name, Text("new text"), 0666));
        EXPECT_EQ(ReadFile(folder / name), "new text");
        EXPECT_EQ(ReadFile(folder / (name + ".bak")), original);
    }
    EXPECT_EQ(ListNames(folder.Path()),
              (std::vector<std::string>{"a b.txt", "a b.txt.bak", "中文.txt", "中文.txt.bak"}));
}

TEST(OutputFolder, NoBackupOfAFileReplacedSinceItWasRead)
{
    TempFolder folder;
    WriteFile(folder / "in.txt", "the text that was read");
    WriteFile(folder / "in.txt.bak", "an older backup");
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "in.txt", identity));
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
    ASSERT_FALSE(out.WriteFile("in.txt", Text("another program's text"), 0666));

    EXPECT_EQ(out.KeepBackup("in.txt", "in.txt.bak", identity), kChanged);
    EXPECT_EQ(ReadFile(folder / "in.txt.bak"), "an older backup");
    EXPECT_EQ(ReadFile(folder / "in.txt"), "another program's text");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"in.txt", "in.txt.bak"}));
}

TEST(OutputFolder, ABackupThatCannotBeMadeLeavesEverythingAsItWas)
{
    TempFolder folder;
    WriteFile(folder / "in.txt", "text");
    MakeFolder(folder / "in.txt.bak");
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "in.txt", identity));
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
    EXPECT_EQ(out.KeepBackup("in.txt", "in.txt.bak", identity), kIsFolder);
#ifdef _WIN32
    // A read-only file could not be replaced afterwards; its link, read-only
    // too, could not be removed again.
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "in.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(out.KeepBackup("in.txt", "other.bak", identity), SystemError(ERROR_ACCESS_DENIED));
    ::SetFileAttributesW(platform_test::Long(folder / "in.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    EXPECT_EQ(ReadFile(folder / "in.txt"), "text");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"in.txt", "in.txt.bak"}));
    EXPECT_TRUE(ListNames(folder / "in.txt.bak").empty());
}

TEST(ExpandWildcards, AnArgumentWithoutWildcardsGivesItself)
{
    const std::vector<std::string> arguments = {
        "a.txt",
        "-starts with a dash.txt",
        "目录/中文.txt",
        "missing/none.txt",
#ifndef _WIN32
        // The shell has expanded what it could; the rest is a name.
        "*.txt",
        "dir/?.csv",
#endif
    };
    for (const std::string& argument : arguments) {
        std::vector<std::string> paths = {"left over"};
        EXPECT_FALSE(platform::ExpandWildcards(argument, paths)) << argument;
        EXPECT_EQ(paths, std::vector<std::string>{argument});
    }
}

#ifdef _WIN32
// Changes the working folder for one test.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder)
    {
        wchar_t old[32768];
        const DWORD length = ::GetCurrentDirectoryW(32768, old);
        if (length > 0 && length < 32768)
            m_old.assign(old, length);
        if (!::SetCurrentDirectoryW(platform_test::Wide(folder).c_str()))
            throw std::runtime_error("cannot change to " + folder);
    }
    ~ScopedWorkingFolder()
    {
        if (!m_old.empty())
            ::SetCurrentDirectoryW(m_old.c_str());
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::wstring m_old;
};

TEST(ExpandWildcards, GivesTheMatchingNamesAfterTheFolderAsTyped)
{
    TempFolder folder;
    for (const char* name : {"a.txt", "B.TXT", "中文.txt", "a.txta", "c.csv", "hidden.txt", "system.txt"})
        WriteFile(folder / name, name);
    MakeFolder(folder / "sub");
    WriteFile(Join(folder / "sub", "x.txt"), "x");
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW(platform_test::Long(folder / "system.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
    const std::string f = folder.Path();
    using Paths = std::vector<std::string>;
    const std::pair<std::string, Paths> cases[] = {
        // In any case, in byte order; "a.txta" only matched by its short name.
        {f + "\\*.txt", {f + "\\B.TXT", f + "\\a.txt", f + "\\中文.txt"}},
        {f + "/*.TXT", {f + "/B.TXT", f + "/a.txt", f + "/中文.txt"}},
        {f + "\\?.txt", {f + "\\B.TXT", f + "\\a.txt"}},
        {f + "\\??.txt", {f + "\\中文.txt"}},
        {f + "\\*", {f + "\\B.TXT", f + "\\a.txt", f + "\\a.txta", f + "\\c.csv", f + "\\sub", f + "\\中文.txt"}},
        {f + "\\sub\\*.txt", {f + "\\sub\\x.txt"}},
        {"sub\\*.txt", {"sub\\x.txt"}},
        {"*.csv", {"c.csv"}},
        // Only the last component is expanded.
        {f + "\\s*\\x.txt", {f + "\\s*\\x.txt"}},
        {f + "\\a.txt", {f + "\\a.txt"}},
    };
    ScopedWorkingFolder working(f);
    for (const auto& [argument, expected] : cases) {
        Paths paths;
        EXPECT_FALSE(platform::ExpandWildcards(argument, paths)) << argument;
        EXPECT_EQ(paths, expected) << argument;
    }
    for (const std::string& argument : {f + "\\*.none", f + "\\hidden*"}) {
        Paths paths = {"left over"};
        EXPECT_EQ(platform::ExpandWildcards(argument, paths), kMissing) << argument;
        EXPECT_TRUE(paths.empty()) << argument;
    }
    Paths paths = {"left over"};
    EXPECT_TRUE(platform::ExpandWildcards(f + "\\missing\\*.txt", paths));
    EXPECT_TRUE(paths.empty());
}
#endif

#ifdef _WIN32

// ---- Windows: names, lengths and files held by other programs ----

TEST(WindowsPaths, AChineseFileInAChineseFolderRoundTrips)
{
    // The names are UTF-8 here and UTF-16 at the system, whatever the ANSI
    // code page (Wine's is that of its locale, seldom 936).
    TempFolder folder;
    const std::string sub = folder / "输出目录";
    const std::string name = "中文文件名（全角）😀.txt";
    MakeFolder(sub);
    EXPECT_TRUE(platform::IsFolder(sub));
    std::string absolute;
    ASSERT_FALSE(platform::AbsolutePath(sub, absolute));
    EXPECT_EQ(absolute, sub);

    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(sub));
    platform::FileIdentity written;
    ASSERT_FALSE(out.WriteFile(name, Text("内容"), 0666, platform::TempNaming::Unnamed, &written));
    EXPECT_EQ(ListNames(sub), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(Join(sub, name)), "内容");

    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp(name, status));
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.kind, platform::FileKind::Regular);
    EXPECT_EQ(status.identity, written);
    platform::InputFile in;
    ASSERT_FALSE(in.Open(Join(sub, name)));
    EXPECT_EQ(ReadAll(in), "内容");
    EXPECT_EQ(in.Identity(), written);
}

TEST(WindowsPaths, BytesThatAreNotUtf8AreAnErrorNotAMangledName)
{
    TempFolder folder;
    const std::string gbk = "\xD6\xD0\xCE\xC4.txt";  // "中文.txt" in GBK
    const std::error_code expected = SystemError(ERROR_NO_UNICODE_TRANSLATION);
    platform::InputFile in;
    EXPECT_EQ(in.Open(folder / gbk), expected);
    platform::FileIdentity identity;
    EXPECT_EQ(platform::IdentityOf(folder / gbk, identity), expected);
    std::string absolute;
    EXPECT_EQ(platform::AbsolutePath(folder / gbk, absolute), expected);
    platform::OutputFolder elsewhere;
    EXPECT_EQ(elsewhere.Open(folder / gbk), expected);

    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder.Path()));
    platform::EntryStatus status;
    EXPECT_EQ(out.LookUp(gbk, status), expected);
    EXPECT_EQ(out.WriteFile(gbk, Text("x"), 0666), expected);
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

TEST(WindowsPaths, PathsOverThreeHundredCharactersWork)
{
    TempFolder folder;
    std::string deep = folder.Path();
    while (deep.size() < 320) {
        deep = Join(deep, std::string(40, 'd') + "深");
        MakeFolder(deep);
    }
    MakeFolder(Join(deep, "sub"));
    EXPECT_TRUE(platform::IsFolder(deep));

    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(deep));
    platform::FileIdentity written;
    ASSERT_FALSE(out.WriteFile("file.txt", Text("deep"), 0666, platform::TempNaming::Unnamed, &written));
    ASSERT_FALSE(out.WriteFile("file.txt", Text("deeper"), 0666, platform::TempNaming::Unnamed, &written));
    const std::string file = Join(deep, "file.txt");
    ASSERT_GT(file.size(), 300u);
    EXPECT_EQ(ReadFile(file), "deeper");

    // As a user might type it: '/', "." and "..", all resolved before the
    // \\?\ form (which would take them literally).
    std::string typed = deep + "/sub/./../file.txt";
    std::replace(typed.begin(), typed.end(), '\\', '/');
    std::string absolute;
    ASSERT_FALSE(platform::AbsolutePath(typed, absolute));
    EXPECT_EQ(absolute, file);
    for (const std::string& path : {file, typed}) {
        platform::InputFile in;
        ASSERT_FALSE(in.Open(path)) << path;
        EXPECT_EQ(ReadAll(in), "deeper");
        EXPECT_EQ(in.Identity(), written);
        platform::FileIdentity identity;
        ASSERT_FALSE(platform::IdentityOf(path, identity));
        EXPECT_EQ(identity, written);
    }
    EXPECT_EQ(ListNames(deep), (std::vector<std::string>{"file.txt", "sub"}));
}

// Windows refuses to replace these, where POSIX would; the file stays as it
// was, with the system's reason.
class HeldTargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(folder / "old.txt", "earlier");
        ASSERT_FALSE(out.Open(folder.Path()));
    }
    void ExpectKept(const std::error_code& error, std::initializer_list<DWORD> reasons)
    {
        bool known = false;
        for (DWORD reason : reasons)
            known = known || error == SystemError(static_cast<int>(reason));
        EXPECT_TRUE(known) << error.value() << ": " << platform::ErrorText(error);
        EXPECT_EQ(platform::ErrorText(error).find("Unknown error"), std::string::npos);
        EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
        EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
    }
    std::wstring Old() const { return platform_test::Long(folder / "old.txt"); }

    TempFolder folder;
    platform::OutputFolder out;
};

TEST_F(HeldTargetTest, AReadOnlyTargetFailsAndStaysReadOnly)
{
    ASSERT_TRUE(::SetFileAttributesW(Old().c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectKept(out.WriteFile("old.txt", Text("new"), 0666), {ERROR_ACCESS_DENIED});
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("old.txt", status));
    EXPECT_EQ(status.permissions, 0444u);
    ExpectKept(out.WriteFile("old.txt", Text("new"), 0666, platform::TempNaming::Unnamed, nullptr, &status),
               {ERROR_ACCESS_DENIED});
    EXPECT_NE(platform_test::AttributesOf(folder / "old.txt") & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(HeldTargetTest, ATargetMadeReadOnlyAfterItWasLookedAtStillStays)
{
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("old.txt", status));
    ASSERT_EQ(status.permissions, 0666u);
    ASSERT_TRUE(::SetFileAttributesW(Old().c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectKept(out.WriteFile("old.txt", Text("new"), 0666, platform::TempNaming::Unnamed, nullptr, &status),
               {ERROR_ACCESS_DENIED});
}

TEST_F(HeldTargetTest, ATargetOpenWithoutDeleteSharingFailsUntilItIsClosed)
{
    HANDLE held = ::CreateFileW(Old().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectKept(out.WriteFile("old.txt", Text("new"), 0666), {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED});
    ::CloseHandle(held);
    EXPECT_FALSE(out.WriteFile("old.txt", Text("new"), 0666));
    EXPECT_EQ(ReadFile(folder / "old.txt"), "new");
}

TEST(WindowsSystem, ProcessorsAreThoseOfTheAffinityMask)
{
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
    EXPECT_EQ(platform::ProcessorCount(), std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    const DWORD_PTR lowest = process & (~process + 1);
    ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest));
    EXPECT_EQ(platform::ProcessorCount(), 1u);
    ::SetProcessAffinityMask(::GetCurrentProcess(), process);
}

TEST(WindowsSystem, AMissingStandardHandleIsSetToTheNullDevice)
{
    const HANDLE old = ::GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, nullptr));
    platform::EnsureStandardDescriptors();
    const HANDLE now = ::GetStdHandle(STD_ERROR_HANDLE);
    const std::error_code written = platform::WriteText(platform::Stream::Error, "gone");
    ::SetStdHandle(STD_ERROR_HANDLE, old);
    ASSERT_NE(now, nullptr);
    ASSERT_NE(now, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetFileType(now), DWORD{FILE_TYPE_CHAR});
    EXPECT_FALSE(written) << written.message();
    ::CloseHandle(now);
}

TEST(WindowsSystem, ArgumentsComeFromTheWideCommandLine)
{
    const std::vector<std::string> arguments = platform::CommandLineArguments(0, nullptr);
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("platform_test"), std::string::npos) << arguments[0];
}

// Ctrl+Break in the middle of a write removes the temporary file, keeps the
// old one, and ends the process as Ctrl+Break does. The child re-runs this
// test (Windows has no fork), so it is told the folder through the
// environment.
BOOL WINAPI SurviveControl(DWORD) { return TRUE; }

TEST(ConsoleControl, RemovesTheTemporaryFileAndEndsAsCtrlBreakDoes)
{
    std::unique_ptr<TempFolder> made;
    std::string path;
    wchar_t given[1024];
    const DWORD length = ::GetEnvironmentVariableW(L"TAVREL_CONTROL_TEST_FOLDER", given, 1024);
    if (length > 0 && length < 1024) {
        path = platform_test::Utf8(std::wstring(given, length));  // the child
    } else {
        made = std::make_unique<TempFolder>();
        path = made->Path();
        WriteFile(Join(path, "old.txt"), "earlier");
        // The event goes to every process on the console, this one too.
        ASSERT_TRUE(::SetConsoleCtrlHandler(SurviveControl, TRUE));
        if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
            const DWORD error = ::GetLastError();
            ::SetConsoleCtrlHandler(SurviveControl, FALSE);
            GTEST_SKIP() << "no console to deliver Ctrl+Break through (error " << error
                         << "): Wine 8 run without a console window";
        }
        ::SetEnvironmentVariableW(L"TAVREL_CONTROL_TEST_FOLDER", platform_test::Wide(path).c_str());
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::SetConsoleCtrlHandler(SurviveControl, FALSE);
            platform::InstallSignalCleanup();
            platform::OutputFolder out;
            if (out.Open(path))
                std::_Exit(10);
            auto interrupted = [&](const platform::TextSink& sink) {
                sink("half of it");
                if (ListNames(path).size() != 2)
                    std::_Exit(11);  // the temporary file is there
                if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
                    std::_Exit(12);
                ::Sleep(60000);  // the handler ends the process long before
                return sink("the rest");
            };
            (void)out.WriteFile("old.txt", interrupted, 0666, platform::TempNaming::Named);
            std::_Exit(13);
        },
        testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
    ::SetEnvironmentVariableW(L"TAVREL_CONTROL_TEST_FOLDER", nullptr);
    ::SetConsoleCtrlHandler(SurviveControl, FALSE);
    EXPECT_EQ(ReadFile(Join(path, "old.txt")), "earlier");
    EXPECT_EQ(ListNames(path), std::vector<std::string>{"old.txt"});
}

#else

// ---- POSIX: signals ----

// A signal that ends the process mid-write leaves neither a temporary name
// nor a changed file, and the process ends by that very signal. The named way
// keeps a temporary name for the whole write, so the signal surely meets one.
// The child is forked (the default death test style), so it writes in the
// folder this test then looks at.
class SignalCleanupTest : public testing::TestWithParam<int> {};

TEST_P(SignalCleanupTest, RemovesTheTemporaryFileAndEndsByTheSignal)
{
    const int signal = GetParam();
    TempFolder folder;
    WriteFile(folder / "old.txt", "earlier");
    EXPECT_EXIT(
        {
            platform::InstallSignalCleanup();
            platform::OutputFolder out;
            if (out.Open(folder.Path()))
                std::_Exit(10);
            auto interrupted = [&](const platform::TextSink& sink) {
                sink("half of it");
                if (ListNames(folder.Path()).size() != 2)
                    std::_Exit(11);  // the temporary file is there
                ::raise(signal);
                return sink("the rest");
            };
            (void)out.WriteFile("old.txt", interrupted, 0666, platform::TempNaming::Named);
            std::_Exit(12);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCleanupTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                             return info.param == SIGINT ? "Interrupt" : info.param == SIGTERM ? "Terminate" : "Hangup";
                         });

// Two terminating signals in a row, as `kill; kill` or `timeout` (the child,
// then its group) send them: the second waits until the first has removed the
// temporary file. It is delivered to another thread, as in a run where the
// converting threads are busy; the named way keeps a temporary name for the
// whole write. A race by nature, so a few rounds.
TEST(SignalCleanup, ASecondSignalWaitsUntilTheTemporaryFileIsGone)
{
    TempFolder folder;
    WriteFile(folder / "old.txt", "earlier");
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::InstallSignalCleanup();
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
            platform::OutputFolder out;
            if (out.Open(folder.Path()))
                std::_Exit(10);
            auto large = [](const platform::TextSink& sink) {
                const std::string piece(1 << 16, 'x');
                for (int i = 0; i < 512; ++i)
                    if (!sink(piece))
                        return false;
                for (;;)
                    ::pause();  // the signals come long before
            };
            (void)out.WriteFile("old.txt", large, 0666, platform::TempNaming::Named);
            std::_Exit(11);
        }
        int status = 0;
        bool ended = false;
        while (ListNames(folder.Path()).size() < 2 && !ended)
            ended = ::waitpid(child, &status, WNOHANG) == child;
        ASSERT_FALSE(ended) << "the child ended by itself: " << status;
        ::kill(child, SIGTERM);
        ::kill(child, SIGTERM);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        const std::vector<std::string> names = ListNames(folder.Path());
        if (names != std::vector<std::string>{"old.txt"}) {
            ADD_FAILURE() << "round " << round << " left " << testing::PrintToString(names);
            break;
        }
    }
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
}

TEST(SignalCleanup, IgnoresTheFileSizeSignal)
{
    TempFolder folder;
    EXPECT_EXIT(
        {
            platform::InstallSignalCleanup();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            platform::OutputFolder out;
            if (out.Open(folder.Path()))
                std::_Exit(10);
            const std::error_code error = out.WriteFile("big.txt", Text(std::string(100000, 'x')), 0666);
            std::_Exit(error == std::error_code(EFBIG, std::system_category()) ? 0 : 11);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

#endif

}  // namespace
