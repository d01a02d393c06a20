#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <atomic>
#include <chrono>
#include <thread>
#include <system_error>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "convert/width_utf8.h"
#include "iconv_text.h"
#include "platform/platform.h"
#include "test_files.h"

using namespace tavrel;

namespace {

#ifndef _WIN32
using tavrel_test::FileSizeLimit;
#endif
using tavrel_test::Iconv;
using tavrel_test::ListNames;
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
// A folder named through a regular file ("plain\\"): Windows finds the name itself invalid.
constexpr unsigned long kNotAFolder = ERROR_INVALID_NAME;
#else
// The system's reason for errno `error`, as the messages carry it.
std::string SystemReason(int error) { return std::error_code(error, std::system_category()).message(); }
constexpr int kNoSuchFile = ENOENT;
constexpr int kNotAFolder = ENOTDIR;
#endif

// "Ab1," in half width and in full width (GBK).
const std::string kHalf = "Ab1,";
const std::string kFull = "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC";

struct Message {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool running;  // what IsRunning said when the message was posted

    bool operator==(const Message& other) const
    {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

void PrintTo(const Message& m, std::ostream* os)
{
    *os << (m.message == WM_CONVERT_PROGRESS   ? "PROGRESS("
            : m.message == WM_CONVERT_FINISHED ? "FINISHED("
                                               : "?(")
        << m.wParam << ", " << m.lParam << ")";
}

Message Progress(std::uintptr_t wParam, std::intptr_t index) { return {WM_CONVERT_PROGRESS, wParam, index, true}; }
Message Finished() { return {WM_CONVERT_FINISHED, 0, 0, false}; }

// Records what the worker posts, and can ask the run to stop from inside it.
class RecordingTarget : public CMessageTarget {
public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({message, wParam, lParam, thread && thread->IsRunning()});
        if (message == WM_CONVERT_PROGRESS && lParam == stopAfter)
            thread->RequestStop();
    }
    std::vector<Message> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    CConvertThread* thread = nullptr;  // set before the run starts
    std::intptr_t stopAfter = -1;

private:
    std::mutex m_mutex;
    std::vector<Message> m_messages;
};

struct RunResult {
    std::vector<Message> messages;
    std::vector<std::string> errors;  // FileError of each input
};

class ConvertThreadTest : public testing::Test {
protected:
    // One whole run on its own thread, joined before it returns.
    RunResult Run(const std::vector<std::string>& files, const std::string& outDir, ConvertMode mode,
                  std::intptr_t stopAfter = -1, EncodingChoice encoding = EncodingChoice::Auto)
    {
        auto target = std::make_shared<RecordingTarget>();
        auto job = std::make_unique<ConvertJob>();
        job->target = target;
        job->core = std::make_shared<const CCore>();
        job->outDir = outDir;
        job->mode = mode;
        job->encoding = encoding;
        job->files = files;
        ConvertJob* raw = job.get();
        CConvertThread thread(std::move(job));
        EXPECT_EQ(raw->thread, &thread);
        target->thread = &thread;
        target->stopAfter = stopAfter;
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.CreateThread());
        EXPECT_FALSE(thread.CreateThread());  // one run per thread object
        thread.Join();
        EXPECT_FALSE(thread.IsRunning());

        RunResult result{target->Messages(), {}};
        for (std::size_t i = 0; i < files.size(); ++i)
            result.errors.push_back(thread.FileError(static_cast<int>(i)));
        return result;
    }

    // Every file written, messages 0..n-1 with wParam 0, then the end.
    static void ExpectAllConverted(const RunResult& result, std::size_t count)
    {
        std::vector<Message> expected;
        for (std::size_t i = 0; i < count; ++i)
            expected.push_back(Progress(kFileConverted, static_cast<std::intptr_t>(i)));
        expected.push_back(Finished());
        EXPECT_EQ(result.messages, expected);
        for (const std::string& error : result.errors)
            EXPECT_EQ(error, "");
    }

