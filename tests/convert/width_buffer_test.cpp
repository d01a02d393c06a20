// Converting into a buffer the caller keeps: the same bytes as ConvertWidth,
// whatever the buffer held before and however large it has grown.
#include "convert/convert_width.h"
#include "convert/width_buffer.h"
#include "convert/width_table.h"
#include "random_gbk.h"
#include "random_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace tavrel;

namespace {

using tavrel_test::Hex;

const ConvertMode kModes[] = {ConvertMode::HalfToFull, ConvertMode::FullToHalf};
const TextEncoding kEncodings[] = {TextEncoding::Gbk, TextEncoding::Utf8};

const char* NameOf(TextEncoding encoding) { return encoding == TextEncoding::Utf8 ? "UTF-8" : "GBK"; }

// Random text in `encoding` followed by its full-width form, so that both
// directions have something to change.
std::string MixedText(TextEncoding encoding, tavrel_test::RandomGbk& gbk, tavrel_test::RandomUtf8& utf8)
{
    const std::string half = encoding == TextEncoding::Utf8 ? utf8.Text() : gbk.Text();
    return half + ConvertWidth(half, ConvertMode::HalfToFull, encoding);
}

std::string MixedTextOfSize(TextEncoding encoding, std::size_t size, std::uint32_t seed)
{
    tavrel_test::RandomGbk gbk(seed);
    tavrel_test::RandomUtf8 utf8(seed);
    std::string text;
    while (text.size() < size)
        text += MixedText(encoding, gbk, utf8);
    text.resize(size);
    return text;
}

std::vector<WidthSelection> Selections()
{
    std::vector<WidthSelection> selections = {WidthSelection(), WidthSelection::OfClasses(0)};
    for (int c = 0; c < kCharClassCount; ++c)
        selections.push_back(WidthSelection::OfClasses(ClassBit(static_cast<CharClass>(c))));
    selections.push_back(WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits)));
    WidthSelection kept;
    EXPECT_FALSE(KeepCharacters("a,。Ｚ　", kept));
    selections.push_back(kept);
    tavrel_test::RandomGbk random(7);
    for (int k = 0; k < 12; ++k) {
        WidthSelection some = WidthSelection::OfClasses(0);
        for (int row = 0; row < kWidthRows; ++row)
            some.Set(row, random.Below(2) == 0);
        selections.push_back(some);
    }
    return selections;
}

// Texts whose result fills the quick bound, or nearly: every byte grows
// (ASCII to full width), or every character does (the ideographic space to
// three spaces), at lengths around every block size.
std::vector<std::string> TextsAtTheBound(TextEncoding encoding)
{
    const std::string ideographicSpace = encoding == TextEncoding::Utf8 ? "\xE3\x80\x80" : "\xA1\xA1";
    std::vector<std::string> texts;
    for (std::size_t n : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000}) {
        texts.push_back(std::string(n, 'a'));
        // A block that ends inside a run of spaces is written, then taken
        // back to where the run starts.
        texts.push_back(std::string(n, 'a') + "  ");
        std::string twos;
        while (twos.size() < n)
            twos += "a  ";
        texts.push_back(twos);
        std::string spaces;
        for (std::size_t k = 0; k < n; ++k)
            spaces += ideographicSpace;
        texts.push_back(spaces);
    }
    return texts;
}

TEST(ConvertWidthInto, GivesTheBytesConvertWidthGives)
{
    const std::vector<WidthSelection> selections = Selections();
    for (TextEncoding encoding : kEncodings) {
        tavrel_test::RandomGbk gbk(41);
        tavrel_test::RandomUtf8 utf8(41);
        std::vector<std::string> texts = TextsAtTheBound(encoding);
        texts.push_back(std::string());
        while (texts.size() < 500)
            texts.push_back(MixedText(encoding, gbk, utf8));
        int failures = 0;
        for (const std::string& text : texts) {
            if (failures >= 5)
                break;
            for (ConvertMode mode : kModes) {
                for (std::size_t s = 0; s < selections.size(); ++s) {
                    // A new buffer each time: sized to the bound exactly, so
                    // that a store past it is caught under AddressSanitizer.
                    WidthBuffer buffer;
                    const std::string_view got = ConvertWidthInto(text, mode, encoding, selections[s], buffer);
                    const std::string want = ConvertWidth(text, mode, encoding, selections[s]);
                    if (got != want) {
                        ADD_FAILURE() << NameOf(encoding) << " mode " << static_cast<int>(mode) << " selection " << s
                                      << "\n in:   " << Hex(text) << "\n got:  " << Hex(std::string(got))
                                      << "\n want: " << Hex(want);
                        ++failures;
                    }
                }
            }
        }
    }
}

