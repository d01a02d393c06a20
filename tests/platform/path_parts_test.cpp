// The one rule for a path's separators and its file name, which every layer
// above uses to split and join paths.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(PathParts, SeparatorsAreTheSystemsOwn)
{
    const struct {
        char c;
        bool separator;
    } cases[] = {
        {'/', true},
#ifdef _WIN32
        {'\\', true},  // either slash separates
#else
        {'\\', false},  // an ordinary byte in a name here
#endif
        {':', false},  // a drive's colon ends no folder: "C:" + name is no file in "C:\"
        {'.', false},    {'a', false}, {'\0', false}, {'\xAD', false},  // no byte of a UTF-8 character
        {'\xAF', false},                                                // '/' + 0x80
        {'\xDC', false},                                                // '\' + 0x80
    };
    for (const auto& [c, separator] : cases)
        EXPECT_EQ(platform::IsPathSeparator(c), separator) << int(c);
#ifdef _WIN32
    EXPECT_EQ(platform::kPathSeparator, '\\');
#else
    EXPECT_EQ(platform::kPathSeparator, '/');
#endif
}

TEST(PathParts, TheFileNameStartsAfterTheLastSeparator)
{
    const struct {
        std::string_view path;
        std::string_view name;
    } cases[] = {
        {"/data/in/report.txt", "report.txt"},
        {"report.txt", "report.txt"},
        {"rel/dir/table.csv", "table.csv"},
        {"/data/v1.2/notes", "notes"},
        {"//twice", "twice"},
        {"/数据/文本.txt", "文本.txt"},
        {"/data/in/", ""},  // a folder's path: a bare name appended names a file in it
        {"/", ""},
        {"", ""},
#ifdef _WIN32
        {"/data/a\\b.txt", "b.txt"},
        {"a/b\\c", "c"},
        {"dir\\", ""},
        {"C:\\数据\\文本.txt", "文本.txt"},
        {"中\\a.txt", "a.txt"},        // E4 B8 AD 5C: read as GBK, AD would take the '\'
        {"C:notes.txt", "notes.txt"},  // relative to the drive's own working folder
        {"C:", ""},
        {"C:\\", ""},
        {"\\\\server\\share\\表.csv", "表.csv"},
#else
        {"/data/a\\b.txt", "a\\b.txt"},
        {"dir\\", "dir\\"},
        {"C:notes.txt", "C:notes.txt"},  // a colon is an ordinary byte in a name here
#endif
    };
    for (const auto& [path, name] : cases) {
        const std::size_t start = platform::FileNameStart(path);
        ASSERT_LE(start, path.size()) << path;
        EXPECT_EQ(path.substr(start), name) << path;
    }
}

}  // namespace
