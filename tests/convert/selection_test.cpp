// Choosing what is converted: the classes of rows, the names the command
// line uses, the characters a user keeps, and what the common wishes give.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"
#include "convert/width_utf8.h"
#include "kernel_param.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrel;

// Counts in failure messages, by class name.
void PrintTo(const WidthCounts& counts, std::ostream* os)
{
    // byClass is indexed by the numeric value of CharClass, so one number picks both the count and
    // its name.
    for (int c = 0; c < kCharClassCount; ++c)
        *os << CharClassName(static_cast<CharClass>(c)) << ' ' << counts.byClass[c] << ' ';
}

namespace {

// Sizes written by hand, so the classes are checked against numbers that don't come from the code
// under test. They add up to 95, the characters 0x20 to 0x7E, which are rows 0 to 94.
struct ClassCase {
    CharClass charClass;
    const char* name;
    int rows;
};

const ClassCase kClasses[] = {
    {CharClass::Letters, "letters", 52},
    {CharClass::Digits, "digits", 10},
    {CharClass::Punct, "punct", 32},
    {CharClass::Space, "space", 1},
};

TEST(CharClasses, SizesAndTheirSelections)
{
    for (const ClassCase& c : kClasses) {
        int rows = 0;
        // A selection of one class must hold that class's rows and no others, so Has is compared
        // on each row, in both directions.
        const WidthSelection selection = WidthSelection::OfClasses(ClassBit(c.charClass));
        for (int row = 0; row < kWidthRows; ++row) {
            rows += ClassOfRow(row) == c.charClass;
            EXPECT_EQ(selection.Has(row), ClassOfRow(row) == c.charClass) << c.name << " row " << row;
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // A row is the ASCII code less 0x20: 'A' is 0x41, row 33. '@' and '`' stand just before 'A'
    // and 'a', so a letter range that begins one too early fails here.
    EXPECT_EQ(ClassOfRow(0), CharClass::Space);
    EXPECT_EQ(ClassOfRow('A' - 0x20), CharClass::Letters);
    EXPECT_EQ(ClassOfRow('z' - 0x20), CharClass::Letters);
    EXPECT_EQ(ClassOfRow('0' - 0x20), CharClass::Digits);
    EXPECT_EQ(ClassOfRow('@' - 0x20), CharClass::Punct);
    EXPECT_EQ(ClassOfRow('`' - 0x20), CharClass::Punct);
    EXPECT_TRUE(WidthSelection::OfClasses(kEveryClass).IsEverything());
    EXPECT_TRUE(WidthSelection::OfClasses(0).IsEmpty());
    // A default-constructed selection holds everything, while OfClasses(0) holds nothing: leaving
    // the mask out and passing zero are opposites.
    EXPECT_TRUE(WidthSelection().IsEverything());
}

TEST(CharClasses, NamesRoundTripAndUnknownNamesAreRefused)
{
    for (const ClassCase& c : kClasses) {
        EXPECT_STREQ(CharClassName(c.charClass), c.name);
        EXPECT_EQ(CharClassNamed(c.name), c.charClass) << c.name;
    }
    // Names match exactly: a capital, a singular, an added space or an empty name gives nullopt,
    // not the nearest class.
    for (const char* unknown : {"", "Letters", "letter", "spaces", "punctuation", "all", "digits "})
        EXPECT_EQ(CharClassNamed(unknown), std::nullopt) << '"' << unknown << '"';
}

// One character and its row, or nullopt when it is neither the half nor the full form of any row.
struct RowCase {
    char32_t character;
    std::optional<int> row;
};

TEST(WidthRowOf, HalfAndFullFormsNameTheirRow)
{
    // Most full forms are the ASCII code plus 0xFEE0: 0xFF21 less 0xFEE0 is 0x41, row 33. Space
    // and full stop are the exceptions, paired with 0x3000 and 0x3002, so 0xFF0E, which the offset
    // alone would give to '.', has no row. 0xFF00 and 0xFF5F lie just outside the range at either
    // end.
    const RowCase cases[] = {
        {U' ', 0},
        {0x3000, 0},
        {U'!', 1},
        {0xFF01, 1},
        {U'A', 'A' - 0x20},
        {0xFF21, 'A' - 0x20},
        {U'.', '.' - 0x20},
        {0x3002, '.' - 0x20},
        {U'~', 94},
        {0xFF5E, 94},
        {0xFF0E, std::nullopt},
        {0x4E2D, std::nullopt},  // 中
        {U'\t', std::nullopt},
        {0x7F, std::nullopt},
        {0xFF00, std::nullopt},
        {0xFF5F, std::nullopt},
        {0x3001, std::nullopt},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(WidthRowOf(c.character), c.row) << std::hex << static_cast<unsigned>(c.character);
}

struct KeepCase {
    const char* characters;
    std::vector<int> keptRows;         // the rows taken out when it succeeds
    std::optional<std::string> error;  // the character it refuses
};

TEST(KeepCharacters, TakesOutTheRowsOfHalfAndFullForms)
{
    // Either form names the row, and naming it twice, as in "aａ", is no error. The error is the
    // first character without a row, whole if it is valid UTF-8. Of broken UTF-8 only one byte is
    // reported: EF BC gives EF.
    const KeepCase cases[] = {
        {"", {}, std::nullopt},
        {"\"\\", {'"' - 0x20, '\\' - 0x20}, std::nullopt},
        {"，。", {',' - 0x20, '.' - 0x20}, std::nullopt},
        {" ", {0}, std::nullopt},
        {"　", {0}, std::nullopt},
        {"aａ", {'a' - 0x20}, std::nullopt},
        {"a中b", {}, std::string("中")},
        {"．", {}, std::string("．")},
        {"x\xFFy", {}, std::string("\xFF")},
        {"\xEF\xBC", {}, std::string("\xEF")},  // a cut sequence
        {"\t", {}, std::string("\t")},
    };
    for (const KeepCase& c : cases) {
        // Starting without the digits shows that rows are taken out of the selection passed in,
        // and that it is not rebuilt from everything.
        WidthSelection selection = WidthSelection::OfClasses(kEveryClass & ~ClassBit(CharClass::Digits));
        const WidthSelection before = selection;
        const std::optional<std::string> error = KeepCharacters(c.characters, selection);
        EXPECT_EQ(error, c.error) << '"' << c.characters << '"';
        WidthSelection expected = before;
        for (int row : c.keptRows)
            expected.Keep(row);
        // On an error nothing is taken out, not even the characters before it.
        EXPECT_EQ(selection, c.error ? before : expected) << '"' << c.characters << '"';
    }
}

// ---- the common wishes, by hand, in both encodings

struct WishCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores, as gtest demands.
    const char* name;
    unsigned classes;
    const char* kept;  // characters kept out, for KeepCharacters
    ConvertMode mode;
    std::string gbkInput, gbkExpected;
    std::string utf8Input, utf8Expected;
    // One set of counts serves both encodings, because characters are counted, not bytes.
    WidthCounts counts;
};

// The braces fill byClass by position, so the arguments must stay in the order of the CharClass
// values.
WidthCounts Counts(std::uint64_t letters, std::uint64_t digits, std::uint64_t punct, std::uint64_t space)
{
    WidthCounts counts;
    counts.byClass = {letters, digits, punct, space};
    return counts;
}

constexpr unsigned kLettersDigits = ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits);
constexpr unsigned kNoSpace = kEveryClass & ~ClassBit(CharClass::Space);

// In GBK most full forms are 0xA3 and the ASCII code plus 0x80, so 'A' is A3 C1; the full stop is
// A1 A3 and the space A1 A1. Three ASCII spaces make one full-width space, and the count is of
// those: in SpaceAloneToFull seven spaces give two and leave one, so the space count is 2.
const WishCase kWishes[] = {
    // clang-format off
    {"LettersAndDigitsKeepChinesePunctuation", kLettersDigits, "", ConvertMode::FullToHalf,
     "\xA3\xC1\xA3\xE2\xA3\xB1\xA3\xAC\xA1\xA3\xA3\xBA\xA3\xBB", "Ab1\xA3\xAC\xA1\xA3\xA3\xBA\xA3\xBB",
     "Ａｂ１，。：；", "Ab1，。：；", Counts(2, 1, 0, 0)},
    {"LettersAndDigitsKeepAsciiPunctuation", kLettersDigits, "", ConvertMode::HalfToFull,
     "Ab1, . : ;", "\xA3\xC1\xA3\xE2\xA3\xB1, . : ;", "Ab1, . : ;", "Ａｂ１, . : ;", Counts(2, 1, 0, 0)},
    {"PunctOnlyToFull", ClassBit(CharClass::Punct), "", ConvertMode::HalfToFull,
     "a1,.   ", "a1\xA3\xAC\xA1\xA3   ", "a1,.   ", "a1，。   ", Counts(0, 0, 2, 0)},
    {"PunctOnlyToHalf", ClassBit(CharClass::Punct), "", ConvertMode::FullToHalf,
     "\xA3\xE1\xA3\xB1\xA3\xAC\xA1\xA3\xA1\xA1", "\xA3\xE1\xA3\xB1,.\xA1\xA1", "ａ１，。　", "ａ１,.　",
     Counts(0, 0, 2, 0)},
    {"AllButQuoteAndBackslashToFull", kEveryClass, "\"\\", ConvertMode::HalfToFull,
     "x\"!\\y", "\xA3\xF8\"\xA3\xA1\\\xA3\xF9", "x\"!\\y", "ｘ\"！\\ｙ", Counts(2, 0, 1, 0)},
    {"AllButQuoteAndBackslashToHalf", kEveryClass, "＂＼", ConvertMode::FullToHalf,
     "\xA3\xF8\xA3\xA2\xA3\xA1\xA3\xDC\xA3\xF9", "x\xA3\xA2!\xA3\xDCy", "ｘ＂！＼ｙ", "x＂!＼y",
     Counts(2, 0, 1, 0)},
    {"SpaceExcludedToFull", kNoSpace, "", ConvertMode::HalfToFull,
     "a   b", "\xA3\xE1   \xA3\xE2", "a   b", "ａ   ｂ", Counts(2, 0, 0, 0)},
    {"SpaceExcludedToHalf", kNoSpace, "", ConvertMode::FullToHalf,
     "\xA1\xA1\xA3\xC1", "\xA1\xA1" "A", "　Ａ", "　A", Counts(1, 0, 0, 0)},
    {"SpaceAloneToFull", ClassBit(CharClass::Space), "", ConvertMode::HalfToFull,
     "a       b", "a\xA1\xA1\xA1\xA1 b", "a       b", "a　　 b", Counts(0, 0, 0, 2)},
};
// clang-format on

WidthSelection SelectionOf(const WishCase& c)
{
    WidthSelection selection = WidthSelection::OfClasses(c.classes);
    // EXPECT works in a function that returns a value, where ASSERT would not compile. A kept
    // string that is refused therefore fails the test, which still runs on with nothing taken out.
    EXPECT_EQ(KeepCharacters(c.kept, selection), std::nullopt);
    return selection;
}

class Wish : public testing::TestWithParam<WishCase> {};

// Being in the namespace of WishCase, this is found by gtest through argument-dependent lookup,
// and failures show the case's name instead of its raw bytes.
void PrintTo(const WishCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Wish, GivesTheHandMadeResultInBothEncodings)
{
    const WishCase& c = GetParam();
    const WidthSelection selection = SelectionOf(c);
    EXPECT_EQ(ConvertWidth(c.gbkInput, c.mode, TextEncoding::Gbk, selection), c.gbkExpected);
    EXPECT_EQ(ConvertWidth(c.utf8Input, c.mode, TextEncoding::Utf8, selection), c.utf8Expected);
    const bool toFull = c.mode == ConvertMode::HalfToFull;
    // The table reference is held to the handwritten result as well, so a mistake it shares with
    // the converter still shows.
    EXPECT_EQ(toFull ? ToFullWidthByTable(c.gbkInput, selection) : ToHalfWidthByTable(c.gbkInput, selection),
              c.gbkExpected);
    EXPECT_EQ(toFull ? ToFullWidthUtf8ByTable(c.utf8Input, selection) : ToHalfWidthUtf8ByTable(c.utf8Input, selection),
              c.utf8Expected);
    // Counting takes the unconverted input and must agree with what the conversion changes: Ａｂ１ is
    // two letters and one digit, whether it takes six bytes in GBK or nine in UTF-8.
    EXPECT_EQ(CountWidthChanges(c.gbkInput, c.mode, TextEncoding::Gbk, selection), c.counts);
    EXPECT_EQ(CountWidthChanges(c.utf8Input, c.mode, TextEncoding::Utf8, selection), c.counts);
    EXPECT_EQ(CountWidthChangesByTable(c.gbkInput, c.mode, TextEncoding::Gbk, selection), c.counts);
    EXPECT_EQ(CountWidthChangesByTable(c.utf8Input, c.mode, TextEncoding::Utf8, selection), c.counts);
}

INSTANTIATE_TEST_SUITE_P(Selection, Wish, testing::ValuesIn(kWishes),
                         [](const testing::TestParamInfo<WishCase>& info) { return info.param.name; });

// The same on each code path, converting and counting.
using WishOnKernelCase = std::tuple<WishCase, tavrel::detail::Kernel>;

class WishOnKernel : public testing::TestWithParam<WishOnKernelCase> {
protected:
    // The check belongs in SetUp because gtest doesn't run the body of a test that was skipped
    // there.
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(std::get<1>(GetParam())); }
};

TEST_P(WishOnKernel, GivesTheHandMadeResultAndCounts)
{
    using namespace tavrel::detail;
    // The names bind in the tuple's order, the wish first and then the kernel, which is also the
    // order of the generators given to Combine.
    const auto& [c, kernel] = GetParam();
    const WidthSelection selection = SelectionOf(c);
    const bool toFull = c.mode == ConvertMode::HalfToFull;
    EXPECT_EQ(toFull ? ToFullWidthWith(kernel, c.gbkInput, selection) : ToHalfWidthWith(kernel, c.gbkInput, selection),
              c.gbkExpected);
    EXPECT_EQ(toFull ? ToFullWidthUtf8With(kernel, c.utf8Input, selection)
                     : ToHalfWidthUtf8With(kernel, c.utf8Input, selection),
              c.utf8Expected);
    // The bool picks the encoding: false reads the text as GBK, true as UTF-8.
    EXPECT_EQ(CountWidthChangesWith(kernel, c.gbkInput, c.mode, false, selection), c.counts) << "GBK";
    EXPECT_EQ(CountWidthChangesWith(kernel, c.utf8Input, c.mode, true, selection), c.counts) << "UTF-8";
}

// Combine pairs each wish with each kernel, so a new row in kWishes is tested on all of them
// without further code.
INSTANTIATE_TEST_SUITE_P(Selection, WishOnKernel,
                         testing::Combine(testing::ValuesIn(kWishes), tavrel_test::AllKernels()),
                         [](const testing::TestParamInfo<WishOnKernelCase>& info) {
                             // The wish name alone would repeat for each kernel, and gtest refuses
                             // duplicate names, so the kernel's name is added. The std::string is
                             // needed because two character pointers can't be joined with +.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    tavrel::detail::KernelName(std::get<1>(info.param));
                         });

}  // namespace
