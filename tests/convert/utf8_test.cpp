#include "convert/convert_width.h"
#include "convert/output_buffer.h"
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/utf8_replace.h"
#include "convert/width_utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "iconv_text.h"
#include "kernel_param.h"
#include "random_gbk.h"
#include "random_utf8.h"

using namespace tavrel;

namespace {

using namespace std::string_literals;

struct LengthCase {
    std::string bytes;
    std::size_t length;
};

TEST(Utf8CharLength, WellFormedSequencesAndSingleBytes)
{
    const LengthCase cases[] = {
        {"A", 1},
        {"\x7F", 1},
        {"\xC3\xA9", 2},
        {"\xE4\xB8\xAD", 3},
        {"\xEF\xBC\x81", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4},
        // Each of these starts no well-formed sequence: one byte.
        // clang-format off
        {"\x80", 1}, {"\xBF\xBF", 1}, {"\xC0\x80", 1}, {"\xC1\xBF", 1}, {"\xE0\x80\x80", 1},
        {"\xE0\x9F\xBF", 1}, {"\xED\xA0\x80", 1}, {"\xF0\x8F\xBF\xBF", 1}, {"\xF4\x90\x80\x80", 1},
        {"\xF5\x80\x80\x80", 1}, {"\xFF", 1}, {"\xE4\xB8", 1}, {"\xE4" "A", 1}, {"\xE4\xB8" "A", 1},
        {"\xF0\x9F\x98", 1},
    };
    // clang-format on
    for (const LengthCase& c : cases)
        EXPECT_EQ(Utf8CharLength(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.length)
            << testing::PrintToString(c.bytes);
}

struct ReplaceCase {
    std::string text, pattern, replacement;
    int count;
    std::string result;
};

TEST(ReplaceAllUtf8, MatchesOnlyAtCharacterBoundaries)
{
    const ReplaceCase cases[] = {
        {"abc", "", "x", 0, "abc"},
        {"ab", "abc", "x", 0, "ab"},
        // 0xAD ends the character; a pattern for it finds nothing inside.
        {"\xE4\xB8\xAD\xAD", "\xAD", "-", 1, "\xE4\xB8\xAD-"},
        {"      ", "   ", "\xE3\x80\x80", 2, "\xE3\x80\x80\xE3\x80\x80"},
        {"    ", "   ", "\xE3\x80\x80", 1, "\xE3\x80\x80 "},
        {"aaa", "a", "\xEF\xBD\x81", 3, "\xEF\xBD\x81\xEF\xBD\x81\xEF\xBD\x81"},
        // A cut sequence is bytes of their own; so is a lone lead at the end.
        // clang-format off
        {"\xE4\xB8" "A", "A", "B", 1, "\xE4\xB8" "B"},
        {"\xE4\xB8", "\xB8", "x", 1, "\xE4x"},
        {"a\0a"s, "a", "b", 2, "b\0b"s},
    };
    // clang-format on
    for (const ReplaceCase& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ReplaceAllUtf8(text, c.pattern, c.replacement), c.count) << testing::PrintToString(c.text);
        EXPECT_EQ(text, c.result);
    }
}

TEST(WidthTableUtf8Rows, AreTheUnicodeFormsOfTheGbkRows)
{
    ASSERT_EQ(WidthTableUtf8.size(), 95u);
    EXPECT_EQ(WidthTableUtf8[0].half, "   ");
    EXPECT_EQ(WidthTableUtf8[0].full, "\xE3\x80\x80");           // U+3000
    EXPECT_EQ(WidthTableUtf8['!' - 0x20].full, "\xEF\xBC\x81");  // U+FF01
    EXPECT_EQ(WidthTableUtf8['$' - 0x20].full, "\xEF\xBC\x84");  // U+FF04
    EXPECT_EQ(WidthTableUtf8['.' - 0x20].full, "\xE3\x80\x82");  // U+3002
    EXPECT_EQ(WidthTableUtf8['A' - 0x20].full, "\xEF\xBC\xA1");  // U+FF21
    EXPECT_EQ(WidthTableUtf8['~' - 0x20].full, "\xEF\xBD\x9E");  // U+FF5E
    for (std::size_t i = 0; i < 95; ++i)
        EXPECT_EQ(WidthTableUtf8[i].half, WidthTable[i].half) << i;
}

using tavrel_test::Iconv;

TEST(WidthTableUtf8Rows, EachFullFormIsItsGbkRowDecoded)
{
    for (std::size_t i = 0; i < 95; ++i)
        EXPECT_EQ(Iconv("UTF-8", "GBK", std::string(WidthTable[i].full)), WidthTableUtf8[i].full) << i;
}

// The same Chinese text, in UTF-8 and in GBK, converts to the same characters.
TEST(Utf8AndGbk, SameTextSameResult)
{
    const std::string utf8 = "中文测试：Hello, World! 价格 $5.00，约 3.14 元~\r\n"
                             "路径 C:/data/1/2   三个空格，两个  空格。\"引号\" (括号) [100%] a+b=c?\r\n"
                             "Ｆｕｌｌ　ｗｉｄｔｈ　已转换：１／２，３。１４，＄５～\r\n";
    const std::string gbk = Iconv("GBK", "UTF-8", utf8);
    ASSERT_FALSE(gbk.empty());
    EXPECT_EQ(Iconv("UTF-8", "GBK", ToFullWidth(gbk)), ToFullWidthUtf8(utf8));
    EXPECT_EQ(Iconv("UTF-8", "GBK", ToHalfWidth(gbk)), ToHalfWidthUtf8(utf8));
    EXPECT_EQ(Iconv("UTF-8", "GBK", ToHalfWidth(ToFullWidth(gbk))), ToHalfWidthUtf8(ToFullWidthUtf8(utf8)));
}

// The converters on their own code paths and the reference, as for GBK.
struct Converters {
    const char* name;
    std::string (*full)(std::string);
    std::string (*half)(std::string);
    std::optional<tavrel::detail::Kernel> kernel;  // one code path's: skipped where it is missing
};

void PrintTo(const Converters& c, std::ostream* os) { *os << c.name; }

using tavrel::detail::Kernel;

template <Kernel kKernel>
Converters WithKernel(const char* name)
{
    return Converters{name, [](std::string t) { return tavrel::detail::ToFullWidthUtf8With(kKernel, std::move(t)); },
                      [](std::string t) { return tavrel::detail::ToHalfWidthUtf8With(kKernel, std::move(t)); },
                      kKernel};
}

class Utf8WidthTest : public testing::TestWithParam<Converters> {
protected:
    void SetUp() override
    {
        if (GetParam().kernel)
            TAVREL_SKIP_MISSING_KERNEL(*GetParam().kernel);
    }
};

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8WidthTest,
                         testing::Values(Converters{"OnePass", ToFullWidthUtf8, ToHalfWidthUtf8, std::nullopt},
                                         WithKernel<Kernel::Scalar>("Scalar"), WithKernel<Kernel::Sse2>("Sse2"),
                                         WithKernel<Kernel::Ssse3>("Ssse3"), WithKernel<Kernel::Sse4>("Sse4"),
                                         WithKernel<Kernel::Avx2>("Avx2"), WithKernel<Kernel::Avx512>("Avx512"),
                                         Converters{"ByTable", ToFullWidthUtf8ByTable, ToHalfWidthUtf8ByTable,
                                                    std::nullopt}),
                         [](const testing::TestParamInfo<Converters>& info) { return info.param.name; });

