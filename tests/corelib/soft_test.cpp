/*
 * Checks the coding of descriptor fields in both directions, and the layout of the struct that
 * holds them. A character becomes four hex digits, a double-byte one keeping its two bytes
 * together, and 001E closes the text. One table of FieldCase pairs drives the encoding and
 * decoding tests; the last test reads a descriptor as raw bytes and decodes its fields from there.
 */
#include "corelib/soft.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace tavrel;

namespace {

struct FieldCase {
    std::string text;
    std::string encoded;
};

class SoftFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(SoftFieldTest, EncodesEachCharacterAsOneUnit)
{
    EXPECT_EQ(EncodeSoftField(GetParam().text), GetParam().encoded);
}

TEST_P(SoftFieldTest, DecodesBackToTheText)
{
    const std::string& encoded = GetParam().encoded;
    // The NUL is added as a string of its own, since a literal with it inside would be cut short
    // there.
    std::string field = encoded + std::string(1, '\0') + "garbage after the NUL";
    EXPECT_EQ(DecodeSoftField(field.data(), field.size()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, SoftFieldTest,
                         testing::Values(FieldCase{"", "001E"}, FieldCase{"A", "0041001E"},
                                         FieldCase{"2.0406", "0032002E0030003400300036001E"},
                                         FieldCase{"software", "0073006F006600740077006100720065001E"},
                                         // GBK "啊" (B0 A1) and the full-width "Ａ" (A3 C1): lead then trail byte.
                                         FieldCase{"\xB0\xA1", "B0A1001E"}, FieldCase{"x\xA3\xC1y", "0078A3C10079001E"},
                                         // Bytes 0x80 and 0xFF start no double-byte character.
                                         FieldCase{"\x80\xFF", "008000FF001E"}));

TEST(SoftFieldTest, DecodeStopsAtTheFieldWidth)
{
    // The width counts encoded bytes, not characters: 8 hold the units 0041 and 0042, 4 hold just
    // the first.
    const char field[8] = {'0', '0', '4', '1', '0', '0', '4', '2'};  // no NUL, no 001E
    EXPECT_EQ(DecodeSoftField(field, sizeof field), "AB");
    EXPECT_EQ(DecodeSoftField(field, 4), "A");
}

TEST(SoftDescriptorTest, FieldsSitAtTheirOffsetsWithTheirTexts)
{
    struct Field {
        std::size_t offset;
        std::size_t width;
        const char* encoded;
        const char* text;
    };
    // Offsets are running sums of the widths: 0 + 51 = 51, 51 + 101 = 152, 152 + 101 = 253.
    const Field fields[] = {
        {0, 51, "0032002E0030003400300036001E", "2.0406"},
        {51, 101, "00540061007600720065006C001E", "Tavrel"},
        {152, 101, "0073006F006600740077006100720065001E", "software"},
        {253, 101, "004D006F007200760061006E0065001E", "Morvane"},
    };
    EXPECT_EQ(offsetof(tagSoft, version), 0u);
    EXPECT_EQ(offsetof(tagSoft, name), 51u);
    EXPECT_EQ(offsetof(tagSoft, kind), 152u);
    EXPECT_EQ(offsetof(tagSoft, title), 253u);

    tagSoft soft = MakeSoftDescriptor();
    const char* base = reinterpret_cast<const char*>(&soft);
    for (const Field& field : fields) {
        SCOPED_TRACE(field.text);
        const char* at = base + field.offset;
        ASSERT_LT(std::strlen(field.encoded), field.width);
        // The extra byte takes in the closing NUL, which the strict less-than above leaves room
        // for.
        EXPECT_EQ(std::string(at, std::strlen(field.encoded) + 1),
                  std::string(field.encoded, std::strlen(field.encoded) + 1));
        EXPECT_EQ(DecodeSoftField(at, field.width), field.text);
    }
}

}  // namespace
