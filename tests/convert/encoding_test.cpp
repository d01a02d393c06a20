// DetectTextEncoding on texts that are well-formed both as UTF-8 and as GBK,
// where it has to weigh which reading is the more plausible; with each code
// path's scans.
#include "convert/text_encoding.h"
#include "convert/simd.h"
#include "convert/text_scans.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "detect_kernel.h"
#include "iconv_text.h"
#include "random_gbk.h"
#include "random_utf8.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;
using tavrel_test::Decodes;

// Each test runs on every kernel, skipped where the machine or the build lacks it.
class KernelTest : public tavrel_test::DetectKernelTest {};

class DetectAmbiguousText : public KernelTest {};
class EncodingDetectorTest : public KernelTest {};

bool HasNonAscii(const std::string& bytes)
{
    for (unsigned char b : bytes)
        if (b >= 0x80)
            return true;
    return false;
}

// Both readings valid, or the row tests nothing.
void ExpectAmbiguous(const std::string& bytes)
{
    EXPECT_TRUE(HasNonAscii(bytes));
    EXPECT_TRUE(Decodes("UTF-8", bytes)) << "not UTF-8";
    EXPECT_TRUE(Decodes("GBK", bytes)) << "not GBK";
}

// Real Chinese, whose GBK bytes happen to be well-formed UTF-8 too.
TEST_P(DetectAmbiguousText, GbkWordsAndLinesThatReadAsUtf8StayGbk)
{
    const char* const texts[] = {
        "目录",      // Ŀ¼
        "为:",       // Ϊ:
        "小时",      // Сʱ
        "谢谢",      // лл: two Cyrillic letters are no more than two hanzi
        "小写",      // Сд
        "未知",      // δ֪
        "系统",      // ϵͳ
        "模式",      // ģʽ
        "状态",      // ״̬
        "通知",      // ֪ͨ
        "前缀",      // ǰ׺
        "摘要",      // ժҪ
        "图片",      // ͼƬ
        "停止",      // ֹͣ
        "全选",      // ȫѡ
        "私钥",      // ˽Կ
        "欧元",      // ŷԪ
        "水平",      // ˮƽ
        "页眉",      // ҳü
        "女士",      // Ůʿ
        "一些",      // һЩ
        "也要写",    // ҲҪд: Cyrillic, but Ҳ and Ҫ are letters few languages use
        "一些小写",  // һЩСд: a capital after a small letter
        "Q群",       // QȺ: a rare letter beside ASCII ones
        "同IP",      // a combining mark with no letter before it
        "64位",      // 64λ
        "32位系统",  // 32λϵͳ
        "未知状态",  // δ֪״̬
        "唯一 ID", "git目录", "Gamma 值(_G)", "RSS 摘要",
        "printf(\"%d位\\n\", bits);",  // dλ: ASCII run into Greek
        "%H   小时 (00..23)", "cd [-L|[-P [-e]] [-@]] [目录]",
        // One common hanzi, read in UTF-8 as a lone accented letter.
        "猫", "茅", "贸", "么", "貌", "氓", "酶", "猫.", "茅:", "贸1", "么\n", "貌. ", "1 酶", "氓 1", "卤",
        "掳:",  // ± and ° with no letter about them
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string gbk = tavrel_test::Iconv("GBK", "UTF-8", text);
        ExpectAmbiguous(gbk);
        EXPECT_EQ(Detect(gbk), TextEncoding::Gbk);
    }
}

// Real UTF-8 whose bytes happen to be well-formed GBK too (read as GBK,
// "café" is "caf茅", a common hanzi, and "αβγ" three of them).
TEST_P(DetectAmbiguousText, Utf8TextsThatReadAsGbkStayUtf8)
{
    const char* const texts[] = {
        "café",
        "cafe\u0301",  // decomposed
        "naïve",
        "25°C",
        "Привет мир",
        "αβγ",
        "résumé",
        "Ελληνικά",
        "Größe",
        "Straße",
        "São Paulo",
        "déjà vu",
        "crème brûlée",
        "¿Qué tal?",
        "Zürich",
        "Kraków",
        "Dvořák",
        "İstanbul",
        "Tōkyō",
        "Việt Nam",
        "Москва",
        "Ошибка",
        "Добро пожаловать",
        "Қазақстан",
        "Copyright © 2024",
        "pH 7±0.5",
        "O ficheiro é antigo.",
        "Il file è vuoto.",
        "é bom",
        "25 °C",
        "± 0.5 mm",
        "Респу́блика",  // with a stress mark
        "printf(\"\\nОшибка\");",
        "4 ТиБ",
        "bayt'ı",
        "Hawaiʻi",
        "CHƯƠNG",
        "Kürdəmir",
        "你好",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ExpectAmbiguous(text);
        EXPECT_EQ(Detect(text), TextEncoding::Utf8);
    }
}

