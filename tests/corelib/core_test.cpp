#include "corelib/core.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

using namespace tavrel;

namespace {

using tavrel_test::FsPath;
using tavrel_test::ListNames;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;
#ifndef _WIN32
using tavrel_test::FileSizeLimit;
using tavrel_test::ModeOf;
using tavrel_test::ScopedUmask;
#endif

TEST(CoreTest, GetStrIntGivesDecimalText) {
    const CCore core{};
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {2000, "2000"}, {-15, "-15"},
        {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(core.getStrInt(n), text) << n;
}

TEST(CoreTest, GetFileNameGivesTheLastComponent) {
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
        {"中\\a.txt", "a.txt"},  // E4 B8 AD 5C: read as GBK, AD would take the '\'
        {"C:notes.txt", "notes.txt"},  // relative to the drive's own folder
        {"\\\\server\\share\\表.csv", "表.csv"},
#else
        {"/data/a\\b.txt", "a\\b.txt"},  // a backslash is an ordinary byte in a name here
#endif
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(core.getFileName(path), name) << path;
}

class CoreFolderTest : public testing::Test {
protected:
    const CCore core{};
    TempFolder folder;
};

TEST_F(CoreFolderTest, IsPathExistOnlyForFolders) {
    WriteFile(folder / "plain.txt", "x");
    std::filesystem::create_directory(folder / "sub");
    EXPECT_NE(core.isPathExist(folder.Path()), 0);
    EXPECT_NE(core.isPathExist(folder.Dir()), 0);
    EXPECT_NE(core.isPathExist(folder / "sub"), 0);
    EXPECT_EQ(core.isPathExist(folder / "plain.txt"), 0);
    EXPECT_EQ(core.isPathExist(folder / "missing"), 0);
    EXPECT_EQ(core.isPathExist(""), 0);
}

TEST_F(CoreFolderTest, ParsePathGivesAnAbsoluteFolderEndingInTheSeparator) {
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

TEST_F(CoreFolderTest, OutTxtFileCreatesAFileWithExactlyTheBytes) {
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

TEST_F(CoreFolderTest, OutTxtFileReplacesAFileAndKeepsItsMode) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits: Windows files have none";
#else
    for (mode_t mode : {0600u, 0644u, 0755u, 0444u}) {
        SCOPED_TRACE(mode);
        const std::string path = folder / "old.txt";
        WriteFile(path, "earlier, longer content that must not survive");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(core.outTxtFile("new", path));
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
        std::filesystem::remove(path);
    }
#endif
}

TEST_F(CoreFolderTest, OutTxtFileWritesANameInAnyScript) {
    tavrel_test::MakeFolder(folder / "输出目录");
    const std::string path = folder / "输出目录" + tavrel_test::kSeparator + "文本 1.txt";
    ASSERT_TRUE(core.outTxtFile("first", path));
    ASSERT_TRUE(core.outTxtFile("second", path));  // and replaces it
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(ListNames(folder / "输出目录"), std::vector<std::string>{"文本 1.txt"});
    EXPECT_NE(core.isPathExist(folder / "输出目录"), 0);
    EXPECT_EQ(core.parsePath(folder / "输出目录"), folder / "输出目录" + tavrel_test::kSeparator);
}

TEST_F(CoreFolderTest, OutTxtFileReplacesASymbolicLinkNeverWritingThroughIt) {
#ifndef _WIN32
    ScopedUmask mask(022);
#endif
    std::filesystem::create_directory(folder / "victim");
    WriteFile(folder / "victim/secret.txt", "secret");
#ifndef _WIN32
    ASSERT_EQ(::chmod((folder / "victim/secret.txt").c_str(), 0600), 0);
#endif
    std::filesystem::create_directory(folder / "out");
    const bool linked = tavrel_test::MakeSymlink("../victim/secret.txt", folder / "out/b.txt");
#ifdef _WIN32
    if (!linked) GTEST_SKIP() << "no right to make symbolic links here (an administrator's, or developer mode)";
#endif
    ASSERT_TRUE(linked);
    ASSERT_TRUE(tavrel_test::MakeSymlink("missing.txt", folder / "out/dangling.txt"));

    ASSERT_TRUE(core.outTxtFile("new", folder / "out/b.txt"));
    ASSERT_TRUE(core.outTxtFile("new too", folder / "out/dangling.txt"));
    EXPECT_EQ(ReadFile(folder / "victim/secret.txt"), "secret");
#ifndef _WIN32
    EXPECT_EQ(ModeOf(folder / "victim/secret.txt"), 0600u);
#endif
    for (const char* name : {"out/b.txt", "out/dangling.txt"}) {
        EXPECT_FALSE(std::filesystem::is_symlink(folder / name)) << name;
#ifndef _WIN32
        EXPECT_EQ(ModeOf(folder / name), 0644u) << name;  // a new file's mode, not the link target's
#endif
    }
    EXPECT_EQ(ReadFile(folder / "out/b.txt"), "new");
    EXPECT_EQ(ListNames(folder / "out"), (std::vector<std::string>{"b.txt", "dangling.txt"}));
}

TEST_F(CoreFolderTest, OutTxtFileReportsATargetItCannotWrite) {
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

TEST_F(CoreFolderTest, OutTxtFileTakesATextPieceByPiece) {
    auto threePieces = [](const CCore::TextSink& sink) { return sink("one ") && sink("") && sink("two"); };
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        const std::string path = folder / "pieces.txt";
        if (existed) WriteFile(path, "earlier");
        ASSERT_TRUE(core.outTxtFile(threePieces, path));
        EXPECT_EQ(ReadFile(path), "one two");
        EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"pieces.txt"});
    }
}

TEST_F(CoreFolderTest, OutTxtFileWhoseProducerGivesUpWritesNothing) {
    auto givingUp = [](const CCore::TextSink& sink) { return sink("half of it") && false; };
    EXPECT_FALSE(core.outTxtFile(givingUp, folder / "new.txt"));
    WriteFile(folder / "old.txt", "earlier");
    EXPECT_FALSE(core.outTxtFile(givingUp, folder / "old.txt"));
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
}

TEST_F(CoreFolderTest, OutTxtFileThatFailsPartWayLeavesTheEarlierFile) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit (RLIMIT_FSIZE) on Windows to make a write fail part-way";
#else
    const std::string path = folder / "target.txt";
    WriteFile(path, "earlier content");
    bool written;
    {
        FileSizeLimit limit(4096);
        written = core.outTxtFile(std::string(100000, 'x'), path);
        // Also a file that did not exist before: nothing of it may stay.
        EXPECT_FALSE(core.outTxtFile(std::string(100000, 'y'), folder / "fresh.txt"));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), "earlier content");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"target.txt"});
#endif
}

#ifdef _WIN32
// Windows refuses to replace a read-only file, and a file held open without
// delete sharing: that file fails, stays as it was, and no temporary file is
// left beside it.
TEST_F(CoreFolderTest, OutTxtFileLeavesATargetWindowsWillNotReplace) {
    const std::string readOnly = folder / "read-only.txt";
    WriteFile(readOnly, "earlier, read-only");
    ASSERT_TRUE(::SetFileAttributesW(FsPath(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(core.outTxtFile("new", readOnly));
    EXPECT_EQ(ReadFile(readOnly), "earlier, read-only");

    const std::string held = folder / "held.txt";
    WriteFile(held, "earlier, held open");
    HANDLE handle = ::CreateFileW(FsPath(held).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(core.outTxtFile("new", held));
    ::CloseHandle(handle);
    EXPECT_EQ(ReadFile(held), "earlier, held open");

    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"held.txt", "read-only.txt"}));
    ::SetFileAttributesW(FsPath(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);  // so that it can be removed
}
#endif

}  // namespace
