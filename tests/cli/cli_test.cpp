// Runs the built tavrel-cli as a child process on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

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
const std::string kFull = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC";

struct CliResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

class CliTest : public testing::Test {
protected:
    // Runs tavrel-cli with `args`, `input` on its standard input, and standard
    // error on a terminal when `terminal` is set.
    CliResult Run(const std::vector<std::string>& args, const std::string& input = "", bool terminal = false) {
        WriteFile(work / "stdin", input);
        std::vector<std::string> argvText = {TAVREL_CLI_PATH};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);

        int master = -1;
        std::string slaveName;
        if (terminal) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY);
            EXPECT_GE(master, 0);
            EXPECT_EQ(::grantpt(master), 0);
            EXPECT_EQ(::unlockpt(master), 0);
            slaveName = ::ptsname(master);
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string in = work / "stdin", out = work / "stdout", err = work / "stderr";
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (terminal) {
            posix_spawn_file_actions_addopen(&actions, 2, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid = -1;
        int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CliResult result;
        EXPECT_EQ(spawned, 0) << argv[0];
        if (spawned != 0) return result;

        if (terminal) {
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
        EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
        if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        result.out = ReadFile(out);
        if (!terminal) result.err = ReadFile(err);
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

}  // namespace
