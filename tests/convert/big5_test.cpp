// The Big5 converters: their table against iconv's code page 950, the rows
// Big5 lacks, what ToHalfWidthBig5 must never touch, every code path against
// the row-by-row reference on random texts, and texts in pieces.
#include "convert/convert_width.h"
#include "convert/output_buffer.h"
#include "convert/simd.h"
#include "convert/width_big5.h"
#include "convert/width_utf8.h"
#include "iconv_text.h"
#include "kernel_param.h"
#include "random_big5.h"
#include "real_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;
using tavrel_test::Hex;

// ---- the table

// Every row's code is iconv's for the row's Unicode character, both ways;
// a row without a code is one iconv cannot write in code page 950.
TEST(Big5Table, EveryRowIsIconvsCodePage950BothWays)
{
    int rows = 0;
    for (int row = 0; row < kWidthRows; ++row) {
        const std::string utf8(WidthTableUtf8[row].full);
        const std::string big5(WidthTableBig5[row].full);
        EXPECT_EQ(WidthTableBig5[row].half, WidthTable[row].half) << "row " << row;
        std::string encoded, decoded;
        if (big5.empty()) {
            EXPECT_FALSE(tavrel_test::TryIconv("CP950", "UTF-8", utf8, encoded))
                << "row " << row << ": code page 950 has " << Hex(encoded);
            continue;
        }
        ++rows;
        EXPECT_TRUE(tavrel_test::TryIconv("CP950", "UTF-8", utf8, encoded)) << "row " << row;
        EXPECT_EQ(Hex(encoded), Hex(big5)) << "row " << row;
        EXPECT_TRUE(tavrel_test::TryIconv("UTF-8", "CP950", big5, decoded)) << "row " << row;
        EXPECT_EQ(Hex(decoded), Hex(utf8)) << "row " << row;
    }
    EXPECT_EQ(rows, 89);
}

TEST(Big5Table, SixRowsHaveNoForm)
{
    std::string none;
    for (int row = 1; row < kWidthRows; ++row)
        if (WidthTableBig5[row].full.empty())
            none += WidthTableBig5[row].half;
    EXPECT_EQ(none, "\"'[]^`");
}

// ---- single cases, on every code path

class Big5Test : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(GetParam()); }
    std::string Full(const std::string& t) const { return tavrel::detail::ToFullWidthBig5With(GetParam(), t); }
    std::string Half(const std::string& t) const { return tavrel::detail::ToHalfWidthBig5With(GetParam(), t); }
};

INSTANTIATE_TEST_SUITE_P(Big5, Big5Test, tavrel_test::AllKernels(), [](const testing::TestParamInfo<Kernel>& info) {
    return std::string(tavrel::detail::KernelName(info.param));
});

struct OneWay {
    std::string in, out;
};

// Long enough for a vector block or two, so that the wide paths meet them.
std::string Padded(const std::string& text) { return text + std::string(70, '\x01'); }

TEST_P(Big5Test, ToFullWidthCases)
{
    const OneWay cases[] = {
        {"A", "\xA2\xCF"},
        {"z~", "\xA3\x43\xA1\xE3"},
        {"   .", "\xA1\x40\xA1\x43"},
        {"     ", "\xA1\x40  "},
        {"1/2", "\xA2\xB0\xA1\xFE\xA2\xB1"},
        // No form in Big5: left as they are.
        {"\"'[]^`", "\"'[]^`"},
        {"a\"b", "\xA2\xE9\"\xA2\xEA"},
        // A trail byte in 0x40-0x7E is part of its character.
        // clang-format off
        {"\xA4\x41" "A", "\xA4\x41\xA2\xCF"},
        {"\xA4", "\xA4"},
    };
    // clang-format on
    for (const OneWay& c : cases) {
        EXPECT_EQ(Hex(Full(c.in)), Hex(c.out)) << Hex(c.in);
        EXPECT_EQ(Hex(Full(Padded(c.in))), Hex(Padded(c.out))) << Hex(c.in);
    }
}

