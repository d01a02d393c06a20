// Runs the built tavrel-cli as a child process on real files.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "test_files.h"  // <windows.h>, without its min and max

#include <psapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/text_loading.h"
#include "convert/convert_width.h"
#include "iconv_text.h"
#include "platform/platform.h"
#include "tavrel_version.h"
#include "test_files.h"

using namespace tavrel;

#ifndef _WIN32
extern char** environ;
#endif

namespace {

using namespace std::string_literals;
using tavrel_test::kSeparator;
using tavrel_test::ListNames;
using tavrel_test::MakeFolder;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

#ifdef _WIN32
// The system's reason for a Windows error code, as the messages carry it.
std::string SystemReason(unsigned long error)
{
    return platform::ErrorText(std::error_code(static_cast<int>(error), std::system_category()));
}
constexpr unsigned long kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr unsigned long kNoSuchFolder = ERROR_PATH_NOT_FOUND;

// The folder this test program is in, where the paths it was built with start.
std::string ProgramFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return tavrel_test::Utf8(path.substr(0, path.find_last_of(L"\\/")));
}
// Built as paths relative to this program, so that they hold on any drive.
const std::string kCliPath = ProgramFolder() + "/" TAVREL_CLI_FROM_TEST;
const std::string kSourceDir = ProgramFolder() + "/" TAVREL_SOURCE_FROM_TEST;
#else
std::string SystemReason(int error) { return std::error_code(error, std::system_category()).message(); }
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;

const std::string kCliPath = TAVREL_CLI_PATH;
const std::string kSourceDir = TAVREL_SOURCE_DIR;
#endif

const std::string kHalf = "Ab1,";

// The line as tavrel-cli --to-full writes it (GBK, CR LF).
std::string ConvertedLine(const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x81) {
            out += line.substr(i, 2);
            ++i;
        } else if (line.compare(i, 3, "   ") == 0) {
            out += "\xA1\xA1";
            i += 2;
        } else if (c == '\n') {
            out += "\r\n";
        } else if (c == ' ') {
            out += " ";
        } else {
            out += {'\xA3', static_cast<char>(c + 0x80)};
        }
    }
    return out;
}

// Whether the file is `count` times `line`, read a block at a time.
bool HoldsLines(const std::string& path, const std::string& line, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string block(line.size() * 4096, '\0');
    std::string expected;
    for (int i = 0; i < 4096; ++i)
        expected += line;
    for (std::size_t done = 0; done < count; done += 4096) {
        if (!in.read(block.data(), static_cast<std::streamsize>(block.size())) || block != expected)
            return false;
    }
    return in.peek() == std::char_traits<char>::eof();
}
const std::string kFull = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC";

// A folder named without -r: refused, with how to convert it.
const std::string kFolderRefused = "不是普通文件（是目录）；要转换整个目录，请加 -r";

struct CliResult {
    int status = -1;   // exit status, or -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, if one did
    long peakKiB = 0;  // its peak resident memory (and its children's)
    std::string out;
    std::string err;
};

// How the child is started, beyond its arguments.
struct RunOptions {
    std::string input;                     // its standard input, unless `stdinPath` is given
    std::string stdinPath;                 // a file (or device) to read as standard input
    std::string stdoutPath;                // where its standard output goes, unless to a file read back
    bool terminal = false;                 // standard error on a terminal
    std::string cwd;                       // its working folder, relative to ours
    int cwdFd = -1;                        // or this open folder
    bool throughPipe = false;              // standard input through a pipe, not a file
    std::vector<std::string> environment;  // NAME=value set for it, beside ours
    std::vector<int> closed;               // standard descriptors it starts without (POSIX)
#ifdef _WIN32
    bool unwritableStdout = false;  // standard output a pipe whose reading end is closed
#endif
};

