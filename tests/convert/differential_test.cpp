// The one-pass converters against the row-by-row reference, on random texts.
// Seeded, so a failure names the seed and the input to reproduce it.
#include "convert/simd.h"
#include "convert/width_table.h"
#include "convert/width_utf8.h"
#include "random_gbk.h"
#include "random_utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using tavrel_test::Hex;
using tavrel_test::RandomGbk;
using tavrel_test::RandomUtf8;

constexpr int kTexts = 70000;

using tavrel_detail::Kernel;

struct Direction {
    const char* name;
    std::uint32_t seed;
    std::string (*fast)(Kernel, std::string_view);
    std::string (*reference)(std::string);
    bool fullWidthInput;  // feed the full-width form of the random text
    bool utf8;
};

// Every code path this machine can run, not only the one chosen for it.
std::vector<Kernel> Kernels()
{
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Scalar, Kernel::Sse2, Kernel::Ssse3})
        if (tavrel_detail::KernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

class Differential : public testing::TestWithParam<Direction> {};

TEST_P(Differential, OnePassEqualsTheTable)
{
    const Direction& d = GetParam();
    const std::vector<Kernel> kernels = Kernels();
    RandomGbk randomGbk(d.seed);
    RandomUtf8 randomUtf8(d.seed);
    int failures = 0;
    for (int n = 0; n < kTexts && failures < 5; ++n) {
        std::string text = d.utf8 ? randomUtf8.Text() : randomGbk.Text();
        if (d.fullWidthInput)
            text = d.utf8 ? ToFullWidthUtf8ByTable(text) : ToFullWidthByTable(text);
        const std::string expected = d.reference(text);
        for (Kernel kernel : kernels) {
            const std::string actual = d.fast(kernel, text);
            if (actual != expected) {
                ++failures;
                ADD_FAILURE() << "seed " << d.seed << ", text " << n << ", kernel " << static_cast<int>(kernel)
                              << "\n  input    " << Hex(text) << "\n  expected " << Hex(expected)
                              << "\n  actual   " << Hex(actual);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Converters, Differential,
    testing::Values(
        Direction{"ToFullWidth", 20240611, tavrel_detail::ToFullWidthWith, ToFullWidthByTable, false, false},
        Direction{"ToHalfWidth", 20240612, tavrel_detail::ToHalfWidthWith, ToHalfWidthByTable, false, false},
        Direction{"ToHalfWidthOfFullWidth", 20240613, tavrel_detail::ToHalfWidthWith, ToHalfWidthByTable, true, false},
        Direction{"ToFullWidthUtf8", 20240614, tavrel_detail::ToFullWidthUtf8With, ToFullWidthUtf8ByTable, false, true},
        Direction{"ToHalfWidthUtf8", 20240615, tavrel_detail::ToHalfWidthUtf8With, ToHalfWidthUtf8ByTable, false, true},
        Direction{"ToHalfWidthUtf8OfFullWidth", 20240616, tavrel_detail::ToHalfWidthUtf8With, ToHalfWidthUtf8ByTable,
                  true, true}),
    [](const testing::TestParamInfo<Direction>& info) { return info.param.name; });

// ASCII text survives the round trip: runs of spaces come back as they were.
TEST(RoundTrip, AsciiTextComesBack)
{
    RandomGbk random(7);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (std::size_t size = random.Below(200); text.size() < size;)
            text += random.Below(4) == 0 ? ' ' : static_cast<char>(random.Between(0x21, 0x7E));
        ASSERT_EQ(ToHalfWidth(ToFullWidth(text)), text) << Hex(text);
        ASSERT_EQ(ToHalfWidthUtf8(ToFullWidthUtf8(text)), text) << Hex(text);
    }
}

}  // namespace
