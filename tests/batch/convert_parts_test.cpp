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

// Cut wherever a line feed allows, the parts convert as the whole text does,
// in both encodings, both directions and for any number of parts.
TEST(ConvertWidthInParts, PartsJoinToTheWholeConversion) {
    tavrel_test::RandomGbk gbk(20240701);
    tavrel_test::RandomUtf8 utf8(20240702);
    for (int round = 0; round < 1200; ++round) {
        const bool isUtf8 = round % 2 == 1;
        const std::string text = isUtf8 ? utf8.Text() : gbk.Text();
        const TextEncoding encoding = isUtf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
        const int mode = round % 4 < 2 ? ModeHalfToFull : ModeFullToHalf;
        const std::size_t parts = 1 + static_cast<std::size_t>(round % 9);
        const std::vector<std::string> results = ConvertWidthInParts(text, mode, encoding, parts);
        ASSERT_GE(results.size(), 1u);
        ASSERT_LE(results.size(), parts);
        ASSERT_EQ(Joined(results), ConvertWidth(text, mode, encoding)) << testing::PrintToString(text);
    }
}

TEST(ConvertWidthInParts, CutsOnlyAfterLineFeeds) {
    // A lead byte before the line feed takes it as its trail byte; the cut
    // still falls after it, and the spaces on either side stay apart.
    const std::string text = "ab  \n   \x81\ncd\n\nlast";
    const std::vector<std::string> results = ConvertWidthInParts(text, ModeHalfToFull, TextEncoding::Gbk, 6);
    EXPECT_EQ(results.size(), 4u);  // the last line feeds are too close to cut at
    for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i].back(), '\n') << i;
    EXPECT_EQ(Joined(results), ConvertWidth(text, ModeHalfToFull, TextEncoding::Gbk));
    EXPECT_EQ(ConvertWidthInParts("", ModeHalfToFull, TextEncoding::Gbk, 4), std::vector<std::string>{""});
}

// A file large enough to be converted in parts on this machine comes out as
// the whole text converted at once.
TEST(ConvertWidthInParts, ALargeFileIsWrittenWhole) {
    tavrel_test::TempFolder in, out;
    tavrel_test::RandomGbk gbk(20240703);
    std::string text;
    while (text.size() < (std::size_t{9} << 20)) text += gbk.Text() + "\n";
    for (char& c : text) {
        if (c == '\0' || c == '\x1A') c = '0';  // text, not binary, to its end
    }
    tavrel_test::WriteFile(in / "big.txt", text);

    auto job = std::make_unique<ConvertJob>();
    job->outDir = out.Dir();
    job->mode = ModeHalfToFull;
    job->files = {in / "big.txt"};
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();
    ASSERT_EQ(thread.FileError(0), "");

    LoadedText loaded = CConvertThread::LoadTextFile(in / "big.txt");
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_TRUE(tavrel_test::ReadFile(out / "big.txt") == ConvertWidth(loaded.text, ModeHalfToFull, loaded.encoding));
}

}  // namespace