class CliTest : public testing::Test {
protected:
    // Runs tavrel-cli with `args`, `input` on its standard input, and standard
    // error on a terminal when `terminal` is set.
    CliResult Run(const std::vector<std::string>& args, const std::string& input = "", bool terminal = false)
    {
        RunOptions options;
        options.input = input;
        options.terminal = terminal;
        return Run(args, options);
    }

#ifdef _WIN32
    // Starts tavrel-cli with its standard streams redirected, waits for it,
    // and collects what it printed.
    CliResult Run(const std::vector<std::string>& args, const RunOptions& options)
    {
        CliResult result;
        EXPECT_FALSE(options.terminal) << "no terminal on Windows";
        if (options.stdinPath.empty())
            WriteFile(work / "stdin", options.input);
        const std::string in = options.stdinPath.empty() ? work / "stdin" : options.stdinPath;
        const std::string out = options.stdoutPath.empty() ? work / "stdout" : options.stdoutPath;

        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        HANDLE input = INVALID_HANDLE_VALUE, feed = INVALID_HANDLE_VALUE;
        if (options.throughPipe) {
            EXPECT_TRUE(::CreatePipe(&input, &feed, &inherited, 1 << 16));
            ::SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);  // else the child never sees the end
        } else {
            input = ::CreateFileW(tavrel_test::FsPath(in).c_str(), GENERIC_READ, shareAll, &inherited, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        HANDLE output = INVALID_HANDLE_VALUE;
        if (options.unwritableStdout) {
            HANDLE reading = INVALID_HANDLE_VALUE;
            EXPECT_TRUE(::CreatePipe(&reading, &output, &inherited, 0));
            ::CloseHandle(reading);
        } else {
            output = ::CreateFileW(tavrel_test::FsPath(out).c_str(), GENERIC_WRITE, shareAll, &inherited, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        HANDLE error = ::CreateFileW(tavrel_test::FsPath(work / "stderr").c_str(), GENERIC_WRITE, shareAll, &inherited,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(input, INVALID_HANDLE_VALUE) << in;
        EXPECT_NE(output, INVALID_HANDLE_VALUE) << out;
        EXPECT_NE(error, INVALID_HANDLE_VALUE);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = error;
        std::wstring commandLine = QuoteArgument(tavrel_test::Wide(kCliPath));
        for (const std::string& arg : args)
            commandLine += L" " + QuoteArgument(tavrel_test::Wide(arg));
        std::wstring environment = EnvironmentWith(options.environment);
        std::wstring cwd;
        if (!options.cwd.empty())
            cwd = std::filesystem::absolute(tavrel_test::FsPath(options.cwd)).wstring();
        PROCESS_INFORMATION child{};
        bool started = false;
        DWORD startError = 0;
        // Wine, under load, now and then fails a process start with
        // ERROR_INTERNAL_ERROR before the child runs at all; that is the
        // host's, not the program's, so it is tried again a few times.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0)
                ::Sleep(200 * attempt);
            started = ::CreateProcessW(tavrel_test::Wide(kCliPath).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &child);
            startError = started ? 0 : ::GetLastError();
            if (startError != ERROR_INTERNAL_ERROR)
                break;
        }
        EXPECT_TRUE(started) << kCliPath << ": error " << startError;
        for (HANDLE handle : {input, output, error}) {
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
        }
        if (feed != INVALID_HANDLE_VALUE) {
            // Fed from here; a child that stops reading makes a write fail, not hang.
            if (started)
                Feed(in, feed);
            ::CloseHandle(feed);
        }
        if (!started)
            return result;

        EXPECT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(::GetExitCodeProcess(child.hProcess, &code));
        result.status = static_cast<int>(code);
        PROCESS_MEMORY_COUNTERS memory{};
        if (::GetProcessMemoryInfo(child.hProcess, &memory, sizeof memory))
            result.peakKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        if (options.stdoutPath.empty() && !options.unwritableStdout)
            result.out = ReadFile(out);
        result.err = ReadFile(work / "stderr");
        return result;
    }

    // One argument as the C runtime's command-line parser splits it back out:
    // quoted when it holds a space, a tab or a quote (or is empty), with the
    // backslashes before a quote, and before the closing one, doubled.
    static std::wstring QuoteArgument(const std::wstring& arg)
    {
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
            return arg;
        std::wstring quoted = L"\"";
        std::size_t backslashes = 0;
        for (wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            quoted += c;
        }
        quoted.append(2 * backslashes, L'\\');
        return quoted + L"\"";
    }

    // Our environment with `extra` (NAME=value) set in it, as a block.
    static std::wstring EnvironmentWith(const std::vector<std::string>& extra)
    {
        std::vector<std::wstring> variables;
        wchar_t* block = ::GetEnvironmentStringsW();
        for (const wchar_t* v = block; *v; v += std::wcslen(v) + 1)
            variables.emplace_back(v);
        ::FreeEnvironmentStringsW(block);
        for (const std::string& variable : extra) {
            const std::wstring wide = tavrel_test::Wide(variable);
            const std::wstring name = wide.substr(0, wide.find(L'=') + 1);
            variables.erase(std::remove_if(variables.begin(), variables.end(),
                                           [&name](const std::wstring& v) {
                                               return ::_wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
                                           }),
                            variables.end());
            variables.push_back(wide);
        }
        std::wstring result;
        for (const std::wstring& v : variables)
            result += v + L'\0';
        return result + L'\0';
    }

    static void Feed(const std::string& path, HANDLE pipe)
    {
        std::ifstream file(tavrel_test::FsPath(path), std::ios::binary);
        std::string block(1 << 16, '\0');
        while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
            DWORD written = 0;
            if (!::WriteFile(pipe, block.data(), static_cast<DWORD>(file.gcount()), &written, nullptr))
                return;
        }
    }

#else
    CliResult Run(const std::vector<std::string>& args, const RunOptions& options)
    {
        int master = -1;
        const pid_t pid = Spawn(args, options, &master);
        return Finish(pid, options, master);
    }

    // Starts tavrel-cli; `master`, for a terminal, gets its side of it.
    pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, int* master = nullptr)
    {
        if (options.stdinPath.empty())
            WriteFile(work / "stdin", options.input);
        std::vector<std::string> argvText = {kCliPath};
        std::string in = options.stdinPath.empty() ? work / "stdin" : options.stdinPath;
        if (options.throughPipe) {
            argvText = {"/bin/sh", "-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", in, kCliPath};
            in = "/dev/null";
        }
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argvText)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        std::string slaveName;
        if (options.terminal) {
            *master = ::posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(*master, 0);
            EXPECT_EQ(::grantpt(*master), 0);
            EXPECT_EQ(::unlockpt(*master), 0);
            slaveName = ::ptsname(*master);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = options.stdoutPath.empty() ? work / "stdout" : options.stdoutPath;
        const std::string err = work / "stderr";
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (options.terminal) {
            posix_spawn_file_actions_addopen(&actions, 2, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        for (int fd : options.closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        if (!options.cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
        if (options.cwdFd >= 0)
            posix_spawn_file_actions_addfchdir_np(&actions, options.cwdFd);
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            environment.push_back(*variable);
        std::vector<std::string> extra = options.environment;
        for (std::string& variable : extra)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << argv[0];
        return spawned == 0 ? pid : -1;
    }

    // Waits for the child and collects what it printed.
    CliResult Finish(pid_t pid, const RunOptions& options, int master = -1)
    {
        CliResult result;
        if (pid < 0)
            return result;
        if (options.terminal) {
            // Read while it runs: a full terminal buffer would block the child.
            char buffer[4096];
            for (;;) {
                ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) {
                    result.err.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                break;  // EIO once the child has closed the terminal
            }
            ::close(master);
        }
        int wstatus = 0;
        rusage usage{};
        EXPECT_EQ(::wait4(pid, &wstatus, 0, &usage), pid);
        result.peakKiB = usage.ru_maxrss;
        if (WIFEXITED(wstatus))
            result.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus))
            result.signal = WTERMSIG(wstatus);
        if (options.stdoutPath.empty())
            result.out = ReadFile(work / "stdout");
        if (!options.terminal)
            result.err = ReadFile(work / "stderr");
        return result;
    }

#endif

    TempFolder work;  // the child's standard streams
    TempFolder in;
    TempFolder out;
};

TEST_F(CliTest, ConvertsFilesInBothDirections)
{
    WriteFile(in / "a.txt", kHalf + "\n" + kHalf);
    WriteFile(in / "b.csv", "x\r\n");
    CliResult full = Run({"--to-full", "-o", out.Path(), in / "a.txt", in / "b.csv"});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(ReadFile(out / "a.txt"), kFull + "\r\n" + kFull + "\r\n");
    EXPECT_EQ(ReadFile(out / "b.csv"), "\xA3\xF8\r\n");

    WriteFile(in / "c.txt", kFull + "\n");
    CliResult half = Run({"--to-half", "-o", out.Path(), in / "c.txt"});
    EXPECT_EQ(half.status, 0) << half.err;
    EXPECT_EQ(ReadFile(out / "c.txt"), kHalf + "\r\n");
}

TEST_F(CliTest, TakesTheOutputFolderInEverySpelling)
{
    WriteFile(in / "a.txt", kHalf);
    const std::vector<std::vector<std::string>> spellings = {
        {"--to-full", "--output-dir", out.Path(), in / "a.txt"},
        {"--to-full", "--output-dir=" + out.Path(), in / "a.txt"},
        {"-o" + out.Dir(), "--to-full", in / "a.txt"},
        {"--to-full", in / "a.txt", "-o", out.Path()},
    };
    for (const auto& args : spellings) {
        std::filesystem::remove(out / "a.txt");
        CliResult result = Run(args);
        EXPECT_EQ(result.status, 0) << args[0] << " " << args[1];
        EXPECT_EQ(ReadFile(out / "a.txt"), kFull + "\r\n");
    }
}

TEST_F(CliTest, PipesStandardInputToStandardOutput)
{
    // clang-format off
    const std::string input = kHalf + "\r\nline\rtwo\x1A" "after";
    // clang-format on
    for (const auto& args : std::vector<std::vector<std::string>>{{"--to-full"}, {"--to-full", "-"}}) {
        CliResult result = Run(args, input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, kFull + "\r\n\xA3\xEC\xA3\xE9\xA3\xEE\xA3\xE5\r\xA3\xF4\xA3\xF7\xA3\xEF\r\n");
        EXPECT_EQ(result.err, "");
    }
    CliResult half = Run({"--to-half"}, kFull + "\n");
    EXPECT_EQ(half.status, 0);
    EXPECT_EQ(half.out, kHalf + "\r\n");
    CliResult empty = Run({"--to-half"}, "");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(CliTest, PipeRefusesInputThatIsNotText)
{
    struct Case {
        std::string input;
        const char* reason;
    };
    for (const Case& c :
         {Case{"A\0\n\0"s, "不是文本文件"}, Case{"\xFF\xFE\0\0\x2D\x4E\0\0"s, "不支持 UTF-32 编码的文件"},
          Case{"\xFF\xFE\x2D\x4E\x41", "不是有效的 UTF-16 文本"}}) {
        CliResult result = Run({"--to-full"}, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

TEST_F(CliTest, EncodingIsTheFilesOwnUnlessChosen)
{
    // "中AB" in UTF-8 with a byte-order mark, which is kept.
    // clang-format off
    const std::string utf8 = "\xEF\xBB\xBF\xE4\xB8\xAD" "AB\n";
    // clang-format on
    const std::string asUtf8 = "\xEF\xBB\xBF\xE4\xB8\xAD\xEF\xBC\xA1\xEF\xBC\xA2\r\n";
    WriteFile(in / "u.txt", utf8);
    struct Case {
        std::vector<std::string> encoding;
        std::string expected;
    };
    for (const Case& c : {Case{{}, asUtf8}, Case{{"--encoding", "auto"}, asUtf8}, Case{{"--encoding=utf-8"}, asUtf8},
                          // Read as GBK, the letters get their GBK full-width forms.
                          Case{{"--encoding", "gbk"}, "\xEF\xBB\xBF\xE4\xB8\xAD\xA3\xC1\xA3\xC2\r\n"}}) {
        std::vector<std::string> args = {"--to-full"};
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        CliResult piped = Run(args, utf8);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, c.expected);
        args.insert(args.end(), {"-o", out.Path(), in / "u.txt"});
        CliResult filed = Run(args);
        EXPECT_EQ(filed.status, 0) << filed.err;
        EXPECT_EQ(ReadFile(out / "u.txt"), c.expected);
    }
}

// "AB" in UTF-16 after its mark, in either byte order: converted in its own
// order, piped or filed, and refused by a run for GBK files.
TEST_F(CliTest, AUtf16FileIsConvertedInItsByteOrder)
{
    const struct {
        std::string input, full, half;
    } orders[] = {
        // clang-format off
        {"\xFF\xFE" "A\0B\0\n\0"s, "\xFF\xFE\x21\xFF\x22\xFF\r\0\n\0"s, "\xFF\xFE" "A\0B\0\r\0\n\0"s},
        {"\xFE\xFF\0A\0B\0\n"s, "\xFE\xFF\xFF\x21\xFF\x22\0\r\0\n"s, "\xFE\xFF\0A\0B\0\r\0\n"s},
    };
    // clang-format on
    for (const auto& order : orders) {
        CliResult piped = Run({"--to-full"}, order.input);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, order.full);
        WriteFile(in / "u16.txt", order.full);
        CliResult filed = Run({"--to-half", "-o", out.Path(), in / "u16.txt"});
        EXPECT_EQ(filed.status, 0) << filed.err;
        EXPECT_EQ(ReadFile(out / "u16.txt"), order.half);
        CliResult chosen = Run({"--to-full", "--encoding", "gbk", "-o", out.Path(), in / "u16.txt"});
        EXPECT_EQ(chosen.status, 1);
        EXPECT_EQ(chosen.err, "tavrel-cli: " + (in / "u16.txt") + ": 文件是 UTF-16 编码，不是指定的 GBK\n");
    }
}

// Big5 text converted with --encoding big5, through a pipe and as a file,
// stays Big5 and reads as the same text converted in UTF-8, less the six
// rows code page 950 has no full-width form of (" ' [ ] ^ `), which are left
// as they are; bopomofo and the other symbols are never touched.
TEST_F(CliTest, Big5ChosenStaysBig5AndReadsAsTheUtf8Conversion)
{
    WidthSelection lessSix;
    ASSERT_EQ(KeepCharacters("\"'[]^`", lessSix), std::nullopt);
    const struct {
        const char* direction;
        ConvertMode mode;
        const char* utf8;
    } cases[] = {
        {"--to-full", ConvertMode::HalfToFull, "繁體中文測試 ABC, 123.\n"},
        {"--to-full", ConvertMode::HalfToFull,
         "“引號” \"a\" 'b' [c] x^y `z`   !#$%&()*+-/:;<=>?@\\_{|}~ end.\r\nㄐㄑㄒ\rx"},
        {"--to-half", ConvertMode::FullToHalf,
         "ＡＢＣ，１２３。　ｘｙｚ！＃＄％＆（）＊＋－／：；＜＝＞？＠＼＿｛｜｝～\nㄐㄑㄒㄅㄆ…﹏、\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " " + c.utf8);
        const std::string big5 = tavrel_test::Iconv("CP950", "UTF-8", c.utf8);
        const std::string expected = ConvertWidth(NormaliseText(c.utf8).text, c.mode, TextEncoding::Utf8, lessSix);
        ASSERT_NE(expected, NormaliseText(c.utf8).text);
        CliResult piped = Run({c.direction, "--encoding", "big5", "-v"}, big5);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "tavrel-cli: 标准输入: Big5\n");
        EXPECT_TRUE(tavrel_test::Decodes("CP950", piped.out));
        EXPECT_EQ(tavrel_test::Iconv("UTF-8", "CP950", piped.out), expected);

        WriteFile(in / "big5.txt", big5);
        CliResult filed = Run({c.direction, "--encoding=big5", "-v", "-o", out.Path(), in / "big5.txt"});
        EXPECT_EQ(filed.status, 0) << filed.err;
        EXPECT_EQ(filed.err, "tavrel-cli: " + (in / "big5.txt") + ": Big5\n");
        EXPECT_EQ(ReadFile(out / "big5.txt"), piped.out);
    }
}

TEST_F(CliTest, AFailedFileIsReportedAndTheOthersAreConverted)
{
    WriteFile(in / "good.txt", kHalf);
    WriteFile(in / "binary.dat", "\x01\x00\x02"s);
    const std::string missing = in / "missing.txt";
    CliResult result = Run({"--to-full", "-o", out.Path(), missing, in / "good.txt", in / "binary.dat"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + missing + ": 无法打开文件: " + SystemReason(kNoSuchFile) + "\n" +
                              "tavrel-cli: " + (in / "binary.dat") + ": 不是文本文件\n");
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"good.txt"});
    EXPECT_EQ(ReadFile(out / "good.txt"), kFull + "\r\n");
}

TEST_F(CliTest, UsageErrorsWriteNothing)
{
    WriteFile(in / "a.txt", kHalf);
    const std::string file = in / "a.txt";
    struct UsageCase {
        std::vector<std::string> args;
        const char* message;
    };
    const UsageCase cases[] = {
        {{"-o", out.Path(), file}, "--to-full 或 --to-half"},
        {{"--to-full", "--to-half", "-o", out.Path(), file}, "只能选一个"},
        {{"--to-full", file}, "请用 -o 指定输出目录"},
        {{"--to-full", "-o", out / "missing", file}, "请指定有效的输出目录！"},
        {{"--to-full", "-o", in / "a.txt", file}, "请指定有效的输出目录！"},
        {{"--to-full", "--fast", "-o", out.Path(), file}, "--fast"},
        {{"--to-full", file, "-o"}, "需要一个目录"},
        {{"--to-full", "-o", out.Path(), "-", file}, "\"-\""},
        {{"--to-full", "-o", out.Path()}, "请指定要转换的文件"},
        {{"--to-full", "-o", out.Path(), "-"}, "不能指定 -o"},
        {{"--to-full", "-", "-"}, "\"-\""},
        {{"--to-full", "--encoding", "latin1", "-o", out.Path(), file}, "未知编码: latin1"},
        {{"--to-full", "-o", out.Path(), file, "--encoding"}, "需要一个编码"},
        {{"--to-full", "--only", "letters,words", "-o", out.Path(), file}, "未知的字符类别: words"},
        {{"--to-full", "--only=", "-o", out.Path(), file}, "--only 的类别不能为空"},
        {{"--to-full", "--keep", "\xE4\xB8\xAD", "-o", out.Path(), file}, "无法保留字符“中”：它不在转换表中"},
        {{"--to-full", "--only", "space", "--keep=\xE3\x80\x80", "-o", out.Path(), file},
         "请至少选择一类要转换的字符！"},
        {{"--to-full", "--dry-run", file}, "请用 -o 指定输出目录"},
        {{"--to-full", "--dry-run", "-o", out / "missing", file}, "请指定有效的输出目录！"},
        {{"--to-full", "-i", "-o", out.Path(), file}, "-i（--in-place）在原处转换，不能与 -o 一起指定"},
        {{"--to-full", "--in-place=.bak", "-o", out.Path(), file}, "不能与 -o 一起指定"},
        {{"--to-full", "-i"}, "请指定要在原处转换的文件"},
        {{"--to-full", "-i", "-"}, "标准输入不能在原处转换"},
        {{"--to-full", "--in-place=", file}, "选项 --in-place= 后缺少后缀"},
        {{"--to-full", "--in-place=bak/", file}, "备份后缀不能含有路径分隔符: bak/"},
        {{"--to-full", "-i.bak", file}, "未知选项: -i.bak"},
        {{"--to-full", "--include", "*.txt", "-o", out.Path(), in.Path()}, "--include 只能与 -r 一起使用"},
        {{"--to-full", "-r", "--include", "*.txt;*.md", "-o", out.Path(), in.Path()}, "--include 的模式不能含有"},
        {{"--to-full", "-r", "--include", "a/*.txt", "-i", in.Path()}, "不能含有路径分隔符"},
        {{"--to-full", "-r", "-o", out.Path()}, "请指定要转换的目录"},
        {{"--to-full", "-r"}, "请指定要转换的目录"},
        {{"--to-full", "-r", "-o", out / "missing", in.Path()}, "请指定有效的输出目录！"},
    };
    for (const UsageCase& usage : cases) {
        CliResult result = Run(usage.args, kHalf);
        std::string command;
        for (const std::string& arg : usage.args)
            command += arg + " ";
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find(usage.message), std::string::npos) << command << "\n" << result.err;
    }
    EXPECT_TRUE(ListNames(out.Path()).empty());
    EXPECT_EQ(ReadFile(file), kHalf);
}

TEST_F(CliTest, PrintsHelpAndVersion)
{
    for (const char* option : {"-h", "--help"}) {
        CliResult help = Run({option});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("--to-full"), std::string::npos);
        EXPECT_NE(help.out.find("--output-dir"), std::string::npos);
        for (const char* name : {"--only 类别", "--keep 字符", "--dry-run", "letters", "digits", "punct", "space",
                                 "-r, --recursive", "--include 模式", "-i, --in-place[=后缀]"})
            EXPECT_NE(help.out.find(name), std::string::npos) << name;
    }
    CliResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavrel-cli " TAVREL_VERSION "\n");
    EXPECT_EQ(std::string(TAVREL_VERSION), "2.0.4.6");
}

TEST_F(CliTest, ShowsProgressOnATerminalAndClearsIt)
{
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo terminal: a Windows console's output cannot be read back as the bytes written";
#endif
    WriteFile(in / "a.txt", "a");
    WriteFile(in / "b.txt", "b");
    const std::string missing = in / "missing.txt";
    CliResult result = Run({"--to-full", "-o", out.Path(), in / "a.txt", missing, in / "b.txt"}, "", true);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("3/3"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(missing + ": 无法打开文件"), std::string::npos) << result.err;
    const std::string clear = "\r\033[K";
    ASSERT_GE(result.err.size(), clear.size());
    EXPECT_EQ(result.err.substr(result.err.size() - clear.size()), clear);
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Bytes that are not text are refused whole: a PNG holds 0x1A before its
// first NUL, and converting it in place used to leave 6 bytes of it.
TEST_F(CliTest, ABinaryFileIsRefusedAndKeptWhole)
{
    const std::string png = ReadFile(kSourceDir + "/docs/screenshot.png");
    ASSERT_NE(png.find('\x1A'), std::string::npos);
    ASSERT_LT(png.find('\x1A'), png.find('\0'));
    WriteFile(in / "screenshot.png", png);
    CliResult result = Run({"--to-half", "-o", in.Path(), in / "screenshot.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "screenshot.png") + ": 不是文本文件\n");
    EXPECT_TRUE(ReadFile(in / "screenshot.png") == png);
}

TEST_F(CliTest, TwoFilesOfOneOutputKeepBothInputs)
{
    std::filesystem::create_directory(in / "a");
    std::filesystem::create_directory(in / "b");
    WriteFile(in / "a/x.txt", kHalf);
    WriteFile(in / "b/x.txt", "other");
    CliResult result = Run({"--to-full", "-o", in / "a", in / "a/x.txt", in / "b/x.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "tavrel-cli: " + (in / "b/x.txt") + ": 会替换本次转换的另一个输入文件 " + (in / "a/x.txt") + "\n");
    EXPECT_EQ(ReadFile(in / "a/x.txt"), kFull + "\r\n");
    EXPECT_EQ(ReadFile(in / "b/x.txt"), "other");

    // An earlier file's output named as a later input is not read.
    WriteFile(in / "a.txt", kHalf);
    CliResult again = Run({"--to-full", "-o", out.Path(), in / "a.txt", out / "a.txt"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find((out / "a.txt") + ": 是本次转换中 " + (in / "a.txt") + " 的输出文件"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), kFull + "\r\n");
}

// An output replaces only its own input, whichever of the two comes first
// in the list; --dry-run refuses the same file for the same reason.
TEST_F(CliTest, AnOutputReplacesOnlyItsOwnInput)
{
    const std::string report = "报表/2023/通知.txt";
    const std::string data = "资料/通知.txt";
    const std::vector<std::vector<std::string>> orders = {{report, data}, {data, report}};
    for (const std::vector<std::string>& files : orders) {
        SCOPED_TRACE(files[0]);
        std::filesystem::remove_all(tavrel_test::FsPath(in.Path()));
        MakeFolder(in / "报表/2023");
        MakeFolder(in / "资料");
        WriteFile(in / report, "report\n");
        WriteFile(in / data, kHalf + "\n");
        const std::string refused = files[0] == report ? files[0] : files[1];
        const std::string expectedErr = "tavrel-cli: " + refused + ": 会替换本次转换的另一个输入文件 " + data + "\n";
        RunOptions options;
        options.cwd = in.Path();
        for (const bool dryRun : {true, false}) {
            std::vector<std::string> args = {"--to-full", "-o", "资料", files[0], files[1]};
            if (dryRun)
                args.push_back("--dry-run");
            CliResult result = Run(args, options);
            EXPECT_EQ(result.status, 1) << dryRun;
            EXPECT_EQ(result.err, expectedErr) << dryRun;
            EXPECT_EQ(ReadFile(in / data), dryRun ? kHalf + "\n" : kFull + "\r\n");  // from its own text
            EXPECT_EQ(ReadFile(in / report), "report\n");
            EXPECT_EQ(ListNames(in / "资料"), std::vector<std::string>{"通知.txt"});
        }
    }
}

TEST_F(CliTest, NeverWritesThroughALinkAndKeepsAPrivateFilePrivate)
{
    std::filesystem::create_directory(work / "victim");
    WriteFile(work / "victim/secret.txt", "secret");
    const bool linked = tavrel_test::MakeSymlink(work / "victim/secret.txt", out / "b.txt");
#ifdef _WIN32
    if (!linked)
        GTEST_SKIP() << "no right to make symbolic links here (an administrator's, or developer mode)";
#endif
    ASSERT_TRUE(linked);
    WriteFile(in / "b.txt", kHalf);
    WriteFile(in / "private.txt", kHalf);
#ifndef _WIN32
    ASSERT_EQ(::chmod((in / "private.txt").c_str(), 0600), 0);
#endif
    CliResult result = Run({"--to-full", "-o", out.Path(), in / "b.txt", in / "private.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(work / "victim/secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::is_symlink(out / "b.txt"));
    EXPECT_EQ(ReadFile(out / "b.txt"), kFull + "\r\n");
#ifndef _WIN32
    EXPECT_EQ(tavrel_test::ModeOf(out / "private.txt"), 0600u);
#endif
}

// Inputs that never end, or are too large to hold, fail at once with a
// reason; the files after them are converted.
TEST_F(CliTest, InputsThatNeverEndOrAreHugeFailAlone)
{
    tavrel_test::MakeSparseFile(in / "sparse.txt", std::uint64_t{100} << 30);
    WriteFile(in / "good.txt", kHalf);
#ifdef _WIN32
    // A pipe whose server waits for a writer that never comes, and the null device.
    tavrel_test::NamedPipe pipe;
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {pipe.Path(), "不是普通文件（是管道）"},
        {"NUL", "不是普通文件（是设备）"},
        {in.Path(), kFolderRefused},
        {in / "sparse.txt", "不是文本文件"},
    };
#else
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {in / "fifo", "不是普通文件（是管道）"},    {"/dev/zero", "不是普通文件（是设备）"},
        {"/dev/urandom", "不是普通文件（是设备）"}, {in.Path(), kFolderRefused},
        {in / "sparse.txt", "不是文本文件"},
    };
#endif
    std::vector<std::string> args = {"--to-full", "-o", out.Path()};
    std::string expected;
    for (const auto& [path, reason] : inputs) {
        args.push_back(path);
        expected += "tavrel-cli: " + path + ": " + reason + "\n";
    }
    args.push_back(in / "good.txt");
    CliResult result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"good.txt"});

#ifndef _WIN32
    // Standard input stays a stream; an endless binary one ends at its first NUL.
    // (Windows has no endless device to read from.)
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        RunOptions options;
        options.stdinPath = device;
        CliResult piped = Run({"--to-full"}, options);
        EXPECT_EQ(piped.status, 1) << device;
        EXPECT_EQ(piped.err, "tavrel-cli: 标准输入: 不是文本文件\n") << device;
        EXPECT_EQ(piped.out, "");
    }
#endif
}

// A file far larger than the memory it may use is converted piece by piece,
// in file mode and through a pipe alike, with the same result. Run in the
// release build only: a sanitizer's shadow memory is no measure.
TEST_F(CliTest, ALargeFileIsConvertedInBoundedMemory)
{
#ifdef TAVREL_SANITIZED
    GTEST_SKIP() << "resident memory under a sanitizer says nothing of the program's";
#endif
    const std::string line = kHalf + " \xD6\xD0\xCE\xC4   text\n";
    const std::string converted = ConvertedLine(line);
    constexpr std::size_t kLines = (std::size_t{256} << 20) / 20;
    {
        std::ofstream big(in / "big.txt", std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i)
            block += line;
        for (std::size_t i = 0; i < kLines / 4096; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::size_t lines = kLines / 4096 * 4096;
    const long boundKiB = (64 + 8 * static_cast<long>(platform::ProcessorCount())) * 1024;

    CliResult filed = Run({"--to-full", "-o", out.Path(), in / "big.txt"});
    EXPECT_EQ(filed.status, 0) << filed.err;
#ifdef _WIN32
    // Windows keeps an exited process's peak working set; Wine does not.
    const bool measured = filed.peakKiB > 0;
#else
    const bool measured = true;
    EXPECT_GT(filed.peakKiB, 0);
#endif
    if (measured) {
        EXPECT_LT(filed.peakKiB, boundKiB);
    }
    EXPECT_TRUE(HoldsLines(out / "big.txt", converted, lines));

    RunOptions piped;
    piped.stdinPath = in / "big.txt";
    piped.throughPipe = true;
    piped.stdoutPath = work / "piped.txt";
    CliResult result = Run({"--to-full"}, piped);
    EXPECT_EQ(result.status, 0) << result.err;
    if (measured) {
        EXPECT_LT(result.peakKiB, boundKiB);
    }
    EXPECT_TRUE(HoldsLines(work / "piped.txt", converted, lines));
    if (!measured)
        GTEST_SKIP() << "outputs checked, but the system gave no peak memory of the exited child";
}

// What goes to standard output cannot be taken back: a large stream is kept
// aside until it is known to be text, and a late NUL leaves nothing there.
TEST_F(CliTest, AStreamIsWrittenOnlyOnceAllOfItIsKnownToBeText)
{
    std::string text;
    while (text.size() < (std::size_t{6} << 20))
        text += kHalf + " line\n";
    WriteFile(in / "text.txt", text);
    WriteFile(in / "late-nul.txt", text + std::string(1, '\0'));
    RunOptions options;
    options.throughPipe = true;

    options.stdinPath = in / "text.txt";
    CliResult good = Run({"--to-full"}, options);
    EXPECT_EQ(good.status, 0) << good.err;
    CliResult filed = Run({"--to-full", "-o", out.Path(), in / "text.txt"});
    EXPECT_EQ(filed.status, 0);
    EXPECT_TRUE(good.out == ReadFile(out / "text.txt"));

    options.stdinPath = in / "late-nul.txt";
    CliResult refused = Run({"--to-full"}, options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tavrel-cli: 标准输入: 不是文本文件\n");
    EXPECT_EQ(refused.out.size(), 0u);

    // Nowhere to keep it: refused with the reason, nothing written.
    options.stdinPath = in / "text.txt";
#ifdef _WIN32
    options.environment = {"TMP=" + (in / "missing"), "TEMP=" + (in / "missing")};
#else
    options.environment = {"TMPDIR=" + (in / "missing")};
#endif
    CliResult unspooled = Run({"--to-full"}, options);
    EXPECT_EQ(unspooled.status, 1);
    EXPECT_EQ(unspooled.err, "tavrel-cli: 标准输入: 无法写入临时文件: " + SystemReason(kNoSuchFolder) + "\n");
    EXPECT_EQ(unspooled.out.size(), 0u);
}

#ifndef _WIN32
// Started with standard descriptors closed (cron, daemons, ">&-"), the tool's
// own lines must not go into a file it opens in their place.
TEST_F(CliTest, ClosedStandardDescriptorsReceiveNoFile)
{
    // Many small files: each one's line is printed while later ones are
    // opened and written, on a descriptor one of them could have taken.
    constexpr int kFiles = 300;
    std::vector<std::string> args = {"-v", "--to-full", "-o", out.Path()};
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(in / ("f" + std::to_string(i) + ".txt"), kHalf + "\n");
        args.push_back(in / ("f" + std::to_string(i) + ".txt"));
    }
    args.push_back(in / "missing.txt");  // a failure line too
    const std::string converted = ConvertedLine(kHalf + "\n");
    for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}}) {
        std::string shown;
        for (int fd : closed)
            shown += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + shown);
        RunOptions options;
        options.closed = closed;
        CliResult result = Run(args, options);
        EXPECT_EQ(result.status, 1);  // the missing file
        int damaged = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            if (ReadFile(out / name) != converted)
                ++damaged;
            std::filesystem::remove(out / name);
        }
        EXPECT_EQ(damaged, 0) << "outputs holding more than their text";
        EXPECT_EQ(ListNames(out.Path()).size(), 0u);
    }
}

// In pipe mode a large stream is kept in a file the tool opens; a warning
// (an unknown TAVREL_SIMD) must not be written into it and so into the text.
TEST_F(CliTest, AWarningWithStandardErrorClosedStaysOutOfThePipedText)
{
    std::string text;
    while (text.size() < (std::size_t{5} << 20))
        text += kHalf + "\n";
    WriteFile(in / "text.txt", text);
    RunOptions options;
    options.stdinPath = in / "text.txt";
    options.throughPipe = true;
    options.environment = {"TAVREL_SIMD=bogus"};
    options.closed = {2};
    CliResult result = Run({"--to-full"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == ConvertedLine(text)) << result.out.size() << " bytes";
}

// A signal mid-run ends tavrel-cli by that signal, with every output either
// as it was or complete, and no temporary file left; SIGKILL too, since no
// temporary file has a name before it is complete.
class CliSignalTest : public CliTest, public testing::WithParamInterface<int> {};

TEST_P(CliSignalTest, EndsByTheSignalLeavingNothingHalfWritten)
{
    const int signal = GetParam();
    constexpr int kFiles = 16;
    std::string text;
    while (text.size() < (std::size_t{4} << 20))
        text += kHalf + "\n";
    std::string converted;
    for (std::size_t i = 0; i < text.size() / 5; ++i)
        converted += kFull + "\r\n";
    std::vector<std::string> args = {"--to-full", "-o", out.Path()};
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("f" + std::to_string(i) + ".txt");
        WriteFile(in / names.back(), text);
        WriteFile(out / names.back(), "earlier");  // each output replaces a file
        args.push_back(in / names.back());
    }
    std::sort(names.begin(), names.end());

    RunOptions options;
    const pid_t pid = Spawn(args, options);
    ASSERT_GT(pid, 0);
    // Signalled once its first output is written, so mid-run.
    for (int i = 0; i < 2000 && ReadFile(out / "f0.txt") == "earlier"; ++i)
        ::usleep(1000);
    ASSERT_EQ(::kill(pid, signal), 0);
    CliResult result = Finish(pid, options);

    EXPECT_EQ(result.signal, signal) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(ListNames(out.Path()), names);  // no temporary name beside them
    int complete = 0;
    for (const std::string& name : names) {
        const std::string now = ReadFile(out / name);
        EXPECT_TRUE(now == "earlier" || now == converted) << name << ": " << now.size() << " bytes";
        complete += now == converted;
    }
    EXPECT_LT(complete, kFiles);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                             switch (info.param) {
                             case SIGINT: return "Interrupt";
                             case SIGTERM: return "Terminate";
                             case SIGHUP: return "Hangup";
                             default: return "Kill";
                             }
                         });
