// Kills tavrel-cli converting files in place at random moments, a few hundred
// times, and checks each time that no file was lost: every file holds its old
// text, or its new text with the old one complete under the backup name.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(KillTest, AKilledInPlaceRunLeavesEveryFileWhole)
{
    GTEST_SKIP() << "killed by SIGKILL at a random moment: POSIX only";
}
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/text_reading.h"
#include "iconv_text.h"
#include "platform/platform.h"
#include "real_pages.h"
#include "test_files.h"

// POSIX asks the program to declare it; glibc does too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;
using tavrel_test::ListNames;
using tavrel_test::MakeFolder;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

const std::string kCliPath = TAVREL_CLI_PATH;
const std::string kSuffix = ".bak";

// Enough runs to kill it at every stage of its work many times over. A run
// under a sanitizer costs many times more (under ThreadSanitizer a large file
// takes a second on two processors), so those builds kill fewer runs and take
// the large file into fewer of them, to keep the loop within seconds.
#if defined(__SANITIZE_THREAD__)
#define TAVREL_KILL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVREL_KILL_THREAD_SANITIZER 1
#endif
#endif
#if defined(TAVREL_KILL_THREAD_SANITIZER)
constexpr int kRuns = 64;
constexpr int kLargeEvery = 32;
#elif defined(TAVREL_SANITIZED)
constexpr int kRuns = 150;
constexpr int kLargeEvery = 20;
#else
constexpr int kRuns = 300;
constexpr int kLargeEvery = 6;
#endif

// One file of the tree, and the texts it can hold.
struct TreeFile {
    std::string relative;  // below the tree's root
    std::string oldText;
    std::string newText;  // what a run that is not killed leaves
    bool large = false;   // only in some runs: converted piece by piece, so slower
};

// How one run is made: each kind is timed once, unkilled, before any run of
// that kind is killed.
struct RunKind {
    bool recursive = false;  // the tree's root with -r, not the files by name
    bool backup = false;     // --in-place=.bak, not --in-place
    bool large = false;      // the large file is in the tree
    int Index() const { return (recursive ? 4 : 0) + (backup ? 2 : 0) + (large ? 1 : 0); }
    std::string Name() const
    {
        return std::string(recursive ? "-r " : "") + (backup ? "--in-place=.bak" : "--in-place") +
               (large ? ", with the large file" : "");
    }
};

bool IsTempName(const std::string& name)
{
    const std::string prefix = platform::kTempPrefix, suffix = platform::kTempSuffix;
    if (name.size() != prefix.size() + 16 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return name.find_first_not_of("0123456789abcdefABCDEF", prefix.size()) == prefix.size() + 16;
}

// A whole file at once: the loop reads every file after every run.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::optional<std::string> ReadIfThere(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)))
        return std::nullopt;
    return ReadWhole(path);
}

// A new file of that name: never written through, since after a kill the
// name and its backup may be two names of one file.
void Replace(const std::string& path, const std::optional<std::string>& text)
{
    std::error_code error;
    fs::remove(path, error);
    if (text)
        WriteFile(path, *text);
}

// Temporary folders in memory where the system has a folder there: a file
// replaced in a run is synced to the disk first, which would make each run
// slower by far than its conversion, and a kill tests the renames, which
// are the same there.
struct TempFilesInMemory {
    TempFilesInMemory()
    {
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
};

class KillTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Real text: GBK made from the simplified pages, and one UTF-8 file.
        // A megabyte of GBK pages is variety enough, and converting more of
        // them takes seconds under the sanitizers.
        std::vector<std::string> gbk, utf8;
        std::size_t gbkBytes = 0;
        for (const tavrel_test::RealPage& page : tavrel_test::RealPages("zh_CN")) {
            std::string bytes;
            if (page.utf8.size() < 2048)
                continue;
            utf8.push_back(page.utf8);
            if (gbkBytes < (1u << 20) && tavrel_test::TryIconv("GBK", "UTF-8", page.utf8, bytes)) {
                gbkBytes += bytes.size();
                gbk.push_back(bytes);
            }
        }
        ASSERT_GT(gbk.size(), 50u);
        std::mt19937 pick(20261219);
        const auto text = [&pick](const std::vector<std::string>& pages, std::size_t size) {
            std::string out;
            while (out.size() < size)
                out += pages[pick() % pages.size()];
            out.resize(out.rfind('\n', size) + 1);  // whole lines, no character cut in two
            return out;
        };
        // From 300 bytes to 50 KB, and one file that is streamed; names with
        // a space, a leading '-' and Chinese, at three depths.
        m_files = {
            {"短文.txt", text(gbk, 300), "", false},
            {"说明 文件.txt", text(gbk, 2500), "", false},
            {"-开头.txt", text(gbk, 8000), "", false},
            {"子目录/报表.csv", text(gbk, 20000), "", false},
            {"子目录/深层/记录.txt", text(utf8, 50000), "", false},
            {"子目录/深层/大文件.txt", text(gbk, tavrel::detail::kStreamSize + 100000), "", true},
        };
        for (TreeFile& file : m_files) {
            m_folders.insert(Folder(file));
            MakeFolder(m_tree / Folder(file));
        }
        m_stale = tavrel_test::Iconv("GBK", "UTF-8", "上一次的备份\n");

