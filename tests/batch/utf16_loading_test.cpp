// UTF-16 files, told by their byte-order mark: loaded in units in either byte
// order, refused for what is not UTF-16 text, and streamed, piped and
// counted as they are converted whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "append_sink.h"
#include "batch/convert_thread.h"
#include "batch/text_loading.h"
#include "platform/platform.h"
#include "test_files.h"
#include "utf16_bytes.h"

using namespace tavrel;

namespace {

using namespace std::string_literals;
using tavrel_test::Utf16Bytes;

constexpr bool kByteOrders[] = {false, true};  // little endian, big endian

TextEncoding OrderOf(bool bigEndian) { return bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le; }
const char* NameOf(bool bigEndian) { return bigEndian ? "big endian" : "little endian"; }

struct Utf16Case {
    const char* name;
    std::u16string bytes;  // after the mark
    std::u16string text;   // as loaded, after the mark
};

class Utf16TextTest : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16TextTest, LoadsInUnitsInItsByteOrder)
{
    for (bool bigEndian : kByteOrders) {
        SCOPED_TRACE(NameOf(bigEndian));
        const LoadedText loaded = NormaliseText(Utf16Bytes(GetParam().bytes, bigEndian));
        ASSERT_EQ(loaded.status, LoadStatus::Ok) << loaded.reason;
        EXPECT_EQ(loaded.encoding, OrderOf(bigEndian));
        EXPECT_EQ(loaded.text, Utf16Bytes(GetParam().text, bigEndian));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16TextTest,
    testing::Values(
        Utf16Case{"LineEnds", u"a\r\nb\nc", u"a\r\nb\r\nc\r\n"},
        Utf16Case{"LoneCrKept", u"a\rb\r", u"a\rb\r\r\n"},
        Utf16Case{"CrCrLfKeepsTheFirstCr", u"a\r\r\nb", u"a\r\r\nb\r\n"},
        Utf16Case{"CtrlZEndsTheText", u"ab\x1A" u"c\n", u"ab\r\n"},
        // The mark is the text's first character, as UTF-8's is.
        Utf16Case{"MarkOnly", u"", u"\r\n"},
        Utf16Case{"EmptyAfterTheMark", u"\x1A" u"abc\n", u"\r\n"},
        // Units whose bytes are CR, LF or 0x1A are characters like any other.
        Utf16Case{"BytesOfLineEndsInOtherUnits", u"\u0A0D\u0D0A\u1A00\u0A00\u4E0A\n",
                  u"\u0A0D\u0D0A\u1A00\u0A00\u4E0A\r\n"},
        // A NUL byte that is half of a unit is no NUL.
        Utf16Case{"NulBytesInUnits", u"\u0100\u4E00\u3000", u"\u0100\u4E00\u3000\r\n"},
        Utf16Case{"SurrogatePair", u"\U00020000\n", u"\U00020000\r\n"},
        Utf16Case{"UnpairedSurrogates", u"\xD800" u"a\xDC00\n\xDBFF", u"\xD800" u"a\xDC00\r\n\xDBFF\r\n"}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return info.param.name; });
// clang-format on

// The scan passes over several units at a time: a line end, a 0x1A or a NUL
// at every place among them is found all the same.
TEST(Utf16Text, ControlsAreFoundWhereverTheyFall)
{
    for (bool bigEndian : kByteOrders) {
        for (std::size_t at = 0; at < 12; ++at) {
            SCOPED_TRACE(std::string(NameOf(bigEndian)) + ", unit " + std::to_string(at));
            std::u16string text = u"\u4E2D\uFF21bcdefghijk\u3000";
            const std::u16string before = text.substr(0, at), after = text.substr(at + 1);
            text[at] = u'\n';
            EXPECT_EQ(NormaliseText(Utf16Bytes(text, bigEndian)).text,
                      Utf16Bytes(before + u"\r\n" + after + u"\r\n", bigEndian));
            text[at] = u'\x1A';
            EXPECT_EQ(NormaliseText(Utf16Bytes(text, bigEndian)).text, Utf16Bytes(before + u"\r\n", bigEndian));
            text[at] = u'\0';
            // FF FE 00 00 is UTF-32's mark.
            EXPECT_EQ(NormaliseText(Utf16Bytes(text, bigEndian)).status,
                      at == 0 && !bigEndian ? LoadStatus::Utf32Text : LoadStatus::NotText);
        }
    }
}

TEST(Utf16Refusal, WhatIsNotUtf16TextIsRefusedWithItsReason)
{
    const std::string notText = "不是文本文件", badUtf16 = "不是有效的 UTF-16 文本";
    for (bool bigEndian : kByteOrders) {
        SCOPED_TRACE(NameOf(bigEndian));
        const struct {
            const char* name;
            std::string bytes;
            std::string reason;
        } cases[] = {
            // clang-format off
            {"NulUnit", Utf16Bytes(u"a\0b\n"s, bigEndian), notText},
            {"NulUnitAfterCtrlZ", Utf16Bytes(u"a\x1A" u"b\0"s, bigEndian), notText},
            {"OddLength", Utf16Bytes(u"ab\r\n", bigEndian) + "c", badUtf16},
            {"MarkAndOneByte", Utf16Bytes(u"", bigEndian) + "a", badUtf16},
            // Without its mark UTF-16 is not told from a binary file.
            {"NoMark", Utf16Bytes(u"ab\r\n", bigEndian, false), notText},
            {"Utf32", bigEndian ? "\0\0\xFE\xFF\0\0\0a"s : "\xFF\xFE\0\0a\0\0\0"s, "不支持 UTF-32 编码的文件"},
        };
        // clang-format on
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const LoadedText loaded = NormaliseText(c.bytes);
            EXPECT_NE(loaded.status, LoadStatus::Ok);
            EXPECT_EQ(loaded.reason, c.reason);
            EXPECT_TRUE(loaded.text.empty());
        }
    }
}

