/*
 * Turns the program's arguments into a filled-in Options, or into an error text, and builds the
 * --help text from the same option table. Reading goes in two stages: each argument is looked up
 * in the table and applied on its own, then the combination is checked as a whole, so options may
 * come in any order. The parsing functions share nothing but the Options they are handed, and an
 * empty returned string means success throughout. The usage text measures names in terminal
 * columns rather than bytes, because the value names are hanzi.
 */
#include "options.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "corelib/folder_files.h"
#include "platform/platform.h"

using namespace tavrel;

namespace cli {

namespace {

const char kSynopsis[] = "用法: tavrel-cli (--to-full | --to-half) -o 目录 文件...\n"
                         "      tavrel-cli (--to-full | --to-half) -r [--include 模式]... -o 目录 目录...\n"
                         "      tavrel-cli (--to-full | --to-half) (-i | --in-place[=后缀]) [-r] 文件...\n"
                         "      tavrel-cli (--to-full | --to-half) [-] < 输入 > 输出\n"
                         "      tavrel-cli (--to-full | --to-half) --dry-run [-o 目录 文件... | - < 输入]\n";

const char kExplanation[] = "把文本文件（GBK、Big5、UTF-8 或 UTF-16）中的半角字符转换为全角字符，\n"
                            "或把全角字符转换为半角字符。\n"
                            "每个文件以原文件名写入输出目录，每行以 CR LF 结尾；加 -r 时，目录中\n"
                            "找到的文件按它在该目录中的相对路径写入输出目录；加 -i 时，每个文件\n"
                            "在原处转换。\n"
                            "不指定文件或只指定 \"-\" 时，从标准输入读入，把结果写到标准输出。\n"
                            "字符分四类: letters（A-Z a-z）、digits（0-9）、punct（其余可打印字符 ! 到 ~）、\n"
                            "space（三个空格与全角空格）；默认全部转换。\n";

// These numbers repeat kExitOk, kExitFailed and kExitUsage in main.cpp; a change to either has to
// be made in both.
const char kExitStatus[] = "退出状态: 0 全部文件转换成功；1 有文件转换失败，或有目录无法读取或其中\n"
                           "          没有要转换的文件（其余文件照常转换）；2 用法错误（什么也不写）。\n";

// The column each option's help starts at in the usage.
constexpr std::size_t kHelpColumn = 28;

// Every spelling --encoding takes; the first of each choice is its name in
// the usage, the manual pages and the completion.
struct EncodingSpelling {
    // Compared byte for byte, so only the capitalizations listed in the table are taken: "GBK"
    // matches, "Gbk" does not.
    std::string_view name;
    EncodingChoice choice;
};
// Order matters here: EncodingNames() keeps the first spelling of each choice, so a new alias
// belongs after the name that is to be shown.
constexpr EncodingSpelling kEncodingSpellings[] = {
    {"auto", EncodingChoice::Auto},  {"gbk", EncodingChoice::Gbk},    {"GBK", EncodingChoice::Gbk},
    {"big5", EncodingChoice::Big5},  {"Big5", EncodingChoice::Big5},  {"BIG5", EncodingChoice::Big5},
    {"utf-8", EncodingChoice::Utf8}, {"UTF-8", EncodingChoice::Utf8}, {"utf8", EncodingChoice::Utf8},
};

std::string ParseEncoding(std::string_view name, Options& options)
{
    for (const EncodingSpelling& spelling : kEncodingSpellings) {
        if (spelling.name == name) {
            options.encoding = spelling.choice;
            return {};
        }
    }
    return "未知编码: " + std::string(name);
}

// "letters、digits、punct、space", for the messages.
std::string ClassNames()
{
    std::string names;
    for (int c = 0; c < kCharClassCount; ++c)
        names += std::string(c ? "、" : "") + CharClassName(static_cast<CharClass>(c));
    return names;
}

// Cuts the list at its commas and ORs one bit per named class. "letters,digits" is read as [0,7)
// and then [8,14), and the result holds both bits. Naming a class twice changes nothing.
std::string ParseClasses(std::string_view list, Options& options)
{
    unsigned classes = 0;
    for (std::size_t start = 0;;) {
        // Without a further comma find() gives npos; capping it at the list's size makes the last
        // name end there and gives the loop its end condition.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view name = list.substr(start, comma - start);
        // Catches an empty value as well as a stray comma. In "letters," the comma at 7 is not the
        // end (8), so the loop goes round once more with start 8 and finds an empty name.
        if (name.empty())
            return "--only 的类别不能为空（可选: " + ClassNames() + "）";
        const std::optional<CharClass> named = CharClassNamed(name);
        if (!named)
            return "未知的字符类别: " + std::string(name) + "（可选: " + ClassNames() + "）";
        classes |= ClassBit(*named);
        if (comma == list.size())
            break;
        start = comma + 1;
    }
    // Stored only once the whole list is good, and assigned rather than ORed: a second --only
    // replaces the first, unlike --keep and --include, which add up.
    options.classes = classes;
    return {};
}

// Whether `text` holds a character that separates folders in a path.
bool HasPathSeparator(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), platform::IsPathSeparator);
}

