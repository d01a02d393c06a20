// The UTF-16 converters: the table, the rules on named cases, every code path
// against the row-by-row reference on random texts, pieces joined, and real
// Chinese pages against an independent conversion through iconv.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_utf16.h"
#include "convert/width_utf16_paths.h"
#include "convert/width_utf8.h"
#include "iconv_text.h"
#include "kernel_param.h"
#include "random_gbk.h"
#include "random_selection.h"
#include "random_utf16.h"
#include "real_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;
using tavrel_test::Hex;
using tavrel_test::Iconv;
using tavrel_test::RandomSelection;
using tavrel_test::RandomUtf16;
using tavrel_test::Utf16Bytes;

constexpr Utf16Order kOrders[] = {Utf16Order::Le, Utf16Order::Be};

const char* NameOf(Utf16Order order) { return order == Utf16Order::Le ? "UTF-16LE" : "UTF-16BE"; }
TextEncoding EncodingOf(Utf16Order order)
{
    return order == Utf16Order::Le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
}

// Each row is WidthTableUtf8's, as iconv writes it in each byte order.
TEST(Utf16Table, RowsAreTheUtf8RowsInEachByteOrder)
{
    for (Utf16Order order : kOrders)
        for (int row = 0; row < kWidthRows; ++row) {
            const WidthPair& utf8 = WidthTableUtf8[row];
            const WidthPair& utf16 = WidthTableUtf16(order)[row];
            EXPECT_EQ(Hex(std::string(utf16.half)), Hex(Iconv(NameOf(order), "UTF-8", std::string(utf8.half))))
                << NameOf(order) << " row " << row;
            EXPECT_EQ(Hex(std::string(utf16.full)), Hex(Iconv(NameOf(order), "UTF-8", std::string(utf8.full))))
                << NameOf(order) << " row " << row;
        }
    EXPECT_EQ(&WidthTableUtf16(Utf16Order::Le), &WidthTableUtf16Le);
    EXPECT_EQ(&WidthTableUtf16(Utf16Order::Be), &WidthTableUtf16Be);
}

// ---- the rules, on every code path

class Utf16Width : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(GetParam()); }
};

struct UnitCase {
    std::u16string in, out;
};

// Each case in both byte orders, with an odd last byte after it too, on the
// code path and the reference, and through the one entry's encodings.
void ExpectCases(Kernel kernel, ConvertMode mode, const std::vector<UnitCase>& cases)
{
    const bool toFull = mode == ConvertMode::HalfToFull;
    for (Utf16Order order : kOrders)
        for (const UnitCase& c : cases)
            for (const char* tail : {"", "\x20", "\xFF"}) {
                const std::string in = Utf16Bytes(c.in, order) + tail, out = Utf16Bytes(c.out, order) + tail;
                const std::string fast = toFull ? tavrel::detail::ToFullWidthUtf16With(kernel, order, in)
                                                : tavrel::detail::ToHalfWidthUtf16With(kernel, order, in);
                const std::string reference =
                    toFull ? ToFullWidthUtf16ByTable(in, order) : ToHalfWidthUtf16ByTable(in, order);
                EXPECT_EQ(Hex(fast), Hex(out)) << NameOf(order) << " " << Hex(in);
                EXPECT_EQ(Hex(reference), Hex(out)) << "reference, " << NameOf(order) << " " << Hex(in);
                EXPECT_EQ(Hex(ConvertWidth(in, mode, EncodingOf(order))), Hex(out)) << NameOf(order) << " " << Hex(in);
            }
}

