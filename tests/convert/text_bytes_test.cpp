// The byte scans loading and cutting a text use, with the code path chosen
// for this machine.
#include "convert/text_bytes.h"
#include "convert/utf8_replace.h"
#include "random_detect_text.h"
#include "random_gbk.h"
#include "random_utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

using tavrel_test::Hex;

TEST(ScanTextBytes, FindsTheEndAndTheLineFeedsWithoutCr)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::size_t end, bareLineFeeds;
        bool hasNul;
    };
    const std::string longLine(100, 'x');  // past a few blocks of any vector
    const Case cases[] = {
        {"", 0, 0, false},
        {"a\nb\r\nc\n", 7, 2, false},
        {"\n\n\r\n", 4, 2, false},
        {"\r\r\n\n\r", 5, 1, false},
        {"ab\x1A\n\n", 2, 0, false},
        {"a\nb\0\n"s, 3, 1, true},
        {"\0\x1A"s, 0, 0, true},
        {"\x1A\0"s, 0, 0, false},
        {longLine + "\r" + "\n" + longLine + "\n" + longLine, 303, 1, false},
        {longLine + "\n" + longLine + "\x1A" + "\n", 201, 1, false},
        {longLine + longLine + "\0\n"s, 200, 0, true},
        {std::string(31, 'y') + "\r\n" + std::string(31, 'y') + "\r" + "\n", 66, 0, false},
    };
    for (const Case& c : cases) {
        const TextByteScan scan = ScanTextBytes(c.bytes);
        EXPECT_EQ(scan.end, c.end) << Hex(c.bytes);
        EXPECT_EQ(scan.bareLineFeeds, c.bareLineFeeds) << Hex(c.bytes);
        EXPECT_EQ(scan.hasNul, c.hasNul) << Hex(c.bytes);
    }
}

// The definition: a walk over the characters from the start.
std::size_t WalkToLastWideCharacter(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t cut = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8CharLength(p + i, text.size() - i);
        if (length > 1 || p[i] >= 0x80) {
            if (length == 1 && i + 4 > text.size())
                break;
            cut = i + length;
        }
        i += length;
    }
    return cut;
}

TEST(Utf8AfterLastWideCharacter, EndsWhereTheWalkFromTheStartDoes)
{
    struct Case {
        std::string bytes;
        std::size_t cut;
    };
    const Case cases[] = {
        {"", 0},
        {"abc   ", 0},
        {"\xE4\xB8\xAD", 3},
        {"\xE4\xB8\xAD\xE6\x96", 3},  // the next character cut short
        {"\xE4\xB8\xAD\xE6", 3},
        {"\xE4\xB8\xAD\x80\x80\x80\x80", 4},  // stray bytes, but none of the last three
        {"\xE4\xB8\xAD\xFF   ", 4},           // a stray byte before ASCII is a character
        {"\xE4\xB8\xAD   \r", 3},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98", 4},
        {"\x80\x80\x80", 0},
        {"\xC3\xA9" + std::string(5000, ' '), 2},  // far back
        {"\xE4" + std::string(5000, ' '), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WalkToLastWideCharacter(c.bytes), c.cut) << Hex(c.bytes);
        EXPECT_EQ(Utf8AfterLastWideCharacter(c.bytes), c.cut) << Hex(c.bytes);
    }
    tavrel_test::RandomDetectText mixed(20250110);
    tavrel_test::RandomUtf8 utf8(20250111);
    tavrel_test::RandomGbk gbk(20250112);
    int failures = 0;
    for (int n = 0; n < 30000 && failures < 5; ++n) {
        std::string text = n % 3 == 0 ? mixed.Utf8Mix(mixed.Below(300)) : n % 3 == 1 ? utf8.Text() : gbk.Text();
        if (n % 4 == 0)
            text.append(mixed.Below(40), ' ');  // as a piece with nothing else to cut after
        const std::size_t expected = WalkToLastWideCharacter(text);
        if (Utf8AfterLastWideCharacter(text) != expected && ++failures)
            ADD_FAILURE() << "expected " << expected << ": " << Hex(text);
    }
}

}  // namespace