// A run for another encoding refuses a UTF-16 file, small or scanned, and says both.
TEST(Utf16Refusal, ARunForAnotherEncodingNamesBoth)
{
    tavrel_test::TempFolder folder;
    const struct {
        EncodingChoice choice;
        const char* reason;
    } cases[] = {
        {EncodingChoice::Gbk, "文件是 UTF-16 编码，不是指定的 GBK"},
        {EncodingChoice::Utf8, "文件是 UTF-16 编码，不是指定的 UTF-8"},
        {EncodingChoice::Big5, "文件是 UTF-16 编码，不是指定的 Big5"},
    };
    for (bool bigEndian : kByteOrders) {
        const std::string bytes = Utf16Bytes(u"ABC \u4E2D\u6587\r\n", bigEndian);
        tavrel_test::WriteFile(folder / "utf16.txt", bytes);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(NameOf(bigEndian)) + ", " + c.reason);
            const LoadedText loaded = NormaliseOwnedText(bytes, c.choice);
            EXPECT_EQ(loaded.reason, c.reason);
            EXPECT_TRUE(loaded.text.empty());
            platform::InputFile file;
            ASSERT_FALSE(file.Open(folder / "utf16.txt"));
            const TextFileScan scan = ScanTextFile(file, nullptr, c.choice);
            EXPECT_EQ(LoadFailureReason(scan.status), c.reason);
        }
        EXPECT_EQ(NormaliseOwnedText(bytes, EncodingChoice::Auto).encoding, OrderOf(bigEndian));
    }
}

TEST(FindPieceCut, Utf16EndsBetweenUnitsNeverInAPairACrLfOrARunOfSpaces)
{
    const struct {
        std::u16string piece;
        std::size_t cut;  // in units
    } cases[] = {
        {u"ab\ncd", 3},        {u"a\r\nb ", 3},      {u"ab\r", 2},  // the CR may start a CR LF
        {u"ab\xD800", 2},                                           // the pair goes on in the next piece
        {u"a\xD800\xDC00", 3}, {u"a\xDC00", 2},                     // an unpaired low surrogate ends where it is
        {u"a  ", 1},           {u"a\r\r", 2},        {u"  ", 0},
        {u"\xD800", 0},        {u"       ", 6},       // spaces only: three at a time
        {u"\u3000\u3000", 2},  {u"\u0A00\u000D", 1},  // units, not bytes: 0A is no line feed here
    };
    for (bool bigEndian : kByteOrders) {
        for (const auto& c : cases) {
            const std::string piece = Utf16Bytes(c.piece, bigEndian, false);
            EXPECT_EQ(FindPieceCut(piece, OrderOf(bigEndian)), 2 * c.cut)
                << NameOf(bigEndian) << " " << testing::PrintToString(piece);
            // A last odd byte is not a unit yet.
            EXPECT_EQ(FindPieceCut(piece + "\x0A", OrderOf(bigEndian)), 2 * c.cut);
        }
    }
}

