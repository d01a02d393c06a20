// The one-pass converters against the row-by-row reference, on random texts.
// Seeded, so a failure names the seed and the input to reproduce it.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_table.h"
#include "convert/width_utf8.h"
#include "random_gbk.h"
#include "random_utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>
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
    for (Kernel k : tavrel_detail::kKernels)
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

// ---- the same with a selection of rows, and the counts of what changes

struct SelectedDirection {
    const char* name;
    std::uint32_t seed;
    std::string (*fast)(Kernel, std::string_view, const WidthSelection&);
    std::string (*reference)(std::string, const WidthSelection&);
    bool fullWidthInput;
    bool utf8;
    int mode;
};

void PrintTo(const SelectedDirection& d, std::ostream* os) { *os << d.name; }

// The corners first (nothing, everything, one row, the space row alone),
// then classes less a few kept rows, then any 95 bits.
WidthSelection RandomSelection(RandomGbk& random)
{
    WidthSelection selection;
    switch (random.Below(8)) {
    case 0: return WidthSelection::OfClasses(0);
    case 1: return selection;
    case 2:
        selection = WidthSelection::OfClasses(0);
        selection.Set(static_cast<int>(random.Below(kWidthRows)), true);
        return selection;
    case 3: return WidthSelection::OfClasses(ClassBit(CharClass::Space));
    case 4:
    case 5:
    case 6:
        selection = WidthSelection::OfClasses(random.Below(kEveryClass + 1));
        for (unsigned k = random.Below(6); k > 0; --k)
            selection.Keep(static_cast<int>(random.Below(kWidthRows)));
        return selection;
    default:
        for (int row = 0; row < kWidthRows; ++row)
            selection.Set(row, random.Below(2) != 0);
        return selection;
    }
}

std::string Describe(const WidthSelection& selection)
{
    char words[40];
    std::snprintf(words, sizeof words, "%016llx %016llx", static_cast<unsigned long long>(selection.Bits()[1]),
                  static_cast<unsigned long long>(selection.Bits()[0]));
    return words;
}

std::string Describe(const WidthCounts& counts)
{
    std::ostringstream os;
    for (int c = 0; c < kCharClassCount; ++c)
        os << CharClassName(static_cast<CharClass>(c)) << ' ' << counts.byClass[c] << ' ';
    return os.str();
}

class DifferentialSelection : public testing::TestWithParam<SelectedDirection> {};

TEST_P(DifferentialSelection, OnePassEqualsTheTableAndCountsAgree)
{
    const SelectedDirection& d = GetParam();
    const std::vector<Kernel> kernels = Kernels();
    const TextEncoding encoding = d.utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
    RandomGbk randomGbk(d.seed);
    RandomUtf8 randomUtf8(d.seed);
    RandomGbk randomRows(d.seed + 1);
    int failures = 0;
    for (int n = 0; n < kTexts && failures < 5; ++n) {
        std::string text = d.utf8 ? randomUtf8.Text() : randomGbk.Text();
        if (d.fullWidthInput)
            text = d.utf8 ? ToFullWidthUtf8ByTable(text) : ToFullWidthByTable(text);
        const WidthSelection selection = RandomSelection(randomRows);
        const std::string expected = d.reference(text, selection);
        const WidthCounts expectedCounts = CountWidthChangesByTable(text, d.mode, encoding, selection);
        for (Kernel kernel : kernels) {
            const std::string actual = d.fast(kernel, text, selection);
            const WidthCounts counts = tavrel_detail::CountWidthChangesWith(kernel, text, d.mode, d.utf8, selection);
            if (actual != expected || !(counts == expectedCounts)) {
                ++failures;
                ADD_FAILURE() << "seed " << d.seed << ", text " << n << ", kernel " << static_cast<int>(kernel)
                              << ", rows " << Describe(selection) << "\n  input    " << Hex(text)
                              << "\n  expected " << Hex(expected) << "\n  actual   " << Hex(actual)
                              << "\n  expected counts " << Describe(expectedCounts) << "\n  actual counts   "
                              << Describe(counts);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Converters, DifferentialSelection,
    testing::Values(
        SelectedDirection{"ToFullWidth", 20250311, tavrel_detail::ToFullWidthWith, ToFullWidthByTable, false, false,
                          ModeHalfToFull},
        SelectedDirection{"ToHalfWidth", 20250312, tavrel_detail::ToHalfWidthWith, ToHalfWidthByTable, false, false,
                          ModeFullToHalf},
        SelectedDirection{"ToHalfWidthOfFullWidth", 20250313, tavrel_detail::ToHalfWidthWith, ToHalfWidthByTable,
                          true, false, ModeFullToHalf},
        SelectedDirection{"ToFullWidthUtf8", 20250314, tavrel_detail::ToFullWidthUtf8With, ToFullWidthUtf8ByTable,
                          false, true, ModeHalfToFull},
        SelectedDirection{"ToHalfWidthUtf8", 20250315, tavrel_detail::ToHalfWidthUtf8With, ToHalfWidthUtf8ByTable,
                          false, true, ModeFullToHalf},
        SelectedDirection{"ToHalfWidthUtf8OfFullWidth", 20250316, tavrel_detail::ToHalfWidthUtf8With,
                          ToHalfWidthUtf8ByTable, true, true, ModeFullToHalf}),
    [](const testing::TestParamInfo<SelectedDirection>& info) { return info.param.name; });

// The vector counts add up in narrow lanes and widen them now and then:
// long texts, and long stretches where every block changes the same way.
TEST(DifferentialCounts, LongTextsCountLikeTheTable)
{
    RandomGbk randomGbk(20250317);
    RandomUtf8 randomUtf8(20250317);
    RandomGbk randomRows(20250318);
    for (bool utf8 : {false, true}) {
        const TextEncoding encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
        std::string mixed;
        while (mixed.size() < 40000)
            mixed += utf8 ? randomUtf8.Text() : randomGbk.Text();
        const std::string half[] = {mixed, std::string(5000, 'a') + std::string(5000, '7') + std::string(5000, ' ')
                                               + std::string(5000, ',') + mixed.substr(0, 333)};
        for (const std::string& text : half) {
            const std::string full = utf8 ? ToFullWidthUtf8ByTable(text) : ToFullWidthByTable(text);
            const WidthSelection selections[] = {
                WidthSelection(), WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits)),
                RandomSelection(randomRows), RandomSelection(randomRows)};
            for (const WidthSelection& selection : selections) {
                for (const auto& [mode, input] : {std::pair<int, const std::string&>{ModeHalfToFull, text},
                                                  std::pair<int, const std::string&>{ModeFullToHalf, full}}) {
                    const WidthCounts expected = CountWidthChangesByTable(input, mode, encoding, selection);
                    for (Kernel kernel : Kernels())
                        EXPECT_EQ(Describe(tavrel_detail::CountWidthChangesWith(kernel, input, mode, utf8, selection)),
                                  Describe(expected))
                            << (utf8 ? "UTF-8" : "GBK") << ", mode " << mode << ", kernel " << static_cast<int>(kernel)
                            << ", rows " << Describe(selection) << ", " << input.size() << " bytes";
                }
            }
        }
    }
}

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