        // The new texts, from a run into another folder: an in-place run must
        // write what an ordinary one does.
        TempFolder expected;
        std::vector<std::string> args = {"--to-full", "-o", expected.Path()};
        for (TreeFile& file : m_files) {
            Replace(m_tree / file.relative, file.oldText);
            args.push_back(m_tree / file.relative);
        }
        ASSERT_EQ(RunToEnd(args), 0) << Log();
        for (TreeFile& file : m_files) {
            file.newText = ReadFile(expected / fs::path(file.relative).filename().string());
            ASSERT_TRUE(file.newText != file.oldText) << file.relative << ": nothing to convert";
        }
    }

    static std::string Folder(const TreeFile& file) { return fs::path(file.relative).parent_path().string(); }

    std::vector<std::string> Arguments(const RunKind& kind) const
    {
        std::vector<std::string> args = {"--to-full", kind.backup ? "--in-place=" + kSuffix : "--in-place"};
        if (kind.recursive) {
            args.insert(args.end(), {"-r", m_tree.Path()});
            return args;
        }
        for (const TreeFile& file : m_files) {
            if (kind.large || !file.large)
                args.push_back(m_tree / file.relative);
        }
        return args;
    }

    pid_t Start(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argvText = {kCliPath};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argvText)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = m_work / "log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << kCliPath;
        return spawned == 0 ? pid : -1;
    }

    // The exit status, or -1 when it did not exit.
    static int Wait(pid_t pid, int* signal = nullptr)
    {
        int wstatus = 0;
        EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
        if (signal)
            *signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }

    // Whether the child ends by itself within `delay`; it is not waited for.
    static bool EndsWithin(pid_t pid, Micros delay)
    {
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (process < 0) {  // a kernel before 5.3: the kill tells
            std::this_thread::sleep_for(delay);
            return false;
        }
        pollfd ready{process, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(delay.count() / 1000000),
                               static_cast<long>(delay.count() % 1000000) * 1000};
        const int got = ::ppoll(&ready, 1, &timeout, nullptr);
        ::close(process);
        return got > 0;
    }

    int RunToEnd(const std::vector<std::string>& args) const
    {
        const pid_t pid = Start(args);
        return pid < 0 ? -1 : Wait(pid);
    }

    std::string Log() const { return "tavrel-cli said: " + ReadFile(m_work / "log"); }

    std::string Backup(const TreeFile& file) const { return m_tree / (file.relative + kSuffix); }

    // Every file back to its old text, the large one only where the run
    // takes it; each backup absent or an older text, at random.
    void Restore(const RunKind& kind, std::mt19937_64& random)
    {
        m_backupsBefore.clear();
        for (const TreeFile& file : m_files) {
            const bool there = kind.large || !file.large;
            Replace(m_tree / file.relative, there ? std::optional<std::string>(file.oldText) : std::nullopt);
            std::optional<std::string> backup;
            if (there && random() % 2 == 0)
                backup = m_stale;
            Replace(Backup(file), backup);
            m_backupsBefore.push_back(backup);
        }
    }

    // What a file or backup holds, in words: the texts are too long to print.
    std::string Describe(const std::optional<std::string>& text, const TreeFile& file) const
    {
        if (!text)
            return "absent";
        if (*text == file.oldText)
            return "the old text";
        if (*text == file.newText)
            return "the new text";
        if (*text == m_stale)
            return "an earlier backup";
        return std::to_string(text->size()) + " bytes of neither text (" + std::to_string(file.oldText.size()) +
               " before, " + std::to_string(file.newText.size()) + " after)";
    }

    // Every file whole after a run, killed or not.
    void CheckFiles(const RunKind& kind, bool finished)
    {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const TreeFile& file = m_files[i];
            SCOPED_TRACE(file.relative);
            const std::optional<std::string> now = ReadIfThere(m_tree / file.relative);
            const std::optional<std::string> backup = ReadIfThere(Backup(file));
            const std::optional<std::string>& backupBefore = m_backupsBefore[i];
            if (!kind.large && file.large) {
                EXPECT_FALSE(now || backup) << "appeared without being in the run";
                continue;
            }
            ASSERT_TRUE(now) << "gone";
            const bool isOld = *now == file.oldText, isNew = *now == file.newText;
            EXPECT_TRUE(isOld || isNew) << "the file holds " << Describe(now, file);
            if (finished) {
                EXPECT_TRUE(isNew) << "not converted by a run that ended";
            }
            const std::string backupIs =
                "; the backup is " + Describe(backup, file) + ", was " + Describe(backupBefore, file);
            if (!kind.backup) {
                EXPECT_TRUE(backup == backupBefore) << "a run without a backup changed the backup" << backupIs;
            } else if (isNew) {
                EXPECT_TRUE(backup == file.oldText) << "converted, without its old text as its backup" << backupIs;
            } else if (isOld && backup != backupBefore) {
                // Killed between keeping the backup and replacing the file.
                EXPECT_TRUE(backup == file.oldText) << "not converted, and its backup changed" << backupIs;
            }
        }
    }

    // A temporary file left in a folder must be one whole text (a killed
    // run); a run that ended leaves none. Leftovers are removed.
    void CheckLeftovers(bool finished)
    {
        std::set<std::string> known;
        for (const TreeFile& file : m_files) {
            known.insert(m_tree / file.relative);
            known.insert(Backup(file));
        }
        for (const std::string& folder : m_folders) {
            const std::string path = folder.empty() ? m_tree.Path() : m_tree / folder;
            for (const std::string& name : ListNames(path)) {
                const std::string full = path + "/" + name;
                if (known.count(full) || (!folder.empty() && m_folders.count(folder + "/" + name)) ||
                    (folder.empty() && m_folders.count(name)))
                    continue;
                if (finished)
                    ADD_FAILURE() << "left " << full << " after a run that ended";
                EXPECT_TRUE(IsTempName(name)) << "left " << full << ", not a temporary name";
                const std::string text = fs::is_regular_file(fs::symlink_status(full)) ? ReadWhole(full) : "";
                bool whole = false;
                for (const TreeFile& file : m_files) {
                    if (Folder(file) == folder)
                        whole = whole || text == file.oldText || text == file.newText;
                }
                EXPECT_TRUE(whole) << "left " << full << ", " << text.size() << " bytes that are not a whole text";
                std::error_code error;
                fs::remove(full, error);
            }
        }
    }

    std::vector<TreeFile> m_files;
    std::set<std::string> m_folders;  // "" for the root
    std::string m_stale;              // a backup from an earlier run
    std::vector<std::optional<std::string>> m_backupsBefore;
    TempFilesInMemory m_inMemory;  // before the folders
    TempFolder m_tree;
    TempFolder m_work;  // the tool's messages
};

