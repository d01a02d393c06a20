// A large stream counted as it is read gives the counts of the whole text,
// in the encoding the whole text is in, however its reads are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "batch/stream_counting.h"
#include "batch/text_loading.h"
#include "iconv_text.h"

using namespace tavrel;

namespace {

using tavrel::detail::StreamCounter;

// Lines of both widths (`full` in the encoding of the text), runs of
// spaces, LF and CR LF ends, `hanzi` in the encoding of the text, and a
// stretch of `stretch` bytes of hanzi with no ASCII byte (where longer than
// a piece, one that can end only after a character).
std::string MixedText(const std::string& hanzi, const std::string& full, std::size_t stretch, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += hanzi + "Ab1, x   y\t~$ " + full + (i % 2 ? "\r\n" : "\n");
        if (i == 40000) {
            while (stretch >= hanzi.size()) {
                text += hanzi;
                stretch -= hanzi.size();
            }
            text += "\n";
        }
    }
    return text;
}

std::string Counted(const WidthCounts& counts)
{
    std::string text;
    for (std::uint64_t count : counts.byClass)
        text += std::to_string(count) + " ";
    return text;
}

TEST(StreamCounter, CountsAsTheWholeTextWhereverItsReadsAreCut)
{
    const std::string gbk =
        MixedText("\xD6\xD0\xCE\xC4", "\xA3\xC1\xA1\xA1", std::size_t{3} << 19, std::size_t{3} << 20);
    // In UTF-8 a stretch shorter than the span the detector holds at once.
    const std::string utf8 =
        MixedText("\xE4\xB8\xAD\xE6\x96\x87", "\xEF\xBC\xA1\xE3\x80\x80", std::size_t{3} << 18, std::size_t{3} << 20);
    const std::string endsEarly = gbk.substr(0, std::size_t{2} << 20) + "\x1A" + "Ab1,   \n";
    const std::string big5 =
        MixedText(tavrel_test::Iconv("CP950", "UTF-8", "繁體"), tavrel_test::Iconv("CP950", "UTF-8", "Ａ　"),
                  std::size_t{3} << 19, std::size_t{3} << 20);
    const struct {
        ConvertMode mode;
        std::size_t read;
    } runs[] = {{ConvertMode::HalfToFull, 4093}, {ConvertMode::FullToHalf, (std::size_t{1} << 20) + 3}};
    const struct {
        const char* name;
        const std::string& text;
        EncodingChoice choice;
    } streams[] = {{"GBK", gbk, EncodingChoice::Auto},
                   {"UTF-8", utf8, EncodingChoice::Auto},
                   {"GBK to a 0x1A", endsEarly, EncodingChoice::Auto},
                   {"Big5", big5, EncodingChoice::Auto},
                   {"Big5 chosen", big5, EncodingChoice::Big5}};
    for (const auto& stream : streams) {
        const LoadedText whole = NormaliseText(stream.text);
        ASSERT_EQ(whole.status, LoadStatus::Ok);
        const TextEncoding expectedEncoding =
            stream.choice == EncodingChoice::Big5 ? TextEncoding::Big5 : whole.encoding;
        bool changes = false;  // in one direction at least: the text is no empty case
        for (const auto& run : runs) {
            SCOPED_TRACE(std::to_string(run.read) + "-byte reads, " + stream.name);
            const std::string expected = Counted(CountWidthChanges(whole.text, run.mode, expectedEncoding));
            changes = changes || expected != Counted(WidthCounts());
            StreamCounter counter(run.mode, stream.choice, WidthSelection());
            for (std::size_t at = 0; at < stream.text.size(); at += run.read)
                ASSERT_EQ(counter.Add(std::string_view(stream.text).substr(at, run.read)), LoadStatus::Ok);
            TextEncoding encoding = TextEncoding::Gbk;
            WidthCounts counts;
            counter.Finish(encoding, counts);
            EXPECT_EQ(encoding, expectedEncoding);
            EXPECT_EQ(Counted(counts), expected);
        }
        EXPECT_TRUE(changes) << stream.name;
    }
}

TEST(StreamCounter, RefusesWhatLoadingRefuses)
{
    struct Case {
        std::vector<std::string> reads;
        LoadStatus status;
    };
    const Case cases[] = {
        // clang-format off
        {{"Ab1,\n", std::string("x\0y", 3)}, LoadStatus::NotText},
        {{"Ab1,\x1A", std::string("after the end\0", 14)}, LoadStatus::NotText},
        {{std::string("\xFF\xFE\0\0" "A\0\0\0", 8)}, LoadStatus::Utf32Text},
    };
    // clang-format on
    for (const Case& c : cases) {
        StreamCounter counter(ConvertMode::HalfToFull, EncodingChoice::Gbk, WidthSelection());
        LoadStatus status = LoadStatus::Ok;
        for (const std::string& read : c.reads) {
            if ((status = counter.Add(read)) != LoadStatus::Ok)
                break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(NormaliseText(std::accumulate(c.reads.begin(), c.reads.end(), std::string())).status, c.status);
    }
}

}  // namespace
