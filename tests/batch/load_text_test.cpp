#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "batch/convert_thread.h"
#include "test_files.h"

using namespace tavrel;

namespace {

using namespace std::string_literals;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

struct TextCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class NormaliseTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(NormaliseTextTest, ReadsAsTextModeLineByLine)
{
    LoadedText loaded = NormaliseText(GetParam().bytes);
    EXPECT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.text, GetParam().text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    LineEnds, NormaliseTextTest,
    testing::Values(
        TextCase{"Empty", "", ""},
        TextCase{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
        TextCase{"LfOnly", "a\nb\n", "a\r\nb\r\n"},
        TextCase{"Unterminated", "a\r\nb", "a\r\nb\r\n"},
        TextCase{"UnterminatedOneLine", "a", "a\r\n"},
        TextCase{"CrOnlyIsOneLine", "a\rb\rc\r", "a\rb\rc\r\r\n"},
        TextCase{"LoneCr", "\r", "\r\r\n"},
        TextCase{"CrCrLfKeepsTheFirstCr", "a\r\r\nb", "a\r\r\nb\r\n"},
        TextCase{"EmptyLines", "\n\r\n\n", "\r\n\r\n\r\n"},
        TextCase{"LfCr", "a\n\rb", "a\r\n\rb\r\n"},
        TextCase{"Mixed", "a\r\nb\nc\rd", "a\r\nb\r\nc\rd\r\n"},
        TextCase{"GbkText", "\xA3\xC1\xB0\xA1\n\xA3\xC1", "\xA3\xC1\xB0\xA1\r\n\xA3\xC1\r\n"},
        TextCase{"CtrlZEndsTheText", "a\nb\x1A" "c\nd\n", "a\r\nb\r\n"},
        TextCase{"CtrlZFirst", "\x1A" "abc\n", ""},
        TextCase{"CtrlZAfterLineEnd", "a\r\n\x1A", "a\r\n"},
        TextCase{"CrBeforeCtrlZStays", "a\r\x1A\n", "a\r\r\n"},
        TextCase{"CtrlZSplitsCrLf", "a\r\x1A\n\r\n", "a\r\r\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });
// clang-format on

// A NUL anywhere shows a binary file, after a 0x1A too: every PNG has a 0x1A
// before its first NUL, and cutting it there would lose the rest.
TEST(NormaliseTextRefusal, AnyNulIsNotText)
{
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    // clang-format off
    for (const std::string& bytes : {"\0"s, "a\0b\n"s, "\xFE" "a\0b\0"s, "line\n\0\x1A"s, "x\n\x1A\0bin"s, png,
                                     std::string(40, 'a') + "\x1A" + std::string(40, 'b') + '\0'}) {
        // clang-format on
        LoadedText loaded = NormaliseText(bytes);
        EXPECT_EQ(loaded.status, LoadStatus::NotText);
        EXPECT_TRUE(loaded.text.empty());
    }
}

TEST(NormaliseTextRefusal, Utf32ByteOrderMarksAreRefused)
{
    for (const std::string& bytes : {"\xFF\xFE\0\0a\0\0\0"s, "\0\0\xFE\xFF\0\0\0a"s}) {
        LoadedText loaded = NormaliseText(bytes);
        EXPECT_EQ(loaded.status, LoadStatus::Utf32Text);
        EXPECT_EQ(loaded.reason, "不支持 UTF-32 编码的文件");
        EXPECT_TRUE(loaded.text.empty());
    }
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
};

class LoadedEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(LoadedEncodingTest, TellsTheTextsEncoding)
{
    LoadedText loaded = NormaliseText(GetParam().bytes);
    ASSERT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.encoding, GetParam().encoding);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, LoadedEncodingTest,
    testing::Values(EncodingCase{"Ascii", "plain text\n", TextEncoding::Gbk},
                    EncodingCase{"Gbk", "\xD6\xD0\xCE\xC4 A\n", TextEncoding::Gbk},
                    EncodingCase{"Utf8", "\xE4\xB8\xAD\xE6\x96\x87 A\n", TextEncoding::Utf8},
                    EncodingCase{"Utf8MarkOnly", "\xEF\xBB\xBF" "abc", TextEncoding::Utf8},
                    // GB18030's four-byte characters are never well-formed UTF-8.
                    EncodingCase{"Gb18030FourBytes", "\x81\x30\x81\x30\xD6\xD0\n", TextEncoding::Gbk},
                    // Only the text before 0x1A counts.
                    EncodingCase{"Utf8AfterCtrlZ", "abc\x1A\xE4\xB8\xAD", TextEncoding::Gbk}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });
// clang-format on

// The text-mode rules spelled out the slow way: CR LF becomes LF, the text ends
// at 0x1A, then each LF-ended line and a final unterminated one get CR LF.
std::string ReferenceNormalise(const std::string& bytes)
{
    std::string textMode;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        textMode += bytes[i];
    }
    std::string result, line;
    for (char c : textMode) {
        if (c == '\n') {
            result += line + "\r\n";
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        result += line + "\r\n";
    return result;
}

TEST(NormaliseTextAgreement, MatchesTheRulesOnRandomMixes)
{
    std::mt19937 random(20240611);
    const char alphabet[] = {'a', '\r', '\n', '\xA3', '\xC1', '\x1A'};
    for (int round = 0; round < 6000; ++round) {
        // Every other text has no 0x1A, so that CRs and LFs fall on every
        // place of the 16-byte blocks the scan reads, and across their edges.
        const std::size_t letters = round % 2 ? sizeof alphabet - 1 : sizeof alphabet;
        std::string bytes(random() % 200, ' ');
        for (char& c : bytes)
            c = alphabet[random() % letters];
        LoadedText loaded = NormaliseText(bytes);
        ASSERT_EQ(loaded.status, LoadStatus::Ok);
        ASSERT_EQ(loaded.text, ReferenceNormalise(bytes)) << testing::PrintToString(bytes);
    }
}

class LoadTextFileTest : public testing::Test {
protected:
    TempFolder folder;
};

TEST_F(LoadTextFileTest, ReadsARealFile)
{
    WriteFile(folder / "lf.txt", "one\ntwo\r\nthree");
    LoadedText loaded = CConvertThread::LoadTextFile(folder / "lf.txt");
    EXPECT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.text, "one\r\ntwo\r\nthree\r\n");
}

TEST_F(LoadTextFileTest, ReadsALargeFileWhole)
{
    std::string bytes;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        std::string line = "line " + std::to_string(i);
        bytes += line + (i % 3 ? "\n" : "\r\n");
        expected += line + "\r\n";
    }
    WriteFile(folder / "large.txt", bytes);
    LoadedText loaded = CConvertThread::LoadTextFile(folder / "large.txt");
    EXPECT_EQ(loaded.status, LoadStatus::Ok);
    EXPECT_TRUE(loaded.text == expected);
}

TEST_F(LoadTextFileTest, ReportsWhatCannotBeRead)
{
    WriteFile(folder / "utf32.txt", "\xFF\xFE\0\0a\0\0\0"s);
    std::filesystem::create_directory(folder / "sub");

    EXPECT_EQ(CConvertThread::LoadTextFile(folder / "missing.txt").status, LoadStatus::CannotOpen);
    EXPECT_EQ(CConvertThread::LoadTextFile(folder / "sub").status, LoadStatus::NotRegularFile);
    EXPECT_EQ(CConvertThread::LoadTextFile("").status, LoadStatus::CannotOpen);
    EXPECT_EQ(CConvertThread::LoadTextFile(folder / "utf32.txt").status, LoadStatus::Utf32Text);
}

// What nothing else caught while a file was read keeps its own text in the
// reason, where there is one.
TEST(ThrownReadReason, KeepsTheExceptionsOwnText)
{
    const struct {
        std::exception_ptr thrown;
        std::string reason;
    } cases[] = {
        {std::make_exception_ptr(std::runtime_error("an unexpected state")), "无法读取文件: an unexpected state"},
        {std::make_exception_ptr(std::length_error("a text too long")), "无法读取文件: a text too long"},
        {std::make_exception_ptr(std::bad_alloc()), "内存不足"},
        {std::make_exception_ptr(42), "无法读取文件"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownReadReason(c.thrown), c.reason);
}

}  // namespace
