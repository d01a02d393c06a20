#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "append_sink.h"
#include "batch/convert_thread.h"
#include "iconv_text.h"
#include "platform/platform.h"
#include "random_gbk.h"
#include "random_utf8.h"
#include "test_files.h"

using namespace tavrel;

namespace {

// ConvertPieces over a text read in pieces of `pieceSize`, joined.
std::string Streamed(const std::string& bytes, ConvertMode mode, TextEncoding encoding, std::size_t pieceSize,
                     std::size_t helpers)
{
    PieceReader reader(
        [&bytes](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
            std::memcpy(data, bytes.data() + offset, got);
            return std::error_code();
        },
        bytes.size(), encoding, pieceSize);
    std::string joined;
    EXPECT_TRUE(ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode,
                              encoding, helpers, tavrel_test::AppendTo(joined)));
    return joined;
}

// Random texts of every kind, in pieces of every small size, load and
// convert as the whole text does, in both encodings and directions.
TEST(ConvertPieces, RandomTextsJoinToTheWholeConversion)
{
    tavrel_test::RandomGbk gbk(20240701);
    tavrel_test::RandomUtf8 utf8(20240702);
    for (int round = 0; round < 1200; ++round) {
        const bool isUtf8 = round % 2 == 1;
        std::string text = isUtf8 ? utf8.Text() : gbk.Text();
        for (char& c : text) {
            if (c == '\0' || c == '\x1A')
                c = '\n';  // what the loader hands on holds neither
        }
        const TextEncoding encoding = isUtf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
        const ConvertMode mode = round % 4 < 2 ? ConvertMode::HalfToFull : ConvertMode::FullToHalf;
        const std::size_t pieceSize = 1 + static_cast<std::size_t>(round % 9) * 7;
        ASSERT_EQ(Streamed(text, mode, encoding, pieceSize, static_cast<std::size_t>(round % 4)),
                  ConvertWidth(NormaliseText(text).text, mode, encoding))
            << testing::PrintToString(text);
    }
}

TEST(FindPieceCut, EndsWhereNoCharacterRunOfSpacesOrLineEndGoesOn)
{
    struct Case {
        std::string piece;
        TextEncoding encoding;
        std::size_t cut;
    };
    const Case cases[] = {
        {"", TextEncoding::Gbk, 0},
        {"ab\ncd", TextEncoding::Gbk, 3},
        {"ab\r\ncd", TextEncoding::Gbk, 4},
        {"abc", TextEncoding::Gbk, 3},
        {"ab  ", TextEncoding::Gbk, 2},         // the run of spaces may go on
        {"ab \xB0\xA1", TextEncoding::Gbk, 3},  // after the run, before the pair's lead byte: ASCII first
        {"a\r", TextEncoding::Gbk, 1},          // a CR LF may follow
        {"a\r\rb\xB0", TextEncoding::Gbk, 4},
        {"\xB0\xA1\xB0\xA1", TextEncoding::Gbk, 4},
        {"\xB0\xA1\xB0", TextEncoding::Gbk, 2},           // a lead byte waits for its trail
        {"\xB0\r", TextEncoding::Gbk, 0},                 // a pair that ends in a CR: a LF may follow
        {"\xA4\xA4\xC5\xE9\xA4", TextEncoding::Big5, 4},  // Big5 pairs as GBK's: the lead waits
        {"\xA4\x40\xA4", TextEncoding::Big5, 2},          // a trail byte in ASCII's range ends its pair
        {"\xB0\xA1\xB0\xA1", TextEncoding::Big5, 4},
        {"\xE4\xB8\xAD\xE4", TextEncoding::Utf8, 3},
        {"\xE4\xB8\xAD\xE4\xB8\xAD", TextEncoding::Utf8, 6},
        {"      ", TextEncoding::Gbk, 6},
        {"    ", TextEncoding::Gbk, 3},
        {"  ", TextEncoding::Gbk, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPieceCut(c.piece, c.encoding), c.cut) << testing::PrintToString(c.piece);
}

TEST(ConvertPieces, StopsHandingOnWhenTheSinkRefuses)
{
    const std::string text = "a\nb\nc\nd\ne\nf\n";
    std::vector<std::string> pieces;
    PieceReader reader(
        [&text](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = std::min<std::size_t>(size, text.size() - offset);
            std::memcpy(data, text.data() + offset, got);
            return std::error_code();
        },
        text.size(), TextEncoding::Gbk, 2);
    EXPECT_FALSE(ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); },
                               ConvertMode::HalfToFull, TextEncoding::Gbk, 2,
                               [&pieces](std::string_view piece) {
                                   pieces.emplace_back(piece);
                                   return pieces.size() < 2;
                               }));
    EXPECT_EQ(pieces, (std::vector<std::string>{"\xA3\xE1\r\n", "\xA3\xE2\r\n"}));
}