// One --include: a name pattern, one of the ';'-separated list a walk takes,
// so a ';' in it could only split it without saying so.
std::string ParseInclude(std::string_view glob, Options& options)
{
    if (glob.empty())
        return "--include 的模式不能为空";
    // WalkPatterns joins the patterns with ';', so one that held a ';' would come out as two.
    if (glob.find(';') != std::string_view::npos)
        return "--include 的模式不能含有 \";\"（多个模式请分别用 --include 指定）: " + std::string(glob);
    if (HasPathSeparator(glob))
        return "--include 的模式只匹配文件名，不能含有路径分隔符: " + std::string(glob);
    options.includes.emplace_back(glob);
    return {};
}

// -i, or --in-place=SUFFIX: the backup's name is the file's own plus the
// suffix, in the file's own folder.
std::string ParseInPlace(std::string_view suffix, Options& options)
{
    // The suffix is appended to the file's name, so a separator in it would turn that name into a
    // folder and put the backup somewhere else.
    if (HasPathSeparator(suffix))
        return "备份后缀不能含有路径分隔符: " + std::string(suffix);
    options.inPlace = true;
    // The last one given wins: -i passes an empty suffix, so after --in-place=.bak it sets the run
    // back to no backup.
    options.backupSuffix = std::string(suffix);
    return {};
}

// Checks the characters against a scratch selection, for the error text alone. The real selection
// cannot be built yet, since a later --only may still change the classes it starts from.
std::string ParseKeep(std::string_view characters, Options& options)
{
    WidthSelection scratch;
    if (const std::optional<std::string> bad = KeepCharacters(characters, scratch))
        return "无法保留字符“" + *bad + "”：它不在转换表中";
    options.keep += characters;
    return {};
}

