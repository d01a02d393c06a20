// tavrel-cli's bash completion, as the build writes it, run in a real bash:
// what a command line being typed is offered, held to the option table.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "convert/width_selection.h"
#include "test_files.h"

using namespace tavrel;

namespace {

using Words = std::set<std::string>;

const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Every long option as the completion offers it: a flag as itself, an option
// with a value as "--name=", one whose value may be left out as both.
Words LongOptions()
{
    Words words;
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        const std::string name = "--" + std::string(option.longName);
        if (option.valueName.empty() || option.valueOptional)
            words.insert(name);
        if (!option.valueName.empty())
            words.insert(name + "=");
    }
    return words;
}

Words EveryOption()
{
    Words words = LongOptions();
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        if (option.shortName != '\0')
            words.insert(std::string("-") + option.shortName);
    }
    return words;
}

Words ClassNames()
{
    Words words;
    for (int c = 0; c < kCharClassCount; ++c)
        words.insert(CharClassName(static_cast<CharClass>(c)));
    return words;
}

Words EncodingNames()
{
    Words words;
    for (std::string_view name : cli::EncodingNames())
        words.emplace(name);
    return words;
}

// The folders the folder cases run in, beside a file that is never offered.
const char kFolder[] = "sub";
const char kSpacedFolder[] = "中文 目录";
const char kFile[] = "file.txt";

// The words bash gives a completion for `line`, the cursor at its end: parted
// at unquoted spaces, and with "=" a word of its own where it breaks words
// (bash's default); a line that ends in a space starts an empty word.
std::vector<std::string> CompletionWords(const std::string& line, bool equalsBreaks)
{
    std::vector<std::string> words(1);
    char quote = '\0';
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != '\0') {
            words.back() += c;
            if (c == quote)
                quote = '\0';
        } else if (c == '\\' && i + 1 < line.size()) {
            words.back() += line.substr(i++, 2);
        } else if (c == '"' || c == '\'') {
            quote = c;
            words.back() += c;
        } else if (c == ' ') {
            if (!words.back().empty())
                words.emplace_back();
        } else if (c == '=' && equalsBreaks) {
            if (!words.back().empty())
                words.emplace_back();
            words.back() = "=";
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    // "--only=" ends in the "=" word itself, as in bash.
    if (words.size() > 1 && words.back().empty() && words[words.size() - 2] == "=" && line.back() == '=')
        words.pop_back();
    return words;
}

// `text` as one word of a bash program.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Case {
    std::string line;
    Words offered;
    bool equalsBreaks = true;
};

std::vector<Case> Cases()
{
    const Words folders = {kFolder, kSpacedFolder};
    return {
        {"tavrel-cli --to", {"--to-full", "--to-half"}},
        {"tavrel-cli --", LongOptions()},
        {"tavrel-cli -", EveryOption()},
        {"tavrel-cli --enc", {"--encoding="}},
        {"tavrel-cli --in-place", {"--in-place", "--in-place="}},
        {"tavrel-cli --to-full --only ", ClassNames()},
        {"tavrel-cli --only=", ClassNames()},
        {"tavrel-cli --only=p", {"punct"}},
        {"tavrel-cli --only letters,", {"letters,digits", "letters,punct", "letters,space"}},
        {"tavrel-cli --only letters,d", {"letters,digits"}},
        {"tavrel-cli --only=digits,letters,", {"digits,letters,punct", "digits,letters,space"}},
        {"tavrel-cli --only=letters,p", {"--only=letters,punct"}, false},
        {"tavrel-cli --encoding ", EncodingNames()},
        {"tavrel-cli --encoding=", EncodingNames()},
        {"tavrel-cli --encoding=u", {"utf-8"}},
        {"tavrel-cli --encoding=u", {"--encoding=utf-8"}, false},
        {"tavrel-cli --to-full -o ", folders},
        {"tavrel-cli -o 中文\\ ", {kSpacedFolder}},
        {"tavrel-cli -o \"中文 ", {kSpacedFolder}},
        {"tavrel-cli --output-dir=", folders},
        {"tavrel-cli --output-dir=s", {kFolder}},
        {"tavrel-cli --output-dir=s", {std::string("--output-dir=") + kFolder}, false},
        // Free text, files, and what follows "--": the shell's own or nothing.
        {"tavrel-cli --keep ", {}},
        {"tavrel-cli --include ", {}},
        {"tavrel-cli --to-full ", {}},
        {"tavrel-cli -- --to", {}},
        // "--" as --keep's value ends no options.
        {"tavrel-cli --keep -- --to", {"--to-full", "--to-half"}},
    };
}