    TempFolder in;
    TempFolder out;
};

TEST_F(ConvertThreadTest, ConvertsInBothDirections)
{
    WriteFile(in / "half.txt", kHalf + "\n");
    WriteFile(in / "full.txt", kFull + "\n");
    ExpectAllConverted(Run({in / "half.txt"}, out.Dir(), ConvertMode::HalfToFull), 1);
    ExpectAllConverted(Run({in / "full.txt"}, out.Dir(), ConvertMode::FullToHalf), 1);
    EXPECT_EQ(ReadFile(out / "half.txt"), kFull + "\r\n");
    EXPECT_EQ(ReadFile(out / "full.txt"), kHalf + "\r\n");
}

// Each file is converted in its own encoding and written back in it.
TEST_F(ConvertThreadTest, GbkAndUtf8FilesOfOneTextGiveTheSameCharacters)
{
    const std::string utf8 = "第一章：Hello, World!   价格 $5.00~\n"
                             "\"引号\" (括号) [100%] a+b=c? 1/2\n"
                             "全角：ＡＢＣ　１２３。";
    const std::string bom = "\xEF\xBB\xBF";
    WriteFile(in / "gbk.txt", Iconv("GBK", "UTF-8", utf8));
    WriteFile(in / "utf8.txt", utf8);
    WriteFile(in / "bom.txt", bom + utf8);
    const std::vector<std::string> files = {in / "gbk.txt", in / "utf8.txt", in / "bom.txt"};

    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ExpectAllConverted(Run(files, out.Dir(), mode), 3);
        const std::string fromGbk = Iconv("UTF-8", "GBK", ReadFile(out / "gbk.txt"));
        const std::string fromUtf8 = ReadFile(out / "utf8.txt");
        EXPECT_NE(fromUtf8, utf8);
        EXPECT_EQ(fromUtf8, fromGbk);
        EXPECT_EQ(ReadFile(out / "bom.txt"), bom + fromUtf8);  // the mark is kept
        EXPECT_NE(fromUtf8.find("\r\n"), std::string::npos);
    }
}

TEST_F(ConvertThreadTest, AChosenEncodingAppliesToEveryFile)
{
    // "A中" in UTF-8: read as GBK, its odd byte count pairs the bytes differently.
    // clang-format off
    const std::string text = "A\xE4\xB8\xAD" "B.\r\n";
    // clang-format on
    WriteFile(in / "t.txt", text);
    struct Case {
        EncodingChoice choice;
        std::string expected;
    };
    for (const Case& c :
         {Case{EncodingChoice::Auto, ToFullWidthUtf8(text)}, Case{EncodingChoice::Utf8, ToFullWidthUtf8(text)},
          Case{EncodingChoice::Gbk, ToFullWidth(text)}}) {
        ExpectAllConverted(Run({in / "t.txt"}, out.Dir(), ConvertMode::HalfToFull, -1, c.choice), 1);
        EXPECT_EQ(ReadFile(out / "t.txt"), c.expected) << static_cast<int>(c.choice);
    }
    EXPECT_NE(ToFullWidthUtf8(text), ToFullWidth(text));
}

TEST_F(ConvertThreadTest, WritesCrLfAfterEveryLine)
{
    const std::pair<const char*, std::string> cases[] = {
        {"crlf.txt", "Ab1,\r\nx\r\n"}, {"lf.txt", "Ab1,\nx\n"},         {"cr.txt", "Ab1,\rx\r"},
        {"open.txt", "Ab1,\nx"},       {"ctrlz.txt", "Ab1,\nx\x1Ay\n"}, {"empty.txt", ""},
    };
    const std::string expected[] = {
        kFull + "\r\n\xA3\xF8\r\n", kFull + "\r\n\xA3\xF8\r\n", kFull + "\r\xA3\xF8\r\r\n",
        kFull + "\r\n\xA3\xF8\r\n", kFull + "\r\n\xA3\xF8\r\n", "",
    };
    std::vector<std::string> files;
    for (const auto& [name, bytes] : cases) {
        WriteFile(in / name, bytes);
        files.push_back(in / name);
    }
    ExpectAllConverted(Run(files, out.Dir(), ConvertMode::HalfToFull), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadFile(out / cases[i].first), expected[i]) << cases[i].first;
}

