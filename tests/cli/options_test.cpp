// tavrel-cli's command line, read in-process: what each argument list gives,
// and that the usage and the parser name the same options.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"

using namespace tavrel;

namespace {

using cli::Options;

// The options as one line, naming only what differs from no arguments, so
// that a case's expectation reads as the command line it comes from.
std::string Summary(const Options& options)
{
    std::string text;
    // Puts a space before every part but the first. The words come out in the order of the checks
    // below, not in that of the arguments, so "--verbose --to-half" is expected as "to-half
    // verbose".
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    if (options.toFull)
        add("to-full");
    if (options.toHalf)
        add("to-half");
    if (options.help)
        add("help");
    if (options.version)
        add("version");
    if (options.verbose)
        add("verbose");
    // A count, not a flag: each "-" read as standard input adds one, while a "-" after "--" is
    // listed under files instead.
    if (options.standardInputs != 0)
        add("stdin=" + std::to_string(options.standardInputs));
    // The flag decides, not the text, so an output folder given as an empty string would still
    // show, as "out=".
    if (options.hasOutDir)
        add("out=" + options.outDir);
    // Only these three choices leave a word. "--encoding gbk --encoding=auto" therefore reads as
    // plain "to-full", the same as if no encoding had been given.
    if (options.encoding == EncodingChoice::Gbk)
        add("encoding=gbk");
    if (options.encoding == EncodingChoice::Utf8)
        add("encoding=utf-8");
    if (options.encoding == EncodingChoice::Big5)
        add("encoding=big5");
    // The classes are bits of one mask, so order and repeats on the command line are lost:
    // "space,letters,space" comes out as "only=letters,space", in the order of CharClass.
    if (options.classes != kEveryClass) {
        std::string names;
        for (int c = 0; c < kCharClassCount; ++c) {
            if (options.classes & ClassBit(static_cast<CharClass>(c)))
                names += (names.empty() ? "" : ",") + std::string(CharClassName(static_cast<CharClass>(c)));
        }
        add("only=" + names);
    }
    // The text to keep as it was gathered, before it is matched to rows. "--keep a" and then
    // "--keep ' a'" add up to "a a", with the repeat still in it, though only two rows are left
    // out.
    if (!options.keep.empty())
        add("keep=" + options.keep);
    // The selection is what remains once the classes and the kept characters are both applied:
    // "--only letters" leaves 52 rows, and "--keep AB" on top of it leaves 50.
    if (!options.selection.IsEverything()) {
        // How many rows are left; with few left out, which ("_" for the space row).
        std::string without;
        int rows = 0;
        // Row 0 is the space and row r is the ASCII character 0x20 + r, so "A" (0x41) is row 33.
        // The space is written "_" because a blank could not be told from the one between two
        // parts.
        for (int row = 0; row < kWidthRows; ++row) {
            if (options.selection.Has(row))
                ++rows;
            else
                without += row == 0 ? '_' : static_cast<char>(0x20 + row);
        }
        add("rows=" + std::to_string(rows));
        // Past four characters the count alone is given. "--only letters" leaves out 43 of the 95
        // rows and shows just "rows=52", while keeping a quote and a backslash shows "rows=93" and
        // names both.
        if (without.size() <= 4)
            add("without=" + without);
    }
    if (options.dryRun)
        add("dry-run");
    if (options.recursive)
        add("recursive");
    // The patterns are listed in the order given and with their case as typed, so a row also
    // checks that "*.TXT" is not folded to lower case.
    if (!options.includes.empty()) {
        std::string globs;
        for (const std::string& glob : options.includes)
            globs += (globs.empty() ? "" : ",") + glob;
        add("include=[" + globs + "]");
    }
    // An empty suffix means no backup was asked for and gives the bare word. That is how the rows
    // show that a later "-i" drops the suffix of an earlier "--in-place=.bak".
    if (options.inPlace)
        add("in-place" + (options.backupSuffix.empty() ? "" : "=" + options.backupSuffix));
    // The list is tested, not the joined text: an empty argument is still one file, and shows as
    // "files=[]", where no file at all adds nothing.
    if (!options.files.empty()) {
        std::string files;
        for (const std::string& file : options.files)
            files += (files.empty() ? "" : ",") + file;
        add("files=[" + files + "]");
    }
    return text;
}

// A row sets either options or error and leaves the other null. The test chooses its check by
// error alone, so a row with both null would compare the summary with a null pointer.
struct CommandLineCase {
    std::vector<std::string> args;  // after the program's name
    const char* options;            // Summary of what is read, or nullptr for an error
    const char* error;              // the error text, or nullptr
};

// Shared by the rows where "-" stands beside a file, beside another "-", or beside a "-" made a
// file by "--". One of them also gives -o, which fixes that this message comes before the one
// about -o with standard input.
const char kStandardInputAlone[] = "\"-\"（标准输入）只能单独指定一次，不能与其他文件一起指定";

// Each row is read on its own, so rows can be added or moved freely. Some hold two mistakes at
// once to fix which is told: "--fast" before "--encoding latin1" is reported as the unknown
// option, and "-i -r" with no file gets the in-place message, not the one about folders. Changing
// the order of the parser's checks shows up here.
const CommandLineCase kCases[] = {
    // The output folder in every spelling; a value is taken whatever it looks like.
    {{"--to-full", "-o", "out", "a.txt"}, "to-full out=out files=[a.txt]", nullptr},
    {{"--to-half", "--output-dir", "out", "a.txt", "b.txt"}, "to-half out=out files=[a.txt,b.txt]", nullptr},
    {{"--to-full", "--output-dir=out", "a.txt"}, "to-full out=out files=[a.txt]", nullptr},
    {{"--to-full", "-oout", "a.txt"}, "to-full out=out files=[a.txt]", nullptr},
    {{"--to-full", "-o=out", "a.txt"}, "to-full out==out files=[a.txt]", nullptr},
    {{"--to-full", "--output-dir=a=b", "a.txt"}, "to-full out=a=b files=[a.txt]", nullptr},
    {{"--to-full", "-o", "-v", "a.txt"}, "to-full out=-v files=[a.txt]", nullptr},
    {{"--to-full", "--output-dir", "--", "a.txt"}, "to-full out=-- files=[a.txt]", nullptr},
    {{"--to-full", "a.txt", "-o", "out"}, "to-full out=out files=[a.txt]", nullptr},
    {{"--to-full", "-o", "one", "-o", "two", "a.txt"}, "to-full out=two files=[a.txt]", nullptr},
    // Encodings, in each spelling taken; the last one given counts.
    {{"--to-full", "--encoding", "gbk"}, "to-full encoding=gbk", nullptr},
    {{"--to-full", "--encoding=GBK"}, "to-full encoding=gbk", nullptr},
    {{"--to-full", "--encoding", "utf-8"}, "to-full encoding=utf-8", nullptr},
    {{"--to-full", "--encoding=UTF-8"}, "to-full encoding=utf-8", nullptr},
    {{"--to-full", "--encoding", "utf8"}, "to-full encoding=utf-8", nullptr},
    {{"--to-full", "--encoding", "big5"}, "to-full encoding=big5", nullptr},
    {{"--to-full", "--encoding=Big5"}, "to-full encoding=big5", nullptr},
    {{"--to-full", "--encoding", "BIG5"}, "to-full encoding=big5", nullptr},
    {{"--to-full", "--encoding", "gbk", "--encoding=auto"}, "to-full", nullptr},
    {{"--to-full", "--encoding", "big5", "--encoding=utf-8"}, "to-full encoding=utf-8", nullptr},
    // Standard input, flags, and what follows "--".
    {{"--to-half"}, "to-half", nullptr},
    {{"--to-half", "-v", "-"}, "to-half verbose stdin=1", nullptr},
    {{"--verbose", "--to-half"}, "to-half verbose", nullptr},
    {{"--to-full", "-o", "out", "--", "-", "--to-half", "-v", "--"},
     "to-full out=out files=[-,--to-half,-v,--]",
     nullptr},
    {{"--to-full", "-o", "out", ""}, "to-full out=out files=[]", nullptr},
    // Help and the version need nothing else, and excuse what does not go together.
    {{"-h"}, "help", nullptr},
    {{"--help"}, "help", nullptr},
    {{"--version"}, "version", nullptr},
    {{"--to-full", "--to-half", "-o", "out", "-h"}, "to-full to-half help out=out", nullptr},
    {{"--version", "-", "a.txt"}, "version stdin=1 files=[a.txt]", nullptr},
    // Unknown options, letters run together, and values given to flags.
    {{"--to-full", "--fast"}, nullptr, "未知选项: --fast"},
    {{"--help", "--fast"}, nullptr, "未知选项: --fast"},
    {{"--to"}, nullptr, "未知选项: --to"},
    {{"--to-full=yes"}, nullptr, "未知选项: --to-full=yes"},
    {{"--help="}, nullptr, "未知选项: --help="},
    {{"-x"}, nullptr, "未知选项: -x"},
    {{"-vh"}, nullptr, "未知选项: -vh"},
    {{"-hv"}, nullptr, "未知选项: -hv"},
    {{"---to-full"}, nullptr, "未知选项: ---to-full"},
    {{"--=out"}, nullptr, "未知选项: --=out"},
    {{"--Help"}, nullptr, "未知选项: --Help"},
    // Values missing or not taken; the first error found is the one told.
    {{"--to-full", "a.txt", "-o"}, nullptr, "选项 -o 需要一个目录"},
    {{"--to-full", "a.txt", "--output-dir"}, nullptr, "选项 --output-dir 需要一个目录"},
    {{"--to-full", "a.txt", "--encoding"}, nullptr, "选项 --encoding 需要一个编码"},
    {{"--to-full", "--encoding", "latin1"}, nullptr, "未知编码: latin1"},
    {{"--to-full", "--encoding=Auto"}, nullptr, "未知编码: Auto"},
    {{"--to-full", "--encoding="}, nullptr, "未知编码: "},
    {{"--encoding", "latin1", "--fast"}, nullptr, "未知编码: latin1"},
    {{"--to-full", "--fast", "--encoding", "latin1"}, nullptr, "未知选项: --fast"},
    // Classes to convert, characters to keep, and both together.
    {{"--to-full", "--only", "letters"}, "to-full only=letters rows=52", nullptr},
    {{"--to-full", "--only=digits,punct"}, "to-full only=digits,punct rows=42", nullptr},
    {{"--to-full", "--only", "space,letters,space"}, "to-full only=letters,space rows=53", nullptr},
    {{"--to-full", "--only", "digits", "--only=space"}, "to-full only=space rows=1", nullptr},
    {{"--to-full", "--only", "letters,digits,punct,space"}, "to-full", nullptr},
    {{"--to-half", "--keep", "\"\\"}, "to-half keep=\"\\ rows=93 without=\"\\", nullptr},
    // Full-width forms keep the same rows: "Ａ", "。" for ".", "　" for the space row.
    {{"--to-half", "--keep=\xEF\xBC\xA1\xE3\x80\x82\xE3\x80\x80"},
     "to-half keep=\xEF\xBC\xA1\xE3\x80\x82\xE3\x80\x80 rows=92 without=_.A",
     nullptr},
    {{"--to-half", "--keep", "a", "--keep", " a"}, "to-half keep=a a rows=93 without=_a", nullptr},
    {{"--to-half", "--keep="}, "to-half", nullptr},
    {{"--to-full", "--keep", "AB", "--only", "letters"}, "to-full only=letters keep=AB rows=50", nullptr},
    {{"--to-full", "--only=punct", "--keep", "A"}, "to-full only=punct keep=A rows=32", nullptr},
    {{"--to-full", "--dry-run", "-o", "out", "a.txt"}, "to-full out=out dry-run files=[a.txt]", nullptr},
    {{"--to-half", "--dry-run", "-"}, "to-half stdin=1 dry-run", nullptr},
    // Classes and characters that cannot be chosen, and a choice of nothing.
    {{"--to-full", "--only", "letter"}, nullptr, "未知的字符类别: letter（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only", "Letters"}, nullptr, "未知的字符类别: Letters（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only", "letters, digits"},
     nullptr,
     "未知的字符类别:  digits（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only="}, nullptr, "--only 的类别不能为空（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only", "letters,"}, nullptr, "--only 的类别不能为空（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only", ",digits"}, nullptr, "--only 的类别不能为空（可选: letters、digits、punct、space）"},
    {{"--to-full", "--only"}, nullptr, "选项 --only 需要一个类别"},
    {{"--to-full", "--keep"}, nullptr, "选项 --keep 需要一个字符"},
    {{"--to-full", "--keep", "A\xE4\xB8\xAD"}, nullptr, "无法保留字符“\xE4\xB8\xAD”：它不在转换表中"},
    {{"--to-full", "--keep=\xEF\xBC\x8E"}, nullptr, "无法保留字符“\xEF\xBC\x8E”：它不在转换表中"},  // "．": "." is "。"
    {{"--to-full", "--keep", "\t"}, nullptr, "无法保留字符“\t”：它不在转换表中"},
    {{"--to-full", "--only", "space", "--keep", " "}, nullptr, "请至少选择一类要转换的字符！"},
    {{"--to-full", "--only", "digits", "--keep", "0123456789", "-o", "out", "a.txt"},
     nullptr,
     "请至少选择一类要转换的字符！"},
    {{"--to-full", "--dry-run=yes"}, nullptr, "未知选项: --dry-run=yes"},
    // Options that do not go together.
    {{}, nullptr, "请指定转换方向: --to-full 或 --to-half"},
    {{"-o", "out", "a.txt"}, nullptr, "请指定转换方向: --to-full 或 --to-half"},
    {{"--to-full", "--to-half", "-o", "out", "a.txt"}, nullptr, "--to-full 和 --to-half 只能选一个"},
    {{"--to-full", "a.txt"}, nullptr, "请用 -o 指定输出目录"},
    {{"--to-full", "-o", "out"}, nullptr, "请指定要转换的文件"},
    {{"--to-full", "-o", "out", "-"}, nullptr, "从标准输入转换时结果写到标准输出，不能指定 -o"},
    {{"--to-full", "-o", "out", "-", "a.txt"}, nullptr, kStandardInputAlone},
    {{"--to-full", "-", "-"}, nullptr, kStandardInputAlone},
    {{"--to-full", "-", "--", "-"}, nullptr, kStandardInputAlone},
    // Folders walked, with the patterns chosen; a pattern is taken whatever it looks like.
    {{"--to-full", "-r", "-o", "out", "src"}, "to-full out=out recursive files=[src]", nullptr},
    {{"--to-half", "--recursive", "-o", "out", "src", "a.txt"}, "to-half out=out recursive files=[src,a.txt]", nullptr},
    {{"--to-full", "-r", "--include", "*.md", "--include=*.TXT", "-o", "out", "src"},
     "to-full out=out recursive include=[*.md,*.TXT] files=[src]",
     nullptr},
    {{"--to-full", "-r", "--include", "-v", "-o", "out", "src"},
     "to-full out=out recursive include=[-v] files=[src]",
     nullptr},
    {{"--to-full", "-r", "--dry-run", "-o", "out", "src"}, "to-full out=out dry-run recursive files=[src]", nullptr},
    // In place: the suffix only after "=", the last form given counts.
    {{"--to-full", "-i", "a.txt"}, "to-full in-place files=[a.txt]", nullptr},
    {{"--to-full", "--in-place", "a.txt", "b.txt"}, "to-full in-place files=[a.txt,b.txt]", nullptr},
    {{"--to-full", "--in-place=.bak", "a.txt"}, "to-full in-place=.bak files=[a.txt]", nullptr},
    {{"--to-full", "--in-place=~", "a.txt"}, "to-full in-place=~ files=[a.txt]", nullptr},
    {{"--to-full", "-i", ".bak"}, "to-full in-place files=[.bak]", nullptr},
    {{"--to-full", "--in-place", ".bak"}, "to-full in-place files=[.bak]", nullptr},
    {{"--to-full", "--in-place=.bak", "-i", "a.txt"}, "to-full in-place files=[a.txt]", nullptr},
    {{"--to-full", "-i", "--in-place=.orig", "a.txt"}, "to-full in-place=.orig files=[a.txt]", nullptr},
    {{"--to-half", "--in-place=.bak", "-r", "--include", "*.md", "src"},
     "to-half recursive include=[*.md] in-place=.bak files=[src]",
     nullptr},
    {{"--to-half", "-i", "--dry-run", "a.txt"}, "to-half dry-run in-place files=[a.txt]", nullptr},
    {{"--to-full", "-i", "--", "-"}, "to-full in-place files=[-]", nullptr},
    // Patterns and suffixes that cannot be taken, and what does not go with them.
    {{"--to-full", "-r", "--include", "", "-o", "out", "src"}, nullptr, "--include 的模式不能为空"},
    {{"--to-full", "-r", "--include=*.md;*.txt", "-o", "out", "src"},
     nullptr,
     "--include 的模式不能含有 \";\"（多个模式请分别用 --include 指定）: *.md;*.txt"},
    {{"--to-full", "-r", "--include", "sub/*.txt", "-o", "out", "src"},
     nullptr,
     "--include 的模式只匹配文件名，不能含有路径分隔符: sub/*.txt"},
    {{"--to-full", "-r", "-o", "out", "src", "--include"}, nullptr, "选项 --include 需要一个模式"},
    {{"--to-full", "--include", "*.md", "-o", "out", "a.txt"}, nullptr, "--include 只能与 -r 一起使用"},
    {{"--to-full", "-r", "-o", "out"}, nullptr, "请指定要转换的目录"},
    {{"--to-full", "-r"}, nullptr, "请指定要转换的目录"},
    {{"--to-full", "-r", "-"}, nullptr, "从标准输入转换时不能指定 -r"},
    {{"--to-full", "-r", "src"}, nullptr, "请用 -o 指定输出目录"},
    {{"--to-full", "-rv", "src"}, nullptr, "未知选项: -rv"},
    {{"--to-full", "-i.bak", "a.txt"}, nullptr, "未知选项: -i.bak"},
    {{"--to-full", "-i=.bak", "a.txt"}, nullptr, "未知选项: -i=.bak"},
    {{"--to-full", "--in-place=", "a.txt"}, nullptr, "选项 --in-place= 后缺少后缀（不要后缀时只写 --in-place）"},
    {{"--to-full", "--in-place=.bak/x", "a.txt"}, nullptr, "备份后缀不能含有路径分隔符: .bak/x"},
    {{"--to-full", "--in-place=/", "a.txt"}, nullptr, "备份后缀不能含有路径分隔符: /"},