// Files large enough to be scanned, then read and converted in pieces, come
// out as the whole text loaded and converted at once, or are refused as a
// small file would be.
TEST(ConvertTextFile, LargeFilesAreWrittenWholeOrRefused)
{
    tavrel_test::TempFolder in, out;
    tavrel_test::RandomGbk gbk(20240703);
    std::string text;
    while (text.size() < (std::size_t{9} << 20))
        text += gbk.Text() + "\n";
    for (char& c : text) {
        if (c == '\0' || c == '\x1A')
            c = '0';  // text, not binary, to its end
    }
    const std::size_t middle = text.size() / 2;
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"text.txt", text, ""},
        {"ctrlz.txt", text.substr(0, middle) + '\x1A' + text.substr(middle), ""},
        // Not "nul.txt": on Windows that name is the null device in any folder.
        {"late-nul.txt", text.substr(0, middle) + '\0' + text.substr(middle), "不是文本文件"},
        {"utf32.txt", std::string("\xFF\xFE") + '\0' + '\0' + text, "不支持 UTF-32 编码的文件"},
        // Random GBK read as UTF-16 units: no 0x1A or NUL unit, unpaired surrogates.
        {"utf16.txt", "\xFF\xFE" + text.substr(0, text.size() & ~std::size_t{1}), ""},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        tavrel_test::WriteFile(in / c.name, c.bytes);
        files.push_back(in / c.name);
    }

    auto job = std::make_unique<ConvertJob>();
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->files = files;
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();

    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(thread.FileError(static_cast<int>(i)), cases[i].error);
        if (*cases[i].error != '\0') {
            EXPECT_FALSE(std::filesystem::exists(out / cases[i].name));
            continue;
        }
        LoadedText loaded = CConvertThread::LoadTextFile(files[i]);
        ASSERT_EQ(loaded.status, LoadStatus::Ok);
        EXPECT_TRUE(tavrel_test::ReadFile(out / cases[i].name) ==
                    ConvertWidth(loaded.text, ConvertMode::HalfToFull, loaded.encoding));
    }
}

}  // namespace

