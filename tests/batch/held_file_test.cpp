// A file from the size from which files are not read whole up to the size a
// run holds is read once and converted from memory; a larger one is read
// twice. Either way, on each side of the boundary, the result is byte for
// byte what the small-file path gives the same text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "iconv_text.h"
#include "test_files.h"
#include "batch/text_reading.h"

using namespace tavrel;

namespace {

using tavrel::detail::kStreamSize;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

// `line` over and over (LF alone, so that loading adds CRs, and runs of
// spaces, which pieces must not cut) up to exactly `size` bytes, made up
// with ASCII.
std::string TextOfSize(const std::string& line, std::size_t size)
{
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'a');
    return text;
}

TEST(HeldFile, EachSideOfTheBoundaryConvertsAsASmallFileDoes)
{
    const std::string utf8 = "Abc \xE4\xB8\xAD\xE6\x96\x87, 12.     r\xC3\xA9sum\xC3\xA9~\n";
    const std::string gbk = tavrel_test::Iconv("GBK", "UTF-8", "第一章：Hello,   价格 $5.00~ 全角：ＡＢＣ。\n");
    TempFolder in;
    std::vector<std::string> files;
    std::vector<LoadedText> loaded;  // as the small-file path loads each
    for (const std::string* line : {&utf8, &gbk}) {
        for (std::size_t size : {kStreamSize, kStreamSize + 1}) {
            const std::string text = TextOfSize(*line, size);
            files.push_back(in / (std::to_string(files.size()) + ".txt"));
            WriteFile(files.back(), text);
            loaded.push_back(NormaliseText(text));
            ASSERT_EQ(loaded.back().status, LoadStatus::Ok);
        }
    }
    EXPECT_EQ(loaded[0].encoding, TextEncoding::Utf8);
    EXPECT_EQ(loaded[2].encoding, TextEncoding::Gbk);
    // The file of the size held is held, the one a byte larger read twice.
    TempFolder out;
    auto job = std::make_unique<ConvertJob>();
    job->outDir = out.Dir();
    job->mode = ConvertMode::HalfToFull;
    job->countChanges = true;
    job->files = files;
    job->holdSize = kStreamSize;
    CConvertThread thread(std::move(job));
    ASSERT_TRUE(thread.CreateThread());
    thread.Join();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(thread.FileError(static_cast<int>(i)), "");
        EXPECT_EQ(thread.FileEncoding(static_cast<int>(i)), loaded[i].encoding);
        EXPECT_EQ(thread.FileCounts(static_cast<int>(i)),
                  CountWidthChanges(loaded[i].text, ConvertMode::HalfToFull, loaded[i].encoding));
        const std::string written = ReadFile(out / (std::to_string(i) + ".txt"));
        EXPECT_TRUE(written == ConvertWidth(loaded[i].text, ConvertMode::HalfToFull, loaded[i].encoding))
            << written.size() << " bytes";  // not printed: megabytes
    }
}

}  // namespace