TEST_P(Big5Test, ToHalfWidthCases)
{
    const OneWay cases[] = {
        {"\xA2\xCF\xA3\x43", "Az"},
        {"\xA1\x40\xA1\x43", "   ."},
        {"\xA1\xFE\xA1\xFE", "//"},
        // GBK's full-width forms are other characters in Big5.
        {"\xA3\xC1\xA3\xA1", "\xA3\xC1\xA3\xA1"},
        // Bopomofo and the symbols beside the table's codes.
        {"\xA3\x74\xA3\x75\xA3\xA1", "\xA3\x74\xA3\x75\xA3\xA1"},
        {"\xA1\x42\xA1\x44\xA2\xCE", "\xA1\x42\xA1\x44\xA2\xCE"},
        // A code's bytes across a boundary are not the code.
        // clang-format off
        {"\xA4\xA2\xCF", "\xA4\xA2\xCF"},
        {"\xA1\xA2\xA2\xCF", "\xA1\xA2" "A"},
    };
    // clang-format on
    for (const OneWay& c : cases) {
        EXPECT_EQ(Hex(Half(c.in)), Hex(c.out)) << Hex(c.in);
        EXPECT_EQ(Hex(Half(Padded(c.in))), Hex(Padded(c.out))) << Hex(c.in);
    }
}

// Of every two-byte character with lead A1-A3, only the table's codes change
// in ToHalfWidthBig5, each into its row's half-width text.
TEST_P(Big5Test, OnlyTheTablesCodesBecomeHalfWidth)
{
    std::string all, expected;
    for (unsigned lead = 0xA1; lead <= 0xA3; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1)
                continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            std::string half = code;
            for (const WidthPair& row : WidthTableBig5)
                if (row.full == code)
                    half = std::string(row.half);
            all += code;
            expected += half;
        }
    EXPECT_EQ(Hex(Half(all)), Hex(expected));
    EXPECT_EQ(Hex(ToHalfWidthBig5ByTable(all)), Hex(expected));
}

TEST_P(Big5Test, TheIssuesLineMatchesIconv)
{
    const std::string utf8 = "繁體中文測試 ABC, 123.\n";
    const std::string big5 = tavrel_test::Iconv("CP950", "UTF-8", utf8);
    const std::string full = Full(big5);
    EXPECT_EQ(Hex(full), Hex(tavrel_test::Iconv("CP950", "UTF-8", ToFullWidthUtf8(utf8))));
    EXPECT_EQ(Hex(Half(full)), Hex(big5));
}

// Through the run-time entries, with the encoding named.
TEST(Big5Entries, ConvertWidthCountsAndSelections)
{
    const std::string text = "ab 12.   \"x\"";
    const WidthSelection digits = WidthSelection::OfClasses(ClassBit(CharClass::Digits));
    EXPECT_EQ(Hex(ConvertWidth(text, ConvertMode::HalfToFull, TextEncoding::Big5)), Hex(ToFullWidthBig5(text)));
    EXPECT_EQ(Hex(ConvertWidth(text, ConvertMode::HalfToFull, TextEncoding::Big5, digits)),
              Hex("ab \xA2\xB0\xA2\xB1.   \"x\""));
    WidthBuffer buffer;
    EXPECT_EQ(Hex(std::string(ConvertWidthInto(text, ConvertMode::HalfToFull, TextEncoding::Big5, digits, buffer))),
              Hex(ToFullWidthBig5(text, digits)));
    const std::string full = ToFullWidthBig5(text);
    EXPECT_EQ(Hex(ConvertWidth(full, ConvertMode::FullToHalf, TextEncoding::Big5)), Hex(text));
    // Letters a b x, digits 1 2, of the punctuation only "." (the quotes
    // have no Big5 form), one run of three spaces.
    const WidthCounts counts = CountWidthChanges(text, ConvertMode::HalfToFull, TextEncoding::Big5);
    EXPECT_EQ(counts[CharClass::Letters], 3u);
    EXPECT_EQ(counts[CharClass::Digits], 2u);
    EXPECT_EQ(counts[CharClass::Punct], 1u);
    EXPECT_EQ(counts[CharClass::Space], 1u);
    EXPECT_EQ(counts, CountWidthChangesByTable(text, ConvertMode::HalfToFull, TextEncoding::Big5));
    EXPECT_EQ(CountWidthChanges(full, ConvertMode::FullToHalf, TextEncoding::Big5), counts);
}

