/*
 * Finds a byte pattern in UTF-8 text by stepping from character to character, a malformed byte
 * counting as one step, and hands the collected offsets to a single splice.
 */
#include "convert/utf8_replace.h"

#include <vector>

#include "splice.h"

namespace tavrel {

namespace {

constexpr bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

// Returns the size of the well-formed character at p, or 1 when there is none, so that a scan
// moves on in either case. avail must be at least 1, since p[0] is read before avail is looked at.
std::size_t Utf8CharLength(const unsigned char* p, std::size_t avail)
{
    const unsigned char b = p[0];
    if (b < 0xC2 || b > 0xF4)
        return 1;  // ASCII, a continuation byte, C0/C1 (overlong) or F5-FF
    // The second byte's range carries the rules against overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    std::size_t length = 4;
    if (b <= 0xDF) {
        length = 2;
    } else if (b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b == 0xF0) {
        lo = 0x90;
    } else if (b == 0xF4) {
        hi = 0x8F;
    }
    // The length test comes first so that p[1] is read only when it exists. E0 80 80 fails on lo =
    // A0 and gives 1.
    if (avail < length || p[1] < lo || p[1] > hi)
        return 1;
    for (std::size_t k = 2; k < length; ++k)
        if (!IsContinuation(p[k]))
            return 1;
    return length;
}

int ReplaceAllUtf8(std::string& text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty())
        return 0;

    const std::size_t size = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<std::size_t> occurrences;
    std::size_t p = 0;
    while (p + pattern.size() <= size) {
        if (text[p] == pattern[0] && text.compare(p, pattern.size(), pattern) == 0) {
            occurrences.push_back(p);
            // Skipping the whole match keeps occurrences from overlapping: "aa" in "aaa" is found
            // once, at 0.
            p += pattern.size();
        } else {
            p += Utf8CharLength(bytes + p, size - p);
        }
    }
    return detail::SpliceReplacements(text, occurrences, pattern.size(), replacement);
}

}  // namespace tavrel