TEST_P(Utf16Width, ToFullWidthCases)
{
    ExpectCases(GetParam(), ConvertMode::HalfToFull,
                {
                    // clang-format off
                    {u"A1.$~", u"Ａ１。＄～"},
                    {u"a  b", u"ａ  ｂ"},
                    {u"     ", u"\x3000  "},
                    {u"      x", u"\x3000\x3000ｘ"},
                    {u"\xFEFF" u"ab", u"\xFEFF" u"ａｂ"},  // the byte-order mark stays
                    // A pair is one character, an unpaired surrogate is left as it is.
                    {u"\xD83D\xDE00!", u"\xD83D\xDE00！"},
                    {u"\xD800" u"A\xDC00 ", u"\xD800Ａ\xDC00 "},
                    // Units whose other byte is ASCII are no ASCII characters.
                    {u"\x0141\x4100\x2000\x2020", u"\x0141\x4100\x2000\x2020"},
                    {u"Ａ。\x3000中文\r\n", u"Ａ。\x3000中文\r\n"},
                    {u"", u""},
                });
    // clang-format on
}

TEST_P(Utf16Width, ToHalfWidthCases)
{
    ExpectCases(GetParam(), ConvertMode::FullToHalf,
                {
                    {u"Ａ１。＄～", u"A1.$~"},
                    {u"\xFF0F\xFF0F", u"//"},
                    // U+FF0E and U+FFE5 are not the table's forms.
                    // clang-format off
                    {u"\xFF0E\xFFE5\xFF00\xFF5F", u"\xFF0E\xFFE5\xFF00\xFF5F"},
                    {u"\x3000\x3000", u"      "},
                    {u"\xFEFF\xFF21", u"\xFEFF" u"A"},
                    {u"\xDBFF\xFF21\xDC00", u"\xDBFF" u"A\xDC00"},
                    // The table's units byte-swapped are other characters.
                    {u"\x21FF\x0030\x0230", u"\x21FF\x0030\x0230"},
                    {u"中文，", u"中文,"},
                });
    // clang-format on
}

// An odd last byte is copied even when it would pair with nothing else.
TEST_P(Utf16Width, OddByteAloneIsCopied)
{
    for (Utf16Order order : kOrders) {
        EXPECT_EQ(tavrel::detail::ToFullWidthUtf16With(GetParam(), order, "A"), "A");
        EXPECT_EQ(tavrel::detail::ToHalfWidthUtf16With(GetParam(), order, "\xFF"), "\xFF");
    }
}

