/*
 * Scores two-byte characters by how common they are in GBK and in Big5, and tabulates the
 * difference. A code found in the frequency lists takes its weight there, 1 to 7; any other falls
 * back to a negative weight for its code range. Big5LeadTable subtracts the GBK weight from the
 * Big5 one for each valid Big5 pair, so a positive cell favours Big5.
 */
#include "hanzi_frequency.h"

#include <array>
#include <cstring>
#include <vector>

#include "hanzi_frequency_lists.h"

namespace tavrel::detail {

namespace {

constexpr int kCommonLevel1 = -1;  // the first level of hanzi, not in the lists
constexpr int kLessLevel2 = -3;    // the second level
constexpr int kSymbolRow = -2;     // punctuation and full-width forms
// Kana, Greek, Cyrillic, pinyin, box drawing, user-defined and rare codes:
// what one encoding's hanzi look like read as the other.
constexpr int kOdd = -6;

constexpr bool IsBig5Trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE); }

int GbkKindWeight(unsigned char lead, unsigned char trail)
{
    // Tested before the leads: B0 40 has a first-level lead but is still kOdd.
    if (trail < 0xA1)
        return kOdd;  // GBK's additions to GB2312 and user-defined areas
    if (lead >= 0xB0 && lead <= 0xD7)
        return kCommonLevel1;
    if (lead >= 0xD8 && lead <= 0xF7)
        return kLessLevel2;
    if (lead >= 0xA1 && lead <= 0xA3)
        return kSymbolRow;
    return kOdd;
}

int Big5KindWeight(unsigned char lead, unsigned char trail)
{
    const unsigned code = unsigned{lead} << 8 | trail;
    // The bounds are whole codes, so one lead can be split: C6 7E is first-level, C6 A1 is kOdd.
    if (code >= 0xA440 && code <= 0xC67E)
        return kCommonLevel1;
    if (code >= 0xC940 && code <= 0xF9D5)
        return kLessLevel2;
    if (code >= 0xA140 && code <= 0xA3BF)
        return kSymbolRow;
    return kOdd;
}

// Takes only 0-9 and upper-case A-F; a lower-case digit would give a wrong value.
int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The lists' weights by code, 0 for a code not listed.
std::vector<std::int8_t> Listed(const char* const (&lists)[7])
{
    std::vector<std::int8_t> weights(0x8000, 0);
    for (int k = 0; k < 7; ++k) {
        const char* codes = lists[k];
        // Codes are four digits each with no separator; a shorter remainder is ignored.
        for (std::size_t i = 0, n = std::strlen(codes); i + 4 <= n; i += 4) {
            const unsigned code = (HexDigit(codes[i]) << 12) | (HexDigit(codes[i + 1]) << 8) |
                                  (HexDigit(codes[i + 2]) << 4) | HexDigit(codes[i + 3]);
            // Codes must be 0x8000 or above to stay inside the table. "B0A1" in the first list
            // sets cell 0x30A1 to 7; a code repeated in a later list keeps the lower weight.
            weights[code - 0x8000] = static_cast<std::int8_t>(7 - k);
        }
    }
    return weights;
}

const std::vector<std::int8_t>& ListedGbk()
{
    static const std::vector<std::int8_t> weights = Listed(kCommonGbk);
    return weights;
}

const std::vector<std::int8_t>& ListedBig5()
{
    static const std::vector<std::int8_t> weights = Listed(kCommonBig5);
    return weights;
}

}  // namespace

int GbkFrequencyWeight(unsigned char lead, unsigned char trail)
{
    // Needs a lead of 0x80 or more, or the index leaves the table.
    const int listed = ListedGbk()[(unsigned{lead} << 8 | trail) - 0x8000];
    return listed != 0 ? listed : GbkKindWeight(lead, trail);
}

int Big5FrequencyWeight(unsigned char lead, unsigned char trail)
{
    const int listed = ListedBig5()[(unsigned{lead} << 8 | trail) - 0x8000];
    return listed != 0 ? listed : Big5KindWeight(lead, trail);
}

const std::int8_t* Big5LeadTable()
{
    static const std::vector<std::int8_t> table = [] {
        std::vector<std::int8_t> t(0x8000, kNotBig5);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
                if (IsBig5Trail(static_cast<unsigned char>(trail)))
                    t[(lead << 8 | trail) - 0x8000] = static_cast<std::int8_t>(
                        Big5FrequencyWeight(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)) -
                        GbkFrequencyWeight(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)));
        return t;
    }();
    return table.data();
}

}  // namespace tavrel::detail