// Random UTF-16 text of the units the rules and the table look at.
std::string RandomUtf16(std::mt19937& random, bool bigEndian, std::size_t units)
{
    const char16_t alphabet[] = {u'a',
                                 u' ',
                                 u' ',
                                 u'\r',
                                 u'\n',
                                 u'A',
                                 u'.',
                                 u'!',
                                 u'\u3000',
                                 u'\uFF21',
                                 u'\u3002',
                                 u'\uFF01',
                                 u'\u4E2D',
                                 char16_t{0xD800},
                                 char16_t{0xDC00},
                                 u'\u0A0D',
                                 u'\u1A00'};
    std::u16string text(units, u' ');
    for (char16_t& unit : text)
        unit = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
    return Utf16Bytes(text, bigEndian);
}

ByteReader MemoryReader(const std::string& bytes)
{
    return [&bytes](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
        got = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, got);
        return std::error_code();
    };
}

// Read in pieces of any size, odd ones too, a UTF-16 text loads, converts
// and counts as it does whole.
TEST(ConvertPieces, Utf16PiecesOfAnySizeJoinToTheWholeConversion)
{
    std::mt19937 random(20241219);
    for (int round = 0; round < 156; ++round) {
        const bool bigEndian = round % 2 == 1;
        const TextEncoding encoding = OrderOf(bigEndian);
        const std::string bytes = RandomUtf16(random, bigEndian, 1 + random() % 200);
        const ConvertMode mode = round % 4 < 2 ? ConvertMode::HalfToFull : ConvertMode::FullToHalf;
        const std::size_t pieceSize = 1 + static_cast<std::size_t>(round % 13) * 3;
        const LoadedText whole = NormaliseText(bytes);
        ASSERT_EQ(whole.status, LoadStatus::Ok);
        ASSERT_EQ(whole.encoding, encoding);

        PieceReader reader(MemoryReader(bytes), bytes.size(), encoding, pieceSize);
        std::string joined;
        ASSERT_TRUE(ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); },
                                  mode, encoding, static_cast<std::size_t>(round % 3), tavrel_test::AppendTo(joined)));
        ASSERT_EQ(joined, ConvertWidth(whole.text, mode, encoding)) << testing::PrintToString(bytes);

        PieceReader counted(MemoryReader(bytes), bytes.size(), encoding, pieceSize);
        WidthCounts counts;
        ASSERT_TRUE(CountPieces([&counted](std::string& piece, bool& final) { return counted.Next(piece, final); },
                                mode, encoding, WidthSelection(), counts));
        ASSERT_EQ(counts, CountWidthChanges(whole.text, mode, encoding)) << testing::PrintToString(bytes);
    }
}

// A large UTF-16 text: lines of both widths, surrogate pairs and runs of
// spaces, a 0x1A unit near its end; a few MiB, above the size from which
// files are streamed.
std::string LargeUtf16(bool bigEndian)
{
    std::u16string text;
    for (int i = 0; text.size() < (std::size_t{5} << 19); ++i)
        text += i % 2 ? u"ABC, abc.    \uFF21\uFF22\uFF23\u3000\u3002\U00020000\r\n" : u"\u4E2D\u6587 123!\n";
    // clang-format off
    text += u"tail\x1A" u"after\n";
    // clang-format on
    return Utf16Bytes(text, bigEndian);
}