namespace {

// Texts made to put every boundary case at a piece's edge: CR LF, lone CRs,
// runs of spaces of every length, multi-byte characters, long stretches with
// no line feed or no ASCII at all.
// How many random texts of about 3000 bytes end EdgeTexts' list.
constexpr std::size_t kRandomEdgeTexts = 40;

std::vector<std::string> EdgeTexts(tavrel_test::RandomGbk& gbk, tavrel_test::RandomUtf8& utf8)
{
    std::vector<std::string> texts = {
        "",
        "a",
        "\n",
        "\r",
        "\r\n",
        "  ",
        "   ",
        "       ",
        "a\r\nb",
        "a\rb\rc",
        "\r\r\n\r",
        std::string(1000, ' '),
        std::string(1001, ' ') + "x",
        "x" + std::string(998, ' '),
        std::string(300, '\r') + "\n",
        "\xB0\xA1\xB0\xA1\xB0\xA1  \xB0\xA1   \xB0",
    };
    std::string hanzi, utf8Hanzi, crOnly;
    for (int i = 0; i < 600; ++i) {
        hanzi += "\xD6\xD0";
        utf8Hanzi += "\xE4\xB8\xAD";
        crOnly += i % 7 ? "ab , " : "\r";
    }
    texts.insert(texts.end(), {hanzi, hanzi + "   " + hanzi, utf8Hanzi, crOnly});
    for (std::size_t i = 0; i < kRandomEdgeTexts; ++i) {
        std::string mixed;
        while (mixed.size() < 3000)
            mixed += (i % 2 ? gbk.Text() : utf8.Text()) + (i % 3 ? "\r\n" : " \r  ");
        texts.push_back(mixed);
    }
    for (std::string& text : texts) {
        for (char& c : text) {
            if (c == '\0' || c == '\x1A')
                c = ' ';  // refused or cut before conversion
        }
    }
    return texts;
}

// What of EdgeTexts' text `t` is cut into pieces of `pieceSize`. Performance
// note: each piece is a hand-over between threads, and pieces of a few bytes
// make a long text thousands of them, most of these suites' time under Wine
// and ThreadSanitizer; so the random texts meet the tiniest pieces over their
// first lines only, and the crafted texts (long runs with no place to cut
// among them) always whole.
std::string PiecedPart(const std::vector<std::string>& texts, std::size_t t, std::size_t pieceSize)
{
    const std::string& text = texts[t];
    if (pieceSize >= 16 || t + kRandomEdgeTexts < texts.size())
        return text;
    const std::size_t lineEnd = text.find('\r', 512);  // a CR never sits inside a character
    return lineEnd == std::string::npos ? text : text.substr(0, lineEnd + 1);
}

// Read and converted piece by piece, of any size, a text comes out byte for
// byte as loaded and converted whole.
TEST(ConvertPieces, PiecesOfAnySizeJoinToTheWholeConversion)
{
    tavrel_test::RandomGbk gbk(20241218);
    tavrel_test::RandomUtf8 utf8(20241219);
    const std::vector<std::string> texts = EdgeTexts(gbk, utf8);
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
            for (std::size_t t = 0; t < texts.size(); ++t) {
                for (std::size_t pieceSize : {1, 2, 3, 4, 5, 7, 16, 61, 333, 4096}) {
                    const std::string text = PiecedPart(texts, t, pieceSize);
                    const LoadedText whole = NormaliseText(text);
                    ASSERT_EQ(whole.status, LoadStatus::Ok);
                    const std::string expected = ConvertWidth(whole.text, mode, encoding);
                    const std::size_t helpers = t % 3;
                    ASSERT_TRUE(Streamed(text, mode, encoding, pieceSize, helpers) == expected)
                        << "text " << t << ", pieces of " << pieceSize << ", mode " << static_cast<int>(mode)
                        << ", encoding " << static_cast<int>(encoding) << ": "
                        << testing::PrintToString(text.substr(0, 80));
                }
            }
        }
    }
}

// Big5 text is cut where GBK's is, and its pieces join to the whole text's
// conversion in Big5.
TEST(ConvertPieces, Big5PiecesOfAnySizeJoinToTheWholeConversion)
{
    const auto big5 = [](const std::string& utf8) { return tavrel_test::Iconv("CP950", "UTF-8", utf8); };
    std::string stretch;  // no ASCII byte for longer than the pieces
    for (int i = 0; i < 300; ++i)
        stretch += i % 5 ? "體" : "ㄐＡ";
    const std::string texts[] = {
        big5("繁體中文測試 ABC, 123.\n"),
        big5("ＡＢＣ，１２３。　ㄐㄑㄒ\r\n“引號”   Ab\r\rc\r\n      x    \n") + "\xA4\x40\xA4",
        big5(stretch + "   " + stretch + "\r\n" + stretch),
    };
    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        for (std::size_t t = 0; t < std::size(texts); ++t) {
            const std::string expected = ConvertWidth(NormaliseText(texts[t]).text, mode, TextEncoding::Big5);
            for (std::size_t pieceSize : {1, 2, 3, 4, 5, 7, 61, 4096}) {
                EXPECT_TRUE(Streamed(texts[t], mode, TextEncoding::Big5, pieceSize, t % 3) == expected)
                    << "text " << t << ", pieces of " << pieceSize << ", mode " << static_cast<int>(mode);
            }
        }
    }
}

// The selections a run may be given, each leaving some rows out.
std::vector<std::pair<const char*, WidthSelection>> SomeSelections()
{
    WidthSelection punctLessQuotes = WidthSelection::OfClasses(ClassBit(CharClass::Punct));
    EXPECT_EQ(KeepCharacters("\"\\", punctLessQuotes), std::nullopt);
    WidthSelection allButSpace;
    allButSpace.Keep(0);
    return {
        {"every row", WidthSelection()},
        {"letters and digits", WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits))},
        {"punct less quote and backslash", punctLessQuotes},
        {"space only", WidthSelection::OfClasses(ClassBit(CharClass::Space))},
        {"all but space", allButSpace}};
}

