// A converted text shown on a console: where its pieces may be cut, and on
// Windows what the console is given for each encoding.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

namespace {

using platform::ConsoleEncoding;
using platform::WholeCharacters;

struct CutCase {
    const char* what;
    ConsoleEncoding encoding;
    std::string bytes;
    std::size_t whole;
};

class WholeCharactersTest : public testing::TestWithParam<CutCase> {};

TEST_P(WholeCharactersTest, HoldsBackOnlyACutCharacter)
{
    const CutCase& c = GetParam();
    EXPECT_EQ(WholeCharacters(c.bytes, c.encoding), c.whole) << c.what;
}

// 中 is D6 D0 in GBK, A4 A4 in Big5, E4 B8 AD in UTF-8; 😀 is F0 9F 98 80,
// D83D DE00 in UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeCharactersTest,
    testing::Values(
        CutCase{"GBK whole", ConsoleEncoding::Gbk, "a\xD6\xD0", 3},
        CutCase{"GBK lead byte at the end", ConsoleEncoding::Gbk, "a\xD6\xD0\xD6", 3},
        // D0 D6 D0: the last D0 is a lead only when read from the start.
        CutCase{"GBK trail byte that looks like a lead", ConsoleEncoding::Gbk, "\xD6\xD0\xD6\xD0", 4},
        CutCase{"GBK lead then a trail-looking lead", ConsoleEncoding::Gbk, "\xD6\xD0\xD6", 2},
        CutCase{"GBK lead before a byte no trail can be", ConsoleEncoding::Gbk, "\xD6\n", 2},
        CutCase{"GBK 0x7F is no trail", ConsoleEncoding::Gbk, "\x81\x7F\x81", 2},
        CutCase{"Big5 whole", ConsoleEncoding::Big5, "\xA4\xA4\xA4\xE5", 4},
        CutCase{"Big5 lead byte at the end", ConsoleEncoding::Big5, "\xA4\xA4\xA4", 2},
        CutCase{"Big5 0x80 is no trail", ConsoleEncoding::Big5, "\xA4\x80\xA4", 2},
        CutCase{"UTF-8 whole", ConsoleEncoding::Utf8, "a\xE4\xB8\xAD", 4},
        CutCase{"UTF-8 one byte of three", ConsoleEncoding::Utf8, "a\xE4", 1},
        CutCase{"UTF-8 two bytes of three", ConsoleEncoding::Utf8, "a\xE4\xB8", 1},
        CutCase{"UTF-8 three bytes of four", ConsoleEncoding::Utf8, "a\xF0\x9F\x98", 1},
        CutCase{"UTF-8 four of four", ConsoleEncoding::Utf8, "a\xF0\x9F\x98\x80", 5},
        CutCase{"UTF-8 a stray continuation byte", ConsoleEncoding::Utf8, "a\x80", 2},
        CutCase{"UTF-16LE whole", ConsoleEncoding::Utf16Le, std::string("\x2D\x4E\x61\x00", 4), 4},
        CutCase{"UTF-16LE half a unit", ConsoleEncoding::Utf16Le, std::string("\x2D\x4E\x61", 3), 2},
        CutCase{"UTF-16LE high surrogate at the end", ConsoleEncoding::Utf16Le, std::string("\x61\x00\x3D\xD8", 4), 2},
        CutCase{"UTF-16LE pair", ConsoleEncoding::Utf16Le, std::string("\x3D\xD8\x00\xDE", 4), 4},
        CutCase{"UTF-16BE high surrogate at the end", ConsoleEncoding::Utf16Be, std::string("\x00\x61\xD8\x3D", 4), 2},
        CutCase{"UTF-16BE low surrogate at the end", ConsoleEncoding::Utf16Be, std::string("\xD8\x3D\xDE\x00", 4), 4}));

#ifdef _WIN32

// What a console would be given, a write at a time.
struct Console {
    std::vector<std::wstring> writes;
    platform::ConsoleText::UnitsWrite Writer()
    {
        return [this](const wchar_t* units, std::size_t count) {
            writes.emplace_back(units, count);
            return std::error_code();
        };
    }
    std::wstring Shown() const
    {
        std::wstring all;
        for (const std::wstring& write : writes)
            all += write;
        return all;
    }
};

// `text` handed over in pieces of `piece` bytes, then ended.
std::wstring ShowInPieces(ConsoleEncoding encoding, const std::string& text, std::size_t piece, Console& console)
{
    platform::ConsoleText shown(encoding, console.Writer());
    for (std::size_t at = 0; at < text.size(); at += piece)
        EXPECT_FALSE(shown.Write(text.substr(at, piece)));
    EXPECT_FALSE(shown.Finish());
    return console.Shown();
}

std::string Repeated(const std::string& unit, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}
std::wstring Repeated(const std::wstring& unit, std::size_t times)
{
    std::wstring text;
    for (std::size_t i = 0; i < times; ++i)
        text += unit;
    return text;
}

struct LongCase {
    const char* what;
    ConsoleEncoding encoding;
    std::string unit;    // one stretch of the text, in its encoding
    std::wstring shown;  // the same, as the console shows it
};

class ConsoleTextTest : public testing::TestWithParam<LongCase> {};