// The apply functions capture nothing, which is what lets a lambda stand in a plain function
// pointer field. The vector is filled during static initialization, so the table must not be used
// from another file's static initializer.
const std::vector<OptionEntry> kOptions = {
    {"to-full", '\0', "", "半角转全角",
     [](std::string_view, Options& options) {
         // Just noted here; giving both directions, or neither, is found by CheckOptions after the
         // last argument.
         options.toFull = true;
         return std::string();
     }},
    {"to-half", '\0', "", "全角转半角",
     [](std::string_view, Options& options) {
         options.toHalf = true;
         return std::string();
     }},
    {"encoding", '\0', "编码",
     "文件的编码: auto（默认）、gbk、big5 或 utf-8。auto: 以\n"
     "UTF-8 或 UTF-16 字节顺序标记开头的文件按标记的编码转换；\n"
     "其余按它可读作的 GBK、Big5 或 UTF-8 中最合理的一种转换，\n"
     "不分高下时按 GBK。Big5 没有 \" ' [ ] ^ ` 的全角形式，这六\n"
     "个字符在 Big5 文件中不转换",
     ParseEncoding},
    {"only", '\0', "类别",
     "只转换这些类别的字符，以逗号分隔: letters、digits、\n"
     "punct、space（默认全部）",
     ParseClasses},
    {"keep", '\0', "字符", "这些字符不转换（半角或全角形式均可，可多次指定）", ParseKeep},
    {"dry-run", '\0', "",
     "只统计，不转换，不写入任何文件：每个文件一行，依次为\n"
     "路径和字母、数字、标点、空格的转换个数及合计，以制表符\n"
     "分隔；最后一行为 total 和各项总数。从标准输入统计时\n"
     "只输出一行，路径为 \"-\"",
     [](std::string_view, Options& options) {
         options.dryRun = true;
         return std::string();
     }},
    {"recursive", 'r', "",
     "指定的目录连同各层子目录一起转换：名字匹配模式（默认\n"
     "*.txt 和 *.csv，不分大小写）的文件按它在该目录中的相对\n"
     "路径写入输出目录，需要的子目录随之建立；跳过隐藏的名字，\n"
     "不进入指向目录的链接。直接指定的文件仍以原文件名写入",
     [](std::string_view, Options& options) {
         options.recursive = true;
         return std::string();
     }},
    {"include", '\0', "模式",
     "与 -r 一起使用：目录中只转换名字匹配此模式的文件（* 为\n"
     "任意个字符，? 为任意一个字符，不分大小写）；可多次指定，\n"
     "取代默认的 *.txt 和 *.csv",
     ParseInclude},
    {"in-place", 'i', "后缀",
     "在原处转换每个文件（不能与 -o 一起指定）：新内容完整写好\n"
     "后才替换原文件。给出后缀时（只能写作 --in-place=后缀，\n"
     "如 --in-place=.bak），原文件先保存为文件名加后缀，已有的\n"
     "同名文件被替换",
     ParseInPlace, true},
    {"verbose", 'v', "", "显示每个文件的路径和所用的编码",
     [](std::string_view, Options& options) {
         options.verbose = true;
         return std::string();
     }},
    {"output-dir", 'o', "目录", "输出目录（必须已经存在）",
     [](std::string_view value, Options& options) {
         // Kept apart from the folder's name so that -o with an empty value still counts as given
         // when the options are checked against each other.
         options.hasOutDir = true;
         options.outDir = std::string(value);
         return std::string();
     }},
    {"help", 'h', "", "显示本帮助并退出",
     [](std::string_view, Options& options) {
         options.help = true;
         return std::string();
     }},
    {"version", '\0', "", "显示版本并退出",
     [](std::string_view, Options& options) {
         options.version = true;
         return std::string();
     }},
};

// Takes whole names only, no abbreviations. The pointer returned stays good for the whole run, as
// the table is never changed.
const OptionEntry* FindLong(std::string_view name)
{
    for (const OptionEntry& option : kOptions) {
        if (option.longName == name)
            return &option;
    }
    return nullptr;
}

const OptionEntry* FindShort(char name)
{
    for (const OptionEntry& option : kOptions) {
        // '\0' marks an entry without a short form, so it must never match as a letter.
        if (option.shortName != '\0' && option.shortName == name)
            return &option;
    }
    return nullptr;
}

