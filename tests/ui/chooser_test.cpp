// The import filter, the path pieces the chooser is given, and the language
// of the standard buttons after the program's start-up.
#include <clocale>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/stockitem.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#ifdef __WXGTK__
#include <fnmatch.h>
#include <langinfo.h>
#include <libintl.h>
#endif

#include "platform/platform.h"
#include "tests/ui/ui_test_support.h"
#include "ui/chooser.h"
#include "ui/text_filter.h"

namespace {

// Read before main(), so before the program's start-up has run.
const std::string kCtypeBeforeStartUp = std::setlocale(LC_CTYPE, nullptr);

const struct {
    const char* name;
    bool matches;
} kFilterCases[] = {
    {"notes.txt", true},
    {"NOTES.TXT", true},
    {"data.CSV", true},
    {"Mixed.TxT", true},
    {"b.csv", true},
    {"/some/Folder.d/报告.Txt", true},
    {"中文名.txt", true},
    {"notes.txt.bak", false},
    {"notes.txtx", false},
    {"notes.tx", false},
    {"notes.csvs", false},
    {"txt", false},
    {"README", false},
    {"archive.tar.gz", false},
    {"/some/folder.txt/readme", false},  // a folder's extension is not the file's
    {"", false},
};

TEST(TextFilterTest, MatchesTheFirstEntryInAnyCase)
{
    for (const auto& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchesTextFilter(c.name), c.matches);
    }
}

// What the picker is handed: the descriptions as they read, and patterns
// that pick what MatchesTextFilter picks.
TEST(TextFilterTest, PickerWildcardKeepsItsTextAndMatchesInAnyCase)
{
    const std::string wildcard = ImportWildcard();
    wxArrayString descriptions, filters;
    ASSERT_EQ(wxParseCommonDialogsFilter(wxString::FromUTF8(wildcard.c_str()), descriptions, filters), 2);
    EXPECT_EQ(Utf8(descriptions[0]), "文本文件 (*.txt;*.csv)");
    EXPECT_EQ(Utf8(descriptions[1]), "所有文件 (*.*)");
    EXPECT_EQ(Utf8(filters[1]), "*");
#ifdef __WXGTK__
    // GTK matches each pattern of an entry as fnmatch does, by case.
    const std::vector<std::string> patterns = [&] {
        std::vector<std::string> split;
        for (wxStringTokenizer tokens(filters[0], ";"); tokens.HasMoreTokens();)
            split.push_back(Utf8(tokens.GetNextToken()));
        return split;
    }();
    ASSERT_EQ(patterns.size(), 2u);
    for (const auto& c : kFilterCases) {
        const std::string name = c.name;
        if (name.find('/') != std::string::npos)
            continue;  // GTK matches the name shown, never a path
        SCOPED_TRACE(name);
        bool shown = false;
        for (const std::string& pattern : patterns)
            shown = shown || fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        EXPECT_EQ(shown, c.matches);
    }
#else
    // Windows' own picker matches in any case.
    EXPECT_EQ(Utf8(filters[0]), "*.txt;*.csv");
#endif
}

TEST(ChooserPathTest, TildeStandsForTheHomeFolder)
{
    const struct {
        const char* path;
        const char* home;
        const char* expanded;
    } cases[] = {
        {"~", "/home/user", "/home/user"},
        {"~/", "/home/user", "/home/user/"},
        {"~/out", "/home/user", "/home/user/out"},
        {"~/输出/子目录", "/home/用户", "/home/用户/输出/子目录"},
        {"~/out", "/", "/out"},
        {"~user/out", "/home/me", "~user/out"},
        {"~~", "/home/me", "~~"},
        {"/tmp/~/out", "/home/me", "/tmp/~/out"},
        {"out/~", "/home/me", "out/~"},
        {"", "/home/me", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExpandHome(c.path, c.home), c.expanded);
    }
}

TEST(ChooserPathTest, FolderOfAPath)
{
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/data/in/a.txt", "/data/in"}, {"/data/目录/中文名.TXT", "/data/目录"},
        {"/data//a.txt", "/data"},      {"/a.txt", "/"},
        {"rel/a.txt", "rel"},           {"a.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderOf(c.path), c.folder);
    }
}

