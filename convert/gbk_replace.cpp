#include "gbk_replace.h"

#include <vector>

int ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty())
        return 0;

    const std::size_t size = text.size();
    std::vector<std::size_t> occurrences;
    std::size_t p = 0;
    while (p + pattern.size() <= size) {
        // The first-byte check keeps the 95 passes of the reference converters
        // from calling compare at every position.
        if (text[p] == pattern[0] && text.compare(p, pattern.size(), pattern) == 0) {
            occurrences.push_back(p);
            p += pattern.size();
        } else if (IsGbkLeadByte(static_cast<unsigned char>(text[p])) && p + 1 < size) {
            p += 2;
        } else {
            p += 1;
        }
    }
    if (occurrences.empty())
        return 0;

    // Build the result in one allocation of its final size.
    std::string result;
    result.reserve(size - occurrences.size() * pattern.size()
                   + occurrences.size() * replacement.size());
    std::size_t copied = 0;
    for (std::size_t at : occurrences) {
        result.append(text, copied, at - copied);
        result.append(replacement);
        copied = at + pattern.size();
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return static_cast<int>(occurrences.size());
}
