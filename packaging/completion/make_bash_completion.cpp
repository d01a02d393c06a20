// Writes tavrel-cli's bash completion from its option table, the one the
// parser reads, so that the completion offers what the parser takes and
// nothing else: run at build time on the build machine.
//
//   make_bash_completion [FILE]    (no FILE: standard output)
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "convert/width_selection.h"

using namespace tavrel;

namespace {

// What an option's value is, where the table cannot say: any other value is
// free text (characters, a pattern), for which nothing is offered.
enum class ValueKind { Encoding, Classes, Folder };
struct ValueCompletion {
    std::string_view longName;
    ValueKind kind;
};
constexpr ValueCompletion kValueCompletions[] = {
    {"encoding", ValueKind::Encoding},
    {"only", ValueKind::Classes},
    {"output-dir", ValueKind::Folder},
};

// The script's fixed text around what the table gives. Words from the table
// go in unquoted: each is checked to be a plain word first.
const char kHead[] = R"(# bash completion for tavrel-cli                                 -*- shell-script -*-
# Written at build time from the program's option table: change the table,
# not this file.

_tavrel_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev='' option='' value='' prefix='' name i
    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}

    # After "--" every word is a file: the shell's own completion does them.
    for (( i = 1; i < COMP_CWORD; i++ )); do
        case ${COMP_WORDS[i]} in
            --) return 0 ;;
            @SEPARATE@) (( i++ )) ;;  # its value, even one that looks like "--"
        esac
    done

    # "--name=value" is three words where "=" breaks words (bash's default),
    # one where it does not; then what is offered must start with "--name=".
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} value=${cur#*=} prefix=${cur%%=*}=
    elif [[ $cur == = && $prev == --* ]]; then
        option=$prev
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )) && [[ ${COMP_WORDS[COMP_CWORD-2]} == --* ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]} value=$cur
    else
        case $prev in
            @SEPARATE@) option=$prev value=$cur ;;
        esac
    fi

    if [[ -n $option ]]; then
        # A value: never the files the shell would offer instead.
        compopt +o default +o bashdefault 2>/dev/null
        case $option in
)";

const char kEncodings[] = R"(
                for name in @NAMES@; do
                    [[ $name == "$value"* ]] && COMPREPLY+=("$prefix$name")
                done
                ;;
)";

// "letters,d": the next class after those given, none of them again.
const char kClasses[] = R"(
                local given=${value%"${value##*,}"}
                for name in @NAMES@; do
                    [[ ,$given == *,$name,* ]] && continue
                    [[ $given$name == "$value"* ]] && COMPREPLY+=("$prefix$given$name")
                done
                ;;
)";