#endif

// One character of each kind, then a run of three spaces; "中" is never converted.
struct Token {
    std::string half, utf8, gbk;  // its half-width form, its full-width form in UTF-8 and in GBK
};
const Token kTokens[] = {
    {"A", "\xEF\xBC\xA1", "\xA3\xC1"},   {"b", "\xEF\xBD\x82", "\xA3\xE2"},  {"1", "\xEF\xBC\x91", "\xA3\xB1"},
    {",", "\xEF\xBC\x8C", "\xA3\xAC"},   {"\"", "\xEF\xBC\x82", "\xA3\xA2"}, {"\\", "\xEF\xBC\xBC", "\xA3\xDC"},
    {"   ", "\xE3\x80\x80", "\xA1\xA1"}, {".", "\xE3\x80\x82", "\xA1\xA3"},
};

// "中" and the tokens in one width, or, where `converted` has an F, in the other.
std::string TokenText(bool utf8, bool full, const std::string& converted = "HHHHHHHH")
{
    std::string text = utf8 ? "\xE4\xB8\xAD" : "\xD6\xD0";
    for (std::size_t i = 0; i < std::size(kTokens); ++i) {
        const bool inFull = full != (converted[i] == 'F');
        text += inFull ? (utf8 ? kTokens[i].utf8 : kTokens[i].gbk) : kTokens[i].half;
    }
    return text;
}

