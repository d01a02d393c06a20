// A file too large to be held is read twice, once to decide and once to
// convert: one that changes in between fails, and its old output stays. One
// that is held is read once: changed after that read, it is converted as it
// was read, or, when its size, time or identity show that it was written to,
// it fails; never a mix of the two texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "test_files.h"

using namespace tavrel;

namespace {

namespace fs = std::filesystem;
using tavrel_test::FsPath;
using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

const std::string kChanged = "文件在转换时被修改，请重试";
const std::string kOldOutput = "old output\r\n";

// "Ab1," lines, a little more than the size from which a file is not read whole.
std::string LargeText()
{
    std::string text;
    while (text.size() < (std::size_t{4} << 20) + 4096)
        text += "Ab1,\r\n";
    return text;
}

// The same in full width (GBK), as converting it gives.
std::string LargeFullText(std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC\r\n";
    return text;
}

void WriteAt(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    std::fstream file(FsPath(path), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.good())
        throw std::runtime_error("cannot write into " + path);
}

// Changes the file's bytes, then gives it back its old modification time, so
// that only what the second pass reads can tell.
void ChangeQuietly(const std::string& path, const std::function<void()>& change)
{
    const fs::file_time_type modified = fs::last_write_time(FsPath(path));
    change();
    fs::last_write_time(FsPath(path), modified);
}

struct Change {
    const char* name;
    std::string text;  // what the file holds when it is scanned
    std::function<void(const std::string& path)> apply;
    bool quiet = false;  // only its bytes change: its size, time and identity stay
};

std::vector<Change> Changes()
{
    const std::string text = LargeText();
    const std::uint64_t middle = text.size() / 2;
    std::string endsAt3MiB = text;
    endsAt3MiB[std::size_t{3} << 20] = '\x1A';
    return {
        {"nul-written", text,
         [middle](const std::string& path) {
             ChangeQuietly(path, [&] { WriteAt(path, middle, std::string(1, '\0')); });
         },
         true},
        {"ctrlz-added", text,
         [middle](const std::string& path) { ChangeQuietly(path, [&] { WriteAt(path, middle, "\x1A"); }); }, true},
        {"ctrlz-moved", endsAt3MiB,
         [](const std::string& path) {
             ChangeQuietly(path, [&] {
                 WriteAt(path, std::uint64_t{3} << 20, "x");
                 WriteAt(path, (std::uint64_t{3} << 20) + 4096, "\x1A");
             });
         },
         true},
        {"truncated", text,
         [middle](const std::string& path) { ChangeQuietly(path, [&] { fs::resize_file(FsPath(path), middle); }); }},
        {"grown", text,
         [](const std::string& path) {
             ChangeQuietly(path, [&] { std::ofstream(FsPath(path), std::ios::binary | std::ios::app) << "more\r\n"; });
         }},
#ifndef _WIN32
        // The same bytes under the same name, but another file: a reader of
        // the name now gets what the run never read. (Windows refuses to
        // rename over a file that is open, as the input is here.)
        {"replaced", text,
         [text](const std::string& path) {
             WriteFile(path + ".new", text);
             fs::rename(FsPath(path + ".new"), FsPath(path));
         }},
#endif
        // The same bytes in the same file, but written to since it was opened.
        {"touched", text,
         [](const std::string& path) {
             fs::last_write_time(FsPath(path), fs::last_write_time(FsPath(path)) + std::chrono::hours(1));
         }},
    };
}

class QuietTarget : public CMessageTarget {
public:
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

// Runs every change, and an unchanged file last, each changed once it has
// been read to decide on it; `holdSize` as in the job. Each change is
// checked by `expect` (its index), the unchanged file here.
void RunChanges(bool countOnly, std::uint64_t holdSize,
                const std::function<void(std::size_t, const CConvertThread&, const TempFolder&)>& expect)
{
    TempFolder in, out;
    const std::vector<Change> changes = Changes();
    std::map<std::string, std::function<void(const std::string&)>> byPath;
    std::vector<std::string> files;
    for (const Change& change : changes) {
        files.push_back(in / (std::string(change.name) + ".txt"));
        WriteFile(files.back(), change.text);
        WriteFile(out / (std::string(change.name) + ".txt"), kOldOutput);
        byPath[files.back()] = change.apply;
    }
    const std::string text = LargeText();
    files.push_back(in / "unchanged.txt");
    WriteFile(files.back(), text);

    auto job = std::make_unique<ConvertJob>();
    job->target = std::make_shared<QuietTarget>();
    job->core = std::make_shared<const CCore>();
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->countOnly = countOnly;
    job->files = files;
    job->holdSize = holdSize;
    std::mutex mutex;
    std::vector<std::string> scanned;
    job->afterScan = [&](const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            scanned.push_back(path);
        }
        if (byPath.count(path))
            byPath.at(path)(path);
    };
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();

