/*
 * Replaces a byte pattern in UTF-16 text in two phases: a forward scan that compares only at
 * character starts and records non-overlapping offsets without touching the text, then one splice
 * over all of them.
 */
#include "convert/width_utf16.h"

#include <vector>

#include "splice.h"
#include "utf16_steps.h"

namespace tavrel {

int ReplaceAllUtf16(std::string& text, std::string_view pattern, std::string_view replacement, Utf16Order order)
{
    if (pattern.empty())
        return 0;

    using detail::UnitAt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    auto unitAt = [bytes, order](std::size_t p) {
        return order == Utf16Order::Le ? UnitAt<Utf16Order::Le>(bytes + p) : UnitAt<Utf16Order::Be>(bytes + p);
    };
    // A high surrogate followed by a low one is one character of two units;
    // every other unit is a character by itself.
    auto charSize = [&](std::size_t p) -> std::size_t {
        const unsigned unit = unitAt(p);
        // The size test has to come before the read at p + 2. For the units D83D DE00 both range
        // tests hold and the scan steps 4 bytes, so a pattern equal to DE00 is not found inside
        // the pair.
        if (unit >= 0xD800 && unit <= 0xDBFF && text.size() - p >= 4) {
            const unsigned next = unitAt(p + 2);
            if (next >= 0xDC00 && next <= 0xDFFF)
                return 4;
        }
        return 2;
    };
    const std::size_t size = text.size();
    std::vector<std::size_t> occurrences;
    std::size_t p = 0;
    // The first test keeps size - p from wrapping; the second stops before an odd last byte, which
    // is no whole unit.
    while (p + pattern.size() <= size && size - p >= 2) {
        if (text[p] == pattern[0] && text.compare(p, pattern.size(), pattern) == 0) {
            occurrences.push_back(p);
            p += pattern.size();
        } else {
            p += charSize(p);
        }
    }
    return detail::SpliceReplacements(text, occurrences, pattern.size(), replacement);
}

}  // namespace tavrel
