// The manual pages against the programs' own tables: each page's OPTIONS
// lists every option of the command line, in the table's order, with its
// short form and its value, and nothing the program does not take; the
// classes and encodings it names are the ones the parser takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "convert/width_selection.h"
#include "ui/dialog_options.h"

using namespace tavrel;

namespace {

// One option as a page's .TP tag line gives it: "-o, --output-dir DIR",
// "-i, --in-place[=SUFFIX]".
struct ListedOption {
    std::string longName;
    char shortName = '\0';
    std::string valueName;  // empty for a flag
    bool valueOptional = false;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A roff line as it reads: the macro name, quotes, font changes and the
// escapes that only shape the output are taken out, "\-" is "-".
std::string PlainText(const std::string& line)
{
    std::string text = line;
    if (!text.empty() && text[0] == '.') {
        const std::size_t space = text.find(' ');
        text = space == std::string::npos ? std::string() : text.substr(space + 1);
        text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char escape = text[++i];
        if (escape == 'f') {
            ++i;  // \fB, \fI, \fR, \fP
        } else if (escape == '-' || escape == 'e') {
            plain += escape == '-' ? '-' : '\\';
        } else if (escape != '&' && escape != '%') {
            plain += '\\';
            plain += escape;
        }
    }
    return plain;
}

// The lines of the section headed `heading`, up to the next heading.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& heading)
{
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind(".SH", 0) == 0) {
            if (inside)
                break;
            inside = PlainText(line) == heading;
        } else if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// The tag of each .TP paragraph of a section, as plain text.
std::vector<std::string> Tags(const std::vector<std::string>& section)
{
    std::vector<std::string> tags;
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] == ".TP")
            tags.push_back(PlainText(section[i + 1]));
    }
    return tags;
}

// "-o, --output-dir DIR" as an option; none for a tag that is not one.
std::optional<ListedOption> ParseTag(std::string tag)
{
    ListedOption option;
    if (tag.size() >= 4 && tag[0] == '-' && tag[1] != '-' && tag.compare(2, 2, ", ") == 0) {
        option.shortName = tag[1];
        tag = tag.substr(4);
    }
    if (tag.rfind("--", 0) != 0)
        return std::nullopt;
    tag = tag.substr(2);
    const std::size_t end = tag.find_first_of(" [");
    option.longName = tag.substr(0, end);
    if (end != std::string::npos) {
        std::string value = tag.substr(end);
        if (value.rfind("[=", 0) == 0 && value.back() == ']') {
            option.valueOptional = true;
            option.valueName = value.substr(2, value.size() - 3);
        } else if (value[0] == ' ') {
            option.valueName = value.substr(1);
        }
        if (option.valueName.empty() || option.valueName.find(' ') != std::string::npos)
            return std::nullopt;
    }
    return option;
}

std::string Describe(const ListedOption& option)
{
    std::string text = option.shortName ? std::string("-") + option.shortName + ", " : "";
    text += "--" + option.longName;
    if (!option.valueName.empty())
        text += option.valueOptional ? "[=" + option.valueName + "]" : " " + option.valueName;
    return text;
}

// What differs between the options a page lists and `expected`, in order;
// empty when they agree. Value names are compared only when `sameValueNames`
// (a translated page names its values in its own language).
std::vector<std::string> OptionDifferences(const std::vector<std::string>& tags,
                                           const std::vector<ListedOption>& expected, bool sameValueNames)
{
    std::vector<std::string> differences;
    std::vector<ListedOption> listed;
    for (const std::string& tag : tags) {
        if (const std::optional<ListedOption> option = ParseTag(tag))
            listed.push_back(*option);
        else
            differences.push_back("not an option's tag: " + tag);
    }
    for (std::size_t i = 0; i < std::max(listed.size(), expected.size()); ++i) {
        if (i >= listed.size()) {
            differences.push_back("missing: " + Describe(expected[i]));
            continue;
        }
        if (i >= expected.size()) {
            differences.push_back("not an option of the program: " + Describe(listed[i]));
            continue;
        }
        const ListedOption& page = listed[i];
        const ListedOption& table = expected[i];
        const bool same = page.longName == table.longName && page.shortName == table.shortName &&
                          page.valueName.empty() == table.valueName.empty() &&
                          page.valueOptional == table.valueOptional &&
                          (!sameValueNames || page.valueName == table.valueName);
        if (!same)
            differences.push_back("listed " + Describe(page) + " where the program has " + Describe(table));
    }
    return differences;
}