TEST_F(ConvertThreadTest, ConvertsInPlaceWhenTheOutputIsTheInputFolder)
{
    WriteFile(in / "a.txt", kHalf + "\n");
    WriteFile(in / "b.txt", "b\n");
    ExpectAllConverted(Run({in / "a.txt", in / "b.txt"}, in.Dir(), ConvertMode::HalfToFull), 2);
    EXPECT_EQ(ReadFile(in / "a.txt"), kFull + "\r\n");
    EXPECT_EQ(ReadFile(in / "b.txt"), "\xA3\xE2\r\n");
    EXPECT_EQ(ListNames(in.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Within one run no file overwrites another one's output or is read from
// it: the later file is refused, its reason names the earlier one, and the
// earlier one is converted as usual.
TEST_F(ConvertThreadTest, AFileThatWouldMeetAnEarlierOutputIsRefused)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to `in`; the output folder is in/out
        std::string reason;              // for the second file; names the first
    };
    const std::string sameOutput = " 输出到同一个文件";
    const std::string inputIsOutput = " 的输出文件";
    const Case cases[] = {
        {"same name from two folders", {"a/x.txt", "b/x.txt"}, sameOutput},
        {"one file twice", {"a/x.txt", "a/x.txt"}, sameOutput},
        {"input is an earlier output", {"a/x.txt", "out/x.txt"}, inputIsOutput},
        {"two names of one output file", {"a/x.txt", "b/hard.txt"}, sameOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(in.Path());
        fs::create_directories(in / "a");
        fs::create_directories(in / "b");
        fs::create_directories(in / "out");
        WriteFile(in / "a/x.txt", "first\n");
        WriteFile(in / "b/x.txt", "second\n");
        WriteFile(in / "b/hard.txt", "third\n");
        std::vector<std::string> files;
        for (const std::string& file : c.files)
            files.push_back(in / file);
        // An input that is not there before the run can only be the first file's output.
        const std::string secondInput = fs::exists(files[1]) ? ReadFile(files[1]) : "";
        WriteFile(in / "out/x.txt", "earlier output\n");
        fs::create_hard_link(in / "out/x.txt", in / "out/hard.txt");  // one file, two names
        if (c.files[1] == "out/x.txt")
            fs::remove(in / "out/x.txt");

        RunResult result = Run(files, in / "out/", ConvertMode::FullToHalf);
        EXPECT_EQ(result.messages,
                  (std::vector<Message>{Progress(kFileConverted, 0), Progress(kFileFailed, 1), Finished()}));
        EXPECT_EQ(result.errors[0], "");
        EXPECT_NE(result.errors[1].find(files[0]), std::string::npos) << result.errors[1];
        EXPECT_NE(result.errors[1].find(c.reason), std::string::npos) << result.errors[1];
        EXPECT_EQ(ReadFile(in / "out/x.txt"), "first\r\n");
        // An input that is the first file's output holds that output; any other is untouched.
        const bool isFirstOutput = fs::canonical(files[1]) == fs::canonical(in / "out/x.txt");
        EXPECT_EQ(ReadFile(files[1]), isFirstOutput ? "first\r\n" : secondInput);
        EXPECT_EQ(ReadFile(in / "out/hard.txt"), "earlier output\n");  // the old file, unlinked from x.txt
    }
}

// An output replaces only its own input: a file whose output is another
// input of the run, earlier or later in the list, is refused with a reason
// naming that input, and the other input is converted from its own text.
TEST_F(ConvertThreadTest, AnOutputReplacesOnlyItsOwnInput)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to `in`; the output folder is in/data
        std::size_t refused;             // the file refused; the reason names the other
    };
    const Case cases[] = {
        {"the other input later", {"report/2023/notice.txt", "data/notice.txt"}, 0},
        {"the other input earlier", {"data/notice.txt", "report/2023/notice.txt"}, 1},
        {"a link to the other input later", {"report/2023/notice.txt", "link/notice.txt"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(in.Path());
        for (const char* folder : {"report/2023", "data", "link"})
            tavrel_test::MakeFolder(in / folder);
        WriteFile(in / "report/2023/notice.txt", "report\n");
        WriteFile(in / "data/notice.txt", kHalf + "\n");
        if (c.files[1] == "link/notice.txt" &&
            !tavrel_test::MakeSymlink("../data/notice.txt", in / "link/notice.txt")) {
#ifdef _WIN32
            continue;  // no right to make symbolic links here (an administrator's, or developer mode)
#else
            FAIL() << "cannot make a symbolic link";
#endif
        }
        std::vector<std::string> files;
        for (const std::string& file : c.files)
            files.push_back(in / file);

        RunResult result = Run(files, in / "data/", ConvertMode::HalfToFull);
        const std::size_t converted = 1 - c.refused;
        std::vector<Message> expected(2);
        expected[c.refused] = Progress(kFileFailed, static_cast<std::intptr_t>(c.refused));
        expected[converted] = Progress(kFileConverted, static_cast<std::intptr_t>(converted));
        expected.push_back(Finished());
        EXPECT_EQ(result.messages, expected);
        EXPECT_EQ(result.errors[c.refused], "会替换本次转换的另一个输入文件 " + files[converted]);
        EXPECT_EQ(result.errors[converted], "");
        EXPECT_EQ(ReadFile(in / "data/notice.txt"), kFull + "\r\n");  // from its own text
        EXPECT_EQ(ReadFile(in / "report/2023/notice.txt"), "report\n");
        EXPECT_EQ(ListNames(in / "data"), std::vector<std::string>{"notice.txt"});
    }
}

// An identity counts as an earlier output only while that output's name
// still leads to it: another run into the same folder may replace the
// output, and the freed number come back as another file.
TEST_F(ConvertThreadTest, AnOutputReplacedByAnotherProgramIsNoLongerClaimed)
{
    WriteFile(in / "s0.txt", kHalf);
    WriteFile(in / "s1.txt", kHalf);
    // After the first file: s1.txt takes the first output's identity (as a
    // reused number would), and s0.txt becomes another file.
    class OtherRun : public CMessageTarget {
    public:
        explicit OtherRun(std::string folder) : m_folder(std::move(folder)) {}
        void Post(unsigned message, std::uintptr_t, std::intptr_t lParam) override
        {
            if (message != WM_CONVERT_PROGRESS || lParam != 0)
                return;
            std::filesystem::create_hard_link(m_folder + "/s0.txt", m_folder + "/s1.txt");
            WriteFile(m_folder + "/other.tmp", "the other run's s0\n");
            std::filesystem::rename(m_folder + "/other.tmp", m_folder + "/s0.txt");
        }

    private:
        std::string m_folder;
    };
    auto job = std::make_unique<ConvertJob>();
    job->target = std::make_shared<OtherRun>(out.Path());
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = {in / "s0.txt", in / "s1.txt"};
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();
    EXPECT_EQ(thread.FileError(0), "");
    EXPECT_EQ(thread.FileError(1), "");
    EXPECT_EQ(ReadFile(out / "s1.txt"), kFull + "\r\n");
}

// A file that failed before it was written claims no output: a later file of
// the same name is converted.
TEST_F(ConvertThreadTest, AFileThatFailedClaimsNoOutput)
{
    tavrel_test::MakeFolder(in / "a");
    tavrel_test::MakeFolder(in / "b");
    WriteFile(in / "a/x.txt", std::string("not\0text", 8));
    WriteFile(in / "b/x.txt", kHalf);
    RunResult result = Run({in / "a/x.txt", in / "b/x.txt"}, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.messages,
              (std::vector<Message>{Progress(kFileFailed, 0), Progress(kFileConverted, 1), Finished()}));
    EXPECT_EQ(result.errors, (std::vector<std::string>{"不是文本文件", ""}));
    EXPECT_EQ(ReadFile(out / "x.txt"), kFull + "\r\n");
}

// A run converts into the input's own folder: each file is its own output.
TEST_F(ConvertThreadTest, InPlaceRunsMeetNoEarlierOutput)
{
    WriteFile(in / "a.txt", kHalf);
    WriteFile(in / "b.txt", kHalf);
    ExpectAllConverted(Run({in / "a.txt", in / "b.txt"}, in.Dir(), ConvertMode::HalfToFull), 2);
    EXPECT_EQ(ReadFile(in / "b.txt"), kFull + "\r\n");
}

TEST_F(ConvertThreadTest, ALinkAtTheOutputIsReplacedNotWrittenThrough)
{
    std::filesystem::create_directory(in / "victim");
    WriteFile(in / "victim/secret.txt", "secret");
    WriteFile(in / "b.txt", kHalf);
    WriteFile(in / "c.txt", kHalf);
    const bool linked = tavrel_test::MakeSymlink("../victim/secret.txt", out / "b.txt");
#ifdef _WIN32
    if (!linked)
        GTEST_SKIP() << "no right to make symbolic links here (an administrator's, or developer mode)";
#endif
    ASSERT_TRUE(linked);
    ASSERT_TRUE(tavrel_test::MakeSymlink(in / "c.txt", out / "c.txt"));  // at the input itself
    ExpectAllConverted(Run({in / "b.txt", in / "c.txt"}, out.Dir(), ConvertMode::HalfToFull), 2);
    EXPECT_EQ(ReadFile(in / "victim/secret.txt"), "secret");
    EXPECT_EQ(ReadFile(in / "c.txt"), kHalf);
    for (const char* name : {"b.txt", "c.txt"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(out / name)) << name;
        EXPECT_EQ(ReadFile(out / name), kFull + "\r\n") << name;
    }
}

TEST_F(ConvertThreadTest, ANewOutputTakesTheInputsPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "permission bits and the umask: Windows files have none";
#else
    tavrel_test::ScopedUmask mask(027);
    WriteFile(in / "private.txt", kHalf);
    WriteFile(in / "shared.txt", kHalf);
    WriteFile(in / "replaced.txt", kHalf);
    WriteFile(out / "replaced.txt", "earlier");
    ::chmod((in / "private.txt").c_str(), 0600);
    ::chmod((in / "shared.txt").c_str(), 0755);
    ::chmod((out / "replaced.txt").c_str(), 0664);
    ExpectAllConverted(
        Run({in / "private.txt", in / "shared.txt", in / "replaced.txt"}, out.Dir(), ConvertMode::HalfToFull), 3);
    EXPECT_EQ(tavrel_test::ModeOf(out / "private.txt"), 0600u);
    EXPECT_EQ(tavrel_test::ModeOf(out / "shared.txt"), 0750u);    // less the umask
    EXPECT_EQ(tavrel_test::ModeOf(out / "replaced.txt"), 0664u);  // a replaced output keeps its own
#endif
}

// Only regular files are read: anything else is refused at once (a FIFO with
// no writer would block the run forever, a device never ends).
TEST_F(ConvertThreadTest, InputsThatAreNotRegularFilesAreRefusedAtOnce)
{
    std::filesystem::create_directory(in / "folder.txt");
    WriteFile(in / "good.txt", kHalf);
#ifdef _WIN32
    // A pipe whose server waits for a writer that never comes, and the null device.
    tavrel_test::NamedPipe pipe;
    const std::vector<std::string> files = {pipe.Path(), "NUL", in / "folder.txt", in / "good.txt"};
    RunResult result = Run(files, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"不是普通文件（是管道）", "不是普通文件（是设备）",
                                                       "不是普通文件（是目录）", ""}));
#else
    ASSERT_EQ(::mkfifo((in / "fifo.txt").c_str(), 0600), 0);
    const std::vector<std::string> files = {in / "fifo.txt", "/dev/zero", "/dev/urandom", in / "folder.txt",
                                            in / "good.txt"};
    RunResult result = Run(files, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"不是普通文件（是管道）", "不是普通文件（是设备）",
                                                       "不是普通文件（是设备）", "不是普通文件（是目录）", ""}));