// Runs every case in one bash and returns what each was offered, then the
// names of the variables the completion left behind. `loadedBy` sources the
// completion, the function then found as "complete -p" names it.
std::vector<Words> Offered(const tavrel_test::TempFolder& temp, const std::vector<Case>& cases,
                           const std::string& loadedBy)
{
    std::string program = "cd " + Quoted(temp / "here") + " || exit 3\n" + loadedBy +
                          "\nregistered=$(complete -p tavrel-cli) || exit 4\n"
                          "function=${registered##* -F }; function=${function%% *}\n"
                          "declare -F \"$function\" >/dev/null || exit 5\n"
                          "COMP_WORDS=() COMP_CWORD=0 COMP_LINE= COMP_POINT=0 COMPREPLY=() name= before=\n"
                          "before=$(compgen -v)\n";
    for (const Case& c : cases) {
        const std::vector<std::string> words = CompletionWords(c.line, c.equalsBreaks);
        program += "COMP_WORDS=(";
        for (const std::string& word : words)
            program += Quoted(word) + " ";
        program += ") COMP_CWORD=" + std::to_string(words.size() - 1) + " COMP_LINE=" + Quoted(c.line) +
                   " COMPREPLY=()\nCOMP_POINT=${#COMP_LINE}\n"
                   "\"$function\" tavrel-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                   "(( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"\n"
                   "printf '\\036\\n'\n";
    }
    program += "for name in $(compgen -v); do\n"
               "    [[ $'\\n'$before$'\\n' == *$'\\n'$name$'\\n'* ]] || printf '%s\\n' \"$name\"\n"
               "done\n"
               "printf '\\036\\n'\n";
    const std::string programPath = temp / "cases.sh";
    std::ofstream(programPath) << program;

    const std::string command = "bash --norc --noprofile " + Quoted(programPath);
    FILE* bash = ::popen(command.c_str(), "r");
    if (bash == nullptr) {
        ADD_FAILURE() << "cannot start bash";
        return {};
    }
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, bash)) > 0;)
        output.append(buffer, got);
    const int status = ::pclose(bash);
    // 2: the completion could not be loaded; 4 or 5: it set up no function.
    const bool ended = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ended) << "bash ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : status);

    std::vector<Words> offered(1);
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line == "\036") {
            offered.emplace_back();
        } else {
            offered.back().insert(line);
        }
    }
    offered.pop_back();  // after the last mark
    return offered;
}

enum class Loader { Plain, BashCompletion };

class CompletionTest : public testing::TestWithParam<Loader> {};

TEST_P(CompletionTest, OffersWhatTheOptionTableTakes)
{
    tavrel_test::TempFolder temp;
    std::filesystem::create_directories(temp / "here/" + kFolder);
    std::filesystem::create_directories(temp / "here/" + kSpacedFolder);
    std::ofstream(temp / "here/" + kFile) << "text\n";

    std::string loadedBy = "source " + Quoted(TAVREL_BASH_COMPLETION) + " || exit 2";
    if (GetParam() == Loader::BashCompletion) {
        if (!std::filesystem::exists(kBashCompletion))
            GTEST_SKIP() << kBashCompletion << " is not installed";
        // Found by the command's name, as in the folder it is installed to.
        std::filesystem::create_directories(temp / "user/completions");
        std::filesystem::copy_file(TAVREL_BASH_COMPLETION, temp / "user/completions/tavrel-cli");
        loadedBy = "BASH_COMPLETION_USER_DIR=" + Quoted(temp / "user") + "\nsource " + Quoted(kBashCompletion) +
                   " || exit 2\n__load_completion tavrel-cli || exit 2";
    }

    const std::vector<Case> cases = Cases();
    const std::vector<Words> offered = Offered(temp, cases, loadedBy);
    ASSERT_EQ(offered.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(offered[i], cases[i].offered)
            << "for: " << cases[i].line << (cases[i].equalsBreaks ? "" : " (one word)");
    }
    EXPECT_EQ(offered.back(), Words()) << "variables the completion left behind";
}

INSTANTIATE_TEST_SUITE_P(Loaded, CompletionTest, testing::Values(Loader::Plain, Loader::BashCompletion),
                         [](const testing::TestParamInfo<Loader>& info) {
                             return info.param == Loader::Plain ? "Plain" : "BashCompletion";
                         });

}  // namespace