TEST_F(KillTest, AKilledInPlaceRunLeavesEveryFileWhole)
{
    // TAVREL_KILL_SEED replays a failed loop.
    const char* given = std::getenv("TAVREL_KILL_SEED");
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    SCOPED_TRACE("TAVREL_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    // Killed before it has started, a run has touched nothing: the kills
    // fall after the time a run that converts nothing takes.
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(RunToEnd({"--version"}), 0) << Log();
    const Micros startup = std::chrono::duration_cast<Micros>(Clock::now() - started);
    // The mean length of the unkilled runs of each kind: the first one, then
    // every run that ended before its kill, so that one slow first run does
    // not leave most runs of its kind unkilled.
    std::map<int, std::pair<Micros, int>> lengths;
    int killed = 0, runs = 0;
    for (int run = 0; run < kRuns && !HasFailure(); ++run, ++runs) {
        RunKind kind;
        // The large file only by name and with a backup, the slowest case
        // and the one with most to lose.
        kind.large = random() % kLargeEvery == 0;
        kind.recursive = !kind.large && random() % 3 == 0;
        kind.backup = kind.large || random() % 4 != 0;
        SCOPED_TRACE("run " + std::to_string(run) + ", " + kind.Name());
        const std::vector<std::string> args = Arguments(kind);
        auto& [total, ended] = lengths[kind.Index()];

        if (ended == 0) {
            Restore(kind, random);
            const Clock::time_point start = Clock::now();
            const int status = RunToEnd(args);
            total = std::chrono::duration_cast<Micros>(Clock::now() - start);
            ended = 1;
            SCOPED_TRACE("not killed");
            ASSERT_EQ(status, 0) << Log();
            CheckFiles(kind, true);
            CheckLeftovers(true);
        }

        // Anywhere from the end of its start-up to its usual end; a run a
        // little faster than usual ends by itself.
        Restore(kind, random);
        const Micros length = total / ended;
        const std::int64_t earliest = std::min(startup.count(), length.count() / 2);
        const Micros delay(std::uniform_int_distribution<std::int64_t>(earliest, length.count())(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of a run of " +
                     std::to_string(length.count()) + " us");
        const Clock::time_point start = Clock::now();
        const pid_t pid = Start(args);
        ASSERT_GE(pid, 0);
        if (EndsWithin(pid, delay)) {
            total += std::chrono::duration_cast<Micros>(Clock::now() - start);
            ++ended;
        } else {
            ::kill(pid, SIGKILL);  // still ours to kill: it is not waited for yet
        }
        int signal = 0;
        const int status = Wait(pid, &signal);
        const bool finished = signal != SIGKILL;
        if (finished) {
            EXPECT_EQ(status, 0) << Log();
        } else {
            ++killed;
        }
        CheckFiles(kind, finished);
        CheckLeftovers(finished);
    }
    // A loop that seldom killed a run would have checked little.
    if (!HasFailure()) {
        EXPECT_GT(killed, kRuns / 3);
    }
    std::cout << killed << " of " << runs << " runs killed; start-up " << startup.count()
              << " us, mean unkilled run of each kind (us):";
    for (const auto& [index, length] : lengths)
        std::cout << " " << (length.first / length.second).count();
    std::cout << "\n";
}

}  // namespace
#endif