// --only and --keep choose what is converted, in both directions, in GBK and
// UTF-8 files and through a pipe alike.
TEST_F(CliTest, OnlyAndKeepChooseWhatIsConverted)
{
    struct Case {
        std::vector<std::string> options;
        const char* converted;  // for each token, F when it changes width
    };
    const Case cases[] = {
        {{}, "FFFFFFFF"},
        {{"--only", "letters"}, "FFHHHHHH"},
        {{"--only=digits,space"}, "HHFHHHFH"},
        {{"--only", "punct"}, "HHHFFFHF"},
        {{"--keep", "\"\\"}, "FFFFHHFF"},
        {{"--only", "letters,punct", "--keep=A."}, "HFHFFFHH"},
        // Full-width forms keep the same rows as their half-width ones.
        {{"--keep", "\xEF\xBC\xA1\xEF\xBC\x82\xE3\x80\x80"}, "HFFFHFHF"},
        {{"--keep", "A", "--keep", "1"}, "HFHFFFFF"},
    };
    for (const bool toFull : {true, false}) {
        WriteFile(in / "gbk.txt", TokenText(false, !toFull) + "\n");
        WriteFile(in / "utf8.txt", TokenText(true, !toFull) + "\n");
        for (const Case& c : cases) {
            std::vector<std::string> args = {toFull ? "--to-full" : "--to-half"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(testing::PrintToString(args));
            CliResult piped = Run(args, TokenText(true, !toFull) + "\n");
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(piped.out, TokenText(true, !toFull, c.converted) + "\r\n");

            args.insert(args.end(), {"-o", out.Path(), in / "gbk.txt", in / "utf8.txt"});
            CliResult filed = Run(args);
            EXPECT_EQ(filed.status, 0) << filed.err;
            EXPECT_EQ(ReadFile(out / "gbk.txt"), TokenText(false, !toFull, c.converted) + "\r\n");
            EXPECT_EQ(ReadFile(out / "utf8.txt"), TokenText(true, !toFull, c.converted) + "\r\n");
        }
    }
}

// The names, and the modification times, of a folder and of all it holds.
std::vector<std::pair<std::string, std::filesystem::file_time_type>> Times(const std::string& folder)
{
    std::vector<std::pair<std::string, std::filesystem::file_time_type>> times = {
        {".", std::filesystem::last_write_time(tavrel_test::FsPath(folder))}};
    for (const std::string& name : ListNames(folder))
        times.emplace_back(name, std::filesystem::last_write_time(tavrel_test::FsPath(folder + kSeparator + name)));
    return times;
}

// Dated back a day, so that a write shows even within the clock's tick.
// Windows' C library cannot set a folder's time: the folder's own time is
// then compared as it is.
void DateBack(const std::string& folder)
{
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const std::string& name : ListNames(folder))
        std::filesystem::last_write_time(tavrel_test::FsPath(folder + kSeparator + name), past);
    std::error_code ignored;
    std::filesystem::last_write_time(tavrel_test::FsPath(folder), past, ignored);
}