#endif
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"good.txt"});
}

// A sparse file is refused from its first bytes, whatever its size, without
// a buffer of that size.
TEST_F(ConvertThreadTest, AHugeSparseFileIsRefusedWithoutReadingIt)
{
    tavrel_test::MakeSparseFile(in / "sparse.txt", std::uint64_t{100} << 30);
    WriteFile(in / "good.txt", kHalf);
    RunResult result = Run({in / "sparse.txt", in / "good.txt"}, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.errors, (std::vector<std::string>{"不是文本文件", ""}));
    EXPECT_EQ(ListNames(out.Path()), std::vector<std::string>{"good.txt"});
}

// A target that waits for the run from inside its own messages, or drops the
// last owner of the thread object there, must not end the process.
TEST_F(ConvertThreadTest, JoinAndDestructionOnTheWorkersOwnThreadAreSafe)
{
    WriteFile(in / "a.txt", kHalf);
    class JoiningTarget : public CMessageTarget {
    public:
        void Post(unsigned message, std::uintptr_t, std::intptr_t) override
        {
            if (message != WM_CONVERT_FINISHED)
                return;
            while (!started)
                std::this_thread::yield();  // CreateThread has returned
            owned->Join();                  // on the worker's own thread: returns at once
            owned.reset();                  // and the last owner goes here
        }
        std::atomic<bool> started{false};
        std::unique_ptr<CConvertThread> owned;
    };
    auto target = std::make_shared<JoiningTarget>();
    auto job = std::make_unique<ConvertJob>();
    job->target = target;
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = {in / "a.txt"};
    target->owned = std::make_unique<CConvertThread>(std::move(job));
    ASSERT_TRUE(target->owned->CreateThread());
    target->started = true;
    // The worker ends on its own; the job, which shares the target, goes last.
    for (int i = 0; i < 500 && target.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(target.use_count(), 1);
    EXPECT_EQ(ReadFile(out / "a.txt"), kFull + "\r\n");
}

TEST_F(ConvertThreadTest, NoFilesPostsOnlyTheEnd)
{
    RunResult result = Run({}, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.messages, std::vector<Message>{Finished()});
    EXPECT_TRUE(ListNames(out.Path()).empty());
}

TEST_F(ConvertThreadTest, MessagesComeInIndexOrderWhileRunning)
{
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(in / ("f" + std::to_string(i) + ".txt"));
        WriteFile(files.back(), std::to_string(i));
    }
    RunResult result = Run(files, out.Dir(), ConvertMode::HalfToFull);
    ExpectAllConverted(result, 5);
    ASSERT_EQ(result.messages.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(result.messages[i].running) << i;
    EXPECT_FALSE(result.messages.back().running);
}

TEST_F(ConvertThreadTest, BadInputsFailAloneAndAreNotWritten)
{
    WriteFile(in / "good1.txt", "1");
    std::filesystem::create_directory(in / "folder.txt");
    WriteFile(in / "binary.txt", std::string("ab\0cd", 5));
    WriteFile(in / "good2.txt", "2");
    WriteFile(in / "utf16.txt", "\xFF\xFE\x2D\x4E\x87");  // half a unit at its end
    // An earlier output of the same name as a bad input stays as it was.
    WriteFile(out / "utf16.txt", "earlier");
    const std::vector<std::string> files = {in / "missing.txt", in / "good1.txt", in / "folder.txt",
                                            in / "binary.txt",  in / "good2.txt", in / "utf16.txt"};
    RunResult result = Run(files, out.Dir(), ConvertMode::HalfToFull);
    EXPECT_EQ(result.messages,
              (std::vector<Message>{Progress(kFileFailed, 0), Progress(kFileConverted, 1), Progress(kFileFailed, 2),
                                    Progress(kFileFailed, 3), Progress(kFileConverted, 4), Progress(kFileFailed, 5),
                                    Finished()}));
    EXPECT_EQ(result.errors,
              (std::vector<std::string>{"无法打开文件: " + SystemReason(kNoSuchFile), "", "不是普通文件（是目录）",
                                        "不是文本文件", "", "不是有效的 UTF-16 文本"}));
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"good1.txt", "good2.txt", "utf16.txt"}));
    EXPECT_EQ(ReadFile(out / "good1.txt"), "\xA3\xB1\r\n");
    EXPECT_EQ(ReadFile(out / "good2.txt"), "\xA3\xB2\r\n");
    EXPECT_EQ(ReadFile(out / "utf16.txt"), "earlier");
}