// Parses the arguments alone, before any check of how they go together.
std::string ParseArguments(const std::vector<std::string>& args, Options& options)
{
    bool optionsEnded = false;
    // Starts at 1 to pass over the program's name. The views taken below point into args, which
    // stays unchanged while they are in use.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // After "--" everything is a file, even "-" or "-v". An empty argument is also kept as a
        // file name, and testing for it first keeps arg[0] within bounds.
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "-") {
            ++options.standardInputs;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string unknown = "未知选项: " + std::string(arg);  // not const: each return moves it
        const OptionEntry* option = nullptr;
        bool hasValue = false;  // given in the same argument: "--name=value", "-oDIR"
        std::string_view value;
        const bool isLong = arg.substr(0, 2) == "--";
        if (isLong) {
            std::string_view name = arg.substr(2);
            const std::size_t equals = name.find('=');
            // Splits at the first '=' only, so "--in-place=a=b" has the value "a=b".
            if (equals != std::string_view::npos) {
                hasValue = true;
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            option = FindLong(name);
        } else {
            // There is a second character here, because a lone "-" was dealt with above.
            option = FindShort(arg[1]);
            // Only an option with a value takes more after its letter: "-vh" is no option.
            if (arg.size() > 2) {
                hasValue = true;
                // All that follows the letter is the value: "-oout" gives "out", and "-o=out"
                // gives "=out", as '=' is special in long options only.
                value = arg.substr(2);
            }
        }
        // hasValue rather than value.empty() is tested, so that "--help=" is refused too: a flag
        // takes no '=' even with nothing after it.
        if (option == nullptr || (hasValue && option->valueName.empty()))
            return unknown;
        if (option->valueOptional) {
            // "-i.bak" is refused; a suffix can be given only in the long form.
            if (hasValue && !isLong)
                return unknown;
            // "--in-place=" with nothing after it is more likely a value gone
            // missing (an unset variable) than a wish for none.
            if (hasValue && value.empty()) {
                const std::string name = "--" + std::string(option->longName);
                return "选项 " + name + "= 后缺少" + std::string(option->valueName) + "（不要" +
                       std::string(option->valueName) + "时只写 " + name + "）";
            }
        } else if (!option->valueName.empty() && !hasValue) {
            if (i + 1 >= args.size())
                return "选项 " + std::string(arg) + " 需要一个" + std::string(option->valueName);
            // The next argument is taken whatever it looks like: in "-o -r" the folder is "-r".
            // Advancing i keeps it from being read again as an option or a file.
            value = args[++i];
        }
        // What earlier arguments set stays in options when a later one fails, so after an error
        // the caller must not use them.
        std::string error = option->apply(value, options);
        if (!error.empty())
            return error;
    }
    return {};
}

// The options that do not go together, once all are read.
std::string CheckOptions(const Options& options)
{
    // Equal means both or neither were given; the flag's value tells which of the two to report.
    if (options.toFull == options.toHalf) {
        return options.toFull ? "--to-full 和 --to-half 只能选一个" : "请指定转换方向: --to-full 或 --to-half";
    }
    if (options.standardInputs > 1 || (options.standardInputs == 1 && !options.files.empty()))
        return "\"-\"（标准输入）只能单独指定一次，不能与其他文件一起指定";
    // Tested ahead of the general rules below, so that a wrong use of -i gets a message that
    // speaks of -i.
    if (options.inPlace) {
        if (options.hasOutDir)
            return "-i（--in-place）在原处转换，不能与 -o 一起指定";
        if (options.standardInputs != 0)
            return "标准输入不能在原处转换，-i 需要文件";
        if (options.files.empty())
            return "请指定要在原处转换的文件";
    }
    if (!options.includes.empty() && !options.recursive)
        return "--include 只能与 -r 一起使用";
    if (options.recursive && options.files.empty())
        return options.standardInputs == 0 ? "请指定要转换的目录" : "从标准输入转换时不能指定 -r";
    // No files and no -o passes: such a run reads standard input, whether or not "-" was given.
    if (options.files.empty() && options.hasOutDir) {
        return options.standardInputs == 0 ? "请指定要转换的文件" : "从标准输入转换时结果写到标准输出，不能指定 -o";
    }
    // A dry run is not exempt: counting named files needs -o as well, unless -i is given.
    if (!options.files.empty() && !options.hasOutDir && !options.inPlace)
        return "请用 -o 指定输出目录";
    // The classes alone cannot be empty, since ParseClasses refuses an empty list; it is --keep
    // that can take out all that --only left.
    if (options.selection.IsEmpty())
        return std::string(kNothingToConvert);
    return {};
}

