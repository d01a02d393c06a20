/*
 * Tests name matching by itself, then the folder walk that picks matching files from a real tree.
 * A table of names and patterns goes through MatchesPatterns; FilesInFolder then walks trees built
 * below a TempFolder, which removes them when the test ends. Results are compared as exact
 * strings, so the expected paths must use the platform's separator. Where links or a locked folder
 * cannot be made, a test skips after checking the rest.
 */
#include "corelib/folder_files.h"

#include <gtest/gtest.h>

#include "test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

using tavrel_test::FsPath;
using tavrel_test::MakeFolder;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

TEST(MatchesPatterns, MatchesEachPatternInAnyCase)
{
    // An empty pattern matches no name, yet does not end the list: ";;" rejects a.txt, while
    // "*.txt;;*.md" still takes b.md. A ? stands for exactly one character, so "a?c" rejects ac.
    const struct {
        const char* name;
        const char* patterns;
        bool matches;
    } cases[] = {
        {"a.txt", kTextFilePatterns, true},
        {"NOTES.TXT", kTextFilePatterns, true},
        {"data.CSV", kTextFilePatterns, true},
        {"mixed.Csv", kTextFilePatterns, true},
        {"中文.TxT", kTextFilePatterns, true},
        {".txt", kTextFilePatterns, true},  // hiding is the walk's business
        {"a.txt.bak", kTextFilePatterns, false},
        {"a.tx", kTextFilePatterns, false},
        {"txt", kTextFilePatterns, false},
        {"a.csvx", kTextFilePatterns, false},
        {"a_txt", kTextFilePatterns, false},
        {"", kTextFilePatterns, false},
        {"a.b.txt", "*.txt", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"axxbxxc", "a*b*c", true},
        {"axxbxx", "a*b*c", false},
        {"anything", "*", true},
        {"a.txt", "", false},
        {"a.txt", ";;", false},
        {"b.md", "*.txt;;*.md", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPatterns(c.name, c.patterns), c.matches) << c.name << " against " << c.patterns;
}

// A symbolic link; false where this user may not make one (Windows).
bool MakeLink(const std::string& target, const std::string& link, bool folder)
{
    // Taking the error code keeps a refused link from throwing, so the caller can go on without
    // links.
    std::error_code error;
    // Windows keeps folder links and file links apart, so the kind must be given when the link is
    // made.
    if (folder)
        std::filesystem::create_directory_symlink(FsPath(target), FsPath(link), error);
    else
        std::filesystem::create_symlink(FsPath(target), FsPath(link), error);
    return !error;
}

std::string In(const std::string& folder, const std::string& name) { return folder + tavrel_test::kSeparator + name; }

// Byte order puts capitals first: B.TXT (hex 42) comes before a.txt (hex 61).
TEST(FilesInFolder, TakesMatchingFilesDepthFirstInByteOrderSkippingHiddenNamesAndFolderLinks)
{
    TempFolder root;
    const std::string top = root / "top";
    const std::string sub = In(top, "sub");
    const std::string deeper = In(sub, "deeper");
    const std::string hiddenFolder = In(top, ".hidden folder");
    for (const std::string& folder : {top, sub, deeper, hiddenFolder})
        MakeFolder(folder);
    // No two names differ only in case: Windows would take them as one.
    for (const std::string& file :
         {In(top, "a.txt"), In(top, "B.TXT"), In(top, "c.Csv"), In(top, "notes.md"), In(top, ".hidden.txt"),
          In(top, "sub-b.txt"), In(sub, "z.txt"), In(sub, "A.csv"), In(deeper, "m.TXT"), In(hiddenFolder, "x.txt")})
        WriteFile(file, "text");
    // "sub" sorts before "sub-b.txt", so the folder's files come before it.
    std::vector<std::string> expected = {In(top, "B.TXT"),    In(top, "a.txt"), In(top, "c.Csv"),    In(sub, "A.csv"),
                                         In(deeper, "m.TXT"), In(sub, "z.txt"), In(top, "sub-b.txt")};
    // link.txt points at notes.md, which the patterns do not take, so finding it shows that the
    // link's own name is matched. dangling.txt has a fitting name but no target, and must appear
    // neither as a file nor as unread.
    const bool links = MakeLink(sub, In(top, "link to sub"), true) &&
                       MakeLink(In(top, "notes.md"), In(top, "link.txt"), false) &&
                       MakeLink(In(top, "gone"), In(top, "dangling.txt"), false);
    if (links) {
        // The file link is a file of its own name; the folder link is not walked.
        expected.insert(expected.begin() + 3, In(top, "link.txt"));
    }

    const FolderFiles found = FilesInFolder(top, kTextFilePatterns);
    EXPECT_EQ(found.files, expected);
    EXPECT_TRUE(found.unread.empty());
    // Each file's place below the folder walked is the rest of its path.
    ASSERT_EQ(found.relative.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(In(top, found.relative[index]), expected[index]);
    // A separator after the folder names the same files.
    EXPECT_EQ(FilesInFolder(top + tavrel_test::kSeparator, kTextFilePatterns).files, expected);
    if (!links)
        GTEST_SKIP() << "symbolic links cannot be made here; the rest was checked";
}

TEST(FilesInFolder, AFolderThatCannotBeReadIsNamedAndTheRestIsTaken)
{
    TempFolder root;
    WriteFile(root / "a.txt", "a");
    const FolderFiles missing = FilesInFolder(root / "missing", kTextFilePatterns);
    EXPECT_TRUE(missing.files.empty());
    ASSERT_EQ(missing.unread.size(), 1u);
    EXPECT_EQ(missing.unread[0].path, root / "missing");
    EXPECT_TRUE(missing.unread[0].error);

#ifdef _WIN32
    GTEST_SKIP() << "a folder nobody may list needs an ACL here; a missing one was checked";
#else
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; a missing one was checked";
    const std::string locked = root / "locked";
    MakeFolder(locked);
    WriteFile(In(locked, "inside.txt"), "i");
    // Sorts after locked, so finding it shows that the walk went on past the folder it could not
    // read.
    WriteFile(root / "z.txt", "z");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // The mode is restored straight after the walk, before an ASSERT can end the test; otherwise
    // TempFolder could not clear out the locked folder.
    const FolderFiles found = FilesInFolder(root.Path(), kTextFilePatterns);
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(found.files, (std::vector<std::string>{root / "a.txt", root / "z.txt"}));
    ASSERT_EQ(found.unread.size(), 1u);
    EXPECT_EQ(found.unread[0].path, locked);
    // Error codes are equal when both value and category match, so the category is checked too.
    EXPECT_EQ(found.unread[0].error, std::error_code(EACCES, std::system_category()));
#endif
}

}  // namespace