// Every "--name" anywhere in a page, each once.
std::vector<std::string> LongOptionsNamed(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (line.rfind(".\\\"", 0) == 0)
            continue;  // a comment
        const std::string text = PlainText(line);
        for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
            std::size_t end = at + 2;
            while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            const std::string name = text.substr(at + 2, end - at - 2);
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            at = end - 2;
        }
    }
    return names;
}

// The forms of a SYNOPSIS section, one per ".br"-separated group of lines.
std::vector<std::string> SynopsisForms(const std::vector<std::string>& section)
{
    std::vector<std::string> forms(1);
    for (const std::string& line : section) {
        if (line == ".br") {
            forms.emplace_back();
        } else {
            forms.back() += (forms.back().empty() ? "" : " ") + PlainText(line);
        }
    }
    return forms;
}

// The forms the usage gives, each line of it after "用法: " or its indent.
std::vector<std::string> UsageForms()
{
    const std::string first = "用法: ";
    std::vector<std::string> forms;
    for (const std::string& line : Lines(cli::UsageText())) {
        if (line.rfind(first, 0) == 0)
            forms.push_back(line.substr(first.size()));
        else if (!forms.empty() && line.rfind("      tavrel-cli ", 0) == 0)
            forms.push_back(line.substr(6));
        else if (!forms.empty())
            break;
    }
    return forms;
}

// `text` with each of the usage's value names replaced by its translation.
std::string Translated(std::string text, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [name, translation] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + translation.size()))
            text.replace(at, name.size(), translation);
    }
    return text;
}

std::vector<ListedOption> CliOptions()
{
    std::vector<ListedOption> options;
    for (const cli::OptionEntry& entry : cli::OptionTable())
        options.push_back(
            {std::string(entry.longName), entry.shortName, std::string(entry.valueName), entry.valueOptional});
    return options;
}

std::vector<ListedOption> DialogOptions()
{
    std::vector<ListedOption> options;
    for (const DialogOption& entry : kDialogOptions)
        options.push_back({entry.longName, entry.shortName[0], "", false});
    return options;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += "\n  " + item;
    return text;
}

struct CliPage {
    const char* path;
    const char* synopsis;  // the headings of its sections
    const char* options;
    const char* classes;
    const char* encodings;
    bool chinese;  // whose value names are the table's own
};

void PrintTo(const CliPage& page, std::ostream* out) { *out << page.path; }

const CliPage kCliPages[] = {
    {TAVREL_MAN_CLI_EN, "SYNOPSIS", "OPTIONS", "CLASSES", "ENCODINGS", false},
    {TAVREL_MAN_CLI_ZH, "概述", "选项", "字符类别", "编码", true},
};

class CliPageTest : public testing::TestWithParam<CliPage> {
protected:
    std::vector<std::string> Page() const
    {
        const std::vector<std::string> lines = Lines(ReadText(GetParam().path));
        EXPECT_FALSE(lines.empty()) << GetParam().path << " could not be read";
        return lines;
    }
};

TEST_P(CliPageTest, ListsEveryOptionOfTheTableInOrder)
{
    const std::vector<std::string> tags = Tags(Section(Page(), GetParam().options));
    ASSERT_FALSE(tags.empty()) << "no " << GetParam().options << " section in " << GetParam().path;
    EXPECT_EQ(Joined(OptionDifferences(tags, CliOptions(), GetParam().chinese)), "") << GetParam().path;
}

// The usage's forms, in the English page with the value names it gives
// in OPTIONS and the usage's other names translated.
TEST_P(CliPageTest, SynopsisIsTheUsagesForms)
{
    const std::vector<std::string> page = Page();
    std::vector<std::pair<std::string, std::string>> names;
    if (!GetParam().chinese) {
        names = {{"文件", "FILE"}, {"输入", "INPUT"}, {"输出", "OUTPUT"}};
        const std::vector<std::string> tags = Tags(Section(page, GetParam().options));
        for (std::size_t i = 0; i < tags.size() && i < cli::OptionTable().size(); ++i) {
            const std::optional<ListedOption> listed = ParseTag(tags[i]);
            const std::string valueName(cli::OptionTable()[i].valueName);
            if (listed && !valueName.empty())
                names.emplace_back(valueName, listed->valueName);
        }
    }
    std::vector<std::string> usage;
    for (const std::string& form : UsageForms())
        usage.push_back(Translated(form, names));
    ASSERT_EQ(usage.size(), 5u) << cli::UsageText();
    EXPECT_EQ(SynopsisForms(Section(page, GetParam().synopsis)), usage) << GetParam().path;
}