// One text of a sequence a reused buffer converts.
struct Step {
    std::size_t size;
    ConvertMode mode;
    TextEncoding encoding;
    bool grows;  // more than the buffer has room for by then
};

TEST(ConvertWidthInto, ReusedBufferGivesEachTextItsOwnResult)
{
    // Large enough for huge pages, then small, large again in the other
    // direction (the room the first one left is enough), nothing, larger
    // still, and small ones once more.
    const std::size_t kLarge = std::size_t{5} << 20;
    const Step steps[] = {
        {kLarge, ConvertMode::HalfToFull, TextEncoding::Gbk, true},
        {300, ConvertMode::FullToHalf, TextEncoding::Gbk, false},
        {kLarge, ConvertMode::FullToHalf, TextEncoding::Utf8, false},
        {0, ConvertMode::HalfToFull, TextEncoding::Gbk, false},
        {2 * kLarge, ConvertMode::HalfToFull, TextEncoding::Utf8, true},
        {0, ConvertMode::FullToHalf, TextEncoding::Utf8, false},
        {1000, ConvertMode::HalfToFull, TextEncoding::Utf8, false},
        {kLarge, ConvertMode::FullToHalf, TextEncoding::Gbk, false},
        {50, ConvertMode::FullToHalf, TextEncoding::Utf8, false},
    };
    WidthBuffer buffer;
    std::uint32_t seed = 1;
    for (const Step& step : steps) {
        const std::string text = MixedTextOfSize(step.encoding, step.size, seed++);
        const char* before = buffer.Data();
        const std::size_t capacity = buffer.Capacity();
        const std::string_view got = ConvertWidthInto(text, step.mode, step.encoding, WidthSelection(), buffer);
        const std::string want = ConvertWidth(text, step.mode, step.encoding);
        SCOPED_TRACE(testing::Message() << NameOf(step.encoding) << " mode " << static_cast<int>(step.mode) << ", "
                                        << step.size << " bytes after a capacity of " << capacity);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);  // not printed: megabytes
        EXPECT_EQ(got.data(), buffer.Data());
        if (step.grows) {
            EXPECT_GT(buffer.Capacity(), capacity);
        } else {
            EXPECT_EQ(buffer.Data(), before) << "reallocated although it had room";
            EXPECT_EQ(buffer.Capacity(), capacity);
        }
    }
}

TEST(WidthBuffer, GrowsOnlyWhenAskedForMore)
{
    WidthBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 0u);
    char* first = buffer.Reserve(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(buffer.Capacity(), 1000u);
    first[999] = 'x';  // all of it is there to write
    EXPECT_EQ(buffer.Reserve(10), first);
    EXPECT_EQ(buffer.Reserve(1000), first);
    EXPECT_EQ(buffer.Capacity(), 1000u);
    // A little more grows it by half, so that the next little more fits.
    buffer.Reserve(1001);
    EXPECT_EQ(buffer.Capacity(), 1500u);
    char* second = buffer.Data();
    EXPECT_EQ(buffer.Reserve(1400), second);
    // Much more grows it to what is asked.
    buffer.Reserve(100000);
    EXPECT_EQ(buffer.Capacity(), 100000u);
    buffer.Data()[99999] = 'y';

    WidthBuffer moved(std::move(buffer));
    EXPECT_EQ(moved.Capacity(), 100000u);
    EXPECT_EQ(moved.Data()[99999], 'y');
}

}  // namespace
