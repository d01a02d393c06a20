#include "convert/gbk_replace.h"

#include <vector>

#include "splice.h"

namespace tavrel {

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
    return detail::SpliceReplacements(text, occurrences, pattern.size(), replacement);
}

}  // namespace tavrel