#ifdef _WIN32
    {{"--to-full", "--in-place=.bak\\x", "a.txt"}, nullptr, "备份后缀不能含有路径分隔符: .bak\\x"},
    {{"--to-full", "-r", "--include", "sub\\*.txt", "-o", "out", "src"},
     nullptr,
     "--include 的模式只匹配文件名，不能含有路径分隔符: sub\\*.txt"},
#else
    // A backslash is a byte of a name like any other.
    {{"--to-full", "--in-place=.bak\\x", "a.txt"}, "to-full in-place=.bak\\x files=[a.txt]", nullptr},
#endif
    {{"--to-full", "-i", "-o", "out", "a.txt"}, nullptr, "-i（--in-place）在原处转换，不能与 -o 一起指定"},
    {{"--to-full", "-o", "out", "--in-place=.bak", "a.txt"}, nullptr, "-i（--in-place）在原处转换，不能与 -o 一起指定"},
    {{"--to-full", "-i"}, nullptr, "请指定要在原处转换的文件"},
    {{"--to-full", "-i", "-r"}, nullptr, "请指定要在原处转换的文件"},
    {{"--to-full", "-i", "-"}, nullptr, "标准输入不能在原处转换，-i 需要文件"},
    {{"--to-full", "--in-place=.bak", "-"}, nullptr, "标准输入不能在原处转换，-i 需要文件"},
};

