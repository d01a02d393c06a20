// The rebuilding half of the replace-all functions (internal).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::detail {

// Puts `replacement` in place of the `patternSize` bytes at each of the
// ascending, non-overlapping `occurrences`, in one allocation of the final
// size; returns how many there were.
inline int SpliceReplacements(std::string& text, const std::vector<std::size_t>& occurrences, std::size_t patternSize,
                              std::string_view replacement)
{
    if (occurrences.empty())
        return 0;
    std::string result;
    result.reserve(text.size() - occurrences.size() * patternSize + occurrences.size() * replacement.size());
    std::size_t copied = 0;
    for (std::size_t at : occurrences) {
        result.append(text, copied, at - copied);
        result.append(replacement);
        copied = at + patternSize;
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
    return static_cast<int>(occurrences.size());
}

}  // namespace tavrel::detail