// How many columns a terminal gives the text: two for each character past
// ASCII (the hanzi and full-width signs the usage holds), one for the rest.
std::size_t DisplayWidth(std::string_view text)
{
    // Counts characters by their first bytes in UTF-8: "目录" is six bytes, two of them lead bytes,
    // which makes four columns.
    std::size_t width = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            width += 1;
        } else if (byte >= 0xC0) {
            width += 2;  // a lead byte; continuation bytes add nothing
        }
    }
    return width;
}

// "  -o, --output-dir 目录     输出目录（必须已经存在）" and its further lines.
std::string OptionLines(const OptionEntry& option)
{
    // The six spaces are as wide as "  -o, ", so long names line up whether or not there is a
    // short one.
    std::string line = option.shortName != '\0' ? std::string("  -") + option.shortName + ", " : std::string(6, ' ');
    line += "--" + std::string(option.longName);
    if (option.valueOptional) {
        line += "[=" + std::string(option.valueName) + "]";
    } else if (!option.valueName.empty()) {
        line += " " + std::string(option.valueName);
    }
    // At least two spaces before the help; a longer name puts it on a line of its own.
    const std::size_t width = DisplayWidth(line);
    // For "  -o, --output-dir 目录" the width is 23, so 5 spaces follow. 26 is the widest that stays
    // on the line; from 27 on the help starts on the next one.
    line += width + 2 <= kHelpColumn ? std::string(kHelpColumn - width, ' ') : "\n" + std::string(kHelpColumn, ' ');
    for (char c : option.help) {
        line += c;
        // Indents the help's further lines to the same column as its first.
        if (c == '\n')
            line += std::string(kHelpColumn, ' ');
    }
    return line + "\n";
}

}  // namespace

const std::vector<OptionEntry>& OptionTable() { return kOptions; }

const std::vector<std::string_view>& EncodingNames()
{
    // Built on the first call and kept, so the reference returned stays valid. Of the nine
    // spellings, four remain: auto, gbk, big5 and utf-8.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> firsts;
        std::vector<EncodingChoice> seen;
        for (const EncodingSpelling& spelling : kEncodingSpellings) {
            if (std::find(seen.begin(), seen.end(), spelling.choice) != seen.end())
                continue;
            seen.push_back(spelling.choice);
            firsts.push_back(spelling.name);
        }
        return firsts;
    }();
    return names;
}

std::string WalkPatterns(const Options& options)
{
    // Any --include replaces the default patterns rather than adding to them.
    if (options.includes.empty())
        return kTextFilePatterns;
    std::string patterns;
    // Two patterns "*.md" and "*.log" become "*.md;*.log"; the separator goes before every pattern
    // but the first.
    for (const std::string& glob : options.includes)
        patterns += (patterns.empty() ? "" : ";") + glob;
    return patterns;
}

// The selection is worked out only after all arguments are read, so --keep takes its characters
// out whether it stands before or after --only.
std::string ReadCommandLine(const std::vector<std::string>& args, Options& options)
{
    std::string error = ParseArguments(args, options);
    if (!error.empty())
        return error;
    // Each kept character was checked as it was read.
    options.selection = WidthSelection::OfClasses(options.classes);
    (void)KeepCharacters(options.keep, options.selection);
    // With neither direction given this falls to FullToHalf, which matters only for help and the
    // version; otherwise CheckOptions refuses the command line.
    options.mode = options.toFull ? ConvertMode::HalfToFull : ConvertMode::FullToHalf;
    // error is empty here. Leaving before the checks lets --help work without a direction or
    // files, though a malformed argument is still reported first.
    if (options.help || options.version)
        return error;
    return CheckOptions(options);
}

std::string UsageText()
{
    std::string text = std::string(kSynopsis) + "\n" + kExplanation + "\n选项:\n";
    for (const OptionEntry& option : kOptions)
        text += OptionLines(option);
    return text + "\n" + kExitStatus;
}

}  // namespace cli