TEST_F(ConvertThreadTest, AWriteThatFailsPartWayLosesNothing)
{
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit (RLIMIT_FSIZE) on Windows to make a write fail part-way";
#else
    WriteFile(in / "small1.txt", "a");
    WriteFile(in / "big.txt", std::string(50000, 'x'));
    WriteFile(in / "small2.txt", "b");
    WriteFile(out / "big.txt", "earlier big");
    RunResult result;
    {
        FileSizeLimit limit(8192);
        result = Run({in / "small1.txt", in / "big.txt", in / "small2.txt"}, out.Dir(), ConvertMode::HalfToFull);
    }
    EXPECT_EQ(result.messages, (std::vector<Message>{Progress(kFileConverted, 0), Progress(kFileFailed, 1),
                                                     Progress(kFileConverted, 2), Finished()}));
    EXPECT_EQ(result.errors[1], "无法写入文件: " + SystemReason(EFBIG));
    EXPECT_EQ(ReadFile(out / "big.txt"), "earlier big");
    EXPECT_EQ(ReadFile(out / "small2.txt"), "\xA3\xE2\r\n");
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"big.txt", "small1.txt", "small2.txt"}));
#endif
}

TEST_F(ConvertThreadTest, AnOutputFolderThatCannotBeWrittenFailsEveryFile)
{
    WriteFile(in / "a.txt", "a");
    WriteFile(in / "b.txt", "b");
    WriteFile(out / "plain", "not a folder");
    // Root ignores permission bits, so the "folder" is a path through a regular file.
    RunResult result = Run({in / "a.txt", in / "b.txt"}, out / "plain/", ConvertMode::HalfToFull);
    EXPECT_EQ(result.messages, (std::vector<Message>{Progress(kFileFailed, 0), Progress(kFileFailed, 1), Finished()}));
    const std::string reason = "无法打开输出目录: " + SystemReason(kNotAFolder);
    EXPECT_EQ(result.errors, (std::vector<std::string>{reason, reason}));
    EXPECT_EQ(ReadFile(out / "plain"), "not a folder");
    EXPECT_EQ(ReadFile(in / "a.txt"), "a");
}

