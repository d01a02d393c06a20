// A run with its encoding chosen converts, counts and refuses each file as
// the loading rules say, in that encoding, and reads none of them for its
// encoding; a run without a choice does.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "batch/text_loading.h"
#include "convert/convert_width.h"
#include "convert/text_scans.h"
#include "iconv_text.h"
#include "test_files.h"
#include "utf16_bytes.h"

using namespace tavrel;

namespace {

using tavrel::detail::BytesExaminedForEncoding;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

struct Input {
    std::string name;
    std::string bytes;
};

template <typename String>
String Repeated(const String& line, std::size_t size)
{
    String text;
    while (text.size() < size)
        text += line;
    return text;
}

// A file of each kind a run meets: text of each encoding or two, cut by
// 0x1A, refused for a NUL, UTF-16 (refused in a run for another encoding),
// empty; small ones and ones large enough to be converted piece by piece.
std::vector<Input> Inputs()
{
    const std::string utf8 = "Abc \xE4\xB8\xAD\xE6\x96\x87, 12. r\xC3\xA9sum\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\r\n";
    const std::string gbk = tavrel_test::Iconv("GBK", "UTF-8", "Abc 中文, 12.   目录 小时\n");
    const std::string both = tavrel_test::Iconv("GBK", "UTF-8", "目录 小时\n");
    const std::u16string utf16 = u"Abc \u4E2D\u6587, 12.   r\u00E9sum\u00E9\n";
    const std::string big5 = tavrel_test::Iconv("CP950", "UTF-8", "繁體中文測試 ABC, 123.   ㄐㄑㄒ\n");
    constexpr std::size_t kLarge = std::size_t{5} << 20;  // above the size from which files are streamed
    return {
        // clang-format off
        {"utf8.txt", Repeated(utf8, 2000)},
        {"gbk.txt", Repeated(gbk, 2000)},
        {"both.txt", both},
        {"big5.txt", Repeated(big5, 2000)},
        {"ctrlz.txt", utf8 + "\x1A" + gbk},
        {"zero-byte.txt", utf8 + std::string(1, '\0') + utf8},
        {"utf16.txt", std::string("\xFF\xFE" "a\0b\0", 6)},
        {"large-utf16.txt", tavrel_test::Utf16Bytes(Repeated(utf16, kLarge / 2), true)},
        {"empty.txt", ""},
        {"large-utf8.txt", Repeated(utf8, kLarge)},
        {"large-gbk.txt", Repeated(gbk, kLarge)},
        {"large-zero-byte.txt", Repeated(utf8, kLarge) + std::string(1, '\0')},
        {"large-ctrlz.txt", Repeated(gbk, kLarge) + "\x1A" + utf8},
    };
    // clang-format on
}

// What a file's bytes come to as a text, by the loading rules alone, and the
// bytes detection would be handed (up to the first 0x1A) when it is text.
struct Expected {
    LoadedText loaded;
    std::size_t detectable = 0;
};

Expected ExpectedOf(const std::string& bytes)
{
    Expected e{NormaliseText(bytes), 0};
    // UTF-16 is told by its mark alone.
    const bool utf16 = e.loaded.encoding == TextEncoding::Utf16Le || e.loaded.encoding == TextEncoding::Utf16Be;
    if (e.loaded.status == LoadStatus::Ok && !utf16)
        e.detectable = std::min(bytes.find('\x1A'), bytes.size());
    return e;
}

TextEncoding Chosen(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::Utf8: return TextEncoding::Utf8;
    case EncodingChoice::Big5: return TextEncoding::Big5;
    default: return TextEncoding::Gbk;
    }
}

const char* NameOf(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::Auto: return "auto";
    case EncodingChoice::Gbk: return "gbk";
    case EncodingChoice::Utf8: return "utf-8";
    case EncodingChoice::Big5: return "big5";
    }
    return "?";
}

constexpr EncodingChoice kChoices[] = {EncodingChoice::Gbk, EncodingChoice::Utf8, EncodingChoice::Big5};

struct RunResult {
    std::vector<std::string> errors;
    std::vector<TextEncoding> encodings;
    std::vector<WidthCounts> counts;
};

RunResult RunJob(const std::vector<std::string>& files, const std::string& outDir, EncodingChoice choice,
                 bool countOnly)
{
    auto job = std::make_unique<ConvertJob>();
    job->core = std::make_shared<const CCore>();
    job->outDir = outDir;
    job->mode = ConvertMode::HalfToFull;
    job->encoding = choice;
    job->countOnly = countOnly;
    job->files = files;
    CConvertThread thread(std::move(job));
    EXPECT_TRUE(thread.CreateThread());
    thread.Join();
    RunResult result;
    for (std::size_t i = 0; i < files.size(); ++i) {
        result.errors.push_back(thread.FileError(static_cast<int>(i)));
        result.encodings.push_back(thread.FileEncoding(static_cast<int>(i)));
        result.counts.push_back(thread.FileCounts(static_cast<int>(i)));
    }
    return result;
}

class ForcedEncoding : public testing::Test {
protected:
    void SetUp() override
    {
        for (const Input& input : Inputs()) {
            WriteFile(in / input.name, input.bytes);
            bytes.push_back(input.bytes);
            names.push_back(input.name);
            paths.push_back(in / input.name);
            expected.push_back(ExpectedOf(input.bytes));
        }
    }