PieceReader ReaderOver(const std::string& bytes, TextEncoding encoding, std::size_t pieceSize)
{
    return PieceReader(
        [&bytes](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
            std::memcpy(data, bytes.data() + offset, got);
            return std::error_code();
        },
        bytes.size(), encoding, pieceSize);
}

// With any selection, pieces of any size convert as the whole text does, and
// their counts add up to the whole text's.
TEST(CountPieces, PiecesOfAnySizeConvertAndCountAsTheWholeText)
{
    tavrel_test::RandomGbk gbk(20241220);
    tavrel_test::RandomUtf8 utf8(20241221);
    const std::vector<std::string> texts = EdgeTexts(gbk, utf8);
    for (const auto& [name, selection] : SomeSelections()) {
        SCOPED_TRACE(name);
        for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
            for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
                for (std::size_t t = 0; t < texts.size(); ++t) {
                    const std::string whole = NormaliseText(texts[t]).text;
                    const std::string expected = ConvertWidth(whole, mode, encoding, selection);
                    const WidthCounts expectedCounts = CountWidthChanges(whole, mode, encoding, selection);
                    for (std::size_t pieceSize : {1, 3, 7, 61, 4096}) {
                        // Performance note: tiny pieces cost the threads a
                        // hand-over each; where the cuts fall does not depend
                        // on the selection, so conversion is checked with
                        // pieces that still cut these texts.
                        if (pieceSize >= 61) {
                            PieceReader converting = ReaderOver(texts[t], encoding, pieceSize);
                            std::string joined;
                            ASSERT_TRUE(ConvertPieces(
                                [&](std::string& piece, bool& final) { return converting.Next(piece, final); }, mode,
                                encoding, t % 2, tavrel_test::AppendTo(joined), nullptr, nullptr, selection));
                            ASSERT_TRUE(joined == expected) << "text " << t << ", pieces of " << pieceSize;
                        }

                        const std::string counted = PiecedPart(texts, t, pieceSize);
                        PieceReader counting = ReaderOver(counted, encoding, pieceSize);
                        WidthCounts counts;
                        ASSERT_TRUE(
                            CountPieces([&](std::string& piece, bool& final) { return counting.Next(piece, final); },
                                        mode, encoding, selection, counts));
                        ASSERT_EQ(counts,
                                  counted.size() == texts[t].size()
                                      ? expectedCounts
                                      : CountWidthChanges(NormaliseText(counted).text, mode, encoding, selection))
                            << "text " << t << ", pieces of " << pieceSize;
                    }
                }
            }
        }
    }
}