// Long runs, so that the vector blocks meet runs of spaces that cross them
// and blocks that hold many U+3000.
TEST_P(Utf16Width, LongRunsCrossBlocks)
{
    for (std::size_t length : {std::size_t{7}, std::size_t{16}, std::size_t{17}, std::size_t{33}, std::size_t{64},
                               std::size_t{65}, std::size_t{130}, std::size_t{259}}) {
        const std::u16string spaces(length, u' '), ideographic(length / 3, u'\x3000');
        const std::u16string rest(length % 3, u' ');
        for (Utf16Order order : kOrders) {
            const std::string in = Utf16Bytes(u"x" + spaces + u"y", order);
            EXPECT_EQ(Hex(tavrel::detail::ToFullWidthUtf16With(GetParam(), order, in)),
                      Hex(Utf16Bytes(u"ｘ" + ideographic + rest + u"ｙ", order)))
                << length;
            const std::string full = Utf16Bytes(std::u16string(length, u'\x3000') + u"Ｚ", order);
            EXPECT_EQ(Hex(tavrel::detail::ToHalfWidthUtf16With(GetParam(), order, full)),
                      Hex(Utf16Bytes(std::u16string(3 * length, u' ') + u"Z", order)))
                << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Utf16Width, tavrel_test::AllKernels(),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(tavrel::detail::KernelName(info.param));
                         });

// ---- every code path against the reference, on random texts

constexpr int kTexts = 3000;

struct RandomCase {
    std::string text;
    WidthSelection selection;
    std::string expected;
    WidthCounts expectedCounts;
};

// One direction in one byte order; `ofFull`: the texts are first made full
// width by the reference, which is what the half-width converter mostly sees.
struct Direction {
    const char* name;
    Utf16Order order;
    ConvertMode mode;
    bool ofFull;
    std::uint32_t seed;
};

const Direction kDirections[] = {
    {"ToFullLe", Utf16Order::Le, ConvertMode::HalfToFull, false, 20261201},
    {"ToHalfLe", Utf16Order::Le, ConvertMode::FullToHalf, false, 20261202},
    {"ToHalfOfFullLe", Utf16Order::Le, ConvertMode::FullToHalf, true, 20261203},
    {"ToFullBe", Utf16Order::Be, ConvertMode::HalfToFull, false, 20261204},
    {"ToHalfBe", Utf16Order::Be, ConvertMode::FullToHalf, false, 20261205},
    {"ToHalfOfFullBe", Utf16Order::Be, ConvertMode::FullToHalf, true, 20261206},
};

std::vector<RandomCase> MakeCases(const Direction& d)
{
    RandomUtf16 random(d.seed);
    std::vector<RandomCase> cases(kTexts);
    for (RandomCase& c : cases) {
        c.text = random.Text(d.order);
        if (random.Below(8) == 0)
            for (const std::size_t size = random.Between(128, 1024); c.text.size() < size;)
                c.text = Utf16Bytes(random.Units(), d.order) + c.text;
        if (d.ofFull)
            c.text = ToFullWidthUtf16ByTable(c.text, d.order);
        c.selection = RandomSelection(random);
        c.expected = d.mode == ConvertMode::HalfToFull ? ToFullWidthUtf16ByTable(c.text, d.order, c.selection)
                                                       : ToHalfWidthUtf16ByTable(c.text, d.order, c.selection);
        c.expectedCounts = CountWidthChangesByTable(c.text, d.mode, EncodingOf(d.order), c.selection);
    }
    return cases;
}

// Made once, every direction's on a thread of its own, and shared by every
// code path's test: the reference is the slow part. Mostly short texts; one
// in eight joins several into 128 to 1024 bytes, so that 64-byte blocks and
// what one hands on to the next meet every kind of piece.
const std::vector<RandomCase>& CasesOf(const Direction& d)
{
    static const auto cases = [] {
        std::vector<std::vector<RandomCase>> made(std::size(kDirections));
#ifdef _WIN32
        // One at a time: the reference allocates at every row, and the heap
        // there (Wine's at least) takes a lock each time.
        for (std::size_t k = 0; k < made.size(); ++k)
            made[k] = MakeCases(kDirections[k]);
#else
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < made.size(); ++k)
            threads.emplace_back([&made, k] { made[k] = MakeCases(kDirections[k]); });
        for (std::thread& thread : threads)
            thread.join();
#endif
        return made;
    }();
    return cases[static_cast<std::size_t>(&d - kDirections)];
}

std::string Describe(const WidthCounts& counts)
{
    std::string words;
    for (int c = 0; c < kCharClassCount; ++c)
        words += std::string(CharClassName(static_cast<CharClass>(c))) + " " + std::to_string(counts.byClass[c]) + " ";
    return words;
}

class Utf16Differential : public testing::TestWithParam<std::tuple<int, Kernel>> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(std::get<1>(GetParam())); }
};

TEST_P(Utf16Differential, OnePassEqualsTheTableAndCountsAgree)
{
    const Direction& d = kDirections[std::get<0>(GetParam())];
    const Kernel kernel = std::get<1>(GetParam());
    int failures = 0;
    const std::vector<RandomCase>& cases = CasesOf(d);
    for (std::size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const RandomCase& c = cases[n];
        const bool toFull = d.mode == ConvertMode::HalfToFull;
        const std::string actual = toFull ? tavrel::detail::ToFullWidthUtf16With(kernel, d.order, c.text, c.selection)
                                          : tavrel::detail::ToHalfWidthUtf16With(kernel, d.order, c.text, c.selection);
        const WidthCounts counts =
            toFull ? tavrel::detail::CountToFullWidthUtf16With(kernel, d.order, c.text, c.selection)
                   : tavrel::detail::CountToHalfWidthUtf16With(kernel, d.order, c.text, c.selection);
        if (actual != c.expected || !(counts == c.expectedCounts)) {
            ++failures;
            ADD_FAILURE() << d.name << ", seed " << d.seed << ", text " << n << "\n  input    " << Hex(c.text)
                          << "\n  expected " << Hex(c.expected) << "\n  actual   " << Hex(actual)
                          << "\n  expected counts " << Describe(c.expectedCounts) << "\n  actual counts   "
                          << Describe(counts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, Utf16Differential,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kDirections))),
                                          tavrel_test::AllKernels()),
                         [](const testing::TestParamInfo<std::tuple<int, Kernel>>& info) {
                             return std::string(kDirections[std::get<0>(info.param)].name) + "_" +
                                    tavrel::detail::KernelName(std::get<1>(info.param));
                         });