TEST(ConvertTextFile, ALargeUtf16FileStreamsAsItConvertsWhole)
{
    tavrel_test::TempFolder folder;
    for (bool bigEndian : kByteOrders) {
        SCOPED_TRACE(NameOf(bigEndian));
        const ConvertMode mode = bigEndian ? ConvertMode::FullToHalf
                                           : ConvertMode::HalfToFull;  // each order one way: the pieces are the same
        const std::string bytes = LargeUtf16(bigEndian);
        tavrel_test::WriteFile(folder / "large.txt", bytes);
        const LoadedText whole = NormaliseText(bytes);
        ASSERT_EQ(whole.status, LoadStatus::Ok);

        platform::InputFile file;
        ASSERT_FALSE(file.Open(folder / "large.txt"));
        const TextFileScan scan = ScanTextFile(file);
        ASSERT_EQ(scan.status, LoadStatus::Ok);
        EXPECT_EQ(scan.encoding, OrderOf(bigEndian));
        EXPECT_EQ(scan.textEnd, bytes.size() - 14);  // at the 0x1A unit
        std::string converted;
        std::error_code readError;
        // Odd pieces: each is read a whole number of units at a time.
        ASSERT_TRUE(ConvertTextFile(file, scan.textEnd, mode, scan.encoding, 2, tavrel_test::AppendTo(converted),
                                    nullptr, readError, nullptr, 65537));
        EXPECT_TRUE(converted == ConvertWidth(whole.text, mode, scan.encoding));
        WidthCounts counts;
        ASSERT_TRUE(CountTextFile(file, scan.textEnd, mode, scan.encoding, WidthSelection(), counts, nullptr, readError,
                                  65537));
        EXPECT_EQ(counts, CountWidthChanges(whole.text, mode, scan.encoding));
    }
}

// The scan of a large file refuses as loading does, in units.
TEST(ScanTextFile, RefusesWhatIsNotUtf16Text)
{
    tavrel_test::TempFolder folder;
    const std::string text = Utf16Bytes(u"\u4E2D\u6587, 123\n\u0100\u0A00", false);
    const struct {
        const char* name;
        std::string bytes;
        LoadStatus status;
    } cases[] = {
        {"ok.txt", text, LoadStatus::Ok},
        {"odd.txt", text + "a", LoadStatus::BadUtf16Text},
        {"late-nul.txt", text + "\x1A\0\0\0"s, LoadStatus::NotText},
        {"utf32.txt", "\xFF\xFE\0\0a\0\0\0"s, LoadStatus::Utf32Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tavrel_test::WriteFile(folder / c.name, c.bytes);
        platform::InputFile file;
        ASSERT_FALSE(file.Open(folder / c.name));
        EXPECT_EQ(ScanTextFile(file).status, c.status);
        EXPECT_EQ(NormaliseText(c.bytes).status, c.status);
    }
}

#ifndef _WIN32
// Standard input read from a pipe that `bytes` are written into in odd
// pieces, so that reads end inside units.
template <typename Take>
StreamOutcome FromPipe(const std::string& bytes, Take take)
{
    std::signal(SIGPIPE, SIG_IGN);  // a refused stream is left unread
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&bytes, in = ends[1]] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t wrote = ::write(in, bytes.data() + at, std::min<std::size_t>(4099, bytes.size() - at));
            if (wrote <= 0)
                break;
            at += static_cast<std::size_t>(wrote);
        }
        ::close(in);
    });
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    const StreamOutcome outcome = take();
    ::dup2(saved, STDIN_FILENO);  // closes the pipe's last reading end
    ::close(saved);
    writer.join();
    return outcome;
}
#endif

