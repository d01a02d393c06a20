#include "ui/text_filter.h"

#include "corelib/folder_files.h"

using namespace tavrel;

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The first entry's patterns, as they read or with each letter as a set of
// both cases.
std::string Patterns(bool bothCases)
{
    std::string patterns;
    for (const char* c = kTextFilePatterns; *c; ++c) {
        if (bothCases && AsciiLower(*c) != AsciiUpper(*c))
            patterns += std::string{'[', AsciiLower(*c), AsciiUpper(*c), ']'};
        else
            patterns += *c;
    }
    return patterns;
}

}  // namespace

bool MatchesTextFilter(const std::string& name)
{
    std::size_t start = name.size();
    while (start > 0 && !IsSeparator(name[start - 1]))
        --start;
    // The same rule that picks the files of a folder dropped on the list.
    return MatchesPatterns(name.substr(start), kTextFilePatterns);
}

std::string ImportWildcard()
{
#ifdef _WIN32
    const bool bothCases = false;
#else
    const bool bothCases = true;
#endif
    // The second entry is "*" rather than "*.*" so that names without a dot show too.
    return "文本文件 (" + Patterns(false) + ")|" + Patterns(bothCases) + "|所有文件 (*.*)|*";
}