    TempFolder in;
    std::vector<std::string> bytes, names, paths;
    std::vector<Expected> expected;
};

TEST_F(ForcedEncoding, AChosenEncodingConvertsAndRefusesAsTheRulesSayAndReadsNothingForTheEncoding)
{
    for (EncodingChoice choice : kChoices) {
        SCOPED_TRACE(NameOf(choice));
        TempFolder out;
        const std::uint64_t examined = BytesExaminedForEncoding();
        const RunResult run = RunJob(paths, out.Dir(), choice, false);
        EXPECT_EQ(BytesExaminedForEncoding(), examined) << "a file was read for its encoding";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const LoadedText loaded = NormaliseOwnedText(bytes[i], choice);
            EXPECT_EQ(run.errors[i], loaded.reason);
            if (loaded.status != LoadStatus::Ok) {
                EXPECT_FALSE(std::filesystem::exists(tavrel_test::FsPath(out / names[i])));
                continue;
            }
            EXPECT_EQ(run.encodings[i], Chosen(choice));
            EXPECT_TRUE(ReadFile(out / names[i]) == ConvertWidth(loaded.text, ConvertMode::HalfToFull, Chosen(choice)));
        }
    }
}

TEST_F(ForcedEncoding, AChosenEncodingCountsAsTheRulesSayAndReadsNothingForTheEncoding)
{
    for (EncodingChoice choice : kChoices) {
        SCOPED_TRACE(NameOf(choice));
        TempFolder out;
        const std::uint64_t examined = BytesExaminedForEncoding();
        const RunResult run = RunJob(paths, out.Dir(), choice, true);
        EXPECT_EQ(BytesExaminedForEncoding(), examined) << "a file was read for its encoding";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const LoadedText loaded = NormaliseOwnedText(bytes[i], choice);
            EXPECT_EQ(run.errors[i], loaded.reason);
            if (loaded.status == LoadStatus::Ok) {
                EXPECT_EQ(run.counts[i], CountWidthChanges(loaded.text, ConvertMode::HalfToFull, Chosen(choice)));
            }
        }
        EXPECT_TRUE(tavrel_test::ListNames(out.Path()).empty());
    }
}

// The counter the tests above read counts what a run hands detection: every
// byte of every text, up to its 0x1A, small or large.
TEST_F(ForcedEncoding, WithoutAChoiceEveryTextIsReadForItsEncoding)
{
    TempFolder out;
    std::uint64_t detectable = 0;
    for (const Expected& e : expected)
        detectable += e.detectable;
    const std::uint64_t examined = BytesExaminedForEncoding();
    const RunResult run = RunJob(paths, out.Dir(), EncodingChoice::Auto, false);
    EXPECT_GE(BytesExaminedForEncoding() - examined, detectable);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(run.errors[i], expected[i].loaded.reason) << names[i];
        if (expected[i].loaded.status == LoadStatus::Ok) {
            EXPECT_EQ(run.encodings[i], expected[i].loaded.encoding);
        }
    }
}

#ifndef _WIN32
// Standard input redirected from a file, small (held) or large (read in place).
StreamOutcome ConvertRedirected(const std::string& path, EncodingChoice choice, std::string& output)
{
    const int file = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(file, 0);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(file, STDIN_FILENO);
    ::close(file);
    // The encoding is told once, before any text (a console decodes it from there).
    std::vector<TextEncoding> told;
    const StreamOutcome outcome = ConvertStandardInput(
        ConvertMode::HalfToFull, choice,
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
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    if (!output.empty()) {
        EXPECT_EQ(told, std::vector<TextEncoding>{outcome.encoding});
    }
    return outcome;
}
#endif

TEST_F(ForcedEncoding, StandardInputInAChosenEncodingIsNotReadForItsEncoding)
{
#ifdef _WIN32
    GTEST_SKIP() << "standard input is redirected here with dup2, which this test has only on POSIX systems";
#else
    for (EncodingChoice choice :
         {EncodingChoice::Gbk, EncodingChoice::Utf8, EncodingChoice::Big5, EncodingChoice::Auto}) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(names[i] + " " + NameOf(choice));
            std::string output;
            const std::uint64_t examined = BytesExaminedForEncoding();
            const StreamOutcome outcome = ConvertRedirected(paths[i], choice, output);
            const std::uint64_t read = BytesExaminedForEncoding() - examined;
            const LoadedText loaded = NormaliseOwnedText(bytes[i], choice);
            EXPECT_EQ(outcome.reason, loaded.reason);
            if (loaded.status != LoadStatus::Ok)
                continue;
            const TextEncoding encoding = choice == EncodingChoice::Auto ? loaded.encoding : Chosen(choice);
            EXPECT_EQ(outcome.encoding, encoding);
            EXPECT_TRUE(output == ConvertWidth(loaded.text, ConvertMode::HalfToFull, encoding));
            if (choice == EncodingChoice::Auto) {
                EXPECT_GE(read, expected[i].detectable);
            } else {
                EXPECT_EQ(read, 0u);
            }
        }
    }
#endif
}

}  // namespace