// ---- pieces

// A text cut at even offsets, none inside a run of spaces (where the groups
// of three would start afresh), converted piece by piece into a reused
// buffer, joins to the whole text's result.
TEST(Utf16Pieces, PiecesJoinToTheWhole)
{
    RandomUtf16 random(20261207);
    WidthBuffer buffer;
    for (int n = 0; n < 60; ++n)
        for (Utf16Order order : kOrders)
            for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
                std::string text;
                while (text.size() < 600)
                    text += Utf16Bytes(random.Units(), order);
                if (mode == ConvertMode::FullToHalf)
                    text = ToFullWidthUtf16ByTable(text, order);
                const WidthSelection selection = RandomSelection(random);
                const TextEncoding encoding = EncodingOf(order);
                std::vector<std::size_t> cuts{0};
                for (std::size_t at = 2 * random.Between(1, 40); at < text.size(); at += 2 * random.Between(1, 40))
                    if (text.compare(at - 2, 4, Utf16Bytes(u"  ", order)) != 0)
                        cuts.push_back(at);
                cuts.push_back(text.size());
                std::string joined;
                WidthCounts counts;
                for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                    const std::string_view piece = std::string_view(text).substr(cuts[k], cuts[k + 1] - cuts[k]);
                    joined += ConvertWidthInto(piece, mode, encoding, selection, buffer);
                    counts += CountWidthChanges(piece, mode, encoding, selection);
                }
                ASSERT_EQ(Hex(joined), Hex(ConvertWidth(text, mode, encoding, selection)))
                    << NameOf(order) << " mode " << static_cast<int>(mode) << ", " << cuts.size() - 1 << " pieces of "
                    << Hex(text);
                ASSERT_EQ(counts, CountWidthChangesByTable(text, mode, encoding, selection)) << Hex(text);
            }
}

// ---- real text

// Real simplified Chinese pages made UTF-16 by iconv, with their mark,
// converted both ways: what iconv makes of the UTF-8 converters' results.
TEST(Utf16RealPages, ConvertAsTheirUtf8)
{
    const std::vector<tavrel_test::RealPage> pages = tavrel_test::RealPages("zh_CN");
    ASSERT_FALSE(pages.empty());
    int converted = 0, changed = 0;
    for (std::size_t p = 0; p < pages.size(); p += std::max<std::size_t>(1, pages.size() / 8)) {
        const std::string& utf8 = pages[p].utf8;
        const std::string full8 = ToFullWidthUtf8(utf8), half8 = ToHalfWidthUtf8(full8);
        for (Utf16Order order : kOrders) {
            const std::string mark = Utf16Bytes(u"\xFEFF", order);
            const std::string text = mark + Iconv(NameOf(order), "UTF-8", utf8);
            const std::string full = ToFullWidthUtf16(text, order);
            EXPECT_EQ(full, mark + Iconv(NameOf(order), "UTF-8", full8)) << pages[p].name << " " << NameOf(order);
            EXPECT_EQ(ToHalfWidthUtf16(full, order), mark + Iconv(NameOf(order), "UTF-8", half8))
                << pages[p].name << " " << NameOf(order);
            changed += full != text;
            ++converted;
        }
    }
    EXPECT_GE(converted, 8);
    EXPECT_EQ(changed, converted);  // every page has ASCII to convert
}

}  // namespace