TEST_F(ConvertThreadTest, RunsMoreThanTwoThousandFiles)
{
    constexpr int kCount = 2345;
    std::vector<std::string> files;
    for (int i = 0; i < kCount; ++i) {
        files.push_back(in / ("n" + std::to_string(i) + ".txt"));
        WriteFile(files.back(), "Ab1," + std::to_string(i % 10) + "\n");
    }
    ExpectAllConverted(Run(files, out.Dir(), ConvertMode::HalfToFull), kCount);
    EXPECT_EQ(ListNames(out.Path()).size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(ReadFile(out / "n2344.txt"), kFull + "\xA3\xB4\r\n");
}

// Each small file is converted into a buffer an earlier file was written
// from: files of very different sizes, in both encodings and directions,
// each get their own text.
TEST_F(ConvertThreadTest, FilesOfVeryDifferentSizesEachGetTheirOwnText)
{
    const std::string utf8Line = "第一章：Hello, World!   价格 $5.00~ 全角：ＡＢＣ　１２３。\n";
    const std::string gbkLine = Iconv("GBK", "UTF-8", utf8Line);
    struct Input {
        const char* name;
        std::size_t lines;
        const std::string* line;
    };
    // Up to just under the size from which a file is converted in pieces.
    const Input inputs[] = {{"a.txt", 50000, &gbkLine},  {"b.txt", 1, &utf8Line}, {"c.txt", 0, &gbkLine},
                            {"d.txt", 30000, &utf8Line}, {"e.txt", 2, &gbkLine},  {"f.txt", 70000, &gbkLine},
                            {"g.txt", 55000, &utf8Line}, {"h.txt", 3, &utf8Line}};
    std::vector<std::string> files;
    for (const Input& input : inputs) {
        std::string text;
        for (std::size_t k = 0; k < input.lines; ++k)
            text += *input.line;
        ASSERT_LT(text.size(), std::size_t{4} << 20);
        files.push_back(in / input.name);
        WriteFile(files.back(), text);
    }
    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        ExpectAllConverted(Run(files, out.Dir(), mode), files.size());
        for (const std::string& file : files) {
            const LoadedText loaded = NormaliseText(ReadFile(file));
            const std::string expected = ConvertWidth(loaded.text, mode, loaded.encoding);
            const std::string written = ReadFile(out / file.substr(file.size() - 5));
            EXPECT_EQ(written.size(), expected.size()) << file << ", mode " << static_cast<int>(mode);
            EXPECT_TRUE(written == expected) << file << ", mode " << static_cast<int>(mode);  // not printed: megabytes
        }
    }
}