// Piped in, a UTF-16 stream converts and counts as the whole text, small
// (held) or large (spooled, or counted as it is read), and is refused as a
// file is.
TEST(StandardInput, AUtf16StreamConvertsAndCountsAsTheWholeText)
{
#ifdef _WIN32
    GTEST_SKIP() << "standard input is redirected here with dup2, which this test has only on POSIX systems";
#else
    // Small (held) in one byte order, large in the other.
    for (bool bigEndian : kByteOrders) {
        const std::string bytes =
            bigEndian ? LargeUtf16(true) : Utf16Bytes(u"ABC, abc.\n\uFF21\u3000\U00020000 x\r\n", false);
        SCOPED_TRACE(std::string(NameOf(bigEndian)) + (bytes.size() > 1000 ? ", large" : ", small"));
        const LoadedText whole = NormaliseText(bytes);
        ASSERT_EQ(whole.status, LoadStatus::Ok);
        std::string output;
        std::vector<TextEncoding> told;  // before any text, once
        const StreamOutcome converted = FromPipe(bytes, [&] {
            return ConvertStandardInput(
                ConvertMode::HalfToFull, EncodingChoice::Auto,
                [&](std::string_view piece) {
                    EXPECT_EQ(told.size(), 1u);
                    output.append(piece);
                    return true;
                },
                WidthSelection(),
                [&](TextEncoding encoding) {
                    EXPECT_TRUE(output.empty());
                    told.push_back(encoding);
                });
        });
        EXPECT_EQ(converted.status, LoadStatus::Ok) << converted.reason;
        EXPECT_EQ(converted.encoding, OrderOf(bigEndian));
        EXPECT_EQ(told, std::vector<TextEncoding>{OrderOf(bigEndian)});
        EXPECT_TRUE(output == ConvertWidth(whole.text, ConvertMode::HalfToFull, whole.encoding));

        const StreamOutcome counted =
            FromPipe(bytes, [] { return CountStandardInput(ConvertMode::FullToHalf, EncodingChoice::Auto); });
        EXPECT_EQ(counted.status, LoadStatus::Ok) << counted.reason;
        EXPECT_EQ(counted.encoding, OrderOf(bigEndian));
        EXPECT_EQ(counted.counts, CountWidthChanges(whole.text, ConvertMode::FullToHalf, whole.encoding));

        // Refused as a file is: odd, a late NUL unit, a run for GBK files.
        const struct {
            std::string bytes;
            EncodingChoice choice;
            const char* reason;
        } refused[] = {
            {bytes + "x", EncodingChoice::Auto, "不是有效的 UTF-16 文本"},
            {bytes + "\0\0"s, EncodingChoice::Auto, "不是文本文件"},
            {bytes, EncodingChoice::Gbk, "文件是 UTF-16 编码，不是指定的 GBK"},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.reason);
            std::string none;
            EXPECT_EQ(FromPipe(r.bytes,
                               [&] {
                                   return ConvertStandardInput(ConvertMode::HalfToFull, r.choice,
                                                               [&none](std::string_view piece) {
                                                                   none.append(piece);
                                                                   return true;
                                                               });
                               })
                          .reason,
                      r.reason);
            EXPECT_TRUE(none.empty());
            EXPECT_EQ(FromPipe(r.bytes, [&] { return CountStandardInput(ConvertMode::HalfToFull, r.choice); }).reason,
                      r.reason);
        }
    }
#endif
}

// The worker converts a UTF-16 file in its byte order, and tells the row its encoding.
TEST(ConvertThread, ConvertsAUtf16FileInItsByteOrder)
{
    tavrel_test::TempFolder in, out;
    std::vector<std::string> files, expected;
    for (bool bigEndian : kByteOrders) {
        const std::string bytes = Utf16Bytes(u"ABC, abc.\n\uFF21\uFF22 \u3000!\r\n", bigEndian);
        files.push_back(in / (std::string(bigEndian ? "be" : "le") + ".txt"));
        tavrel_test::WriteFile(files.back(), bytes);
        expected.push_back(ConvertWidth(NormaliseText(bytes).text, ConvertMode::HalfToFull, OrderOf(bigEndian)));
    }
    auto job = std::make_unique<ConvertJob>();
    job->core = std::make_shared<const CCore>();
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = files;
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(thread.FileError(static_cast<int>(i)), "");
        EXPECT_EQ(thread.FileEncoding(static_cast<int>(i)), OrderOf(i == 1));
        EXPECT_TRUE(tavrel_test::ReadFile(out / (i == 1 ? "be.txt" : "le.txt")) == expected[i]);
    }
}

}  // namespace
