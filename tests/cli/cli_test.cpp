// Runs the built tavrel-cli as a child process on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "test_files.h"

extern char** environ;

namespace {

using namespace std::string_literals;
using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

std::string SystemReason(int error) { return std::error_code(error, std::system_category()).message(); }

const std::string kHalf = "Ab1,";

// The line as tavrel-cli --to-full writes it (GBK, CR LF).
std::string ConvertedLine(const std::string& line) {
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
bool HoldsLines(const std::string& path, const std::string& line, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string block(line.size() * 4096, '\0');
    std::string expected;
    for (int i = 0; i < 4096; ++i) expected += line;
    for (std::size_t done = 0; done < count; done += 4096) {
        if (!in.read(block.data(), static_cast<std::streamsize>(block.size())) || block != expected) return false;
    }
    return in.peek() == std::char_traits<char>::eof();
}
const std::string kFull = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC";

struct CliResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    long peakKiB = 0; // its peak resident memory (and its children's)
    std::string out;
    std::string err;
};

// How the child is started, beyond its arguments.
struct RunOptions {
    std::string input;       // its standard input, unless `stdinPath` is given
    std::string stdinPath;   // a file (or device) to read as standard input
    std::string stdoutPath;  // where its standard output goes, unless to a file read back
    bool terminal = false;   // standard error on a terminal
    std::string cwd;         // its working folder, relative to ours
    int cwdFd = -1;          // or this open folder
    bool throughPipe = false; // standard input through a pipe, not a file
    std::vector<std::string> environment;  // NAME=value set for it, beside ours
};

class CliTest : public testing::Test {
protected:
    // Runs tavrel-cli with `args`, `input` on its standard input, and standard
    // error on a terminal when `terminal` is set.
    CliResult Run(const std::vector<std::string>& args, const std::string& input = "", bool terminal = false) {
        RunOptions options;
        options.input = input;
        options.terminal = terminal;
        return Run(args, options);
    }

    CliResult Run(const std::vector<std::string>& args, const RunOptions& options) {
        int master = -1;
        const pid_t pid = Spawn(args, options, &master);
        return Finish(pid, options, master);
    }

    // Starts tavrel-cli; `master`, for a terminal, gets its side of it.
    pid_t Spawn(const std::vector<std::string>& args, const RunOptions& options, int* master = nullptr) {
        if (options.stdinPath.empty()) WriteFile(work / "stdin", options.input);
        std::vector<std::string> argvText = {TAVREL_CLI_PATH};
        std::string in = options.stdinPath.empty() ? work / "stdin" : options.stdinPath;
        if (options.throughPipe) {
            argvText = {"/bin/sh", "-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", in, TAVREL_CLI_PATH};
            in = "/dev/null";
        }
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argvText) argv.push_back(arg.data());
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
        if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
        if (options.cwdFd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, options.cwdFd);
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
        std::vector<std::string> extra = options.environment;
        for (std::string& variable : extra) environment.push_back(variable.data());
        environment.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << argv[0];
        return spawned == 0 ? pid : -1;
    }

    // Waits for the child and collects what it printed.
    CliResult Finish(pid_t pid, const RunOptions& options, int master = -1) {
        CliResult result;
        if (pid < 0) return result;
        if (options.terminal) {
            // Read while it runs: a full terminal buffer would block the child.
            char buffer[4096];
            for (;;) {
                ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) {
                    result.err.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) continue;
                break;  // EIO once the child has closed the terminal
            }
            ::close(master);
        }
        int wstatus = 0;
        rusage usage{};
        EXPECT_EQ(::wait4(pid, &wstatus, 0, &usage), pid);
        result.peakKiB = usage.ru_maxrss;
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
        if (options.stdoutPath.empty()) result.out = ReadFile(work / "stdout");
        if (!options.terminal) result.err = ReadFile(work / "stderr");
        return result;
    }

    TempFolder work;  // the child's standard streams
    TempFolder in;
    TempFolder out;
};