// A kept character with no Big5 form changes nothing there.
TEST(Big5Entries, KeepingARowBig5LacksChangesNothing)
{
    WidthSelection selection;
    ASSERT_FALSE(KeepCharacters("[", selection).has_value());
    const std::string text = "[a]";
    EXPECT_EQ(Hex(ToFullWidthBig5(text, selection)), Hex(ToFullWidthBig5(text)));
}

// ---- every code path against the reference

constexpr int kTexts = 6000;

struct Big5Case {
    std::string text;
    WidthSelection selection;
    bool toFull;
    std::string expected;
    WidthCounts expectedCounts;
};

WidthSelection RandomSelection(tavrel_test::RandomBig5& random)
{
    switch (random.Below(4)) {
    case 0: return WidthSelection();
    case 1: return WidthSelection::OfClasses(random.Below(kEveryClass + 1));
    default: {
        WidthSelection selection;
        for (int row = 0; row < kWidthRows; ++row)
            selection.Set(row, random.Below(3) != 0);
        return selection;
    }
    }
}

// Half-width, half-width of the full-width form, and full-width texts; one
// in eight joined into a few hundred bytes for the wide blocks.
const std::vector<Big5Case>& Cases()
{
    static const std::vector<Big5Case> cases = [] {
        tavrel_test::RandomBig5 random(20261219);
        std::vector<Big5Case> made(kTexts);
        for (std::size_t n = 0; n < made.size(); ++n) {
            Big5Case& c = made[n];
            c.text = random.Text();
            if (random.Below(8) == 0)
                while (c.text.size() < 128 + random.Below(385))
                    c.text += random.Text();
            c.selection = RandomSelection(random);
            c.toFull = n % 3 == 0;
            if (n % 3 == 2)
                c.text = ToFullWidthBig5ByTable(c.text);
            c.expected =
                c.toFull ? ToFullWidthBig5ByTable(c.text, c.selection) : ToHalfWidthBig5ByTable(c.text, c.selection);
            c.expectedCounts = CountWidthChangesByTable(
                c.text, c.toFull ? ConvertMode::HalfToFull : ConvertMode::FullToHalf, TextEncoding::Big5, c.selection);
        }
        return made;
    }();
    return cases;
}

std::string Into(Kernel kernel, const Big5Case& c)
{
    // Exactly the room the callers give, so that a sanitizer sees an overrun.
    const std::size_t room =
        (c.toFull ? 2 * c.text.size() : c.text.size() + c.text.size() / 2) + tavrel::detail::kStoreSlack;
    const std::unique_ptr<char[]> out(new char[room]);
    char* end = c.toFull ? tavrel::detail::ToFullWidthBig5Into(kernel, c.text, c.selection, out.get())
                         : tavrel::detail::ToHalfWidthBig5Into(kernel, c.text, c.selection, out.get());
    return std::string(out.get(), end);
}

TEST_P(Big5Test, EveryCodePathEqualsTheTable)
{
    const Kernel kernel = GetParam();
    int failures = 0;
    const std::vector<Big5Case>& cases = Cases();
    for (std::size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const Big5Case& c = cases[n];
        const ConvertMode mode = c.toFull ? ConvertMode::HalfToFull : ConvertMode::FullToHalf;
        const std::string actual = c.toFull ? tavrel::detail::ToFullWidthBig5With(kernel, c.text, c.selection)
                                            : tavrel::detail::ToHalfWidthBig5With(kernel, c.text, c.selection);
        const std::string into = Into(kernel, c);
        const WidthCounts counts =
            tavrel::detail::CountWidthChangesWith(kernel, c.text, mode, TextEncoding::Big5, c.selection);
        std::string whole;  // with the whole table, through its own code
        if (c.selection.IsEverything())
            whole = c.toFull ? tavrel::detail::ToFullWidthBig5With(kernel, c.text)
                             : tavrel::detail::ToHalfWidthBig5With(kernel, c.text);
        if (actual != c.expected || into != c.expected || !(counts == c.expectedCounts) ||
            (c.selection.IsEverything() && whole != c.expected)) {
            ++failures;
            ADD_FAILURE() << "text " << n << (c.toFull ? ", to full" : ", to half") << ", rows "
                          << c.selection.Bits()[1] << ' ' << c.selection.Bits()[0] << "\n  input    " << Hex(c.text)
                          << "\n  expected " << Hex(c.expected) << "\n  actual   " << Hex(actual) << "\n  into     "
                          << Hex(into);
        }
    }
}

