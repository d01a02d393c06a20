#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "random_gbk.h"
#include "random_utf8.h"
#include "test_files.h"

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += part;
    return joined;
}

// The pieces ConvertTextInParts hands on, in the order it hands them.
std::vector<std::string> Pieces(std::string_view text, int mode, TextEncoding encoding, std::size_t parts,
                                std::size_t helpers = 3) {
    std::vector<std::string> pieces;
    EXPECT_TRUE(ConvertTextInParts(text, mode, encoding, parts, helpers, [&pieces](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    }));
    return pieces;
}

// Cut wherever a line feed allows, the parts load and convert as the whole
// text does, in both encodings, both directions and for any number of parts.
TEST(ConvertTextInParts, PartsJoinToTheWholeConversion) {
    tavrel_test::RandomGbk gbk(20240701);
    tavrel_test::RandomUtf8 utf8(20240702);
    for (int round = 0; round < 1200; ++round) {
        const bool isUtf8 = round % 2 == 1;
        std::string text = isUtf8 ? utf8.Text() : gbk.Text();
        for (char& c : text) {
            if (c == '\0' || c == '\x1A') c = '\n';  // what the loader hands on holds neither
        }
        const TextEncoding encoding = isUtf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
        const int mode = round % 4 < 2 ? ModeHalfToFull : ModeFullToHalf;
        const std::size_t parts = 1 + static_cast<std::size_t>(round % 9);
        const std::vector<std::string> results = Pieces(text, mode, encoding, parts, static_cast<std::size_t>(round % 4));
        ASSERT_GE(results.size(), 1u);
        ASSERT_LE(results.size(), parts);
        ASSERT_EQ(Joined(results), ConvertWidth(NormaliseText(text).text, mode, encoding))
            << testing::PrintToString(text);
    }
}

TEST(ConvertTextInParts, CutsOnlyAfterLineFeeds) {
    // A lead byte before the line feed takes it as its trail byte; the cut
    // still falls after it, and the spaces on either side stay apart.
    const std::string text = "ab  \n   \x81\ncd\n\nlast";
    const std::vector<std::string> results = Pieces(text, ModeHalfToFull, TextEncoding::Gbk, 6);
    EXPECT_EQ(results.size(), 4u);  // the last line feeds are too close to cut at
    for (std::size_t i = 0; i + 1 < results.size(); ++i)
        EXPECT_EQ(results[i].substr(results[i].size() - 2), "\r\n") << i;
    EXPECT_EQ(Joined(results),
              ConvertWidth(NormaliseText(text).text, ModeHalfToFull, TextEncoding::Gbk));
    EXPECT_EQ(Pieces("", ModeHalfToFull, TextEncoding::Gbk, 4), std::vector<std::string>{""});
}

TEST(ConvertTextInParts, StopsHandingOnWhenTheSinkRefuses) {
    const std::string text = "a\nb\nc\nd\ne\nf\n";
    std::vector<std::string> pieces;
    EXPECT_FALSE(ConvertTextInParts(text, ModeHalfToFull, TextEncoding::Gbk, 6, 2, [&pieces](std::string_view piece) {
        pieces.emplace_back(piece);
        return pieces.size() < 2;
    }));
    EXPECT_EQ(pieces, (std::vector<std::string>{"\xA3\xE1\r\n", "\xA3\xE2\r\n"}));
}

// Files large enough to be read in slices and converted in parts on this
// machine come out as the whole text loaded and converted at once, or are
// refused as a small file would be.
TEST(ConvertTextInParts, LargeFilesAreWrittenWholeOrRefused) {
    tavrel_test::TempFolder in, out;
    tavrel_test::RandomGbk gbk(20240703);
    std::string text;
    while (text.size() < (std::size_t{9} << 20)) text += gbk.Text() + "\n";
    for (char& c : text) {
        if (c == '\0' || c == '\x1A') c = '0';  // text, not binary, to its end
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
        {"nul.txt", text.substr(0, middle) + '\0' + text.substr(middle), "不是文本文件"},
        {"utf16.txt", "\xFF\xFE" + text, "不支持 UTF-16 或 UTF-32 编码的文件"},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        tavrel_test::WriteFile(in / c.name, c.bytes);
        files.push_back(in / c.name);
    }

    auto job = std::make_unique<ConvertJob>();
    job->outDir = out.Dir();
    job->mode = ModeHalfToFull;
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
                    ConvertWidth(loaded.text, ModeHalfToFull, loaded.encoding));
    }
}

}  // namespace