// "path", the counts by class, their sum: one line of --dry-run.
std::string CountsLine(const std::string& path, int letters, int digits, int punct, int space)
{
    return path + "\t" + std::to_string(letters) + "\t" + std::to_string(digits) + "\t" + std::to_string(punct) + "\t" +
           std::to_string(space) + "\t" + std::to_string(letters + digits + punct + space) + "\n";
}

// --dry-run prints what each file would change and the totals, and writes
// nothing, even into the inputs' own folder; each file is counted as it
// would be converted.
TEST_F(CliTest, DryRunCountsEachFileAndWritesNothing)
{
    WriteFile(in / "gbk.txt", TokenText(false, false) + "\n" + TokenText(false, true) + "\n");
    WriteFile(in / "utf8.txt", TokenText(true, false) + "\n");
    WriteFile(in / "empty.txt", "");
    const std::vector<std::string> files = {in / "gbk.txt", in / "utf8.txt", in / "empty.txt"};
    struct Case {
        std::vector<std::string> options;
        std::string expected;  // standard output
    };
    const Case cases[] = {
        {{"--to-full"},
         CountsLine(files[0], 2, 1, 4, 1) + CountsLine(files[1], 2, 1, 4, 1) + CountsLine(files[2], 0, 0, 0, 0) +
             CountsLine("total", 4, 2, 8, 2)},
        {{"--to-half", "--only", "letters,space", "--keep", "b"},
         CountsLine(files[0], 1, 0, 0, 1) + CountsLine(files[1], 0, 0, 0, 0) + CountsLine(files[2], 0, 0, 0, 0) +
             CountsLine("total", 1, 0, 0, 1)},
        {{"--to-full", "--only=punct", "--keep", "\xEF\xBC\x82"},
         CountsLine(files[0], 0, 0, 3, 0) + CountsLine(files[1], 0, 0, 3, 0) + CountsLine(files[2], 0, 0, 0, 0) +
             CountsLine("total", 0, 0, 6, 0)},
    };
    const std::string before[] = {ReadFile(files[0]), ReadFile(files[1])};
    for (const std::string& outDir : {out.Path(), in.Path()}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"--dry-run", "-o", outDir});
            args.insert(args.end(), files.begin(), files.end());
            SCOPED_TRACE(testing::PrintToString(args));
            DateBack(in.Path());
            const auto times = Times(in.Path());
            CliResult result = Run(args);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, c.expected);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(Times(in.Path()), times);
            EXPECT_TRUE(ListNames(out.Path()).empty());
        }
    }
    EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"empty.txt", "gbk.txt", "utf8.txt"}));
    EXPECT_EQ(ReadFile(files[0]), before[0]);
    EXPECT_EQ(ReadFile(files[1]), before[1]);

    // The check can fail: a real run in place changes the folder.
    DateBack(in.Path());
    const auto times = Times(in.Path());
    EXPECT_EQ(Run({"--to-full", "-o", in.Path(), files[0]}).status, 0);
    EXPECT_NE(Times(in.Path()), times);
}

// A file a real run would refuse, --dry-run refuses with the same message;
// the others are counted and the total is theirs.
TEST_F(CliTest, DryRunRefusesWhatARealRunRefuses)
{
    MakeFolder(in / "a");
    MakeFolder(in / "b");
    WriteFile(in / "a/x.txt", TokenText(false, false));
    WriteFile(in / "b/x.txt", "the same output name\n");
    WriteFile(in / "binary.txt", "\x01\x00\x02"s);
    const std::string missing = in / "missing.txt";
    const std::vector<std::string> files = {in / "a/x.txt", missing, in / "binary.txt", in / "b/x.txt"};
    std::vector<std::string> args = {"--to-full", "-o", out.Path()};
    args.insert(args.end(), files.begin(), files.end());

    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    CliResult dry = Run(dryArgs);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.out, CountsLine(files[0], 2, 1, 4, 1) + CountsLine("total", 2, 1, 4, 1));
    EXPECT_NE(dry.err.find(missing + ": 无法打开文件: " + SystemReason(kNoSuchFile) + "\n"), std::string::npos)
        << dry.err;
    EXPECT_NE(dry.err.find((in / "binary.txt") + ": 不是文本文件\n"), std::string::npos) << dry.err;
    EXPECT_NE(dry.err.find(files[3] + ": 与 " + files[0] + " 输出到同一个文件\n"), std::string::npos) << dry.err;
    EXPECT_TRUE(ListNames(out.Path()).empty());

    CliResult real = Run(args);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err, dry.err);
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"x.txt"});
}

// With no file, or "-", --dry-run counts standard input: one line, "-" for
// its path, and no total.
TEST_F(CliTest, DryRunCountsStandardInput)
{
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--to-full", "--dry-run"}, {"--dry-run", "--to-full", "-"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        CliResult result = Run(args, TokenText(true, false) + "\n" + TokenText(true, true));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, CountsLine("-", 2, 1, 4, 1));
        EXPECT_EQ(result.err, "");
    }
    CliResult half = Run({"--to-half", "--dry-run", "--only", "space"}, TokenText(false, true));
    EXPECT_EQ(half.status, 0) << half.err;
    EXPECT_EQ(half.out, CountsLine("-", 0, 0, 0, 1));

    CliResult binary = Run({"--to-full", "--dry-run"}, "A\0\n"s);
    EXPECT_EQ(binary.status, 1);
    EXPECT_EQ(binary.out, "");
    EXPECT_EQ(binary.err, "tavrel-cli: 标准输入: 不是文本文件\n");
}

// A stream too large to hold is counted as it is read, in each encoding it
// may be in, with no temporary file: --dry-run works where none can be made,
// and gives the counts of the same text as a file.
TEST_F(CliTest, DryRunCountsALargeStreamWithoutKeepingIt)
{
    std::string gbk, utf8;
    for (std::size_t i = 0; gbk.size() < (std::size_t{5} << 20); ++i) {
        gbk += TokenText(false, i % 2 == 1) + (i % 3 ? "\n" : "\r\n");
        utf8 += TokenText(true, i % 2 == 1) + (i % 3 ? "\n" : "\r\n");
    }
    // Big5 in both widths, counted in Big5 when it is named or told.
    const std::string big5Line = tavrel_test::Iconv("CP950", "UTF-8", "繁體 Ab1,\"\\   . ＡＢ１，　。ㄐㄑ");
    std::string big5;
    for (std::size_t i = 0; big5.size() < (std::size_t{5} << 20); ++i)
        big5 += big5Line + (i % 3 ? "\n" : "\r\n");
    // The text ends at its 0x1A: what follows is not counted.
    const std::string tail = "\x1A" + TokenText(false, false) + "\n";
    const struct {
        const char* name;
        std::string text;
        const char* encoding;
        const char* direction;
        const char* choice;
    } streams[] = {{"gbk.txt", gbk + tail, "GBK", "--to-full", "--encoding=auto"},
                   {"utf8.txt", utf8, "UTF-8", "--to-half", "--encoding=auto"},
                   {"utf8-ended.txt", utf8 + tail, "UTF-8", "--to-full", "--encoding=auto"},
                   {"big5.txt", big5 + tail, "Big5", "--to-half", "--encoding=big5"},
                   {"big5-told.txt", big5, "Big5", "--to-full", "--encoding=auto"}};
    RunOptions options;
    options.throughPipe = true;
#ifdef _WIN32
    options.environment = {"TMP=" + (in / "missing"), "TEMP=" + (in / "missing")};
#else
    options.environment = {"TMPDIR=" + (in / "missing")};
#endif
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        WriteFile(in / stream.name, stream.text);
        CliResult filed = Run({stream.direction, stream.choice, "--dry-run", "-v", "-o", out.Path(), in / stream.name});
        ASSERT_EQ(filed.status, 0) << filed.err;
        const std::string counts = filed.out.substr(filed.out.find('\t'), filed.out.find('\n') - filed.out.find('\t'));
        options.stdinPath = in / stream.name;
        CliResult piped = Run({stream.direction, stream.choice, "--dry-run", "-v"}, options);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, "-" + counts + "\n");
        EXPECT_EQ(filed.err, "tavrel-cli: " + (in / stream.name) + ": " + stream.encoding + "\n");
        EXPECT_EQ(piped.err, std::string("tavrel-cli: 标准输入: ") + stream.encoding + "\n");
    }
    options.stdinPath = in / "late-nul.txt";
    WriteFile(options.stdinPath, gbk + "\x1A" + std::string(1, '\0'));
    CliResult refused = Run({"--to-full", "--dry-run"}, options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tavrel-cli: 标准输入: 不是文本文件\n");
}

