#include "corelib/core.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

using namespace tavrel;

namespace {

using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;
#ifndef _WIN32
using tavrel_test::ModeOf;
using tavrel_test::ScopedUmask;
#endif

TEST(CoreTest, GetFileNameGivesTheLastComponent)
{
    const CCore core{};
    const std::pair<const char*, const char*> cases[] = {
        {"/data/in/report.txt", "report.txt"},
        {"report.txt", "report.txt"},
        {"rel/dir/table.csv", "table.csv"},
        {"/data/v1.2/notes", "notes"},
        {"/data/in/", ""},
        {"/数据/文本.txt", "文本.txt"},
#ifdef _WIN32
        {"/data/a\\b.txt", "b.txt"},  // either slash separates
        {"C:\\数据\\文本.txt", "文本.txt"},
        {"中\\a.txt", "a.txt"},        // E4 B8 AD 5C: read as GBK, AD would take the '\'
        {"C:notes.txt", "notes.txt"},  // relative to the drive's own folder
        {"\\\\server\\share\\表.csv", "表.csv"},
#else
        {"/data/a\\b.txt", "a\\b.txt"},  // a backslash is an ordinary byte in a name here
#endif
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(core.getFileName(path), name) << path;
}

class CoreFolderTest : public testing::Test {
protected:
    const CCore core{};
    TempFolder folder;
};

TEST_F(CoreFolderTest, IsPathExistOnlyForFolders)
{
    WriteFile(folder / "plain.txt", "x");
    std::filesystem::create_directory(folder / "sub");
    EXPECT_NE(core.isPathExist(folder.Path()), 0);
    EXPECT_NE(core.isPathExist(folder.Dir()), 0);
    EXPECT_NE(core.isPathExist(folder / "sub"), 0);
    EXPECT_EQ(core.isPathExist(folder / "plain.txt"), 0);
    EXPECT_EQ(core.isPathExist(folder / "missing"), 0);
    EXPECT_EQ(core.isPathExist(""), 0);
}

TEST_F(CoreFolderTest, ParsePathGivesAnAbsoluteFolderEndingInTheSeparator)
{
    EXPECT_EQ(core.parsePath(folder.Path()), folder.Dir());
    EXPECT_EQ(core.parsePath(folder.Dir()), folder.Dir());
    EXPECT_EQ(core.parsePath(""), "");

    const auto cwd = std::filesystem::current_path();
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::current_path(folder.Path());
    std::string relative = core.parsePath("sub");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(relative, folder.Dir() + "sub" + tavrel_test::kSeparator);

    // Appending a bare name names a file in that folder.
    WriteFile(folder / "sub/a.txt", "in sub");
    EXPECT_EQ(ReadFile(relative + "a.txt"), "in sub");
}

#ifndef _WIN32
// Deep below the working folder the absolute form is too long for the system
// to open: the folder as typed, with its separator, still names it from here.
TEST_F(CoreFolderTest, ParsePathOfAFolderTooDeepForItsAbsoluteFormKeepsItAsTyped)
{
    const std::string step(200, 'd');
    std::vector<int> chain{::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY)};
    for (std::size_t depth = folder.Path().size(); depth <= PATH_MAX; depth += step.size() + 1) {
        ASSERT_EQ(::mkdirat(chain.back(), step.c_str(), 0700), 0);
        chain.push_back(::openat(chain.back(), step.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(chain.back(), 0);
    }
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(cwd, 0);
    ASSERT_EQ(::fchdir(chain[chain.size() - 2]), 0);
    const std::string parsed = core.parsePath(step);
    const bool written = core.outTxtFile("deep", parsed + "a.txt");
    const std::string read = ReadFile(step + "/a.txt");
    ::unlinkat(chain.back(), "a.txt", 0);
    EXPECT_EQ(::fchdir(cwd), 0);
    ::close(cwd);
    // Removed from the deepest up: no path to it is short enough.
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
        ::close(chain[i]);
        ::unlinkat(chain[i - 1], step.c_str(), AT_REMOVEDIR);
    }
    ::close(chain[0]);
    EXPECT_EQ(parsed, step + "/");
    EXPECT_TRUE(written);
    EXPECT_EQ(read, "deep");
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}
#endif

TEST_F(CoreFolderTest, OutTxtFileCreatesAFileWithExactlyTheBytes)
{
#ifndef _WIN32
    ScopedUmask mask(027);
#endif
    const std::string text = std::string("line\r\n\x00\xFF\xA3\xC1", 9) + std::string(70000, 'z');
    ASSERT_TRUE(core.outTxtFile(text, folder / "new.txt"));
    EXPECT_EQ(ReadFile(folder / "new.txt"), text);
#ifndef _WIN32
    // A new file has the ordinary mode (0666 less the umask), not a temporary file's 0600.
    EXPECT_EQ(ModeOf(folder / "new.txt"), 0640u);
#endif
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"new.txt"});

