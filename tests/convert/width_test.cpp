#include "convert/simd.h"
#include "convert/width_table.h"
#include "iconv_text.h"
#include "kernel_param.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tavrel;

namespace {

using namespace std::string_literals;
using tavrel_test::Iconv;

static_assert(static_cast<int>(ConvertMode::FullToHalf) == 0 && static_cast<int>(ConvertMode::HalfToFull) == 1);

// Rows as they stand in Chinese text: the half-width text, the full-width
// character as it reads, and its GBK bytes. The first and the last row, the
// rows whose forms are not in GBK's row 0xA3, and a few of each class.
struct KnownRow {
    std::size_t row;
    std::string half;
    std::string utf8;
    std::string gbk;
};

const KnownRow kKnownRows[] = {
    {0, "   ", "\xE3\x80\x80", "\xA1\xA1"},  // U+3000, the ideographic space
    {1, "!", "！", "\xA3\xA1"},
    {4, "$", "＄", "\xA1\xE7"},
    {14, ".", "。", "\xA1\xA3"},
    {15, "/", "／", "\xA3\xAF"},
    {16, "0", "０", "\xA3\xB0"},
    {33, "A", "Ａ", "\xA3\xC1"},
    {63, "_", "＿", "\xA3\xDF"},
    {65, "a", "ａ", "\xA3\xE1"},
    {93, "}", "｝", "\xA3\xFD"},
    {94, "~", "～", "\xA1\xAB"},
};

TEST(WidthTableRows, AreTheFormsOfChineseText)
{
    ASSERT_EQ(WidthTable.size(), 95u);
    for (const KnownRow& known : kKnownRows) {
        // The data itself held to the decoder, so that a slip in it shows.
        EXPECT_EQ(Iconv("GBK", "UTF-8", known.utf8), known.gbk) << known.half;
        EXPECT_EQ(WidthTable[known.row].half, known.half) << known.row;
        EXPECT_EQ(WidthTable[known.row].full, known.gbk) << known.half;
    }
}

TEST(WidthTableRows, HalvesAreThePrintableAsciiInOrder)
{
    std::string halves;
    for (std::size_t row = 1; row < WidthTable.size(); ++row)
        halves += WidthTable[row].half;
    EXPECT_EQ(halves,
              "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
}

// Read by an independent decoder, every full form is the Unicode full-width
// form of its row, U+FF01..U+FF5E in ASCII's order, but for the space
// (U+3000) and "." (U+3002, not U+FF0E). GBK's 0xA3 0xA4 and 0xA3 0xFE
// read as U+FFE5 and U+FFE3, so a "$" or "~" row there fails too.
TEST(WidthTableRows, DecodeToTheFullWidthForms)
{
    for (std::size_t row = 0; row < WidthTable.size(); ++row) {
        const unsigned expected = row == 0 ? 0x3000 : row == 14 ? 0x3002 : 0xFF00 + static_cast<unsigned>(row);
        const std::string unit{static_cast<char>(expected & 0xFF), static_cast<char>(expected >> 8)};
        EXPECT_EQ(Iconv("UTF-16LE", "GBK", std::string(WidthTable[row].full)), unit) << row;
    }
}

// Every test below runs on the one-pass converters, on each of their code
// paths, and on the row-by-row reference.
struct Converters {
    const char* name;
    std::string (*full)(std::string);
    std::string (*half)(std::string);
    std::optional<tavrel::detail::Kernel> kernel;  // one code path's: skipped where it is missing
};

void PrintTo(const Converters& c, std::ostream* os) { *os << c.name; }

class WidthTest : public testing::TestWithParam<Converters> {
protected:
    void SetUp() override
    {
        if (GetParam().kernel)
            TAVREL_SKIP_MISSING_KERNEL(*GetParam().kernel);
    }

    std::string Full(const std::string& text) const { return GetParam().full(text); }
    std::string Half(const std::string& text) const { return GetParam().half(text); }
};

using tavrel::detail::Kernel;

template <Kernel kKernel>
Converters WithKernel(const char* name)
{
    return Converters{name, [](std::string t) { return tavrel::detail::ToFullWidthWith(kKernel, std::move(t)); },
                      [](std::string t) { return tavrel::detail::ToHalfWidthWith(kKernel, std::move(t)); }, kKernel};
}

INSTANTIATE_TEST_SUITE_P(Gbk, WidthTest,
                         testing::Values(Converters{"OnePass", ToFullWidth, ToHalfWidth, std::nullopt},
                                         WithKernel<Kernel::Scalar>("Scalar"), WithKernel<Kernel::Sse2>("Sse2"),
                                         WithKernel<Kernel::Ssse3>("Ssse3"), WithKernel<Kernel::Sse4>("Sse4"),
                                         WithKernel<Kernel::Avx2>("Avx2"), WithKernel<Kernel::Avx512>("Avx512"),
                                         Converters{"ByTable", ToFullWidthByTable, ToHalfWidthByTable, std::nullopt}),
                         [](const testing::TestParamInfo<Converters>& info) { return info.param.name; });

struct Pair {
    std::string half;
    std::string full;
};

// Texts that the two converters turn into each other.
const Pair kBothWays[] = {
    {"", ""},
    {"Hello,World!",
     "\xA3\xC8\xA3\xE5\xA3\xEC\xA3\xEC\xA3\xEF\xA3\xAC\xA3\xD7\xA3\xEF\xA3\xF2\xA3\xEC\xA3\xE4\xA3\xA1"},
    {"a   b", "\xA3\xE1\xA1\xA1\xA3\xE2"},
    {"3.14", "\xA3\xB3\xA1\xA3\xA3\xB1\xA3\xB4"},
    {"\"", "\xA3\xA2"},
    {"$5", "\xA1\xE7\xA3\xB5"},
    {"~", "\xA1\xAB"},
    {"1/2", "\xA3\xB1\xA3\xAF\xA3\xB2"},
    {"a\r\nb\r\n", "\xA3\xE1\r\n\xA3\xE2\r\n"},
    // Chinese characters and CR LF stay as they are.
    // clang-format off
    {"\xD6\xD0" "A\xCE\xC4\r\n", "\xD6\xD0\xA3\xC1\xCE\xC4\r\n"},
    {"a\0b"s, "\xA3\xE1\0\xA3\xE2"s},
    {"      ", "\xA1\xA1\xA1\xA1"},
};
// clang-format on

TEST_P(WidthTest, ConvertsBothWays)
{
    for (const Pair& p : kBothWays) {
        EXPECT_EQ(Full(p.half), p.full) << p.half;
        EXPECT_EQ(Half(p.full), p.half) << p.half;
    }
}

TEST_P(WidthTest, EveryRowBothWays)
{
    for (const WidthPair& row : WidthTable) {
        EXPECT_EQ(Full(std::string(row.half)), row.full) << row.half;
        EXPECT_EQ(Half(std::string(row.full)), row.half) << row.half;
    }
}

struct OneWay {
    std::string in;
    std::string out;
};

TEST_P(WidthTest, ToFullWidthCases)
{
    const OneWay cases[] = {
        // The single space stays half-width.
        {"Hello, World!",
         "\xA3\xC8\xA3\xE5\xA3\xEC\xA3\xEC\xA3\xEF\xA3\xAC \xA3\xD7\xA3\xEF\xA3\xF2\xA3\xEC\xA3\xE4\xA3\xA1"},
        {" ", " "},
        {"  ", "  "},
        {"   ", "\xA1\xA1"},
        {"    ", "\xA1\xA1 "},
        {"     ", "\xA1\xA1  "},
        {"       ", "\xA1\xA1\xA1\xA1 "},
        {"a  b   c", "\xA3\xE1  \xA3\xE2\xA1\xA1\xA3\xE3"},
        // Already full-width: unchanged.
        {"\xA3\xC1\xA1\xA1\xA1\xA3\xD6\xD0\xA3\xAE\xA3\xA4", "\xA3\xC1\xA1\xA1\xA1\xA3\xD6\xD0\xA3\xAE\xA3\xA4"},
        // The trail byte 0x40 of 0x81 0x40 is not "@"; the real "@" is.
        // clang-format off
        {"\x81\x40@", "\x81\x40\xA3\xC0"},
        {"\x81" "A" "A", "\x81" "A\xA3\xC1"},
        // Invalid GBK: a lead byte takes whatever byte follows it.
        {"\x81\r\n", "\x81\r\n"},
        {"\x81   ", "\x81   "},
        {"\x81\x81" "A", "\x81\x81\xA3\xC1"},
        {"\x80" "A\xFF" "A", "\x80\xA3\xC1\xFF\xA3\xC1"},
        {"\x7F\x01\t", "\x7F\x01\t"},
        // A lone lead byte at the end is a character by itself.
        {"a\x81", "\xA3\xE1\x81"},
        {"\xFE", "\xFE"},
    };
    // clang-format on
    for (const OneWay& c : cases)
        EXPECT_EQ(Full(c.in), c.out) << testing::PrintToString(c.in);
}

TEST_P(WidthTest, ToHalfWidthCases)
{
    const OneWay cases[] = {
        // The full-width solidus becomes one "/", like every other row.
        {"\xA3\xB1\xA3\xAF\xA3\xB2", "1/2"},
        {"\xA3\xAF\xA3\xAF", "//"},
        // 0xA3 0xAE, 0xA3 0xA4 and 0xA3 0xFE are not the table's forms.
        {"\xA3\xAE\xA3\xA4\xA3\xFE", "\xA3\xAE\xA3\xA4\xA3\xFE"},
        {"\xA1\xA1\xA1\xA1", "      "},
        {"\xA1\xA1\xA1", "   \xA1"},
        // No full-width characters: unchanged.
        {"abc 123\r\n.$~", "abc 123\r\n.$~"},
        {"\xD6\xD0\xCE\xC4\xA1\xA2", "\xD6\xD0\xCE\xC4\xA1\xA2"},
        // 0xA3 here is the trail of 0x81; 0xC1 is then a lone lead byte.
        {"\x81\xA3\xC1", "\x81\xA3\xC1"},
        // 0xA3 0xA3 is "＃"; the 0xC1 after it is a lone lead byte.
        // clang-format off
        {"\xA3\xA3\xC1", "#\xC1"},
        {"\xA3\xA3\xA3\xC1", "#A"},
        {"\xA3", "\xA3"},
        {"\xA3\xC1\xA3", "A\xA3"},
        {"\x80\xA3\xC1\xFF", "\x80" "A\xFF"},
        {"\xA3\0"s, "\xA3\0"s},
    };
    // clang-format on
    for (const OneWay& c : cases)
        EXPECT_EQ(Half(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