// compgen reads its word as it is, quotes and backslashes too: the folder
// "a b" typed as a\ b or "a b must be looked for as a b.
const char kFolders[] = R"(
                local word='' quote='' c
                for (( i = 0; i < ${#value}; i++ )); do
                    c=${value:i:1}
                    if [[ -n $quote ]]; then
                        if [[ $c == "$quote" ]]; then
                            quote=''
                        elif [[ $quote == '"' && $c == \\ ]]; then
                            (( i++ ))
                            c=${value:i:1}
                            [[ $c == [\$\`\"\\] ]] || word+=\\
                            word+=$c
                        else
                            word+=$c
                        fi
                    elif [[ $c == \\ ]]; then
                        (( i++ ))
                        word+=${value:i:1}
                    elif [[ $c == [\"\'] ]]; then
                        quote=$c
                    else
                        word+=$c
                    fi
                done
                # Names as file names: quoted as they go in, a "/" after each.
                compopt -o filenames 2>/dev/null
                while IFS= read -r name; do
                    COMPREPLY+=("$prefix$name")
                done < <(compgen -d -- "$word")
                ;;
)";

const char kTail[] = R"(        esac
        return 0
    fi

    if [[ $cur == -* ]]; then
        for name in @OPTIONS@; do
            [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
        done
        # "--encoding=" waits for its value, not for a space.
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
    return 0
} &&
    complete -o default -o bashdefault -F _tavrel_cli tavrel-cli

# ex: filetype=sh
)";

// Whether `word` can stand unquoted in the script and in a case pattern.
bool IsPlainWord(std::string_view word)
{
    if (word.empty())
        return false;
    for (char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

std::string Replaced(std::string text, std::string_view mark, const std::string& by)
{
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

// "--output-dir|-o": the option's spellings that take their value as the
// next word (not --in-place, whose value only ever follows an "=").
std::string Spellings(const cli::OptionEntry& option)
{
    std::string spellings = "--" + std::string(option.longName);
    if (option.shortName != '\0' && !option.valueOptional)
        spellings += std::string("|-") + option.shortName;
    return spellings;
}

const cli::OptionEntry* FindOption(std::string_view longName)
{
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        if (option.longName == longName)
            return &option;
    }
    return nullptr;
}

// The script, or an error text in `error`.
std::string Script(std::string& error)
{
    std::string separate;  // every option whose value may be the next word
    std::string options;   // every word a "-" completes to
    std::string shorts;
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        const std::string name(option.longName);
        if (!IsPlainWord(name) || (option.shortName != '\0' && !IsPlainWord(std::string(1, option.shortName)))) {
            error = "option name that is not a plain word: " + name;
            return {};
        }
        const bool takesValue = !option.valueName.empty();
        if (takesValue && !option.valueOptional)
            separate += (separate.empty() ? "" : "|") + Spellings(option);
        // A value follows "--name=" directly; an optional one only ever so.
        if (!takesValue || option.valueOptional)
            options += " --" + name;
        if (takesValue)
            options += " --" + name + "=";
        if (option.shortName != '\0')
            shorts += std::string(" -") + option.shortName;
    }
    options = options.substr(1) + shorts;

    std::string encodings;
    for (std::string_view name : cli::EncodingNames())
        encodings += " " + std::string(name);
    std::string classes;
    for (int c = 0; c < kCharClassCount; ++c)
        classes += std::string(" ") + CharClassName(static_cast<CharClass>(c));
    for (const std::string& names : {encodings, classes}) {
        for (std::size_t start = 1; start < names.size();) {
            const std::size_t end = std::min(names.find(' ', start), names.size());
            if (!IsPlainWord(names.substr(start, end - start))) {
                error = "value name that is not a plain word: " + names.substr(start, end - start);
                return {};
            }
            start = end + 1;
        }
    }

    std::string script = Replaced(kHead, "@SEPARATE@", separate);
    for (const ValueCompletion& completion : kValueCompletions) {
        const cli::OptionEntry* option = FindOption(completion.longName);
        if (option == nullptr || option->valueName.empty() || option->valueOptional) {
            error = "no option --" + std::string(completion.longName) + " with a value in the table";
            return {};
        }
        script += "            " + Spellings(*option) + ")";
        switch (completion.kind) {
        case ValueKind::Encoding: script += Replaced(kEncodings, "@NAMES@", encodings.substr(1)); break;
        case ValueKind::Classes: script += Replaced(kClasses, "@NAMES@", classes.substr(1)); break;
        case ValueKind::Folder: script += kFolders; break;
        }
    }
    return script + Replaced(kTail, "@OPTIONS@", options);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::cerr << "usage: make_bash_completion [FILE]\n";
        return 2;
    }
    std::string error;
    const std::string script = Script(error);
    if (!error.empty()) {
        std::cerr << "make_bash_completion: " << error << "\n";
        return 1;
    }
    if (argc == 1) {
        std::cout << script;
        return std::cout.flush() ? 0 : 1;
    }
    // Whole or not at all: a build must not take a cut-off script for done.
    {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        if (out << script && out.flush())
            return 0;
    }
    std::remove(argv[1]);
    std::cerr << "make_bash_completion: cannot write " << argv[1] << "\n";
    return 1;
}