// A name the file-name encoding cannot read (GBK bytes on a UTF-8 system)
// shows each such byte as "\xNN" and the rest as text; what the toolkit is
// handed still reads back as the name's own bytes. On Windows names come
// from the system's wide ones and are always UTF-8: only the first rows
// can happen there.
TEST(ChooserPathTest, BytesTheFileNameEncodingCannotReadShowEscaped)
{
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/data/中文.txt", "/data/中文.txt"},
        {"/data/\xF0\x9F\x98\x80.txt", "/data/\xF0\x9F\x98\x80.txt"},  // U+1F600, well-formed
        {"/data/a\\x41.txt", "/data/a\\x41.txt"},                      // a real backslash stays itself
        {"a\xC4\xE3.txt", "a\\xC4\\xE3.txt"},                          // "你" in GBK
        {"/data/\xD6\xD0\xCE\xC4/报告.txt", "/data/\\xD6\\xD0\\xCE\\xC4/报告.txt"},
        {"中\xD6文", "中\\xD6文"},
        {"/data/\xFF\x80/a.txt", "/data/\\xFF\\x80/a.txt"},
        {"cut\xE4\xB8", "cut\\xE4\\xB8"},              // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Utf8(PathToText(c.path)), c.shown);
#ifdef __WXMSW__
        if (std::string(c.shown) != c.path)
            continue;  // not a name Windows can have
#endif
        EXPECT_EQ(TextToPath(PathToToolkitText(c.path)), c.path);
    }
    // The escape is for the eye only: typed back, it is the text typed.
    EXPECT_EQ(TextToPath(PathToText("a\xC4\xE3.txt")), "a\\xC4\\xE3.txt");
}

// --- the language of the standard buttons -------------------------------------

#ifdef __WXGTK__
// The libraries print the translated messages in the character type: it is
// UTF-8 after start-up, and paths still go to the window and back as the
// bytes they are, a GBK name on a UTF-8 system included.
TEST(MessagesLanguageTest, StartUpGivesAUtf8CharacterTypeAndKeepsPathBytes)
{
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << "before start-up: " << kCtypeBeforeStartUp;
    for (const std::string path : {"/data/\xD6\xD0\xCE\xC4.txt", "/data/中文.txt", "/data/\xFF\x80/a.txt"}) {
        SCOPED_TRACE(path);
        const wxString handed = PathToToolkitText(path);
        EXPECT_FALSE(handed.empty());
        EXPECT_EQ(TextToPath(handed), path);
    }
    EXPECT_EQ(Utf8(PathToToolkitText("/data/中文.txt")), "/data/中文.txt");
}
#else
TEST(MessagesLanguageTest, StartUpLeavesTheCharacterTypeAlone)
{
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), kCtypeBeforeStartUp);
}
#endif

#ifdef __WXGTK__
TEST(MessagesLanguageTest, StandardButtonsAreChinese)
{
    // wxWidgets' labels, from its catalog.
    EXPECT_EQ(Utf8(wxGetStockLabel(wxID_OK)), "确认(&O)");
    EXPECT_EQ(Utf8(wxGetStockLabel(wxID_CANCEL)), "取消(&C)");
    EXPECT_EQ(Utf8(wxGetTranslation("OK")), "确认");

    // GTK's: the message boxes' own buttons and the chooser's stock ones.
    const struct {
        const char* id;
        const char* chinese;
    } gtkCases[] = {
        {"_OK", "确定(_O)"},
        {"_Yes", "是(_Y)"},
        {"_No", "否(_N)"},
        {"Stock label\004_Cancel", "取消(_C)"},
        {"Stock label\004_Open", "打开(_O)"},
    };
    for (const auto& c : gtkCases) {
        SCOPED_TRACE(c.id);
        const std::string shown = dgettext("gtk30", c.id);
        EXPECT_EQ(shown, c.chinese);
    }
}

TEST(MessagesLanguageTest, SystemErrorTextsStayReadable)
{
    // Chinese now, and still UTF-8 under the "C" character type.
    const std::string text = platform::ErrorText(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
    EXPECT_FALSE(wxString::FromUTF8(text.c_str()).empty()) << text;
    EXPECT_NE(text, "No such file or directory");
}
#else
TEST(MessagesLanguageTest, WindowsLeavesTheMessagesToTheSystem)
{
    EXPECT_FALSE(platform::UseMessagesLanguage("zh_CN"));
}
#endif

}  // namespace
