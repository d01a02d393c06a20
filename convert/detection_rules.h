// What encoding detection asks of single bytes and characters (internal):
// shared by the scalar scans, which are these rules applied one character at
// a time, and by the vector scans, which apply them to whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/gbk_replace.h"
#include "hanzi_frequency.h"

namespace tavrel::detail {

constexpr bool IsAsciiLetter(unsigned char b) { return static_cast<unsigned char>((b | 0x20) - 'a') < 26; }

// A well-formed three-byte character from U+2000 to U+2BFF, U+3000 to U+9FFF
// or U+FF00 to U+FFBF: punctuation, symbols, hanzi, kana, full-width forms.
// The UTF-8 reading scores each alike, so the bulk of Chinese text needs no
// classifying.
inline bool IsCommonThreeByte(const unsigned char* p)
{
    const unsigned char lead = p[0], second = p[1];
    const bool common = (lead >= 0xE3 && lead <= 0xE9) ? (second & 0xC0) == 0x80
                        : lead == 0xE2                 ? second >= 0x80 && second <= 0xAF
                                                       : lead == 0xEF && second >= 0xBC && second <= 0xBE;
    return common && (p[2] & 0xC0) == 0x80;
}

// ---- the GBK reading, scored over its non-ASCII characters. A character
// scores at most kGbkCommon, so the score never exceeds the count of bytes
// >= 0x80.

constexpr int kGbkCommon = 2;  // GB2312 level 1
constexpr int kGbkLess = 1;    // GB2312 level 2 and symbol rows
constexpr int kGbkRare = -3;   // GBK's additions to GB2312, user-defined areas, 0x80
constexpr int kGbkGlued = -3;  // a lone character touching an ASCII letter: "caf茅"
constexpr int kGbkAlone = -1;  // a lone character among other ASCII

inline int GbkScore(unsigned char lead, unsigned char trail)
{
    // Trail bytes below 0xA1 are GBK's additions, or a user-defined area
    // under leads A1-A7; so are leads 81-A0. Leads AA-AF and F8-FE are
    // user-defined, D7 FA-FE unassigned.
    if (lead < 0xA1 || trail < 0xA1 || (lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8 ||
        (lead == 0xD7 && trail >= 0xFA))
        return kGbkRare;
    if (lead >= 0xB0 && lead <= 0xD7)
        return kGbkCommon;
    return kGbkLess;  // symbols (A1-A9), level 2 (D8-F7)
}

// A lead byte's partner that GBK does not have.
constexpr bool IsBadGbkTrail(unsigned char trail) { return trail < 0x40 || trail == 0x7F || trail == 0xFF; }

// Where the GBK reading stands: the end of the last two-byte character, so
// that the next one knows whether it has a two-byte neighbour before it.
constexpr std::size_t kNoDouble = static_cast<std::size_t>(-1);

// What the GBK reading of a text handed over in pieces knows of the bytes
// before a piece: all that scores a character at its start.
struct GbkCarry {
    bool afterDouble = false;   // a two-byte character ends there
    bool letterBefore = false;  // an ASCII letter ends there
};

// Scores the character at i, a byte >= 0x80, and moves past it; false when
// it is a lead byte without a trail byte. `letterBefore`: an ASCII letter
// comes just before p[0]. A GB18030 four-byte form (an ASCII
// digit second) is not taken: it never occurs in well-formed UTF-8, the only
// text scored here.
inline bool GbkStep(const unsigned char* p, std::size_t size, std::size_t& i, std::size_t& afterDouble,
                    bool letterBefore, std::int64_t& score)
{
    const unsigned char lead = p[i];
    if (!IsGbkLeadByte(lead)) {  // 0x80, the euro sign of code page 936, or 0xFF
        score += kGbkRare;
        ++i;
        return true;
    }
    if (i + 1 == size || IsBadGbkTrail(p[i + 1]))
        return false;
    int s = GbkScore(lead, p[i + 1]);
    if (afterDouble != i && !(i + 2 < size && IsGbkLeadByte(p[i + 2])))
        s += (i > 0 ? IsAsciiLetter(p[i - 1]) : letterBefore) || (i + 2 < size && IsAsciiLetter(p[i + 2])) ? kGbkGlued
                                                                                                           : kGbkAlone;
    score += s;
    i += 2;
    afterDouble = i;
    return true;
}

// Before a piece that is not the text's last, a two-byte character starting
// in its last two bytes waits for the next piece: its score needs the byte
// after it. (A piece that ends with a seam holds none.)
inline bool GbkWaits(const unsigned char* p, std::size_t size, std::size_t i, bool atEnd)
{
    return !atEnd && i + 2 >= size && IsGbkLeadByte(p[i]) && (i + 1 == size || !IsBadGbkTrail(p[i + 1]));
}

// The state where a piece's reading stopped, at `stop`.
inline void GbkCarryAt(const unsigned char* p, std::size_t stop, std::size_t afterDouble, GbkCarry& carry)
{
    carry.afterDouble = afterDouble == stop;
    if (stop > 0)
        carry.letterBefore = IsAsciiLetter(p[stop - 1]);
}

// ---- the Big5 reading, against the GBK reading: which of the two reads the
// more common characters (hanzi_frequency.h). Big5's characters begin where
// GBK's do (a lead byte 0x81-0xFE takes the byte after it), so while the
// text is Big5 one walk reads both.

// Adds to `big5Ahead` how much more common the characters from p[0], the
// start of one, are read as Big5 than as GBK; false when the bytes are not
// Big5. Unless `atEnd`, a lead byte that is the last byte waits for the next
// piece: `stop` is where the walk stopped.
template <std::size_t (*SkipAscii)(const unsigned char*, std::size_t, std::size_t)>
bool ScoreBig5With(const unsigned char* p, std::size_t size, bool atEnd, std::size_t& stop, std::int64_t& big5Ahead)
{
    const std::int8_t* table = Big5LeadTable();
    std::int64_t sum = 0;
    std::size_t i = SkipAscii(p, 0, size);
    while (i < size) {
        // Performance note: hanzi come in runs, two at a step, one test of
        // both; the skip is for the ASCII between runs.
        while (size - i >= 4 && (p[i] & p[i + 2]) >= 0x80) {
            const int first = table[(p[i] - 0x80) * 256 + p[i + 1]];
            const int second = table[(p[i + 2] - 0x80) * 256 + p[i + 3]];
            if ((first == kNotBig5) | (second == kNotBig5))
                return false;
            sum += first + second;
            i += 4;
        }
        if (i == size)
            break;
        if (p[i] < 0x80) {
            i = SkipAscii(p, i, size);
            continue;
        }
        if (i + 1 == size) {
            if (atEnd)
                return false;
            break;
        }
        const int weight = table[(p[i] - 0x80) * 256 + p[i + 1]];
        if (weight == kNotBig5)
            return false;
        sum += weight;
        i += 2;
    }
    stop = i;
    big5Ahead += sum;
    return true;
}

}  // namespace tavrel::detail
