// Telling Big5 from GBK: real pages of each and their short lines, texts
// handed over in pieces, and a few texts made by hand.
#include "convert/text_encoding.h"
#include "convert/simd.h"
#include "convert/text_scans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/hanzi_frequency.h"
#include "detect_kernel.h"
#include "iconv_text.h"
#include "real_pages.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;

struct EncodedPage {
    std::string name;
    std::string utf8;
    std::string bytes;
};

// The pages of `language` in `encoding`; a page with a character the
// encoding lacks is left out, and counted in `leftOut`.
std::vector<EncodedPage> EncodedPages(const char* language, const char* encoding, int& leftOut)
{
    std::vector<EncodedPage> pages;
    leftOut = 0;
    for (tavrel_test::RealPage& page : tavrel_test::RealPages(language)) {
        std::string bytes;
        if (tavrel_test::TryIconv(encoding, "UTF-8", page.utf8, bytes))
            pages.push_back({std::move(page.name), std::move(page.utf8), std::move(bytes)});
        else
            ++leftOut;
    }
    return pages;
}

// The half of the pages the frequency lists were counted from, as
// scripts/make-hanzi-frequency.py takes it: an even sum of the name's bytes.
bool CountedForTheLists(const std::string& name)
{
    unsigned sum = 0;
    for (unsigned char c : name)
        sum += c;
    return sum % 2 == 0;
}

// Characters U+4E00-U+9FFF in UTF-8.
int HanziIn(const std::string& utf8)
{
    int count = 0;
    for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]),
                            second = static_cast<unsigned char>(utf8[i + 1]);
        count += (lead == 0xE4 && second >= 0xB8) || (lead >= 0xE5 && lead <= 0xE9);
    }
    return count;
}

struct Share {
    int told = 0, all = 0;
    double Percent() const { return all == 0 ? 0 : 100.0 * told / all; }
};

// Every zh_TW page in code page 950 is Big5, every zh_CN page in GBK is
// GBK; and so are at least 98% and 99% of their short lines (four hanzi or
// more, 60 bytes at most), on the half of the pages the lists were made
// from and on the other half alike.
TEST(Big5Detection, RealPagesAndTheirShortLinesAreToldTheirEncoding)
{
    struct Case {
        const char* language;
        const char* encoding;
        TextEncoding expected;
        double linesTarget;
    };
    for (const Case& c :
         {Case{"zh_TW", "CP950", TextEncoding::Big5, 98.0}, Case{"zh_CN", "GBK", TextEncoding::Gbk, 99.0}}) {
        SCOPED_TRACE(c.language);
        int leftOut = 0;
        const std::vector<EncodedPage> pages = EncodedPages(c.language, c.encoding, leftOut);
        ASSERT_GT(pages.size(), 100u);
        Share pageShare, lines[2];  // lines of the other half, of the lists' half
        for (const EncodedPage& page : pages) {
            const bool told = DetectTextEncoding(page.bytes) == c.expected;
            EXPECT_TRUE(told) << page.name;
            pageShare.told += told;
            ++pageShare.all;
            Share& share = lines[CountedForTheLists(page.name)];
            std::istringstream in(page.utf8);
            for (std::string line; std::getline(in, line);) {
                std::string bytes;
                if (HanziIn(line) < 4 || !tavrel_test::TryIconv(c.encoding, "UTF-8", line, bytes) || bytes.size() > 60)
                    continue;
                share.told += DetectTextEncoding(bytes) == c.expected;
                ++share.all;
            }
        }
        const Share all{lines[0].told + lines[1].told, lines[0].all + lines[1].all};
        auto figures = [](const Share& share) {
            std::ostringstream out;
            out << share.told << " of " << share.all << " (" << std::fixed << std::setprecision(2) << share.Percent()
                << "%)";
            return out.str();
        };
        std::cout << c.language << " in " << c.encoding << ": " << pageShare.told << " of " << pageShare.all
                  << " pages told (" << leftOut << " left out, not all in " << c.encoding << "); short lines told "
                  << figures(all) << ", lists' half " << figures(lines[1]) << ", other half " << figures(lines[0])
                  << "\n";
        for (const Share& share : lines) {
            EXPECT_GT(share.all, 1000);
            EXPECT_GE(share.Percent(), c.linesTarget);
        }
    }
}

class Big5Kernel : public tavrel_test::DetectKernelTest {
protected:
    tavrel::detail::DetectionTally TallyInPieces(const std::string& text, std::size_t piece) const
    {
        EncodingDetector detector(tavrel::detail::TextScansFor(GetParam()), true);
        for (std::size_t at = 0; at < text.size(); at += piece)
            detector.Add(std::string_view(text).substr(at, piece));
        return tavrel::detail::TallyOf(detector);
    }
};

std::string Big5(const char* utf8) { return tavrel_test::Iconv("CP950", "UTF-8", utf8); }

bool HasCodeIn(const std::u32string& text, char32_t from, char32_t to)
{
    for (char32_t c : text)
        if (c >= from && c <= to)
            return true;
    return false;
}

// `bytes` read in `encoding`, as code points (through UTF-8, which every
// system's decoder writes).
std::u32string ReadAs(const char* encoding, const std::string& bytes)
{
    const std::string utf8 = tavrel_test::Iconv("UTF-8", encoding, bytes);
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        text += c;
        i += length;
    }
    return text;
}