TEST_F(ConvertThreadTest, LongPathsAreNotCut)
{
    const std::string component(120, 'd');
    const std::string name = std::string(200, 'n') + ".txt";
    const std::string inDir = in / (component + "/" + component + "/" + component);
    const std::string outDir = out / (component + "/" + component + "/" + component) + "/";
    tavrel_test::MakeFolder(inDir);
    tavrel_test::MakeFolder(outDir);
    const std::string input = inDir + "/" + name;
    ASSERT_GT(input.size(), 260u);
    ASSERT_GT(outDir.size(), 260u);
    WriteFile(input, kHalf);
    ExpectAllConverted(Run({input}, outDir, ConvertMode::HalfToFull), 1);
    EXPECT_EQ(ReadFile(outDir + name), kFull + "\r\n");
}

TEST_F(ConvertThreadTest, RequestStopEndsTheRunAfterTheCurrentFile)
{
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(in / ("s" + std::to_string(i) + ".txt"));
        WriteFile(files.back(), "s");
    }
    RunResult result = Run(files, out.Dir(), ConvertMode::HalfToFull, /*stopAfter=*/1);
    EXPECT_EQ(result.messages,
              (std::vector<Message>{Progress(kFileConverted, 0), Progress(kFileConverted, 1), Finished()}));
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"s0.txt", "s1.txt"}));
}

TEST_F(ConvertThreadTest, DestroyingARunningThreadStopsAndJoinsIt)
{
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(in / ("d" + std::to_string(i) + ".txt"));
        WriteFile(files.back(), "d");
    }
    auto target = std::make_shared<RecordingTarget>();
    {
        auto job = std::make_unique<ConvertJob>();
        job->target = target;
        job->outDir = out.Dir();  // no core given: the run makes its own
        job->mode = ConvertMode::HalfToFull;
        job->files = files;
        CConvertThread thread(std::move(job));
        ASSERT_TRUE(thread.CreateThread());
    }
    // However far it got, the messages are in order and the end comes last.
    std::vector<Message> messages = target->Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), Finished());
    for (std::size_t i = 0; i + 1 < messages.size(); ++i)
        EXPECT_EQ(messages[i], Progress(kFileConverted, static_cast<std::intptr_t>(i)));
    EXPECT_EQ(ListNames(out.Path()).size(), messages.size() - 1);
}

// A target that cannot take a progress message (out of memory) loses that
// message, not the run: every file is still converted or failed with its
// reason, and the end comes.
TEST_F(ConvertThreadTest, AMessageThatCannotBePostedLosesOnlyThatMessage)
{
    class ThrowingTarget : public CMessageTarget {
    public:
        void Post(unsigned message, std::uintptr_t, std::intptr_t) override
        {
            if (message == WM_CONVERT_PROGRESS)
                throw std::bad_alloc();
            finished = true;
        }
        std::atomic<bool> finished{false};
    };
    constexpr int kCount = 20;
    std::vector<std::string> files;
    for (int i = 0; i < kCount; ++i) {
        files.push_back(in / ("p" + std::to_string(i) + ".txt"));
        WriteFile(files.back(), i == 7 ? std::string("Ab\0", 3) : kHalf);
    }
    auto target = std::make_shared<ThrowingTarget>();
    auto job = std::make_unique<ConvertJob>();
    job->target = target;
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = files;
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();
    EXPECT_TRUE(target->finished);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(files[static_cast<std::size_t>(i)]);
        const std::string name = "p" + std::to_string(i) + ".txt";
        if (i == 7) {
            EXPECT_EQ(thread.FileError(i), "不是文本文件");
            EXPECT_FALSE(std::filesystem::exists(out / name));
        } else {
            EXPECT_EQ(thread.FileError(i), "");
            EXPECT_EQ(ReadFile(out / name), kFull + "\r\n");
        }
    }
}

