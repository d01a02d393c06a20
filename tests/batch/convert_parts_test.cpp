#include <gtest/gtest.h>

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
