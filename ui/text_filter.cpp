#include "ui/text_filter.h"

#include <array>

namespace {

// The first filter entry's extensions, lower case.
constexpr std::array<const char*, 2> kTextExtensions = {"txt", "csv"};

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

// "*.txt;*.csv", or with each letter as a set of both cases.
std::string Patterns(bool bothCases)
{
    std::string patterns;
    for (const char* ext : kTextExtensions) {
        if (!patterns.empty())
            patterns += ';';
        patterns += "*.";
        for (const char* c = ext; *c; ++c) {
            if (bothCases && AsciiLower(*c) != AsciiUpper(*c))
                patterns += std::string{'[', AsciiLower(*c), AsciiUpper(*c), ']'};
            else
                patterns += *c;
        }
    }
    return patterns;
}

}  // namespace

bool MatchesTextFilter(const std::string& name)
{
    std::size_t start = name.size();
    while (start > 0 && !IsSeparator(name[start - 1]))
        --start;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start)
        return false;
    const std::size_t length = name.size() - dot - 1;
    for (const char* ext : kTextExtensions) {
        std::size_t i = 0;
        while (i < length && ext[i] && AsciiLower(name[dot + 1 + i]) == ext[i])
            ++i;
        if (i == length && !ext[i])
            return true;
    }
    return false;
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
