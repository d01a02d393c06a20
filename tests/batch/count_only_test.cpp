// A job's selection of rows, and runs that only count what they would change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "batch/convert_thread.h"
#include "iconv_text.h"
#include "test_files.h"

using namespace tavrel;

namespace {

namespace fs = std::filesystem;
using tavrel_test::FsPath;
using tavrel_test::Iconv;
using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

// Both widths of every class, in UTF-8.
const std::string kMixedUtf8 = "第一章：Hello, World!   价格 $5.00~ \"引号\" a\\b 1/2\n"
                               "全角：ＡＢＣ　１２３。＂＼～＄／\n";

// A text of more than the size from which a file is streamed.
std::string LargeText(const std::string& line)
{
    std::string text;
    text.reserve((std::size_t{5} << 20) + line.size());
    while (text.size() < (std::size_t{5} << 20))
        text += line;
    return text;
}

std::vector<std::pair<const char*, WidthSelection>> Selections()
{
    WidthSelection punctLessQuotes = WidthSelection::OfClasses(ClassBit(CharClass::Punct));
    EXPECT_EQ(KeepCharacters("\"\\", punctLessQuotes), std::nullopt);
    return {
        {"every row", WidthSelection()},
        {"letters and digits", WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits))},
        {"punct less quote and backslash", punctLessQuotes},
        {"space only", WidthSelection::OfClasses(ClassBit(CharClass::Space))}};
}

class CollectingTarget : public CMessageTarget {
public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message == WM_CONVERT_PROGRESS)
            failed[lParam] = wParam == kFileFailed;
        if (message == WM_CONVERT_FINISHED)
            ++finished;
    }
    std::map<std::intptr_t, bool> failed;  // by index
    int finished = 0;

private:
    std::mutex m_mutex;
};

struct Outcome {
    std::vector<std::string> errors;
    std::vector<WidthCounts> counts;
};

class WidthSelectionRunTest : public testing::Test {
protected:
    Outcome Run(const std::vector<std::string>& files, const std::string& outDir, ConvertMode mode,
                const WidthSelection& selection, bool countOnly, bool countChanges = false)
    {
        auto target = std::make_shared<CollectingTarget>();
        auto job = std::make_unique<ConvertJob>();
        job->target = target;
        job->outDir = outDir;
        job->mode = mode;
        job->selection = selection;
        job->countOnly = countOnly;
        job->countChanges = countChanges;
        job->files = files;
        CConvertThread thread(std::move(job));
        EXPECT_TRUE(thread.CreateThread());
        thread.Join();
        Outcome outcome;
        EXPECT_EQ(target->finished, 1);
        EXPECT_EQ(target->failed.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const int index = static_cast<int>(i);
            outcome.errors.push_back(thread.FileError(index));
            outcome.counts.push_back(thread.FileCounts(index));
            EXPECT_EQ(target->failed[index], !outcome.errors.back().empty()) << files[i];
        }
        return outcome;
    }

    TempFolder in;
};

// The names and modification times of a folder and of all it holds.
std::map<std::string, fs::file_time_type> Snapshot(const std::string& folder)
{
    std::map<std::string, fs::file_time_type> times{{".", fs::last_write_time(FsPath(folder))}};
    for (const std::string& name : ListNames(folder))
        times[name] = fs::last_write_time(FsPath(folder + "/" + name));
    return times;
}

// Set well in the past, so that any write would show as a later time.
// Windows' C library cannot set a folder's time: the folder's own time is
// then compared as it is.
void AgeEverything(const std::string& folder)
{
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::error_code ignored;
    for (const std::string& name : ListNames(folder))
        fs::last_write_time(FsPath(folder + "/" + name), past, ignored);
    fs::last_write_time(FsPath(folder), past, ignored);
}