// Of the GBK characters whose two bytes also make one UTF-8 character, each
// alone in a file: those of GB2312 (trail byte 0xA1 and above) are GBK, as
// their UTF-8 readings (a lone letter, a sign, one Greek or Cyrillic letter)
// are no evidence. The rest are GBK's rare additions, which the GBK reading
// counts against itself: how many of them are read as UTF-8 is printed.
TEST_P(DetectAmbiguousText, OneGbkCharacterAloneThatIsUtf8Too)
{
    int both = 0, utf8 = 0, gb2312 = 0;
    for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
        for (unsigned trail = 0x80; trail <= 0xBF; ++trail) {
            const std::string text{static_cast<char>(lead), static_cast<char>(trail)};
            if (!Decodes("GBK", text))
                continue;
            ++both;
            for (const char* after : {"", ".", ":", "1", "\n"}) {
                const bool isUtf8 = Detect(text + after) == TextEncoding::Utf8;
                if (*after == '\0')
                    utf8 += isUtf8;
                if (trail >= 0xA1) {
                    ++gb2312;
                    EXPECT_FALSE(isUtf8) << tavrel_test::Iconv("UTF-8", "GBK", text) << " followed by \"" << after
                                         << "\" reads as " << text;
                }
            }
        }
    }
    EXPECT_GT(both, 1900);
    EXPECT_GT(gb2312, 4000);
    std::cout << utf8 << " of " << both << " such characters alone are read as UTF-8\n";
    RecordProperty("ReadAsUtf8", utf8);
}

// Evidence is summed over the whole text: what comes last counts as much as
// what comes first.
TEST_P(DetectAmbiguousText, DecidesOnTheWholeText)
{
    const std::string ascii = " " + std::string(1 << 20, 'x') + " ";
    const std::string gbkWord = tavrel_test::Iconv("GBK", "UTF-8", "目录");
    EXPECT_EQ(Detect(gbkWord + ascii + "Привет мир"), TextEncoding::Utf8);
    EXPECT_EQ(Detect("25°C" + ascii + gbkWord), TextEncoding::Gbk);
}

// Well-formed UTF-8 that GBK cannot read is UTF-8, however it reads: here
// U+E001 (private use) leaves a GBK lead byte at the end or before '1'.
TEST_P(DetectAmbiguousText, Utf8ThatIsNotGbkIsUtf8)
{
    const std::string gbkWord = tavrel_test::Iconv("GBK", "UTF-8", "目录");
    EXPECT_EQ(Detect(gbkWord + "\xEE\x80\x81"), TextEncoding::Utf8);
    // clang-format off
    EXPECT_EQ(Detect(gbkWord + "\xEE\x80\x81" "1"), TextEncoding::Utf8);
    // clang-format on
}

// Bytes that are not well-formed UTF-8 are GBK, however UTF-8 the rest reads.
TEST_P(DetectAmbiguousText, NotUtf8IsGbkWhateverCameBefore)
{
    const char* const tails[] = {
        "\xC0\x80",         "\xC1\xBF", "\xE0\x80\x80", "\xF0\x80\x80\x80",  // overlong
        "\xED\xA0\x80",                                                      // surrogate
        "\xF4\x90\x80\x80",                                                  // above U+10FFFF
        "\xE4\xB8",         "\x80",     "\xFF",
    };
    for (const char* tail : tails) {
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        EXPECT_EQ(Detect(std::string("Привет мир, 中文 ") + tail), TextEncoding::Gbk);
    }
}

// Handed over in pieces cut anywhere, a text is told as it is whole: the
// scores are summed across the seams, whatever falls on them.
TEST_P(EncodingDetectorTest, PiecesCutAnywhereGiveTheWholeTextsResult)
{
    const std::string gbk = tavrel_test::Iconv("GBK", "UTF-8", "目录 小时 谢谢");
    std::vector<std::pair<std::string, TextEncoding>> texts = {
        {gbk, TextEncoding::Gbk},
        {"café naïve 25°C Привет мир αβγ", TextEncoding::Utf8},
        {gbk + " " + std::string(3000, 'x') + " Привет мир", TextEncoding::Utf8},
        {"25°C " + std::string(3000, 'x') + gbk, TextEncoding::Gbk},
        {"\xEF\xBB\xBF" + gbk, TextEncoding::Utf8},
        {"Привет мир, 中文 \xE4\xB8", TextEncoding::Gbk},
        {std::string(5000, 'a'), TextEncoding::Gbk},
    };
    tavrel_test::RandomGbk randomGbk(20241220);
    tavrel_test::RandomUtf8 randomUtf8(20241221);
    for (int i = 0; i < 200; ++i) {
        const std::string text = i % 2 ? randomGbk.Text() : randomUtf8.Text();
        texts.emplace_back(text, Detect(text));
    }
    for (const auto& [text, encoding] : texts) {
        ASSERT_EQ(Detect(text), encoding) << testing::PrintToString(text.substr(0, 60));
        for (std::size_t piece : {1, 2, 3, 5, 7, 64, 1000}) {
            EncodingDetector detector(tavrel::detail::TextScansFor(GetParam()), true);
            for (std::size_t at = 0; at < text.size(); at += piece)
                detector.Add(std::string_view(text).substr(at, piece));
            ASSERT_EQ(detector.Finish(), encoding)
                << "pieces of " << piece << ": " << testing::PrintToString(text.substr(0, 60));
        }
    }
}

std::string KernelParamName(const testing::TestParamInfo<Kernel>& info)
{
    return tavrel::detail::KernelName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DetectAmbiguousText, testing::ValuesIn(tavrel::detail::kKernels), KernelParamName);
INSTANTIATE_TEST_SUITE_P(Kernels, EncodingDetectorTest, testing::ValuesIn(tavrel::detail::kKernels), KernelParamName);

}  // namespace