TEST_P(CliPageTest, NamesNoOptionTheProgramLacks)
{
    const std::vector<ListedOption> table = CliOptions();
    for (const std::string& name : LongOptionsNamed(Page())) {
        EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                                [&](const ListedOption& option) { return option.longName == name; }))
            << GetParam().path << " names --" << name;
    }
}

TEST_P(CliPageTest, ClassesAreTheParsersClasses)
{
    std::vector<std::string> classes;
    for (int c = 0; c < kCharClassCount; ++c)
        classes.emplace_back(CharClassName(static_cast<CharClass>(c)));
    EXPECT_EQ(Tags(Section(Page(), GetParam().classes)), classes) << GetParam().path;
}

TEST_P(CliPageTest, EncodingsAreTheParsersEncodings)
{
    std::vector<std::string> encodings(cli::EncodingNames().begin(), cli::EncodingNames().end());
    EXPECT_EQ(Tags(Section(Page(), GetParam().encodings)), encodings) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Pages, CliPageTest, testing::ValuesIn(kCliPages),
                         [](const testing::TestParamInfo<CliPage>& info) {
                             return info.param.chinese ? "Chinese" : "English";
                         });

class DialogPageTest : public testing::TestWithParam<const char*> {};

TEST_P(DialogPageTest, ListsTheDialogsOptions)
{
    const std::vector<std::string> lines = Lines(ReadText(GetParam()));
    const std::string heading = std::string(GetParam()).find("zh_CN") != std::string::npos ? "选项" : "OPTIONS";
    const std::vector<std::string> tags = Tags(Section(lines, heading));
    ASSERT_FALSE(tags.empty()) << "no " << heading << " section in " << GetParam();
    EXPECT_EQ(Joined(OptionDifferences(tags, DialogOptions(), true)), "") << GetParam();
    const std::vector<ListedOption> options = DialogOptions();
    for (const std::string& name : LongOptionsNamed(lines)) {
        // The page's example of an option the dialog does not know.
        if (name == "foo")
            continue;
        EXPECT_TRUE(std::any_of(options.begin(), options.end(),
                                [&](const ListedOption& option) { return option.longName == name; }))
            << GetParam() << " names --" << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, DialogPageTest, testing::Values(TAVREL_MAN_DIALOG_EN, TAVREL_MAN_DIALOG_ZH),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).find("zh_CN") != std::string::npos ? "Chinese" : "English";
                         });

// The comparison itself, on pages made up here: it finds what a page left
// out, what it has that the table lacks, and a value that differs.
TEST(ManPageCheckTest, FindsEveryKindOfDifference)
{
    const std::vector<ListedOption> table = {
        {"to-full", '\0', "", false}, {"in-place", 'i', "SUFFIX", true}, {"output-dir", 'o', "DIR", false}};
    const std::vector<std::string> page = {".SH OPTIONS",
                                           ".TP",
                                           "\\fB\\-\\-to\\-full\\fR",
                                           "text",
                                           ".TP",
                                           "\\fB\\-i\\fR, \\fB\\-\\-in\\-place\\fR[=\\fISUFFIX\\fR]",
                                           "text",
                                           ".TP",
                                           "\\fB\\-o\\fR, \\fB\\-\\-output\\-dir\\fR \\fIDIR\\fR",
                                           "text",
                                           ".SH EXIT STATUS",
                                           ".TP",
                                           ".B 0"};
    const std::vector<std::string> tags = Tags(Section(page, "OPTIONS"));
    EXPECT_EQ(Joined(OptionDifferences(tags, table, true)), "");

    struct Case {
        const char* what;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"one left out", {tags[0], tags[2]}},
        {"one the table lacks", {tags[0], tags[1], tags[2], "--verbose"}},
        {"out of order", {tags[1], tags[0], tags[2]}},
        {"no short form", {tags[0], "--in-place[=SUFFIX]", tags[2]}},
        {"a value that is not optional", {tags[0], "-i, --in-place SUFFIX", tags[2]}},
        {"no value", {tags[0], tags[1], "-o, --output-dir"}},
        {"another value's name", {tags[0], tags[1], "-o, --output-dir FOLDER"}},
        {"not an option", {tags[0], tags[1], tags[2], "some words"}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(OptionDifferences(c.tags, table, true).empty()) << c.what;
    // A translated page may name the values in its own words.
    EXPECT_TRUE(OptionDifferences({tags[0], "-i, --in-place[=后缀]", "-o, --output-dir 目录"}, table, false).empty());
    EXPECT_EQ(LongOptionsNamed({"see \\fB\\-\\-to\\-full\\fR and \\-\\-only=letters", ".\\\" --not-this"}),
              (std::vector<std::string>{"to-full", "only"}));
}

}  // namespace