namespace {

// ConvertPieces over a text read in pieces of `pieceSize`, joined.
std::string Streamed(const std::string& bytes, int mode, TextEncoding encoding, std::size_t pieceSize,
                     std::size_t helpers) {
    PieceReader reader(
        [&bytes](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = offset >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - offset);
            std::memcpy(data, bytes.data() + offset, got);
            return std::error_code();
        },
        bytes.size(), encoding, pieceSize);
    std::string joined;
    EXPECT_TRUE(ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode,
                              encoding, helpers, [&joined](std::string_view piece) {
                                  joined += piece;
                                  return true;
                              }));
    return joined;
}

// Texts made to put every boundary case at a piece's edge: CR LF, lone CRs,
// runs of spaces of every length, multi-byte characters, long stretches with
// no line feed or no ASCII at all.
std::vector<std::string> EdgeTexts(tavrel_test::RandomGbk& gbk, tavrel_test::RandomUtf8& utf8) {
    std::vector<std::string> texts = {
        "", "a", "\n", "\r", "\r\n", "  ", "   ", "       ", "a\r\nb", "a\rb\rc", "\r\r\n\r",
        std::string(1000, ' '), std::string(1001, ' ') + "x", "x" + std::string(998, ' '),
        std::string(300, '\r') + "\n", "\xB0\xA1\xB0\xA1\xB0\xA1  \xB0\xA1   \xB0",
    };
    std::string hanzi, utf8Hanzi, crOnly;
    for (int i = 0; i < 600; ++i) {
        hanzi += "\xD6\xD0";
        utf8Hanzi += "\xE4\xB8\xAD";
        crOnly += i % 7 ? "ab , " : "\r";
    }
    texts.insert(texts.end(), {hanzi, hanzi + "   " + hanzi, utf8Hanzi, crOnly});
    for (int i = 0; i < 40; ++i) {
        std::string mixed;
        while (mixed.size() < 3000) mixed += (i % 2 ? gbk.Text() : utf8.Text()) + (i % 3 ? "\r\n" : " \r  ");
        texts.push_back(mixed);
    }
    for (std::string& text : texts) {
        for (char& c : text) {
            if (c == '\0' || c == '\x1A') c = ' ';  // refused or cut before conversion
        }
    }
    return texts;
}

// Read and converted piece by piece, of any size, a text comes out byte for
// byte as loaded and converted whole.
TEST(ConvertPieces, PiecesOfAnySizeJoinToTheWholeConversion) {
    tavrel_test::RandomGbk gbk(20241218);
    tavrel_test::RandomUtf8 utf8(20241219);
    const std::vector<std::string> texts = EdgeTexts(gbk, utf8);
    for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8}) {
        for (int mode : {ModeHalfToFull, ModeFullToHalf}) {
            for (std::size_t t = 0; t < texts.size(); ++t) {
                const LoadedText whole = NormaliseText(texts[t]);
                ASSERT_EQ(whole.status, LoadStatus::Ok);
                const std::string expected = ConvertWidth(whole.text, mode, encoding);
                for (std::size_t pieceSize : {1, 2, 3, 4, 5, 7, 16, 61, 333, 4096}) {
                    const std::size_t helpers = t % 3;
                    ASSERT_TRUE(Streamed(texts[t], mode, encoding, pieceSize, helpers) == expected)
                        << "text " << t << ", pieces of " << pieceSize << ", mode " << mode << ", encoding "
                        << static_cast<int>(encoding) << ": " << testing::PrintToString(texts[t].substr(0, 80));
                }
            }
        }
    }
}

TEST(ConvertPieces, StopsWithThePiecesInHandWhenAskedTo) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Ab1, a line\n";
    std::atomic<bool> stop{false};
    std::size_t handed = 0;
    std::size_t read = 0;
    PieceReader reader(
        [&](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            got = std::min<std::size_t>(size, text.size() - offset);
            std::memcpy(data, text.data() + offset, got);
            read += got;
            return std::error_code();
        },
        text.size(), TextEncoding::Gbk, 1000);
    // The sink is the one place a stop is seen from: set there, as a window
    // closing while a file is written would.
    EXPECT_FALSE(ConvertPieces([&](std::string& piece, bool& final) { return reader.Next(piece, final); },
                               ModeHalfToFull, TextEncoding::Gbk, 3, [&](std::string_view) {
                                   if (++handed == 2) stop = true;
                                   return true;
                               }, &stop));
    EXPECT_EQ(handed, 2u);
    EXPECT_LE(read, (2 + 3 + 2) * 1000u);  // nothing read past what the pipeline may hold
}

}  // namespace