// Counting reads nothing once asked to stop, and a read that fails fails it.
TEST(CountPieces, StopsWhenAskedOrWhenAReadFails)
{
    const std::string text = "Ab1,\nAb1,\nAb1,\n";
    std::size_t reads = 0;
    std::size_t failAt = 0;  // the read that fails, from 1; 0 for none
    PieceReader reader(
        [&](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            if (++reads == failAt)
                return std::make_error_code(std::errc::io_error);
            got = std::min<std::size_t>(size, text.size() - offset);
            std::memcpy(data, text.data() + offset, got);
            return std::error_code();
        },
        text.size(), TextEncoding::Gbk, 5);
    auto next = [&](std::string& piece, bool& final) { return reader.Next(piece, final); };

    std::atomic<bool> stop{true};
    WidthCounts counts;
    EXPECT_FALSE(CountPieces(next, ConvertMode::HalfToFull, TextEncoding::Gbk, WidthSelection(), counts, &stop));
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(counts.Total(), 0u);

    failAt = 2;
    EXPECT_FALSE(CountPieces(next, ConvertMode::HalfToFull, TextEncoding::Gbk, WidthSelection(), counts));
    EXPECT_EQ(reader.Error(), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(counts.Total(), 4u);  // the first piece, "Ab1,\n", was counted before the read failed
}

// Asked to stop while its sink is blocked (a window closing while a file is
// written), it reads and converts nothing past the pieces in hand.
TEST(ConvertPieces, StopsWithThePiecesInHandWhileTheSinkIsBlocked)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "Ab1, a line\n";
    constexpr std::size_t kPiece = 1000, kHelpers = 3;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> read{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool inSink = false, released = false;
    std::size_t handed = 0;
    PieceReader reader(
        [&](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = std::min<std::size_t>(size, text.size() - offset);
            std::memcpy(data, text.data() + offset, got);
            read += got;
            return std::error_code();
        },
        text.size(), TextEncoding::Gbk, kPiece);
    bool result = true;
    std::thread run([&] {
        result = ConvertPieces([&](std::string& piece, bool& final) { return reader.Next(piece, final); },
                               ConvertMode::HalfToFull, TextEncoding::Gbk, kHelpers,
                               [&](std::string_view) {
                                   std::unique_lock<std::mutex> lock(mutex);
                                   ++handed;
                                   inSink = true;
                                   changed.notify_all();
                                   changed.wait(lock, [&] { return released; });
                                   return true;
                               },
                               &stop);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inSink; });
        stop = true;
        released = true;
    }
    changed.notify_all();
    run.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(handed, 1u);
    // What the pipeline may hold: the piece handed on, and helpers + 2 more.
    EXPECT_LE(read.load(), (1 + kHelpers + 2) * kPiece + kPiece);
    EXPECT_LT(read.load(), text.size());
}

// Whole lines of random text, about `size` bytes, with neither of the bytes
// loading takes out.
std::string LinesOfSize(tavrel_test::RandomGbk& gbk, tavrel_test::RandomUtf8& utf8, bool isUtf8, std::size_t size)
{
    std::string text;
    while (text.size() < size) {
        std::string line = isUtf8 ? utf8.Text() : gbk.Text();
        for (char& c : line) {
            if (c == '\0' || c == '\x1A' || c == '\n')
                c = ' ';
        }
        text += line + "\n";
    }
    return text;
}

// The buffers a piece is converted into go round from piece to piece and
// thread to thread: pieces of very different sizes, one after the other,
// each come out as their own text, not what an earlier piece left.
TEST(ConvertPieces, ReusedBuffersGiveEachPieceItsOwnText)
{
    tavrel_test::RandomGbk gbk(20250101);
    tavrel_test::RandomUtf8 utf8(20250102);
    const std::size_t sizes[] = {3 << 20, 10, 1, 2 << 20, 0, 100, 1 << 20, 5, 3 << 20, 0, 200};
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        std::vector<std::string> pieces;
        for (std::size_t size : sizes)
            pieces.push_back(LinesOfSize(gbk, utf8, encoding == TextEncoding::Utf8, size));
        std::string whole;
        for (const std::string& piece : pieces)
            whole += piece;
        for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
            const std::string expected = ConvertWidth(NormaliseText(whole).text, mode, encoding);
            for (std::size_t helpers : {0, 1, 3}) {
                std::size_t next = 0;
                std::string joined;
                ASSERT_TRUE(ConvertPieces(
                    [&](std::string& piece, bool& final) {
                        piece = pieces[next++];
                        final = next == pieces.size();
                        return true;
                    },
                    mode, encoding, helpers, tavrel_test::AppendTo(joined)));
                EXPECT_EQ(joined.size(), expected.size());
                EXPECT_TRUE(joined == expected)
                    << "mode " << static_cast<int>(mode) << ", " << helpers << " helpers, encoding "
                    << static_cast<int>(encoding);  // not printed: megabytes
            }
        }
    }
}

}  // namespace

