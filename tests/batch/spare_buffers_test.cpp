/*
 * Checks a pool of spare buffers that is limited both in number and in total bytes. Buffers are
 * moved in with Give and come out of Take largest first, and one that would break either limit is
 * dropped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "batch/spare_buffers.h"

using namespace tavrel;

namespace {

using tavrel::detail::SpareBuffers;

WidthBuffer BufferOf(std::size_t size)
{
    WidthBuffer buffer;
    buffer.Reserve(size);
    return buffer;
}

TEST(SpareBuffers, GivesBackTheLargestFirstAndNothingWhenEmpty)
{
    SpareBuffers spares(4, 1 << 20);
    for (std::size_t size : {300, 100, 500, 200})
        spares.Give(BufferOf(size));
    EXPECT_EQ(spares.HeldBytes(), 1100u);
    std::vector<std::size_t> taken;
    // One take more than was given: the fifth yields a buffer of capacity 0.
    for (int k = 0; k < 5; ++k)
        taken.push_back(spares.Take().Capacity());
    EXPECT_EQ(taken, (std::vector<std::size_t>{500, 300, 200, 100, 0}));
    EXPECT_EQ(spares.Count(), 0u);
    EXPECT_EQ(spares.HeldBytes(), 0u);
}

TEST(SpareBuffers, KeepsNoMoreThanItsCountAndBytes)
{
    SpareBuffers spares(3, 1000);
    const char* kept = nullptr;
    {
        WidthBuffer first = BufferOf(400);
        kept = first.Data();
        spares.Give(std::move(first));
    }
    spares.Give(BufferOf(700));  // over the bytes: freed
    spares.Give(WidthBuffer());  // nothing to keep
    spares.Give(BufferOf(600));
    // 400 + 700 went over 1000, but 400 + 600 meets it exactly and is kept.
    EXPECT_EQ(spares.Count(), 2u);
    EXPECT_EQ(spares.HeldBytes(), 1000u);
    spares.Give(BufferOf(1));  // over the bytes again
    EXPECT_EQ(spares.Count(), 2u);

    EXPECT_EQ(spares.Take().Capacity(), 600u);
    spares.Give(BufferOf(10));
    spares.Give(BufferOf(20));
    spares.Give(BufferOf(30));  // over the count: freed
    EXPECT_EQ(spares.Count(), 3u);
    // 400 + 10 + 20, now that the 600 is taken.
    EXPECT_EQ(spares.HeldBytes(), 430u);
    EXPECT_EQ(spares.Take().Data(), kept);  // the same buffer, not a copy
}

}  // namespace