// Used for failure messages only. The quotes make an empty argument visible as '' and show where
// one with spaces begins and ends; quotes inside an argument are not escaped.
std::string CommandLine(const std::vector<std::string>& args)
{
    std::string line = "tavrel-cli";
    for (const std::string& arg : args)
        line += " '" + arg + "'";
    return line;
}

// The checks are EXPECT and not ASSERT, so one wrong row does not hide those after it, and the
// message carries the command line because the row has no other name.
TEST(CommandLineTest, ReadsEachCommandLineOrTellsWhatIsWrong)
{
    for (const CommandLineCase& test : kCases) {
        // The parser is given the program's name as the first element, as main would have it,
        // while the rows leave it out.
        std::vector<std::string> args = {"tavrel-cli"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        // Made anew for each row. Declared outside the loop, it would carry flags, files and kept
        // characters from one row into the next.
        Options options;
        // The returned text is the whole verdict: empty means the command line was taken, anything
        // else is the message for the user.
        const std::string error = cli::ReadCommandLine(args, options);
        if (test.error != nullptr) {
            // After an error only the message is compared. What the parser had filled in by then
            // is left open, so nothing may rely on it.
            EXPECT_EQ(error, test.error) << CommandLine(test.args);
        } else {
            EXPECT_EQ(error, "") << CommandLine(test.args);
            EXPECT_EQ(Summary(options), test.options) << CommandLine(test.args);
        }
    }
}

// Every word of the usage that is spelled as an option: "--to-full", "-o",
// after a space, a bracket, a bar or a comma.
std::set<std::string> OptionsNamedIn(const std::string& text)
{
    // The casts matter: the usage is full of Chinese text, whose bytes may be negative as plain
    // char, and the <cctype> functions are undefined for such values.
    const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    // The hyphen belongs to a name, so "--to-full" is taken whole. A "=" does not, so "--name=x"
    // would give "--name".
    const auto inName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
    const auto startsWord = [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0 || std::string("([|,").find(c) != std::string::npos;
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A hyphen inside a word does not begin an option, which keeps out the "-cli" of
        // "tavrel-cli" and the "-8" of "UTF-8". At the very start of the text there is no
        // character before it to look at, and it counts as a start.
        if (text[i] != '-' || (i > 0 && !startsWord(text[i - 1])))
            continue;
        std::size_t end = i + 1;
        if (end < text.size() && text[end] == '-')
            ++end;
        // What follows the one or two hyphens has to be a letter, so a lone "-" for standard
        // input, a bare "--" or a negative number is no option. The end is tested before the
        // character is read.
        if (end == text.size() || !isLetter(text[end]))
            continue;
        while (end < text.size() && inName(text[end]))
            ++end;
        names.insert(text.substr(i, end - i));
        // The loop's own step then lands on the first character after the name. That one is no
        // hyphen, since a hyphen would have been taken into the name, so no option is skipped.
        i = end - 1;
    }
    return names;
}

// Comparing two sets catches both mistakes, an option the usage forgets and one it names that the
// table lacks. How often the usage repeats a name makes no difference.
TEST(CommandLineTest, UsageNamesEveryOptionOfTheTableAndNoOther)
{
    const std::string usage = cli::UsageText();
    std::set<std::string> tableNames;
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        tableNames.insert("--" + std::string(option.longName));
        // A zero short name marks an option that has only its long form. Without the check, a "-"
        // followed by a NUL would be expected in the usage.
        if (option.shortName != '\0')
            tableNames.insert(std::string("-") + option.shortName);
    }
    EXPECT_EQ(OptionsNamedIn(usage), tableNames) << usage;

    // And the parser takes each of them: none is refused as unknown.
    for (const std::string& name : OptionsNamedIn(usage)) {
        Options options;
        // The extra word serves as the value of an option that takes one, and as a file after a
        // flag. Most of these command lines are still refused, "--encoding value" for its unknown
        // encoding for instance, so only the message for an unknown option counts as a failure.
        const std::string error = cli::ReadCommandLine({"tavrel-cli", name, "value"}, options);
        EXPECT_NE(error, "未知选项: " + name);
    }
}