struct OneWay {
    std::string in, out;
};

TEST_P(Utf8WidthTest, ToFullWidthUtf8Cases)
{
    const OneWay cases[] = {
        // clang-format off
        {"", ""},
        {"Hello, World!", "Ｈｅｌｌｏ， Ｗｏｒｌｄ！"},
        {"a   b", "ａ　ｂ"},
        {"a    b      c", "ａ　 ｂ　　ｃ"},
        {"3.14 $5 ~ 1/2 \"", "３。１４ ＄５ ～ １／２ ＂"},
        {"中文\r\n", "中文\r\n"},
        {"\xEF\xBB\xBF" "A", "\xEF\xBB\xBF" "Ａ"},  // the byte-order mark stays
        {"ＡＢ。", "ＡＢ。"},
        // Malformed bytes are characters of their own; ASCII after them converts.
        {"\xE4\xB8" "A\xFF" "B\xC0\x80", "\xE4\xB8Ａ\xFFＢ\xC0\x80"},
        {"A\0B"s, "Ａ\0Ｂ"s},
    };
    // clang-format on
    for (const OneWay& c : cases)
        EXPECT_EQ(GetParam().full(c.in), c.out) << testing::PrintToString(c.in);
}

TEST_P(Utf8WidthTest, ToHalfWidthUtf8Cases)
{
    const OneWay cases[] = {
        {"", ""},
        {"Ｈｅｌｌｏ，　Ｗｏｒｌｄ！", "Hello,   World!"},
        {"１／２", "1/2"},
        {"３。１４", "3.14"},
        {"＄５～＂", "$5~\""},
        // U+FF0E FULLWIDTH FULL STOP and U+FFE5 FULLWIDTH YEN SIGN are not rows.
        // clang-format off
        {"\xEF\xBC\x8E\xEF\xBF\xA5", "\xEF\xBC\x8E\xEF\xBF\xA5"},
        {"中文、测试\r\n", "中文、测试\r\n"},
        {"\xEF\xBB\xBF" "Ａ", "\xEF\xBB\xBF" "A"},
        // A cut full-width form is left as it is.
        {"Ａ\xEF\xBC", "A\xEF\xBC"},
        {"\xEF\xBC" "A", "\xEF\xBC" "A"},
        {"plain text", "plain text"},
    };
    // clang-format on
    for (const OneWay& c : cases)
        EXPECT_EQ(GetParam().half(c.in), c.out) << testing::PrintToString(c.in);
}