    EXPECT_EQ(scanned, files);  // each file was changed once it was read to decide on it
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(changes[i].name);
        expect(i, thread, out);
    }
    EXPECT_EQ(thread.FileError(static_cast<int>(changes.size())), "");
    std::vector<std::string> names;
    for (const Change& change : changes)
        names.push_back(std::string(change.name) + ".txt");
    if (countOnly) {
        EXPECT_EQ(thread.FileCounts(static_cast<int>(changes.size())).Total(), text.size() / 6 * 4);
    } else {
        const std::string output = ReadFile(out / "unchanged.txt");
        EXPECT_TRUE(output == LargeFullText(text.size() / 6)) << output.size() << " bytes";
        names.emplace_back("unchanged.txt");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListNames(out.Path()), names);  // no temporary file left
}

class ChangedFileTest : public testing::TestWithParam<bool> {};  // a count-only run, or not

void ExpectFailed(const CConvertThread& thread, std::size_t i, const TempFolder& out, const Change& change)
{
    EXPECT_EQ(thread.FileError(static_cast<int>(i)), kChanged);
    const std::string output = ReadFile(out / (std::string(change.name) + ".txt"));
    EXPECT_TRUE(output == kOldOutput) << "the old output was replaced, by " << output.size() << " bytes";
}

TEST_P(ChangedFileTest, AFileChangedBetweenItsTwoReadsFailsAndKeepsItsOldOutput)
{
    const std::vector<Change> changes = Changes();
    // Every large file read twice.
    RunChanges(GetParam(), 0, [&](std::size_t i, const CConvertThread& thread, const TempFolder& out) {
        ExpectFailed(thread, i, out, changes[i]);
    });
}

TEST_P(ChangedFileTest, AHeldFileChangedAfterItsOneReadIsConvertedAsReadOrFails)
{
    const bool countOnly = GetParam();
    const std::vector<Change> changes = Changes();
    RunChanges(countOnly, kHeldFileSize, [&](std::size_t i, const CConvertThread& thread, const TempFolder& out) {
        const Change& change = changes[i];
        if (!change.quiet)
            return ExpectFailed(thread, i, out, change);
#ifdef _WIN32
        // Wine can report the write in the file's time though the time was
        // put back: the change is then seen, and the file fails as any
        // other changed file does.
        if (thread.FileError(static_cast<int>(i)) == kChanged)
            return ExpectFailed(thread, i, out, change);
#endif
        // Its bytes changed after they were read, unseen: what was read is
        // converted, never read again.
        EXPECT_EQ(thread.FileError(static_cast<int>(i)), "");
        const LoadedText read = NormaliseText(change.text);
        if (countOnly) {
            EXPECT_EQ(thread.FileCounts(static_cast<int>(i)).Total(),
                      CountWidthChanges(read.text, ConvertMode::HalfToFull, read.encoding).Total());
        } else {
            const std::string output = ReadFile(out / (std::string(change.name) + ".txt"));
            EXPECT_TRUE(output == ConvertWidth(read.text, ConvertMode::HalfToFull, read.encoding))
                << output.size() << " bytes";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(WriteOrCount, ChangedFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Count" : "Write"; });

}  // namespace