#ifndef _WIN32
// A file whose size says 0 but which holds text, as cat reads it, is
// converted whole.
TEST_F(CliTest, AFileThatSaysItIsEmptyButHoldsTextIsConvertedWhole)
{
    const std::string path = "/proc/cpuinfo";
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != 0 || error)
        GTEST_SKIP() << "no " << path << " that says it is empty";
    const std::string text = ReadFile(path);
    ASSERT_FALSE(text.empty());
    CliResult result = Run({"--to-full", "-v", "-o", out.Path(), path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "tavrel-cli: " + path + ": GBK\n");
    // Its numbers (a processor's speed) may change from one read to the
    // next; its lines stay, each one converted.
    const std::string converted = ReadFile(out / "cpuinfo");
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
    const std::string firstWord = text.substr(0, text.find_first_of(" \t:\n"));  // "processor"
    ASSERT_FALSE(firstWord.empty());
    EXPECT_EQ(converted.find(ConvertedLine(firstWord)), 0u);
}
#endif

TEST_F(CliTest, VerboseNamesEachFileAndItsEncoding)
{
    WriteFile(in / "gbk.txt", "\xD6\xD0\xCE\xC4 A\n");
    WriteFile(in / "utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87 A\n");
    CliResult result = Run({"--to-full", "--verbose", "-o", out.Path(), in / "gbk.txt", in / "utf8.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "gbk.txt") + ": GBK\ntavrel-cli: " + (in / "utf8.txt") + ": UTF-8\n");
    CliResult piped = Run({"-v", "--to-half"}, "\xE4\xB8\xAD\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "tavrel-cli: 标准输入: UTF-8\n");
    // UTF-16 is named with its byte order, as its mark tells it.
    // clang-format off
    for (const auto& [bytes, name] :
         {std::pair{"\xFF\xFE" "A\0\n\0"s, "UTF-16LE"}, std::pair{"\xFE\xFF\0A\0\n"s, "UTF-16BE"}}) {
        // clang-format on
        WriteFile(in / "utf16.txt", bytes);
        CliResult utf16 = Run({"--to-full", "-v", "-o", out.Path(), in / "utf16.txt"});
        EXPECT_EQ(utf16.status, 0);
        EXPECT_EQ(utf16.err, "tavrel-cli: " + (in / "utf16.txt") + ": " + name + "\n");
    }
    // A chosen encoding is the one named, whatever the bytes look like.
    CliResult chosen = Run({"--to-full", "-v", "--encoding", "big5", "-o", out.Path(), in / "gbk.txt"});
    EXPECT_EQ(chosen.status, 0);
    EXPECT_EQ(chosen.err, "tavrel-cli: " + (in / "gbk.txt") + ": Big5\n");
    for (const char* direction : {"--to-full", "--to-half"}) {
        CliResult chosenPiped = Run({direction, "-v", "--encoding=big5"}, "\xA4\xA4 A\n");
        EXPECT_EQ(chosenPiped.status, 0);
        EXPECT_EQ(chosenPiped.err, "tavrel-cli: 标准输入: Big5\n");
        CliResult counted = Run({direction, "-v", "--dry-run", "--encoding=big5"}, "\xA4\xA4 A\n");
        EXPECT_EQ(counted.status, 0);
        EXPECT_EQ(counted.err, "tavrel-cli: 标准输入: Big5\n");
    }
}

TEST_F(CliTest, AFullStandardOutputIsAFailure)
{
#ifdef _WIN32
    GTEST_SKIP() << "no full device (/dev/full) on Windows; see AStandardOutputThatCannotBeWrittenIsAFailure";
#endif
    RunOptions options;
    options.stdoutPath = "/dev/full";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, std::vector<std::string>{"--version"}, std::vector<std::string>{"--to-full"},
          std::vector<std::string>{"--dry-run", "--to-full"}}) {
        options.input = kHalf;
        CliResult result = Run(args, options);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, "tavrel-cli: 标准输出: 无法写入: " + SystemReason(ENOSPC) + "\n") << args[0];
    }
}