// Short traditional texts whose Big5 bytes GBK reads as kana, Cyrillic,
// Greek, box drawing or rare hanzi (the test shows it, with iconv): Big5.
// (Two characters may read well both ways: 參數 is 把计 in GBK, and GBK.)
TEST_P(Big5Kernel, Big5ThatReadsAsOddGbkIsBig5)
{
    struct Row {
        const char* text;
        char32_t from, to;  // what the GBK reading shows
    };
    const Row rows[] = {
        {"中文", 0x3040, 0x30FF},  // いゅ: kana
        {"文件", 0x3040, 0x30FF},  // ゅン
        {"我是", 0x0400, 0x04FF},  // и琌: Cyrillic
        {"我要", 0x0400, 0x04FF},  // и璶
        {"所有", 0x2500, 0x257F},  // ┮Τ: box drawing
        {"抱歉", 0x2500, 0x257F},  // ╆簆
        {"程式", 0x0391, 0x03C9},  // 祘Α: Greek
        {"選項", 0x4E00, 0x9FFF},  // 匡兜: hanzi, but rare ones
        {"顯示", 0x4E00, 0x9FFF},  // 陪ボ
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string bytes = Big5(row.text);
        ASSERT_TRUE(tavrel_test::Decodes("GBK", bytes)) << "not GBK too: tests nothing";
        EXPECT_TRUE(HasCodeIn(ReadAs("GBK", bytes), row.from, row.to));
        EXPECT_EQ(Detect(bytes), TextEncoding::Big5);
        EXPECT_EQ(Detect("Error: " + bytes + " (2)\r\n"), TextEncoding::Big5);
    }
}

// Simplified texts, whose GBK bytes are Big5 too, stay GBK; and so does a
// Big5 text broken by what only GBK has (a trail byte 0x80-0xA0), or cut in
// a character, or holding 0x80 or 0xFF.
TEST_P(Big5Kernel, GbkAndWhatIsNotBig5StayGbk)
{
    for (const char* text : {"简体中文测试", "文件不存在", "请输入密码：", "目录", "小时", "帮助"}) {
        const std::string gbk = tavrel_test::Iconv("GBK", "UTF-8", text);
        ASSERT_TRUE(tavrel_test::Decodes("CP950", gbk)) << text << ": not Big5 too, tests nothing";
        EXPECT_EQ(Detect(gbk), TextEncoding::Gbk) << text;
    }
    const std::string big5 = Big5("繁體中文測試，這是說明");
    ASSERT_EQ(Detect(big5), TextEncoding::Big5);
    for (const char* tail : {"\xA4\x80", "\xA4\xA0", "\xA4", "\x80", "\xFF", "\xA4\x30"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        EXPECT_EQ(Detect(big5 + tail), TextEncoding::Gbk);
        EXPECT_EQ(Detect(tail + std::string(" ") + big5), TextEncoding::Gbk);
    }
}

// A text whose two readings weigh the same is GBK, as is one Big5 leads by
// no more than the margin; every two-byte character alone (but those that
// are UTF-8 too, told from UTF-8 first) is Big5 only when it leads by more.
TEST_P(Big5Kernel, ATieIsGbk)
{
    int ties = 0, big5 = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if ((trail > 0x7E && trail < 0xA1) || (lead >= 0xC2 && lead <= 0xF4 && trail < 0xC0))
                continue;
            const std::string text{static_cast<char>(lead), static_cast<char>(trail), '\n'};
            const std::int64_t ahead =
                tavrel::detail::Big5FrequencyWeight(static_cast<unsigned char>(lead),
                                                    static_cast<unsigned char>(trail)) -
                tavrel::detail::GbkFrequencyWeight(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            const TextEncoding expected = ahead > tavrel::detail::kBig5Margin ? TextEncoding::Big5 : TextEncoding::Gbk;
            ties += ahead == 0;
            big5 += expected == TextEncoding::Big5;
            ASSERT_EQ(Detect(text), expected) << std::hex << lead << " " << trail << " ahead " << std::dec << ahead;
        }
    }
    EXPECT_GT(ties, 1000);
    EXPECT_GT(big5, 100);
    // Two characters that are ties: still GBK.
    EXPECT_EQ(Detect("\xFA\x40\xFA\x41"), TextEncoding::Gbk);
}

// Big5 pages and texts handed over in pieces of any size score as whole.
TEST_P(Big5Kernel, PiecesScoreAsTheWholeText)
{
    // A few pages' starts, read once for every kernel.
    static const std::vector<std::string> pageStarts = [] {
        int leftOut = 0;
        std::vector<std::string> starts;
        const std::vector<EncodedPage> pages = EncodedPages("zh_TW", "CP950", leftOut);
        for (std::size_t k = 0; k < pages.size(); k += 97)
            starts.push_back(pages[k].bytes.substr(0, 12000));
        return starts;
    }();
    std::vector<std::string> texts = {Big5("中文"), Big5("許功蓋乙") + "abc", Big5("繁體中文測試 ABC, 123.\n")};
    texts.insert(texts.end(), pageStarts.begin(), pageStarts.end());
    for (const std::string& text : texts) {
        const tavrel::detail::DetectionTally whole = TallyInPieces(text, text.size() + 1);
        EXPECT_EQ(whole.encoding, TextEncoding::Big5) << text.substr(0, 60);
        for (std::size_t piece : {1, 2, 3, 7, 64, 4093}) {
            const tavrel::detail::DetectionTally pieces = TallyInPieces(text, piece);
            EXPECT_EQ(pieces.encoding, whole.encoding) << piece;
            EXPECT_EQ(pieces.big5, whole.big5) << piece;
            EXPECT_EQ(pieces.maybeBig5, whole.maybeBig5) << piece;
        }
    }
}

std::string KernelParamName(const testing::TestParamInfo<Kernel>& info)
{
    return tavrel::detail::KernelName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Big5Kernel, testing::ValuesIn(tavrel::detail::kKernels), KernelParamName);

}  // namespace