// Long texts, so that the widest blocks and what passes between them (a
// character or a run of spaces cut by a block's end) are crossed many
// times; written into a buffer of the size the converters promise to stay
// within, with a guard after it.
class Utf8LongTextTest : public testing::TestWithParam<Kernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, Utf8LongTextTest, testing::ValuesIn(tavrel::detail::kKernels),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(tavrel::detail::KernelName(info.param));
                         });

std::string LongRandomText(tavrel_test::RandomUtf8& random)
{
    std::string text;
    const std::size_t size = 300 + random.Below(3000);
    while (text.size() < size) {
        if (random.Below(4) == 0)
            text.append(random.Below(3) == 0 ? random.Between(30, 200) : random.Between(1, 12), ' ');
        text += random.Text();
    }
    return text;
}

WidthSelection LongTextSelection(tavrel_test::RandomUtf8& random)
{
    switch (random.Below(4)) {
    case 0: return WidthSelection();
    case 1: return WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits));
    case 2: return WidthSelection::OfClasses(ClassBit(CharClass::Space) | ClassBit(CharClass::Punct));
    default: {
        WidthSelection selection;
        for (int row = 0; row < kWidthRows; ++row)
            selection.Set(row, random.Below(2) != 0);
        return selection;
    }
    }
}

std::string ConvertIntoGuarded(Kernel kernel, const std::string& text, const WidthSelection& selection,
                               ConvertMode mode)
{
    constexpr std::size_t kGuard = 64;
    const std::size_t room = tavrel::detail::QuickBound(text.size(), mode, true) + tavrel::detail::kStoreSlack;
    std::vector<char> buffer(room + kGuard, '\x5A');
    char* end = mode == ConvertMode::HalfToFull
                    ? tavrel::detail::ToFullWidthUtf8Into(kernel, text, selection, buffer.data())
                    : tavrel::detail::ToHalfWidthUtf8Into(kernel, text, selection, buffer.data());
    for (std::size_t k = room; k < room + kGuard; ++k)
        if (buffer[k] != '\x5A') {
            ADD_FAILURE() << "wrote past the promised room at " << k << " of " << room;
            break;
        }
    return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

struct LongCase {
    std::string input;
    WidthSelection selection;
    std::string full, half;
    WidthCounts fullCounts, halfCounts;
};

// The reference is the slow part: worked out once for every kernel.
const std::vector<LongCase>& LongCases()
{
    static const std::vector<LongCase> cases = [] {
        std::vector<LongCase> made;
        tavrel_test::RandomUtf8 random(20250401);
        for (int n = 0; n < 400; ++n) {
            const std::string text = LongRandomText(random);
            const WidthSelection selection = LongTextSelection(random);
            // Each text as it is, and made full-width, which the other direction is usually given.
            for (const std::string& input : {text, ToFullWidthUtf8ByTable(text, selection)})
                made.push_back(
                    {input, selection, ToFullWidthUtf8ByTable(input, selection),
                     ToHalfWidthUtf8ByTable(input, selection),
                     CountWidthChangesByTable(input, ConvertMode::HalfToFull, TextEncoding::Utf8, selection),
                     CountWidthChangesByTable(input, ConvertMode::FullToHalf, TextEncoding::Utf8, selection)});
        }
        return made;
    }();
    return cases;
}

TEST_P(Utf8LongTextTest, ConvertsAndCountsLikeTheTable)
{
    const Kernel kernel = GetParam();
    if (!tavrel::detail::KernelAvailable(kernel))
        GTEST_SKIP() << tavrel::detail::KernelName(kernel) << ": " << tavrel::detail::KernelMissingReason(kernel);
    int failures = 0;
    for (const LongCase& c : LongCases()) {
        const bool same = ConvertIntoGuarded(kernel, c.input, c.selection, ConvertMode::HalfToFull) == c.full &&
                          ConvertIntoGuarded(kernel, c.input, c.selection, ConvertMode::FullToHalf) == c.half &&
                          tavrel::detail::CountWidthChangesWith(kernel, c.input, ConvertMode::HalfToFull, true,
                                                                c.selection) == c.fullCounts &&
                          tavrel::detail::CountWidthChangesWith(kernel, c.input, ConvertMode::FullToHalf, true,
                                                                c.selection) == c.halfCounts;
        if (!same) {
            ADD_FAILURE() << "input " << tavrel_test::Hex(c.input);
            if (++failures == 3)
                break;
        }
    }
}

struct EncodingCase {
    std::string bytes;
    TextEncoding encoding;
};

TEST(DetectTextEncoding, Utf8OnlyWhenWellFormedWithAMultiByteCharacter)
{
    const std::string gbkChinese = "\xD6\xD0\xCE\xC4";  // GBK for 中文
    const EncodingCase cases[] = {
        // clang-format off
        {"", TextEncoding::Gbk},
        {"plain ASCII\r\n", TextEncoding::Gbk},
        {"\xEF\xBB\xBF", TextEncoding::Utf8},
        {"\xEF\xBB\xBF" "ASCII after a byte-order mark", TextEncoding::Utf8},
        {"中文 text", TextEncoding::Utf8},
        {gbkChinese, TextEncoding::Gbk},
        {"中文" + gbkChinese, TextEncoding::Gbk},
        {"\xC0\x80", TextEncoding::Gbk},        // overlong
        {"\xED\xA0\x80", TextEncoding::Gbk},    // surrogate
        {"\xF4\x90\x80\x80", TextEncoding::Gbk},  // above U+10FFFF
        {"中\xE6\x96", TextEncoding::Gbk},        // cut at the end
        {"\xF0\x9F\x98\x80", TextEncoding::Utf8},
        // GB18030 four-byte characters: 0x81 0x30 0x81 0x30 and 0x95 0x32 0x82 0x36.
        {"\x81\x30\x81\x30\x95\x32\x82\x36", TextEncoding::Gbk},
    };
    // clang-format on
    for (const EncodingCase& c : cases)
        EXPECT_EQ(DetectTextEncoding(c.bytes), c.encoding) << testing::PrintToString(c.bytes);
}

TEST(DetectTextEncoding, ByteOrderMarks)
{
    EXPECT_TRUE(HasUtf8ByteOrderMark("\xEF\xBB\xBFx"));
    EXPECT_FALSE(HasUtf8ByteOrderMark("\xEF\xBB"));
    // clang-format off
    EXPECT_TRUE(HasUtf16Or32ByteOrderMark("\xFF\xFE" "a\0"s));
    // clang-format on
    EXPECT_TRUE(HasUtf16Or32ByteOrderMark("\xFE\xFF\0a"s));
    EXPECT_TRUE(HasUtf16Or32ByteOrderMark("\xFF\xFE\0\0"s));
    EXPECT_TRUE(HasUtf16Or32ByteOrderMark("\0\0\xFE\xFF"s));
    EXPECT_FALSE(HasUtf16Or32ByteOrderMark("\0\0\xFE"s));
    EXPECT_FALSE(HasUtf16Or32ByteOrderMark("\xEF\xBB\xBF"));
    EXPECT_FALSE(HasUtf16Or32ByteOrderMark("\xFF"));
    EXPECT_FALSE(HasUtf16Or32ByteOrderMark(""));
}

// GB18030 four-byte characters have ASCII digits as their second and fourth
// bytes; the GBK rule takes them as trail bytes, so they pass unharmed.
TEST(Gb18030, FourByteCharactersPassTheGbkConverters)
{
    const std::string four = "\x81\x30\x81\x30\x95\x32\x82\x36";
    EXPECT_EQ(ToFullWidth(four + "1"), four + "\xA3\xB1");
    EXPECT_EQ(ToHalfWidth(four + "\xA3\xB1"), four + "1");
    EXPECT_EQ(ToFullWidthByTable(four), four);
}

}  // namespace