TEST_F(ConvertThreadTest, AThreadNeverStartedPostsNothing)
{
    auto target = std::make_shared<RecordingTarget>();
    {
        auto job = std::make_unique<ConvertJob>();
        job->target = target;
        job->files = {in / "x.txt"};
        CConvertThread thread(std::move(job));
        thread.Join();
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(thread.FileError(0), "");
    }
    EXPECT_TRUE(target->Messages().empty());
}

TEST_F(ConvertThreadTest, WorkerThreadProcRunsTheJobAndDeletesIt)
{
    WriteFile(in / "w.txt", kHalf);
    auto target = std::make_shared<RecordingTarget>();
    auto* job = new ConvertJob;
    job->target = target;
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = {in / "w.txt"};
    CConvertThread thread{std::unique_ptr<ConvertJob>()};
    job->thread = &thread;
    EXPECT_EQ(WorkerThreadProc(job), 0u);  // on this thread; the sanitizer sees a leak if not deleted
    EXPECT_EQ(target->Messages(), (std::vector<Message>{Progress(kFileConverted, 0), Finished()}));
    EXPECT_EQ(ReadFile(out / "w.txt"), kFull + "\r\n");
}

// The run's progress, as a receiver reads it when each message comes: the
// files' bytes (one for a file of unknown size), within a large file piece
// by piece, in a real run and a count-only one alike.
TEST_F(ConvertThreadTest, ProgressCountsEachFilesBytesAndALargeFileByItsPieces)
{
    struct Seen {
        unsigned message;
        std::intptr_t index;
        std::uint64_t done;
        std::uint64_t total;
    };
    class ProgressTarget : public CMessageTarget {
    public:
        void Post(unsigned message, std::uintptr_t, std::intptr_t lParam) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({message, lParam, thread->ProgressDone(), thread->ProgressTotal()});
        }
        CConvertThread* thread = nullptr;
        std::mutex mutex;
        std::vector<Seen> seen;
    };
    std::string large;
    while (large.size() < (std::size_t{4} << 20) + 100)
        large += "Ab1, the quick brown fox\r\n";
    WriteFile(in / "small.txt", std::string(10, 'a'));
    WriteFile(in / "large.txt", large);
    WriteFile(in / "last.txt", std::string(20, 'b'));
    const std::vector<std::string> files = {in / "small.txt", in / "missing.txt", in / "large.txt", in / "last.txt"};
    const std::uint64_t total = 10 + 1 + large.size() + 20;
    for (bool countOnly : {false, true}) {
        SCOPED_TRACE(countOnly);
        auto target = std::make_shared<ProgressTarget>();
        auto job = std::make_unique<ConvertJob>();
        job->target = target;
        job->outDir = out.Dir();
        job->mode = ConvertMode::HalfToFull;
        job->countOnly = countOnly;
        job->files = files;
        CConvertThread thread(std::move(job));
        target->thread = &thread;
        EXPECT_EQ(thread.ProgressTotal(), 0u);
        ASSERT_TRUE(thread.CreateThread());
        thread.Join();
        EXPECT_EQ(thread.ProgressTotal(), total);
        EXPECT_EQ(thread.ProgressDone(), total);

        std::vector<std::uint64_t> reported, steps;
        std::uint64_t last = 0;
        for (const Seen& seen : target->seen) {
            EXPECT_EQ(seen.total, total);
            EXPECT_GE(seen.done, last);  // it never goes back
            last = seen.done;
            if (seen.message == WM_CONVERT_PROGRESS)
                reported.push_back(seen.done);
            if (seen.message == WM_CONVERT_STEP) {
                EXPECT_EQ(seen.index, 2);  // only the large file is written in pieces
                steps.push_back(seen.done);
            }
        }
        EXPECT_EQ(reported, (std::vector<std::uint64_t>{10, 11, 11 + large.size(), total}));
        // Pieces of about a MiB: the last one completes the file.
        ASSERT_GE(steps.size(), 4u);
        EXPECT_GT(steps.front(), 11u);
        EXPECT_LT(steps.front(), 11 + large.size() / 2);
        EXPECT_EQ(steps.back(), 11 + large.size());
    }
}

}  // namespace
