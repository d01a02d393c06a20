#include "convert/gbk_replace.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

using namespace std::string_literals;

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    int count;
    std::string result;
};

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesAtCharacterBoundaries)
{
    const ReplaceCase& c = GetParam();
    std::string text = c.text;
    EXPECT_EQ(ReplaceAll(text, c.pattern, c.replacement), c.count);
    EXPECT_EQ(text, c.result);
}

const ReplaceCase kReplaceCases[] = {
    {"EmptyPattern", "abc", "", "x", 0, "abc"},
    {"EmptyText", "", "a", "x", 0, ""},
    {"PatternLongerThanText", "ab", "abc", "x", 0, "ab"},
    // 0x81 0x40 ends in the byte of "@": only the real "@" is replaced.
    // clang-format off
    {"TrailByteIsNotMatched", "\x81\x40@", "@", "#", 1, "\x81\x40#"},
    {"TwoBytePatternNeedsABoundary", "\xA3\xA3\xC1", "\xA3\xC1", "A", 0, "\xA3\xA3\xC1"},
    {"TwoBytePatternAfterAPair", "\xA3\xA3\xA3\xC1", "\xA3\xC1", "A", 1, "\xA3\xA3" "A"},
    {"SixSpaces", "      ", "   ", "\xA1\xA1", 2, "\xA1\xA1\xA1\xA1"},
    {"FourSpaces", "    ", "   ", "\xA1\xA1", 1, "\xA1\xA1 "},
    {"TwoSpaces", "  ", "   ", "\xA1\xA1", 0, "  "},
    // The inserted 0xA3 0xE1 are not scanned again.
    {"ReplacementNotRescanned", "aaa", "a", "\xA3\xE1", 3, "\xA3\xE1\xA3\xE1\xA3\xE1"},
    {"ReplacementHoldsPattern", "aa", "a", "aa", 2, "aaaa"},
    {"EmptyReplacement", "a-b-c", "-", "", 2, "abc"},
    {"LoneLeadByteAtEnd", "ab\x81", "b", "c", 1, "ac\x81"},
    {"LoneLeadByteIsACharacter", "a\x81", "\x81", "z", 1, "az"},
    {"EmbeddedNul", "a\0a"s, "a", "b", 2, "b\0b"s},
    {"NulPattern", "a\0b\0"s, "\0"s, "-", 2, "a-b-"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAllTest, testing::ValuesIn(kReplaceCases),
                         [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// A lead byte at the end is a character by itself; a two-byte pattern that
// would need the byte after it never matches.
TEST(ReplaceAllEnd, ScansALoneLeadByteWithoutReadingPastTheText)
{
    for (std::size_t size : {1u, 2u, 7u, 16u, 17u, 64u}) {
        std::string text(size - 1, 'x');
        text += '\xB0';
        const std::string before = text;
        EXPECT_EQ(ReplaceAll(text, "\xB0\xA1", "!"), 0) << size;
        EXPECT_EQ(text, before);
        EXPECT_EQ(ReplaceAll(text, "\xB0", "!"), 1) << size;
        EXPECT_EQ(text, std::string(size - 1, 'x') + "!");
    }
}

}  // namespace
