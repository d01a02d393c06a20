// tavrel-cli's options: one table that both the parser and the usage text
// read, so that the help names what the parser takes and nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/text_loading.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"

namespace cli {

// What the command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    bool verbose = false;
    int standardInputs = 0;                                      // how many "-" (standard input) were given before "--"
    bool toFull = false;                                         // --to-full, as given
    bool toHalf = false;                                         // --to-half, as given
    tavrel::ConvertMode mode = tavrel::ConvertMode::FullToHalf;  // the direction the two give, once read
    bool hasOutDir = false;
    std::string outDir;
    tavrel::EncodingChoice encoding = tavrel::EncodingChoice::Auto;
    unsigned classes = tavrel::kEveryClass;  // --only, as ClassBit bits
    std::string keep;                        // every --keep, run together
    tavrel::WidthSelection selection;        // the classes less the kept characters, once read
    bool dryRun = false;
    bool recursive = false;             // -r: a folder among the files is walked
    std::vector<std::string> includes;  // every --include, in order; none: the default patterns
    bool inPlace = false;               // -i: each file replaced by its own output
    std::string backupSuffix;           // --in-place=SUFFIX; empty for no backup
    std::vector<std::string> files;
};

// The ';'-separated patterns a walked folder's files are matched against.
std::string WalkPatterns(const Options& options);

// Why a selection of classes and kept characters that leaves no row is refused.
constexpr std::string_view kNothingToConvert = "请至少选择一类要转换的字符！";

// One option, defined once.
struct OptionEntry {
    std::string_view longName;   // without the leading "--"
    char shortName;              // without the leading "-"; '\0' for none
    std::string_view valueName;  // the value's name in the usage and in errors; empty for a flag
    std::string_view help;       // its lines in the usage, '\n' between them
    // Takes the option (with its value, empty for a flag) into `options`;
    // returns an error text for a value it cannot take.
    std::string (*apply)(std::string_view value, Options& options);
    // The value may be left out, and is given only as "--name=value": the
    // option alone, and its short form, take none ("-i x" is a file x).
    bool valueOptional = false;
};

// Every option, in the order the usage lists them.
const std::vector<OptionEntry>& OptionTable();

// The encodings --encoding names, in the usage's order: "auto", "gbk",
// "big5", "utf-8" (the parser also takes a few other spellings of each).
const std::vector<std::string_view>& EncodingNames();

// Fills `options` from the arguments (UTF-8 on Windows), the program's name
// first; returns an error text for a malformed command line. Unless help or
// the version is asked for, also refuses options that do not go together.
std::string ReadCommandLine(const std::vector<std::string>& args, Options& options);

// What --help prints.
std::string UsageText();

}  // namespace cli
