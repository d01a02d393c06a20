// Files whose size says 0 but which hold text (the system's own, /proc's)
// are read to their end, a large one through a spool as a stream is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "batch/convert_thread.h"
#include "test_files.h"

using namespace tavrel;

namespace {

using tavrel_test::ReadFile;
using tavrel_test::TempFolder;

// Whether `path` is there, readable, and says it is empty; `minimum` bytes or more, as read.
bool UnsizedFileHolds(const std::string& path, std::size_t minimum)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) != 0 || error)
        return false;
    try {
        return ReadFile(path).size() >= std::max<std::size_t>(minimum, 1);
    } catch (const std::exception&) {
        return false;
    }
}

class QuietTarget : public CMessageTarget {
public:
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

// One run over `files` into `outDir`; the reason each one failed for.
std::vector<std::string> RunJob(const std::vector<std::string>& files, const std::string& outDir, bool countOnly,
                                std::vector<WidthCounts>* counts = nullptr)
{
    auto job = std::make_unique<ConvertJob>();
    job->target = std::make_shared<QuietTarget>();
    job->core = std::make_shared<const CCore>();
    job->outDir = outDir;
    job->mode = ConvertMode::HalfToFull;
    job->countOnly = countOnly;
    job->files = files;
    CConvertThread thread(std::move(job));
    EXPECT_TRUE(thread.CreateThread());
    thread.Join();
    std::vector<std::string> errors;
    for (std::size_t i = 0; i < files.size(); ++i) {
        errors.push_back(thread.FileError(static_cast<int>(i)));
        if (counts)
            counts->push_back(thread.FileCounts(static_cast<int>(i)));
    }
    return errors;
}

// /proc/version holds the same line whenever it is read.
TEST(UnsizedFile, IsReadToItsEndAndConverted)
{
    const std::string path = "/proc/version";
    if (!UnsizedFileHolds(path, 1))
        GTEST_SKIP() << "no " << path << " that says it is empty";
    const LoadedText loaded = NormaliseText(ReadFile(path));
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(LoadTextFile(path).text, loaded.text);

    TempFolder out;
    EXPECT_EQ(RunJob({path}, out.Dir(), false), std::vector<std::string>{""});
    EXPECT_EQ(ReadFile(out / "version"), ConvertWidth(loaded.text, ConvertMode::HalfToFull, loaded.encoding));
}

// A large one (/proc/kallsyms, where the system has one of 4 MiB or more) is
// not held: it goes through a spool, which is private, so it is not taken
// for a file that changed between its two reads.
TEST(UnsizedFile, ALargeOneIsReadThroughASpool)
{
    const std::string path = "/proc/kallsyms";
    if (!UnsizedFileHolds(path, std::size_t{4} << 20))
        GTEST_SKIP() << "no " << path << " of 4 MiB or more";
    const LoadedText loaded = NormaliseText(ReadFile(path));
    ASSERT_EQ(loaded.status, LoadStatus::Ok);

    TempFolder out;
    std::vector<WidthCounts> counts;
    EXPECT_EQ(RunJob({path}, out.Dir(), true, &counts), std::vector<std::string>{""});
    ASSERT_EQ(counts.size(), 1u);
    // Read again by the run: the same text unless a module is loaded in between.
    EXPECT_EQ(counts[0].Total(), CountWidthChanges(loaded.text, ConvertMode::HalfToFull, loaded.encoding).Total());
    EXPECT_EQ(RunJob({path}, out.Dir(), false), std::vector<std::string>{""});
    EXPECT_EQ(std::filesystem::file_size(out / "kallsyms"),
              ConvertWidth(loaded.text, ConvertMode::HalfToFull, loaded.encoding).size());
}

}  // namespace
