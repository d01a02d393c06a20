// Real Chinese pages saved as UTF-16 with a mark, in either byte order, small
// and large enough to be streamed, converted by the worker in both
// directions: each result, decoded by iconv, is what the page's UTF-8 text
// converts to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "batch/convert_thread.h"
#include "batch/text_loading.h"
#include "iconv_text.h"
#include "real_pages.h"
#include "test_files.h"

using namespace tavrel;

namespace {

struct PageFile {
    std::string name;
    std::string utf8;
    bool bigEndian;
};

// A few pages of each language, spread over the list, in both byte orders,
// and the traditional pages joined into one text of a few MiB.
std::vector<PageFile> PageFiles()
{
    std::vector<PageFile> files;
    for (const char* language : {"zh_CN", "zh_TW"}) {
        const std::vector<tavrel_test::RealPage> pages = tavrel_test::RealPages(language);
        if (pages.empty())
            continue;
        for (std::size_t k = 0; k < 3; ++k) {
            const tavrel_test::RealPage& page = pages[k * pages.size() / 3];
            for (bool bigEndian : {false, true})
                files.push_back(
                    {std::string(language) + "-" + page.name + (bigEndian ? "-be" : "-le"), page.utf8, bigEndian});
        }
        if (language[3] != 'T')
            continue;
        std::string joined;
        for (std::size_t i = 0; joined.size() < (std::size_t{5} << 19); ++i)
            joined += pages[i % pages.size()].utf8;
        files.push_back({std::string(language) + "-large", joined, true});
    }
    return files;
}

TEST(RealPages, Utf16PagesConvertAsTheirUtf8Text)
{
    const std::vector<PageFile> pages = PageFiles();
    ASSERT_FALSE(pages.empty());
    tavrel_test::TempFolder in;
    std::vector<std::string> paths;
    for (const PageFile& page : pages) {
        const char* order = page.bigEndian ? "UTF-16BE" : "UTF-16LE";
        paths.push_back(in / (page.name + ".txt"));
        tavrel_test::WriteFile(paths.back(), (page.bigEndian ? "\xFE\xFF" : "\xFF\xFE") +
                                                 tavrel_test::Iconv(order, "UTF-8", page.utf8));
    }
    for (ConvertMode mode : {ConvertMode::HalfToFull, ConvertMode::FullToHalf}) {
        tavrel_test::TempFolder out;
        auto job = std::make_unique<ConvertJob>();
        job->core = std::make_shared<const CCore>();
        job->outDir = out.Dir();
        job->mode = mode;
        job->files = paths;
        CConvertThread thread(std::move(job));
        ASSERT_TRUE(thread.CreateThread());
        thread.Join();
        std::size_t changed = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(pages[i].name + (mode == ConvertMode::HalfToFull ? " to full" : " to half"));
            ASSERT_EQ(thread.FileError(static_cast<int>(i)), "");
            EXPECT_EQ(thread.FileEncoding(static_cast<int>(i)),
                      pages[i].bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
            const std::string written = tavrel_test::ReadFile(out / (pages[i].name + ".txt"));
            ASSERT_EQ(written.substr(0, 2), pages[i].bigEndian ? "\xFE\xFF" : "\xFF\xFE");
            const std::string expected = ConvertWidth(NormaliseText(pages[i].utf8).text, mode, TextEncoding::Utf8);
            EXPECT_TRUE(tavrel_test::Iconv("UTF-8", pages[i].bigEndian ? "UTF-16BE" : "UTF-16LE", written.substr(2)) ==
                        expected);
            changed += expected != NormaliseText(pages[i].utf8).text;
        }
        EXPECT_GT(changed, 0u) << "no page has a character to convert";
    }
}

}  // namespace