// A count-only run reads and refuses each file as a real run does, counts
// what converting it would change, and leaves the output folder as it was.
TEST_F(WidthSelectionRunTest, ACountOnlyRunRefusesAsARealRunAndWritesNothing)
{
    for (const char* folder : {"a", "b", "c", "out", "out/dir.txt"})
        tavrel_test::MakeFolder(in / folder);
    tavrel_test::MakeFolder(in / "folder.txt");
    WriteFile(in / "a/gbk.txt", Iconv("GBK", "UTF-8", kMixedUtf8));
    WriteFile(in / "b/gbk.txt", "the same output as a/gbk.txt\n");
    WriteFile(in / "utf8.txt", kMixedUtf8 + "no line end");
    WriteFile(in / "large.txt", LargeText(kMixedUtf8));
    WriteFile(in / "binary.txt", std::string("Ab\0cd", 5));
    WriteFile(in / "c/old.txt", "Ab1,\n");
    WriteFile(in / "c/new.txt", "Ab1,\n");
    WriteFile(in / "out/old.txt", "an earlier output\n");
    WriteFile(in / "dir.txt", "its output would replace a folder\n");
    struct File {
        const char* path;
        bool refused;
    };
    const File table[] =
        {
            {"a/gbk.txt", false},   {"b/gbk.txt", true},   {"utf8.txt", false},
            {"missing.txt", true},  {"large.txt", false},  {"binary.txt", true},
            {"folder.txt", true},   {"c/old.txt", true},    // its output would replace the input out/old.txt
            {"out/old.txt", false},                         // converted in place
            {"c/new.txt", false},   {"out/new.txt", true},  // the output of c/new.txt
            {"dir.txt", true},
        };
    std::vector<std::string> files;
    for (const File& file : table)
        files.push_back(in / file.path);
    const std::string out = in / "out";
    std::vector<std::string> refusals;  // of the count-only run the real run is compared with

    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        for (const auto& [name, selection] : Selections()) {
            SCOPED_TRACE(name + std::string(", mode ") + std::to_string(static_cast<int>(mode)));
            AgeEverything(out);
            const auto before = Snapshot(out);
            const Outcome counted = Run(files, out + "/", mode, selection, true);
            EXPECT_EQ(Snapshot(out), before);
            EXPECT_EQ(ReadFile(in / "out/old.txt"), "an earlier output\n");

            WidthCounts sum;
            for (std::size_t i = 0; i < files.size(); ++i) {
                SCOPED_TRACE(table[i].path);
                EXPECT_EQ(counted.errors[i].empty(), !table[i].refused) << counted.errors[i];
                if (table[i].refused) {
                    EXPECT_EQ(counted.counts[i], WidthCounts());
                    continue;
                }
                const LoadedText loaded = CConvertThread::LoadTextFile(files[i]);
                ASSERT_EQ(loaded.status, LoadStatus::Ok);
                EXPECT_EQ(counted.counts[i], CountWidthChanges(loaded.text, mode, loaded.encoding, selection));
                sum += counted.counts[i];
            }
            EXPECT_GT(sum.Total(), 0u);

            if (mode == ConvertMode::FullToHalf && selection.IsEverything())
                refusals = counted.errors;
        }
    }

    // The real run, last, as it changes the output folder.
    const auto before = Snapshot(out);
    const Outcome written = Run(files, out + "/", ConvertMode::FullToHalf, WidthSelection(), false);
    EXPECT_EQ(written.errors, refusals);
    EXPECT_NE(Snapshot(out), before);
}

// The selection reaches small files in both encodings and a large file that
// is converted piece by piece as it is written; a run that counts its
// changes counts what it wrote, the streamed file's pieces added up.
TEST_F(WidthSelectionRunTest, TheSelectionReachesSmallAndStreamedFiles)
{
    const TempFolder out;
    WriteFile(in / "gbk.txt", Iconv("GBK", "UTF-8", kMixedUtf8));
    WriteFile(in / "utf8.txt", kMixedUtf8);
    WriteFile(in / "large.txt", LargeText(kMixedUtf8 + "   " + Iconv("GBK", "UTF-8", kMixedUtf8)));
    const std::vector<std::string> names = {"gbk.txt", "utf8.txt", "large.txt"};
    std::vector<std::string> files;
    for (const std::string& name : names)
        files.push_back(in / name);

    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        for (const auto& [name, selection] : Selections()) {
            SCOPED_TRACE(name + std::string(", mode ") + std::to_string(static_cast<int>(mode)));
            const Outcome written = Run(files, out.Dir(), mode, selection, false, true);
            for (std::size_t i = 0; i < files.size(); ++i) {
                SCOPED_TRACE(names[i]);
                EXPECT_EQ(written.errors[i], "");
                const LoadedText loaded = CConvertThread::LoadTextFile(files[i]);
                const std::string output = ReadFile(out / names[i]);
                EXPECT_TRUE(output == ConvertWidth(loaded.text, mode, loaded.encoding, selection));
                const WidthCounts counts = CountWidthChanges(loaded.text, mode, loaded.encoding, selection);
                EXPECT_EQ(written.counts[i], counts);
                EXPECT_GT(counts.Total(), 0u);
                // Each selection here leaves rows out that these texts hold.
                if (!selection.IsEverything()) {
                    EXPECT_FALSE(output == ConvertWidth(loaded.text, mode, loaded.encoding));
                }
            }
        }
    }
}

}  // namespace