TEST_F(CliTest, AfterDoubleDashADashIsAFileName)
{
    WriteFile(in / "-", kHalf);
    RunOptions options;
    options.cwd = in.Path();
    CliResult result = Run({"--to-full", "-o", out.Path(), "--", "-"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(out / "-"), kFull + "\r\n");
}

#ifndef _WIN32
// std::filesystem cannot remove what lies deeper than the path limit; rm can.
void RemoveDeepFolder(std::string folder)
{
    pid_t pid = -1;
    std::string rm = "/bin/rm", flags = "-rf";
    char* argv[] = {rm.data(), flags.data(), folder.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
}

// A relative output folder is used relative to where we are, however deep:
// outputs are named relative to the open folder, never by an absolute path
// longer than the system allows.
TEST_F(CliTest, ARelativeOutputFolderWorksDeeperThanThePathLimit)
{
    const std::string component(200, 'd');
    int deep = ::open(work.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(deep, 0);
    std::size_t depth = work.Path().size();
    while (depth <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(deep, component.c_str(), 0755), 0);
        const int next = ::openat(deep, component.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(deep);
        ASSERT_GE(next, 0);
        deep = next;
        depth += component.size() + 1;
    }
    ASSERT_EQ(::mkdirat(deep, "out", 0755), 0);
    const int input = ::openat(deep, "a.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(input, kHalf.data(), kHalf.size()), static_cast<ssize_t>(kHalf.size()));
    ::close(input);

    RunOptions options;
    options.cwdFd = deep;
    CliResult result = Run({"--to-full", "-o", "out", "a.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    char bytes[64] = {};
    const int output = ::openat(deep, "out/a.txt", O_RDONLY);
    EXPECT_GE(output, 0);
    const ssize_t got = ::read(output, bytes, sizeof bytes);
    ::close(output);
    ::close(deep);
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), kFull + "\r\n");

    RemoveDeepFolder(work / component);
}

// A relative output folder that is there but named by a path longer than the
// system takes cannot be used: the message says why, where a missing folder's
// says only that it is not valid.
TEST_F(CliTest, AnOutputFolderPathTooLongForTheSystemIsReportedSo)
{
    const std::string component(200, 'e');
    int deep = ::open(work.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(deep, 0);
    std::string relative;
    while (relative.size() <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(deep, component.c_str(), 0755), 0);
        const int next = ::openat(deep, component.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(deep);
        ASSERT_GE(next, 0);
        deep = next;
        relative += (relative.empty() ? "" : "/") + component;
    }
    ::close(deep);
    WriteFile(work / "a.txt", kHalf);
    const std::string hint = "请用 tavrel-cli --help 查看用法。\n";

    RunOptions options;
    options.cwd = work.Path();
    CliResult tooLong = Run({"--to-full", "-o", relative, "a.txt"}, options);
    EXPECT_EQ(tooLong.status, 2);
    EXPECT_EQ(tooLong.err, "tavrel-cli: 请指定有效的输出目录！路径过长: " + SystemReason(ENAMETOOLONG) + "\n" + hint);
    CliResult missing = Run({"--to-full", "-o", component + "/missing", "a.txt"}, options);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tavrel-cli: 请指定有效的输出目录！\n" + hint);

    RemoveDeepFolder(work / component);
}
#endif

// A name is a name in any script: a file with a Chinese name, in a folder with
// one (and a space, so that the argument is quoted on Windows), given on the
// command line, converts as an ASCII-named one does, and is named intact in
// what is printed.
TEST_F(CliTest, AChineseNameInAChineseFolderConvertsAsAnAsciiOne)
{
    const std::string folder = in / "输入 目录";
    const std::string outDir = out / "输出目录";
    MakeFolder(folder);
    MakeFolder(outDir);
    const std::string chinese = folder + kSeparator + "文本 一.txt";
    const std::string ascii = in / "ascii.txt";
    const std::string text = kHalf + "\n\xD6\xD0\xCE\xC4 A\n";  // "中文" in GBK
    WriteFile(chinese, text);
    WriteFile(ascii, text);
    const std::string missing = folder + kSeparator + "没有.txt";

    CliResult result = Run({"--to-full", "-v", "-o", outDir, chinese, ascii, missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + chinese + ": GBK\ntavrel-cli: " + ascii + ": GBK\ntavrel-cli: " + missing +
                              ": 无法打开文件: " + SystemReason(kNoSuchFile) + "\n");
    EXPECT_EQ(ListNames(outDir), (std::vector<std::string>{"ascii.txt", "文本 一.txt"}));
    const std::string converted = kFull + "\r\n\xD6\xD0\xCE\xC4 \xA3\xC1\r\n";
    EXPECT_EQ(ReadFile(outDir + kSeparator + "文本 一.txt"), converted);
    EXPECT_EQ(ReadFile(outDir + kSeparator + "ascii.txt"), converted);
}

#ifdef _WIN32
// Standard input and output are binary: a CR LF read is not made LF, and an
// LF written is not made CR LF, whether standard input is a file or a pipe.
TEST_F(CliTest, PipeModeKeepsCrLfAsItIs)
{
    const std::string input = "Ab1,\r\n\r\nx\ny\rz";
    const std::string expected = kFull + "\r\n\r\n\xA3\xF8\r\n\xA3\xF9\r\xA3\xFA\r\n";
    for (bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "through a pipe" : "from a file");
        WriteFile(in / "input.txt", input);
        RunOptions options;
        options.stdinPath = in / "input.txt";
        options.throughPipe = throughPipe;
        CliResult result = Run({"--to-full"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.out.find("\r\r\n"), std::string::npos);
    }
}

// An argument in Chinese reaches the program as it was given, whatever the
// ANSI code page, and comes back intact in a message.
TEST_F(CliTest, AnArgumentInChineseReachesTheProgramIntact)
{
    MakeFolder(in / "输出目录");
    WriteFile(in / "a.txt", kHalf);
    RunOptions options;
    options.cwd = in.Path();
    CliResult result = Run({"--to-full", "-o", "输出目录", "a.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(in / "输出目录" + kSeparator + "a.txt"), kFull + "\r\n");

    CliResult missing = Run({"--to-full", "-o", "输出目录", "缺少的文件.txt"}, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "tavrel-cli: 缺少的文件.txt: 无法打开文件: " + SystemReason(kNoSuchFile) + "\n");
    CliResult usage = Run({"--to-full", "-o", "没有的目录", "a.txt"}, options);
    EXPECT_EQ(usage.status, 2);
}

// An output Windows will not replace (read-only, or held open by another
// program without delete sharing) fails that one file with the reason and
// stays as it was; the other files are converted and no temporary file is left.
TEST_F(CliTest, AnOutputWindowsWillNotReplaceFailsAlone)
{
    for (const char* name : {"read-only.txt", "held.txt", "good.txt"})
        WriteFile(in / name, kHalf);
    WriteFile(out / "read-only.txt", "earlier, read-only");
    WriteFile(out / "held.txt", "earlier, held open");
    ASSERT_TRUE(::SetFileAttributesW(tavrel_test::FsPath(out / "read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE held =
        ::CreateFileW(tavrel_test::FsPath(out / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    CliResult result = Run({"--to-full", "-o", out.Path(), in / "read-only.txt", in / "held.txt", in / "good.txt"});
    ::CloseHandle(held);
    ::SetFileAttributesW(tavrel_test::FsPath(out / "read-only.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(result.status, 1);
    const std::string prefix[] = {"tavrel-cli: " + (in / "read-only.txt") + ": 无法写入文件: ",
                                  "tavrel-cli: " + (in / "held.txt") + ": 无法写入文件: "};
    const std::size_t lineEnd = result.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << result.err;
    const std::string first = result.err.substr(0, lineEnd), second = result.err.substr(lineEnd + 1);
    EXPECT_EQ(first.compare(0, prefix[0].size(), prefix[0]), 0) << result.err;
    EXPECT_GT(first.size(), prefix[0].size()) << "no reason given";
    EXPECT_EQ(second.compare(0, prefix[1].size(), prefix[1]), 0) << result.err;
    EXPECT_GT(second.size(), prefix[1].size() + 1) << "no reason given";
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;

    EXPECT_EQ(ReadFile(out / "read-only.txt"), "earlier, read-only");
    EXPECT_EQ(ReadFile(out / "held.txt"), "earlier, held open");
    EXPECT_EQ(ReadFile(out / "good.txt"), kFull + "\r\n");
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"good.txt", "held.txt", "read-only.txt"}));
}

// Standard output that takes no bytes (a pipe nobody reads) fails the usage,
// the version and a conversion alike, with the reason, and exit status 1.
TEST_F(CliTest, AStandardOutputThatCannotBeWrittenIsAFailure)
{
    RunOptions options;
    options.unwritableStdout = true;
    options.input = kHalf;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, std::vector<std::string>{"--version"},
                                                 std::vector<std::string>{"--to-full"}}) {
        CliResult result = Run(args, options);
        EXPECT_EQ(result.status, 1) << args[0];
        const std::string prefix = "tavrel-cli: 标准输出: 无法写入: ";
        EXPECT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << args[0] << ": " << result.err;
        EXPECT_GT(result.err.size(), prefix.size() + 1) << "no reason given";
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}
#endif

// ---- Folders walked with -r, files converted in place with -i ----

// `path` with the system's separator for each '/'.
std::string Native(std::string path)
{
    std::replace(path.begin(), path.end(), '/', kSeparator);
    return path;
}

// What a folder holds, at every depth: each file's path below it ('/'
// between folders) with its bytes, each folder's path and a '/' with none,
// each symbolic link's path with "->".
std::map<std::string, std::string> TreeOf(const std::string& root)
{
    std::map<std::string, std::string> tree;
    const std::filesystem::path base = tavrel_test::FsPath(root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        const std::string relative = entry.path().lexically_relative(base).generic_u8string();
        if (entry.is_symlink()) {
            tree[relative] = "->";
        } else if (entry.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            std::ifstream file(entry.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

// Makes each file of `tree` ("sub/x.txt" -> bytes) below `root`, with its folders.
void MakeTree(const std::string& root, const std::map<std::string, std::string>& tree)
{
    MakeFolder(root);
    for (const auto& [path, bytes] : tree) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            MakeFolder(root + kSeparator + Native(path.substr(0, slash)));
        WriteFile(root + kSeparator + Native(path), bytes);
    }
}

// The text of each file named in a tree, told apart by its path's length.
std::string TextFor(const std::string& path) { return kHalf + std::to_string(path.size()) + "\n"; }

// The converted files of `walked` and the folders that hold them.
std::map<std::string, std::string> ConvertedTree(const std::vector<std::string>& walked)
{
    std::map<std::string, std::string> tree;
    for (const std::string& path : walked) {
        tree[path] = ConvertedLine(TextFor(path));
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            tree[path.substr(0, slash + 1)] = "";
    }
    return tree;
}

// The output tree holds the walked files at their paths below the folder
// walked, in folders made for them, and nothing else: no hidden name, no file
// the patterns leave out, no folder without a converted file. Names of every
// kind pass, files are taken in the walk's order, and a file named on its
// own goes flat.
TEST_F(CliTest, ATreeIsMirroredForTheWalkedFilesOnly)
{
    struct Entry {
        const char* path;
        bool walked;
    };
    // In the order of the walk: depth first, each folder's names in byte order.
    const Entry entries[] = {
        {"-目录 二/x.txt", true},
        {".git/config.txt", false},
        {".hidden.txt", false},
        {"NOTES.TXT", true},
        {"a.txt", true},
        {"only-md/readme.md", false},
        {"readme.md", false},
        {"子目录/-开头.txt", true},
        {"子目录/文件 一.txt", true},
        {"子目录/深/b.txt", true},
        {"表.Csv", true},
    };
    std::map<std::string, std::string> source;
    std::vector<std::string> walked;
    for (const Entry& entry : entries) {
        source[entry.path] = TextFor(entry.path);
        if (entry.walked)
            walked.push_back(entry.path);
    }
    MakeTree(in / "src", source);
    MakeFolder(in / "src/empty");
    WriteFile(in / "direct.txt", TextFor("direct.txt"));

    RunOptions options;
    options.cwd = in.Path();
    CliResult result = Run({"--to-full", "-r", "-v", "-o", out.Path(), "src", "direct.txt"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expectedErr;
    for (const std::string& path : walked)
        expectedErr += "tavrel-cli: " + Native("src/" + path) + ": GBK\n";
    EXPECT_EQ(result.err, expectedErr + "tavrel-cli: direct.txt: GBK\n");
    std::map<std::string, std::string> expected = ConvertedTree(walked);
    expected["direct.txt"] = ConvertedLine(TextFor("direct.txt"));
    EXPECT_EQ(TreeOf(out.Path()), expected);
    source["empty/"] = "";
    for (const char* folder : {"-目录 二/", ".git/", "only-md/", "子目录/", "子目录/深/"})
        source[folder] = "";
    EXPECT_EQ(TreeOf(in / "src"), source);  // the inputs as they were
}

// --include replaces the default patterns, in any case, each one a name pattern.
TEST_F(CliTest, IncludeChoosesTheNamesAWalkTakes)
{
    const std::vector<std::string> names = {"a.txt", "b.md", "c.csv", "sub/d.MD", "sub/e.markdown"};
    std::map<std::string, std::string> source;
    for (const std::string& name : names)
        source[name] = TextFor(name);
    MakeTree(in.Path(), source);
    struct Case {
        std::vector<std::string> includes;
        std::vector<std::string> walked;
    };
    const Case cases[] = {
        {{}, {"a.txt", "c.csv"}},
        {{"--include", "*.md"}, {"b.md", "sub/d.MD"}},
        {{"--include=*.md", "--include", "?.CSV"}, {"b.md", "c.csv", "sub/d.MD"}},
        {{"--include", "*.m*"}, {"b.md", "sub/d.MD", "sub/e.markdown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.includes));
        std::filesystem::remove_all(tavrel_test::FsPath(out.Path()));
        MakeFolder(out.Path());
        std::vector<std::string> args = {"--to-full", "-r", "-o", out.Path(), in.Path()};
        args.insert(args.end(), c.includes.begin(), c.includes.end());
        CliResult result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(TreeOf(out.Path()), ConvertedTree(c.walked));
    }
}

// A tree 40 folders deep is walked to its bottom and mirrored.
TEST_F(CliTest, ADeepTreeIsMirroredToItsBottom)
{
    std::string path;
    std::vector<std::string> walked;
    for (int level = 0; level < 40; ++level) {
        path += "层" + std::to_string(level) + "/";
        if (level % 13 == 12 || level == 39)
            walked.push_back(path + "x.txt");
    }
    std::map<std::string, std::string> source;
    for (const std::string& file : walked)
        source[file] = TextFor(file);
    MakeTree(in.Path(), source);
    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in.Path()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> expected = ConvertedTree(walked);
    EXPECT_EQ(TreeOf(out.Path()), expected);
    EXPECT_EQ(expected.size(), 40u + walked.size());
}

// Two walked files of one relative path write the same output: the later
// is refused with the earlier one's name, as two files named directly are,
// and the rest of both trees is converted; a dry run refuses it the same way.
TEST_F(CliTest, TwoWalkedFilesOfOnePathAreACollision)
{
    MakeTree(in / "a", {{"x.txt", TextFor("a/x.txt")}, {"sub/y.txt", TextFor("a/sub/y.txt")}});
    MakeTree(in / "b", {{"x.txt", TextFor("b/x.txt")}, {"z.txt", TextFor("b/z.txt")}});
    const std::string refused =
        "tavrel-cli: " + (in / Native("b/x.txt")) + ": 与 " + (in / Native("a/x.txt")) + " 输出到同一个文件\n";
    CliResult dry = Run({"--to-full", "-r", "--dry-run", "-o", out.Path(), in / "a", in / "b"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err, refused);
    EXPECT_TRUE(ListNames(out.Path()).empty());

    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in / "a", in / "b"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, refused);
    EXPECT_EQ(TreeOf(out.Path()), (std::map<std::string, std::string>{
                                      {"x.txt", ConvertedLine(TextFor("a/x.txt"))},
                                      {"sub/", ""},
                                      {"sub/y.txt", ConvertedLine(TextFor("a/sub/y.txt"))},
                                      {"z.txt", ConvertedLine(TextFor("b/z.txt"))},
                                  }));
}

// An output folder inside the folder walked is not walked: running again
// converts the sources again, and nests no copy of the tree in itself.
TEST_F(CliTest, AnOutputFolderInsideTheWalkIsLeftOut)
{
    MakeTree(in.Path(), {{"a.txt", TextFor("a.txt")}, {"sub/b.txt", TextFor("sub/b.txt")}});
    MakeFolder(in / "转换后");
    std::map<std::string, std::string> expected = {
        {"a.txt", TextFor("a.txt")}, {"sub/", ""}, {"sub/b.txt", TextFor("sub/b.txt")}, {"转换后/", ""}};
    for (const auto& [path, bytes] : ConvertedTree({"a.txt", "sub/b.txt"}))
        expected["转换后/" + path] = bytes;
    for (int run = 0; run < 2; ++run) {
        CliResult result = Run({"--to-full", "-r", "-o", in / "转换后", in.Path()});
        EXPECT_EQ(result.status, 0) << run;
        EXPECT_EQ(result.err, "") << run;
        EXPECT_EQ(TreeOf(in.Path()), expected) << run;
    }
}

// A folder with no file to convert is named, with the patterns it was
// searched for, and fails the run, as a missing file does; the other
// arguments are still converted.
TEST_F(CliTest, AFolderWithNothingToConvertIsToldAndFails)
{
    MakeTree(in / "notes", {{"readme.md", "x"}, {"sub/.hidden.txt", "x"}});
    MakeFolder(in / "empty");
    WriteFile(in / "a.txt", kHalf);
    struct Case {
        std::vector<std::string> include;
        std::string patterns;
    };
    for (const Case& c : {Case{{}, "*.txt;*.csv"}, Case{{"--include", "*.csv", "--include", "*.ini"}, "*.csv;*.ini"}}) {
        std::vector<std::string> args = {"--to-full", "-r", "-o", out.Path(), in / "notes", in / "empty", in / "a.txt"};
        args.insert(args.end(), c.include.begin(), c.include.end());
        CliResult result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tavrel-cli: " + (in / "notes") + ": 目录中没有名字匹配 " + c.patterns + " 的文件\n" +
                                  "tavrel-cli: " + (in / "empty") + ": 目录中没有名字匹配 " + c.patterns + " 的文件\n");
        EXPECT_EQ(TreeOf(out.Path()), (std::map<std::string, std::string>{{"a.txt", kFull + "\r\n"}}));
    }
    // Nothing found at all: nothing is run, and a dry run's total is zero.
    CliResult none = Run({"--to-full", "-r", "--dry-run", "-o", out.Path(), in / "empty"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, CountsLine("total", 0, 0, 0, 0));
}

// --dry-run -r walks and counts each file found, in the walk's order, and
// makes no folder.
TEST_F(CliTest, DryRunWalksAndCountsWithoutWriting)
{
    MakeTree(in.Path(), {{"b.txt", kHalf}, {"a/x.txt", kHalf + "   "}, {"a/y.md", kHalf}});
    CliResult result = Run({"--to-full", "-r", "--dry-run", "-o", out.Path(), in.Path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CountsLine(in / Native("a/x.txt"), 2, 1, 1, 1) + CountsLine(in / "b.txt", 2, 1, 1, 0) +
                              CountsLine("total", 4, 2, 2, 1));
    EXPECT_TRUE(ListNames(out.Path()).empty());
}

// A file converted in place is replaced by its converted text; with a suffix
// its exact old bytes are kept under its name and the suffix, an earlier
// backup of that name replaced. Nothing else is left in the folder.
TEST_F(CliTest, InPlaceReplacesEachFileAndKeepsABackupWhenAsked)
{
    const std::string old = "Ab1,\n\xD6\xD0\r\nx\ry";  // "中" in GBK, each line end
    const std::string converted = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC\r\n\xD6\xD0\r\n\xA3\xF8\r\xA3\xF9\r\n";
    MakeTree(in.Path(), {{"a.txt", old}, {"sub/b.txt", old}});
    CliResult plain = Run({"--to-full", "-i", in / "a.txt", in / Native("sub/b.txt")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(TreeOf(in.Path()),
              (std::map<std::string, std::string>{{"a.txt", converted}, {"sub/", ""}, {"sub/b.txt", converted}}));

    WriteFile(in / "a.txt", old);
    CliResult backup = Run({"--to-full", "--in-place=.bak", in / "a.txt"});
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(ReadFile(in / "a.txt"), converted);
    EXPECT_EQ(ReadFile(in / "a.txt.bak"), old);
    EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"a.txt", "a.txt.bak", "sub"}));

    // Again, the other way: the backup now holds the text just replaced.
    CliResult again = Run({"--to-half", "--in-place=.bak", in / "a.txt"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(in / "a.txt"), "Ab1,\r\n\xD6\xD0\r\nx\ry\r\n");
    EXPECT_EQ(ReadFile(in / "a.txt.bak"), converted);
    EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"a.txt", "a.txt.bak", "sub"}));
}

// In place with -r: every walked file is replaced where it is, each with
// its backup beside it; what the walk leaves out is untouched.
TEST_F(CliTest, InPlaceConvertsAWalkedTreeWithBackups)
{
    const std::map<std::string, std::string> source = {
        {"a.txt", TextFor("a.txt")},
        {"sub/b.csv", TextFor("sub/b.csv")},
        {"sub/c.md", "Ab1,"},
        {".hidden/d.txt", "Ab1,"},
    };
    MakeTree(in.Path(), source);
    CliResult result = Run({"--to-full", "-r", "--in-place=~", in.Path()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> expected = source;
    for (const char* walked : {"a.txt", "sub/b.csv"}) {
        expected[walked] = ConvertedLine(TextFor(walked));
        expected[std::string(walked) + "~"] = TextFor(walked);
    }
    expected["sub/"] = expected[".hidden/"] = "";
    EXPECT_EQ(TreeOf(in.Path()), expected);
}

// --dry-run -i reads and counts every file, and writes nothing: no backup,
// no change to the folder.
TEST_F(CliTest, DryRunInPlaceCountsAndWritesNothing)
{
    WriteFile(in / "a.txt", kHalf);
    DateBack(in.Path());
    const auto times = Times(in.Path());
    CliResult result = Run({"--to-full", "--dry-run", "--in-place=.bak", in / "a.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CountsLine(in / "a.txt", 2, 1, 1, 0) + CountsLine("total", 2, 1, 1, 0));
    EXPECT_EQ(Times(in.Path()), times);
    EXPECT_EQ(ListNames(in.Path()), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadFile(in / "a.txt"), kHalf);
}

// A file argument is taken as it stands where the shell has expanded the
// wildcards; on Windows the program expands them itself, in the last
// component, and an argument that matches nothing is an error naming it.
TEST_F(CliTest, WildcardsAreExpandedWhereTheShellLeavesThem)
{
    for (const char* name : {"a.txt", "b.txt", "c.md"})
        WriteFile(in / name, kHalf);
    CliResult result = Run({"--to-full", "-o", out.Path(), in / "*.txt", in / "*.none"});
    EXPECT_EQ(result.status, 1);
#ifdef _WIN32
    EXPECT_EQ(result.err,
              "tavrel-cli: " + (in / "*.none") + ": 没有与之匹配的文件: " + SystemReason(ERROR_FILE_NOT_FOUND) + "\n");
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
#else
    // "*" is a byte of a name like any other.
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "*.txt") + ": 无法打开文件: " + SystemReason(kNoSuchFile) + "\n" +
                              "tavrel-cli: " + (in / "*.none") + ": 无法打开文件: " + SystemReason(kNoSuchFile) + "\n");
    WriteFile(in / "*.txt", kHalf);
    CliResult named = Run({"--to-full", "-o", out.Path(), in / "*.txt"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"*.txt"});
#endif
}

#ifndef _WIN32
// Links to folders met in the walk are not followed (a link to a file is the
// file); the folder named on the command line is walked even as a link.
TEST_F(CliTest, AWalkFollowsNoLinkToAFolder)
{
    MakeTree(work / "elsewhere", {{"x.txt", TextFor("x.txt")}});
    MakeTree(in / "src", {{"real.txt", TextFor("real.txt")}});
    ASSERT_TRUE(tavrel_test::MakeSymlink(work / "elsewhere", in / "src/folder-link"));
    ASSERT_TRUE(tavrel_test::MakeSymlink(work / "elsewhere/x.txt", in / "src/file-link.txt"));
    ASSERT_TRUE(tavrel_test::MakeSymlink(in / "src", in / "src-link"));
    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in / "src-link"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(TreeOf(out.Path()), (std::map<std::string, std::string>{
                                      {"file-link.txt", ConvertedLine(TextFor("x.txt"))},
                                      {"real.txt", ConvertedLine(TextFor("real.txt"))},
                                  }));
}

// A folder made for the outputs gets its source folder's permission bits,
// less the umask.
TEST_F(CliTest, AMadeFolderHasItsSourceFoldersPermissions)
{
    MakeTree(in.Path(), {{"open/a.txt", kHalf}, {"private/b.txt", kHalf}, {"private/inner/c.txt", kHalf}});
    ASSERT_EQ(::chmod((in / "open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((in / "private/inner").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((in / "private").c_str(), 0700), 0);
    tavrel_test::ScopedUmask umask(022);
    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in.Path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(tavrel_test::ModeOf(out / "open"), 0755u);
    EXPECT_EQ(tavrel_test::ModeOf(out / "private"), 0700u);
    EXPECT_EQ(tavrel_test::ModeOf(out / "private/inner"), 0750u);
    EXPECT_EQ(ReadFile(out / "private/inner/c.txt"), kFull + "\r\n");
}

// A folder the walk cannot read is named with the reason and fails the run;
// what was found elsewhere is converted.
TEST_F(CliTest, AnUnreadableFolderIsToldAndTheRestConverted)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any folder";
    MakeTree(in.Path(), {{"a.txt", kHalf}, {"locked/b.txt", kHalf}});
    ASSERT_EQ(::chmod((in / "locked").c_str(), 0), 0);
    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in.Path()});
    ::chmod((in / "locked").c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "locked") + ": 无法读取目录: " + SystemReason(EACCES) + "\n");
    EXPECT_EQ(TreeOf(out.Path()), (std::map<std::string, std::string>{{"a.txt", kFull + "\r\n"}}));
}

// The progress line counts the files the walk found.
TEST_F(CliTest, ProgressCountsTheWalkedFiles)
{
    MakeTree(in.Path(), {{"a.txt", "a"}, {"s/b.txt", "b"}, {"s/t/c.csv", "c"}});
    CliResult result = Run({"--to-full", "-r", "-o", out.Path(), in.Path()}, "", true);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("0/3"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("3/3"), std::string::npos) << result.err;
}
#endif

}  // namespace