// A text converted in pieces cut at character boundaries gives the whole
// text's result; a run of spaces is not cut.
TEST_P(Big5Test, PiecesJoinToTheWhole)
{
    tavrel_test::RandomBig5 random(7);
    for (int n = 0; n < 120; ++n) {
        std::string text;
        while (text.size() < 300)
            text += random.Text();
        for (const bool toFull : {true, false}) {
            const std::string input = toFull ? text : ToFullWidthBig5ByTable(text);
            const std::string whole = toFull ? Full(input) : Half(input);
            std::string joined;
            std::size_t at = 0;
            while (at < input.size()) {
                std::size_t end = std::min(input.size(), at + 1 + random.Below(90));
                // Walk the characters to a boundary at or past `end`, then
                // past any spaces there.
                std::size_t cut = at;
                while (cut < end)
                    cut += static_cast<unsigned char>(input[cut]) >= 0x81 &&
                                   static_cast<unsigned char>(input[cut]) <= 0xFE && cut + 1 < input.size()
                               ? 2
                               : 1;
                while (cut < input.size() && input[cut] == ' ')
                    ++cut;
                const std::string piece = input.substr(at, cut - at);
                joined += toFull ? Full(piece) : Half(piece);
                at = cut;
            }
            ASSERT_EQ(Hex(joined), Hex(whole)) << (toFull ? "to full: " : "to half: ") << Hex(input);
        }
    }
}

}  // namespace

// ---- real text

// A handful of real traditional Chinese pages in code page 950, both ways,
// against an independent conversion: iconv to UTF-8, the UTF-8 converter
// keeping the six rows Big5 lacks, iconv back. A page with a character
// code page 950 lacks, or one iconv does not bring back to the same bytes,
// is left out.
TEST(Big5RealPages, ConvertLikeIconvAndTheUtf8Converter)
{
    WidthSelection big5Rows;
    ASSERT_FALSE(KeepCharacters("\"'[]^`", big5Rows).has_value());
    constexpr int kPages = 12;
    int converted = 0, leftOut = 0;
    for (const tavrel_test::RealPage& page : tavrel_test::RealPages("zh_TW")) {
        if (converted == kPages)
            break;
        std::string big5, back;
        if (!tavrel_test::TryIconv("CP950", "UTF-8", page.utf8, big5) ||
            !tavrel_test::TryIconv("UTF-8", "CP950", big5, back) || back != page.utf8) {
            ++leftOut;
            continue;
        }
        ++converted;
        const std::string full = ToFullWidthBig5(big5);
        const std::string fullUtf8 = ToFullWidthUtf8(page.utf8, big5Rows);
        EXPECT_TRUE(full == tavrel_test::Iconv("CP950", "UTF-8", fullUtf8)) << page.name << " to full";
        // The page as it is, and made full-width first.
        EXPECT_TRUE(ToHalfWidthBig5(big5) == tavrel_test::Iconv("CP950", "UTF-8", ToHalfWidthUtf8(page.utf8, big5Rows)))
            << page.name << " to half";
        EXPECT_TRUE(ToHalfWidthBig5(full) == tavrel_test::Iconv("CP950", "UTF-8", ToHalfWidthUtf8(fullUtf8, big5Rows)))
            << page.name << " to half of full";
    }
    EXPECT_EQ(converted, kPages) << leftOut << " pages left out";
    std::printf("%d zh_TW pages converted, %d left out before them\n", converted, leftOut);
}