namespace {

// A file large enough to be scanned in stretches on several threads is
// decided as its whole text is: evidence of the encoding and a 0x1A that
// fall across a stretch's edge count once, where they are.
TEST(ScanTextFile, StretchesAddUpToTheWholeFile)
{
    tavrel_test::TempFolder folder;
    const std::size_t size = std::size_t{70} << 20;  // two stretches of 35 MiB
    const std::size_t middle = size / 2;
    const std::string gbk = "\xC4\xBF\xC2\xBC";                                      // "目录" in GBK, valid UTF-8 too
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет" in UTF-8
    struct Layout {
        const char* name;
        std::size_t at;  // where `insert` goes
        std::string insert;
    };
    const Layout layouts[] = {
        {"a character across the edge", middle - 6, " " + russian + " "},
        {"a word right after the edge", middle, russian + " "},
        {"0x1A just past the edge", middle + 1, "\x1A" + russian},
        {"GBK evidence only", middle - 2, " " + gbk + " "},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::string text(size, 'x');
        for (std::size_t i = 4096; i < size; i += 4096)
            text[i] = '\n';
        text.replace(100, gbk.size(), gbk);
        text.replace(layout.at, layout.insert.size(), layout.insert);
        tavrel_test::WriteFile(folder / "big.txt", text);

        platform::InputFile file;
        ASSERT_FALSE(file.Open(folder / "big.txt"));
        const TextFileScan scan = ScanTextFile(file);
        const std::size_t ctrlZ = std::min(text.find('\x1A'), text.size());
        ASSERT_EQ(scan.status, LoadStatus::Ok);
        EXPECT_EQ(scan.textEnd, ctrlZ);
        EXPECT_EQ(scan.encoding, DetectTextEncoding(std::string_view(text).substr(0, ctrlZ)));
    }
    // The expected results differ: the layouts test both outcomes.
    std::string utf8Text(size, 'x'), gbkText(size, 'x');
    utf8Text.replace(100, gbk.size(), gbk);
    gbkText.replace(100, gbk.size(), gbk);
    utf8Text.replace(middle - 6, russian.size() + 2, " " + russian + " ");
    EXPECT_EQ(DetectTextEncoding(utf8Text), TextEncoding::Utf8);
    EXPECT_EQ(DetectTextEncoding(gbkText), TextEncoding::Gbk);
}

}  // namespace

namespace {

// A UTF-8 file streamed for its size, with no byte below 0x40 for megabytes
// (Chinese on one long line, letters between), is scanned and converted as
// UTF-8, wherever its pieces and stretches are cut.
TEST(ScanTextFile, ALongLineOfChineseIsUtf8)
{
    tavrel_test::TempFolder folder;
    struct Case {
        const char* name;
        std::size_t size;
    };
    // One stretch, and two with the line across their edge.
    for (const Case c : {Case{"streamed", std::size_t{9} << 19}, Case{"two stretches", std::size_t{70} << 20}}) {
        SCOPED_TRACE(c.name);
        // With two stretches, lines before and after, the long one across the middle.
        const std::size_t middle = c.size / 2, reach = std::size_t{3} << 20;
        const bool lines = c.size > (std::size_t{9} << 19);
        std::string text;
        text.reserve(c.size + c.size / 256);
        for (std::size_t n = 1; text.size() < c.size; ++n) {
            // clang-format off
            text += "\xE4\xB8\xAD\xE6\x96\x87" "ABC" "\xE6\xB5\x8B\xE8\xAF\x95";  // 中文ABC测试
            // clang-format on
            if (lines && n % 273 == 0 && (text.size() < middle - reach || text.size() > middle + reach))
                text += '\n';
        }
        text += "\n";
        tavrel_test::WriteFile(folder / "big.txt", text);
        ASSERT_EQ(DetectTextEncoding(text), TextEncoding::Utf8);

        platform::InputFile file;
        ASSERT_FALSE(file.Open(folder / "big.txt"));
        const TextFileScan scan = ScanTextFile(file);
        ASSERT_EQ(scan.status, LoadStatus::Ok);
        EXPECT_EQ(scan.encoding, TextEncoding::Utf8);
        if (c.size > (std::size_t{9} << 19))
            continue;  // the conversion is the same for any size
        std::string converted;
        std::error_code readError;
        ASSERT_TRUE(ConvertTextFile(file, scan.textEnd, ConvertMode::HalfToFull, scan.encoding, 1,
                                    tavrel_test::AppendTo(converted), nullptr, readError));
        // Full-width letters in UTF-8 (U+FF21), not GBK's A3 C1.
        EXPECT_EQ(converted.substr(0, 15), "\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3");
        EXPECT_TRUE(converted == ConvertWidth(NormaliseText(text).text, ConvertMode::HalfToFull, TextEncoding::Utf8));
    }
}

}  // namespace