TEST_F(CliTest, ConvertsFilesInBothDirections) {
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

TEST_F(CliTest, TakesTheOutputFolderInEverySpelling) {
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

TEST_F(CliTest, PipesStandardInputToStandardOutput) {
    const std::string input = kHalf + "\r\nline\rtwo\x1A" "after";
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

TEST_F(CliTest, PipeRefusesInputThatIsNotText) {
    struct Case {
        std::string input;
        const char* reason;
    };
    for (const Case& c : {Case{"A\0\n\0"s, "不是文本文件"},
                          Case{"\xFF\xFE\x2D\x4E", "不支持 UTF-16 或 UTF-32 编码的文件"}}) {
        CliResult result = Run({"--to-full"}, c.input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
}

TEST_F(CliTest, EncodingIsTheFilesOwnUnlessChosen) {
    // "中AB" in UTF-8 with a byte-order mark, which is kept.
    const std::string utf8 = "\xEF\xBB\xBF\xE4\xB8\xAD" "AB\n";
    const std::string asUtf8 = "\xEF\xBB\xBF\xE4\xB8\xAD\xEF\xBC\xA1\xEF\xBC\xA2\r\n";
    WriteFile(in / "u.txt", utf8);
    struct Case {
        std::vector<std::string> encoding;
        std::string expected;
    };
    for (const Case& c : {Case{{}, asUtf8}, Case{{"--encoding", "auto"}, asUtf8},
                          Case{{"--encoding=utf-8"}, asUtf8},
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

TEST_F(CliTest, AFailedFileIsReportedAndTheOthersAreConverted) {
    WriteFile(in / "good.txt", kHalf);
    WriteFile(in / "binary.dat", "\x01\x00\x02"s);
    const std::string missing = in / "missing.txt";
    CliResult result = Run({"--to-full", "-o", out.Path(), missing, in / "good.txt", in / "binary.dat"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + missing + ": 无法打开文件: " + SystemReason(ENOENT) + "\n" +
                              "tavrel-cli: " + (in / "binary.dat") + ": 不是文本文件\n");
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"good.txt"});
    EXPECT_EQ(ReadFile(out / "good.txt"), kFull + "\r\n");
}

TEST_F(CliTest, UsageErrorsWriteNothing) {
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
        {{"--to-full", "--encoding", "big5", "-o", out.Path(), file}, "未知编码: big5"},
        {{"--to-full", "-o", out.Path(), file, "--encoding"}, "需要一个编码"},
    };
    for (const UsageCase& usage : cases) {
        CliResult result = Run(usage.args, kHalf);
        std::string command;
        for (const std::string& arg : usage.args) command += arg + " ";
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_NE(result.err.find(usage.message), std::string::npos) << command << "\n" << result.err;
    }
    EXPECT_TRUE(ListNames(out.Path()).empty());
    EXPECT_EQ(ReadFile(file), kHalf);
}

TEST_F(CliTest, PrintsHelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        CliResult help = Run({option});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("--to-full"), std::string::npos);
        EXPECT_NE(help.out.find("--output-dir"), std::string::npos);
    }
    CliResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavrel-cli " TAVREL_VERSION "\n");
    EXPECT_EQ(std::string(TAVREL_VERSION), "2.0.4.6");
}

TEST_F(CliTest, ShowsProgressOnATerminalAndClearsIt) {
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
TEST_F(CliTest, ABinaryFileIsRefusedAndKeptWhole) {
    const std::string png = ReadFile(TAVREL_SOURCE_DIR "/docs/screenshot.png");
    ASSERT_NE(png.find('\x1A'), std::string::npos);
    ASSERT_LT(png.find('\x1A'), png.find('\0'));
    WriteFile(in / "screenshot.png", png);
    CliResult result = Run({"--to-half", "-o", in.Path(), in / "screenshot.png"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "screenshot.png") + ": 不是文本文件\n");
    EXPECT_TRUE(ReadFile(in / "screenshot.png") == png);
}

TEST_F(CliTest, TwoFilesOfOneOutputKeepBothInputs) {
    std::filesystem::create_directory(in / "a");
    std::filesystem::create_directory(in / "b");
    WriteFile(in / "a/x.txt", kHalf);
    WriteFile(in / "b/x.txt", "other");
    CliResult result = Run({"--to-full", "-o", in / "a", in / "a/x.txt", in / "b/x.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "b/x.txt") + ": 与 " + (in / "a/x.txt") + " 输出到同一个文件\n");
    EXPECT_EQ(ReadFile(in / "a/x.txt"), kFull + "\r\n");
    EXPECT_EQ(ReadFile(in / "b/x.txt"), "other");

    // An earlier file's output named as a later input is not read.
    WriteFile(in / "a.txt", kHalf);
    WriteFile(out / "a.txt", "earlier output");
    CliResult again = Run({"--to-full", "-o", out.Path(), in / "a.txt", out / "a.txt"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find((out / "a.txt") + ": 是本次转换中 " + (in / "a.txt") + " 的输出文件"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadFile(out / "a.txt"), kFull + "\r\n");
}

TEST_F(CliTest, NeverWritesThroughALinkAndKeepsAPrivateFilePrivate) {
    std::filesystem::create_directory(work / "victim");
    WriteFile(work / "victim/secret.txt", "secret");
    std::filesystem::create_symlink(work / "victim/secret.txt", out / "b.txt");
    WriteFile(in / "b.txt", kHalf);
    WriteFile(in / "private.txt", kHalf);
    ASSERT_EQ(::chmod((in / "private.txt").c_str(), 0600), 0);
    CliResult result = Run({"--to-full", "-o", out.Path(), in / "b.txt", in / "private.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(work / "victim/secret.txt"), "secret");
    EXPECT_FALSE(std::filesystem::is_symlink(out / "b.txt"));
    EXPECT_EQ(ReadFile(out / "b.txt"), kFull + "\r\n");
    EXPECT_EQ(tavrel_test::ModeOf(out / "private.txt"), 0600u);
}

// Inputs that never end, or are too large to hold, fail at once with a
// reason; the files after them are converted.
TEST_F(CliTest, InputsThatNeverEndOrAreHugeFailAlone) {
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    WriteFile(in / "sparse.txt", "");
    std::filesystem::resize_file(in / "sparse.txt", std::uintmax_t{100} << 30);
    WriteFile(in / "good.txt", kHalf);
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {in / "fifo", "不是普通文件（是管道）"},  {"/dev/zero", "不是普通文件（是设备）"},
        {"/dev/urandom", "不是普通文件（是设备）"}, {in.Path(), "不是普通文件（是目录）"},
        {in / "sparse.txt", "不是文本文件"},
    };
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

    // Standard input stays a stream; an endless binary one ends at its first NUL.
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        RunOptions options;
        options.stdinPath = device;
        CliResult piped = Run({"--to-full"}, options);
        EXPECT_EQ(piped.status, 1) << device;
        EXPECT_EQ(piped.err, "tavrel-cli: 标准输入: 不是文本文件\n") << device;
        EXPECT_EQ(piped.out, "");
    }
}

// A file far larger than the memory it may use is converted piece by piece,
// in file mode and through a pipe alike, with the same result. Run in the
// release build only: a sanitizer's shadow memory is no measure.
TEST_F(CliTest, ALargeFileIsConvertedInBoundedMemory) {
#ifdef TAVREL_SANITIZED
    GTEST_SKIP() << "resident memory under a sanitizer says nothing of the program's";
#endif
    const std::string line = kHalf + " \xD6\xD0\xCE\xC4   text\n";
    const std::string converted = ConvertedLine(line);
    constexpr std::size_t kLines = (std::size_t{256} << 20) / 20;
    {
        std::ofstream big(in / "big.txt", std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i) block += line;
        for (std::size_t i = 0; i < kLines / 4096; ++i) big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::size_t lines = kLines / 4096 * 4096;
    const long boundKiB = (64 + 8 * static_cast<long>(platform::ProcessorCount())) * 1024;

    CliResult filed = Run({"--to-full", "-o", out.Path(), in / "big.txt"});
    EXPECT_EQ(filed.status, 0) << filed.err;
    EXPECT_LT(filed.peakKiB, boundKiB);
    EXPECT_TRUE(HoldsLines(out / "big.txt", converted, lines));

    RunOptions piped;
    piped.stdinPath = in / "big.txt";
    piped.throughPipe = true;
    piped.stdoutPath = work / "piped.txt";
    CliResult result = Run({"--to-full"}, piped);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_LT(result.peakKiB, boundKiB);
    EXPECT_TRUE(HoldsLines(work / "piped.txt", converted, lines));
}

// What goes to standard output cannot be taken back: a large stream is kept
// aside until it is known to be text, and a late NUL leaves nothing there.
TEST_F(CliTest, AStreamIsWrittenOnlyOnceAllOfItIsKnownToBeText) {
    std::string text;
    while (text.size() < (std::size_t{6} << 20)) text += kHalf + " line\n";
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
    options.environment = {"TMPDIR=" + (in / "missing")};
    CliResult unspooled = Run({"--to-full"}, options);
    EXPECT_EQ(unspooled.status, 1);
    EXPECT_EQ(unspooled.err, "tavrel-cli: 标准输入: 无法写入临时文件: " + SystemReason(ENOENT) + "\n");
    EXPECT_EQ(unspooled.out.size(), 0u);
}

// A signal mid-run ends tavrel-cli by that signal, with every output either
// as it was or complete, and no temporary file left; SIGKILL too, since no
// temporary file has a name before it is complete.
class CliSignalTest : public CliTest, public testing::WithParamInterface<int> {};

TEST_P(CliSignalTest, EndsByTheSignalLeavingNothingHalfWritten) {
    const int signal = GetParam();
    constexpr int kFiles = 16;
    std::string text;
    while (text.size() < (std::size_t{4} << 20)) text += kHalf + "\n";
    std::string converted;
    for (std::size_t i = 0; i < text.size() / 5; ++i) converted += kFull + "\r\n";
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
    for (int i = 0; i < 2000 && ReadFile(out / "f0.txt") == "earlier"; ++i) ::usleep(1000);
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

TEST_F(CliTest, VerboseNamesEachFileAndItsEncoding) {
    WriteFile(in / "gbk.txt", "\xD6\xD0\xCE\xC4 A\n");
    WriteFile(in / "utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87 A\n");
    CliResult result = Run({"--to-full", "--verbose", "-o", out.Path(), in / "gbk.txt", in / "utf8.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tavrel-cli: " + (in / "gbk.txt") + ": GBK\ntavrel-cli: " + (in / "utf8.txt") + ": UTF-8\n");
    CliResult piped = Run({"-v", "--to-half"}, "\xE4\xB8\xAD\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "tavrel-cli: 标准输入: UTF-8\n");
}

TEST_F(CliTest, AFullStandardOutputIsAFailure) {
    RunOptions options;
    options.stdoutPath = "/dev/full";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, std::vector<std::string>{"--version"},
                                                 std::vector<std::string>{"--to-full"}}) {
        options.input = kHalf;
        CliResult result = Run(args, options);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, "tavrel-cli: 标准输出: 无法写入: " + SystemReason(ENOSPC) + "\n") << args[0];
    }
}

TEST_F(CliTest, AfterDoubleDashADashIsAFileName) {
    WriteFile(in / "-", kHalf);
    RunOptions options;
    options.cwd = in.Path();
    CliResult result = Run({"--to-full", "-o", out.Path(), "--", "-"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(out / "-"), kFull + "\r\n");
}

// A relative output folder is used relative to where we are, however deep:
// outputs are named relative to the open folder, never by an absolute path
// longer than the system allows.
TEST_F(CliTest, ARelativeOutputFolderWorksDeeperThanThePathLimit) {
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

    // std::filesystem cannot remove what lies deeper than the path limit; rm can.
    RunOptions quiet;
    pid_t pid = -1;
    std::string rm = "/bin/rm", flags = "-rf", folder = work / component;
    char* argv[] = {rm.data(), flags.data(), folder.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
}

}  // namespace