// The columns a terminal gives the text: two for each character past ASCII.
std::size_t DisplayWidth(const std::string& text)
{
    std::size_t width = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Counts UTF-8 by lead bytes: an ASCII byte is one column, a byte from 0xC0 up is two, and
        // the continuation bytes 0x80-0xBF add nothing. "目录" is six bytes and four columns.
        if (byte < 0x80 || byte >= 0xC0)
            width += byte < 0x80 ? 1 : 2;
    }
    return width;
}

TEST(CommandLineTest, UsageGivesEachOptionItsHelpInOneColumn)
{
    const std::string usage = cli::UsageText();
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        const std::string help(option.help);
        std::size_t lineStart = 0;
        // A help text may run over several lines. For "ab\ncd", of size 5, the lines start at 0
        // and 3; the last one ends at the size, which sets lineStart to 6 and stops the loop.
        while (lineStart <= help.size()) {
            std::size_t lineEnd = help.find('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = help.size();
            const std::string line = help.substr(lineStart, lineEnd - lineStart);
            // The line break is part of what is sought, so the help has to end its line in the
            // usage; a line that merely begins with the same words does not match.
            const std::size_t at = usage.find(line + "\n");
            // This has to be an ASSERT, since the lines below use the position to cut the usage.
            ASSERT_NE(at, std::string::npos) << line;
            // If the match is on the first line, rfind returns npos, and adding one wraps it round
            // to 0, the start of the text.
            const std::size_t usageLine = usage.rfind('\n', at) + 1;
            // What stands before the help, be it option names with their padding or only the
            // indent of a further line, has to fill 28 columns. Columns are measured rather than
            // bytes because a value's name may be in Chinese.
            EXPECT_EQ(DisplayWidth(usage.substr(usageLine, at - usageLine)), 28u) << line;
            lineStart = lineEnd + 1;
        }
    }
}