// A text far longer than one console write, handed over in pieces of odd
// sizes, reaches the console whole: no character lost or split, whatever
// piece it was cut in, and no write ends between a surrogate pair's halves.
TEST_P(ConsoleTextTest, LongTextShownWholeInPiecesOfAnySize)
{
    const LongCase& c = GetParam();
    const std::size_t times = 30000 / c.shown.size() + 1;  // several writes of 8192 units
    const std::string text = Repeated(c.unit, times);
    const std::wstring expected = Repeated(c.shown, times);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4097}, text.size()}) {
        Console console;
        EXPECT_EQ(ShowInPieces(c.encoding, text, piece, console), expected) << c.what << ", pieces of " << piece;
        for (const std::wstring& write : console.writes) {
            EXPECT_LE(write.size(), 8192u) << c.what;
            ASSERT_FALSE(write.empty()) << c.what;
            EXPECT_FALSE(IS_HIGH_SURROGATE(write.back())) << c.what << ", pieces of " << piece;
        }
        if (piece == text.size()) {
            EXPECT_GT(console.writes.size(), 3u) << c.what;
        }
    }
}

// Each stretch starts with one byte, so that a double-byte character lies
// across every even cut; 😀 is a surrogate pair in UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTextTest,
    testing::Values(
        LongCase{"GBK", ConsoleEncoding::Gbk, "a\xD6\xD0\xCE\xC4\xA3\xC1\r\n", L"a\u4E2D\u6587\uFF21\r\n"},
        LongCase{"Big5", ConsoleEncoding::Big5, "a\xA4\xA4\xA4\xE5\xA2\xCF\r\n", L"a\u4E2D\u6587\uFF21\r\n"},
        LongCase{"UTF-8", ConsoleEncoding::Utf8, "a\xE4\xB8\xAD\xF0\x9F\x98\x80\r\n", L"a\u4E2D\U0001F600\r\n"},
        LongCase{"UTF-16LE", ConsoleEncoding::Utf16Le, std::string("a\0\x2D\x4E\x3D\xD8\x00\xDE\r\0\n\0", 12),
                 L"a\u4E2D\U0001F600\r\n"},
        LongCase{"UTF-16BE", ConsoleEncoding::Utf16Be, std::string("\0a\x4E\x2D\xD8\x3D\xDE\x00\0\r\0\n", 12),
                 L"a\u4E2D\U0001F600\r\n"},
        // 8192 units in, the first write would end between the halves of a pair.
        LongCase{"surrogate pairs", ConsoleEncoding::Utf8, "a" + Repeated("\xF0\x9F\x98\x80", 3),
                 L"a\U0001F600\U0001F600\U0001F600"}));

struct BadCase {
    const char* what;
    ConsoleEncoding encoding;
    std::string bytes;
    std::wstring shown;
};

class ConsoleTextBadBytesTest : public testing::TestWithParam<BadCase> {};

// Bytes that do not decode show as U+FFFD, as WriteText shows them, and
// leave what is around them as it is; a mark at the start is not shown.
TEST_P(ConsoleTextBadBytesTest, ShownAsReplacement)
{
    const BadCase& c = GetParam();
    for (std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
        Console console;
        EXPECT_EQ(ShowInPieces(c.encoding, c.bytes, piece, console), c.shown) << c.what << ", pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTextBadBytesTest,
    testing::Values(
        BadCase{"GBK lead byte cut at the end", ConsoleEncoding::Gbk, "a\xD6", L"a\uFFFD"},
        BadCase{"GBK lead byte before a newline", ConsoleEncoding::Gbk, "\xD6\na", L"\uFFFD\na"},
        BadCase{"GBK lead byte before 0x7F", ConsoleEncoding::Gbk, "\x81\x7F\xD6\xD0", L"\uFFFD\x7F\u4E2D"},
        BadCase{"Big5 lead byte before a newline", ConsoleEncoding::Big5, "\xA4\n\xA4\xA4", L"\uFFFD\n\u4E2D"},
        BadCase{"UTF-8 stray continuation byte", ConsoleEncoding::Utf8, "a\x80z", L"a\uFFFDz"},
        BadCase{"UTF-8 cut at the end", ConsoleEncoding::Utf8, "a\xE4\xB8", L"a\uFFFD"},
        BadCase{"UTF-8 mark", ConsoleEncoding::Utf8, "\xEF\xBB\xBF\xE4\xB8\xAD", L"\u4E2D"},
        BadCase{"UTF-16LE mark", ConsoleEncoding::Utf16Le, std::string("\xFF\xFE\x2D\x4E", 4), L"\u4E2D"},
        BadCase{"UTF-16BE mark, a lone low surrogate", ConsoleEncoding::Utf16Be,
                std::string("\xFE\xFF\xDE\x00\x4E\x2D", 6), L"\uFFFD\u4E2D"},
        BadCase{"UTF-16LE high surrogate at the end", ConsoleEncoding::Utf16Le, std::string("a\0\x3D\xD8", 4),
                L"a\uFFFD"},
        BadCase{"UTF-16LE half a unit at the end", ConsoleEncoding::Utf16Le, std::string("a\0\x2D", 3), L"a\uFFFD"}));

#endif  // _WIN32

}  // namespace
