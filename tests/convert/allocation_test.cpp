// One conversion allocates its output once, sized up front: no growth in steps.
// Counted with a replacement global operator new, in this program only.
#include "convert/width_table.h"
#include "convert/output_buffer.h"
#include "convert/width_utf8.h"
#include "random_gbk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace tavrel;

namespace {
std::atomic<long> g_allocations{0};
}

// GCC checks that what new returns is freed by delete; here both sides are
// malloc and free, which it cannot see once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Converter = std::string (*)(std::string);

long AllocationsOf(Converter convert, std::string text, std::string& result)
{
    const long before = g_allocations.load();
    result = convert(std::move(text));
    return g_allocations.load() - before;
}

TEST(ConvertAllocation, OutputIsAllocatedOnce)
{
    tavrel_test::RandomGbk random(99);
    // Long enough that no result fits in the string's own small buffer.
    std::string mixed;
    while (mixed.size() < 100000)
        mixed += random.Text();
    const std::string inputs[] = {mixed,
                                  ToFullWidth(mixed),
                                  ToFullWidthUtf8(mixed),
                                  std::string(5000, ' '),
                                  std::string(3000, '\xA1'),
                                  std::string(4000, 'a')};
    const Converter converters[] = {ToFullWidth, ToHalfWidth, ToFullWidthUtf8, ToHalfWidthUtf8};
    for (Converter convert : converters) {
        for (const std::string& input : inputs) {
            std::string result;
            EXPECT_EQ(AllocationsOf(convert, input, result), 1) << input.size();
            // Written once: the capacity is the bound, not a doubled guess.
            EXPECT_LE(result.capacity(), 3 * input.size() + tavrel::detail::kStoreSlack);
        }
    }
}

}  // namespace