    ASSERT_TRUE(core.outTxtFile("", folder / "empty.txt"));
    EXPECT_EQ(ReadFile(folder / "empty.txt"), "");
}

TEST_F(CoreFolderTest, OutTxtFileWritesANameInAnyScript)
{
    tavrel_test::MakeFolder(folder / "输出目录");
    const std::string path = folder / "输出目录" + tavrel_test::kSeparator + "文本 1.txt";
    ASSERT_TRUE(core.outTxtFile("first", path));
    ASSERT_TRUE(core.outTxtFile("second", path));  // and replaces it
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ListNames(folder / "输出目录"), std::vector<std::string>{"文本 1.txt"});
    EXPECT_NE(core.isPathExist(folder / "输出目录"), 0);
    EXPECT_EQ(core.parsePath(folder / "输出目录"), folder / "输出目录" + tavrel_test::kSeparator);
}

TEST_F(CoreFolderTest, OutTxtFileReportsATargetItCannotWrite)
{
    WriteFile(folder / "plain.txt", "keep");
    std::filesystem::create_directory(folder / "sub");
    WriteFile(folder / "sub/inner.txt", "inner");
    const std::string cases[] = {
        folder / "missing/out.txt",    // no such folder
        folder / "plain.txt/out.txt",  // the folder is a regular file
        folder / "sub",                // the target is a folder
        "",
    };
    for (const std::string& path : cases) {
        EXPECT_FALSE(core.outTxtFile("text", path)) << path;
    }
    EXPECT_EQ(ReadFile(folder / "plain.txt"), "keep");
    EXPECT_EQ(ReadFile(folder / "sub/inner.txt"), "inner");
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"plain.txt", "sub"}));
}

// The folder is what comes before the last separator, the name what comes
// after it; a path that ends in a separator names no file.
TEST_F(CoreFolderTest, OutTxtFileWritesTheLastPartInTheFolderBeforeIt)
{
    tavrel_test::MakeFolder(folder / "sub");
    const struct {
        const char* path;  // below the folder
        const char* name;  // of the file it makes in sub
    } cases[] = {
        {"sub/a.txt", "a.txt"},
        {"sub//b.txt", "b.txt"},
#ifdef _WIN32
        {"sub\\c.txt", "c.txt"},
        {"sub\\/d.txt", "d.txt"},
#else
        {"sub/c\\d.txt", "c\\d.txt"},    // a backslash is an ordinary byte in a name here
#endif
    };
    std::vector<std::string> names;
    for (const auto& [path, name] : cases) {
        ASSERT_TRUE(core.outTxtFile(path, folder.Dir() + path)) << path;
        EXPECT_EQ(ReadFile(folder / "sub" + tavrel_test::kSeparator + name), path);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListNames(folder / "sub"), names);

    const char* const folders[] = {
        "sub/",
        "sub//",
#ifdef _WIN32
        "sub\\",
        "sub/\\",
#endif
    };
    for (const char* path : folders)
        EXPECT_FALSE(core.outTxtFile("x", folder.Dir() + path)) << path;
    EXPECT_EQ(ListNames(folder / "sub"), names);
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"sub"});
}

TEST_F(CoreFolderTest, OutTxtFileTakesATextPieceByPiece)
{
    auto threePieces = [](const CCore::TextSink& sink) { return sink("one ") && sink("") && sink("two"); };
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        const std::string path = folder / "pieces.txt";
        if (existed)
            WriteFile(path, "earlier");
        ASSERT_TRUE(core.outTxtFile(threePieces, path));
        EXPECT_EQ(ReadFile(path), "one two");
        EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"pieces.txt"});
    }
}

}  // namespace