TEST(CommandLineTest, WalkedFilesMatchTheDefaultPatternsUnlessIncludeNamesOthers)
{
    Options options;
    // Nothing has been read into the options yet, so this is what a walk takes when no --include
    // is given.
    EXPECT_EQ(cli::WalkPatterns(options), "*.txt;*.csv");
    ASSERT_EQ(
        cli::ReadCommandLine(
            {"tavrel-cli", "--to-full", "-r", "--include", "*.md", "--include=read?e", "-o", "out", "src"}, options),
        "");
    // The given patterns replace the default ones instead of joining them. They are put together
    // with ";", so a ";" inside one pattern would split it in two; the table above has such a
    // pattern refused.
    EXPECT_EQ(cli::WalkPatterns(options), "*.md;read?e");
}

TEST(CommandLineTest, UsageSaysEveryEncodingIsConverted)
{
    const std::string usage = cli::UsageText();
    // Searching backwards from position 0 can match only there, so this checks that the usage
    // starts with the line, without looking through the rest of the text.
    EXPECT_EQ(usage.rfind("用法: tavrel-cli (--to-full | --to-half) -o 目录 文件...\n", 0), 0u) << usage;
    EXPECT_NE(usage.find("把文本文件（GBK、Big5、UTF-8 或 UTF-16）中的半角字符转换为全角字符"), std::string::npos)
        << usage;
    EXPECT_NE(usage.find("auto（默认）、gbk、big5 或 utf-8"), std::string::npos) << usage;
}

}  // namespace
