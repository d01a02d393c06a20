// A file too large to be held fails alone with "内存不足", on whichever thread
// ran out (the worker, its loader, a helper), and the run goes on. The
// shortage is made with a replacement global operator new, in this program
// only, that refuses allocations of a chosen range of sizes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "test_files.h"

using namespace tavrel;

namespace {
std::atomic<std::size_t> g_refuseFrom{0};  // 0: nothing refused
std::atomic<std::size_t> g_refuseTo{0};
}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
void* Allocate(std::size_t size)
{
    const std::size_t from = g_refuseFrom.load(std::memory_order_relaxed);
    if (from != 0 && size >= from && size < g_refuseTo.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
}  // namespace

// The array forms too: a sanitizer's runtime does not route them through the
// single-object ones.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

std::string TextOf(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "Ab1, a line of text\n";
    return text;
}

struct ShortageCase {
    const char* name;
    std::size_t fileSize;
    std::size_t refuseFrom, refuseTo;        // allocation sizes that fail
    std::uint64_t holdSize = kHeldFileSize;  // as in the job
};

class OutOfMemoryTest : public testing::TestWithParam<ShortageCase> {};

TEST_P(OutOfMemoryTest, FailsThatFileAloneAndGoesOn)
{
    const ShortageCase& c = GetParam();
    TempFolder in, out;
    WriteFile(in / "big.txt", TextOf(c.fileSize));
    WriteFile(out / "big.txt", "earlier");
    WriteFile(in / "small.txt", "x");

    auto job = std::make_unique<ConvertJob>();
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = {in / "big.txt", in / "small.txt"};
    job->holdSize = c.holdSize;
    CConvertThread thread(std::move(job));
    g_refuseTo = c.refuseTo;
    g_refuseFrom = c.refuseFrom;
    const bool started = thread.CreateThread();
    thread.Join();
    g_refuseFrom = 0;

    ASSERT_TRUE(started);
    EXPECT_EQ(thread.FileError(0), "内存不足");
    EXPECT_EQ(thread.FileError(1), "");
    EXPECT_TRUE(ReadFile(out / "big.txt") == "earlier");  // not printed: it may be 8 MiB
    EXPECT_EQ(ReadFile(out / "small.txt"), "\xA3\xF8\r\n");
    EXPECT_EQ(ListNames(out.Path()), (std::vector<std::string>{"big.txt", "small.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Shortages, OutOfMemoryTest,
                         testing::Values(
                             // The whole-file buffer of a small file, made on the loader thread.
                             ShortageCase{"SmallFileBuffer", 200 << 10, 128 << 10, std::size_t{1} << 40},
                             // The whole-file buffer of a file that is held, made on the worker.
                             ShortageCase{"HeldFileBuffer", 8 << 20, 4 << 20, std::size_t{1} << 40},
                             // The converted pieces of a held file, made on the helper threads
                             // and this one; its 8 MiB buffer is allowed.
                             ShortageCase{"HeldFilePieces", 8 << 20, (3 << 20) / 2, 8 << 20},
                             // The block a file too large to be held is scanned in, on the loader thread.
                             ShortageCase{"LargeFileScan", 8 << 20, 512 << 10, std::size_t{1} << 40, 0},
                             // The converted pieces of such a file, made on the helper threads
                             // and this one; the scan's 1 MiB block is allowed.
                             ShortageCase{"LargeFilePieces", 8 << 20, (3 << 20) / 2, std::size_t{1} << 40, 0}),
                         [](const testing::TestParamInfo<ShortageCase>& info) { return info.param.name; });

}  // namespace
