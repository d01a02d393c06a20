// The UTF-8 width rule one character at a time (internal): the definition of
// what the vector loops do to whole blocks, and every tail they leave.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/utf8_replace.h"
#include "convert/width_utf8.h"
#include "simd.h"
#include "vector_loops.h"
#include "width_rows.h"

namespace tavrel::detail {

constexpr unsigned char kIdeographic = Utf8Lead(kUnicodeSpace);                 // U+3000, U+3002
constexpr unsigned char kFullwidth = Utf8Lead(UnicodeByRule(kFirstPrintable));  // U+FF01..U+FF5E

// The bytes the vector code builds the forms from. U+FF01..U+FF5E is EF BC
// 81..BF up to "_" and EF BD 80..9E from "`" on; "." is U+3002, E3 80 82,
// and three spaces U+3000, E3 80 80.
constexpr char kLastLowRow = '_';
constexpr unsigned char kFullSecondLow = Utf8Second(UnicodeByRule(kFirstPrintable));
constexpr unsigned char kFullSecondHigh = Utf8Second(UnicodeByRule(kLastPrintable));
constexpr unsigned char kFullThirdFirstLow = Utf8Third(UnicodeByRule(kFirstPrintable));
constexpr unsigned char kFullThirdLastLow = Utf8Third(UnicodeByRule(kLastLowRow));
constexpr unsigned char kFullThirdFirstHigh = Utf8Third(UnicodeByRule(kLastLowRow + 1));
constexpr unsigned char kFullThirdLastHigh = Utf8Third(UnicodeByRule(kLastPrintable));
// The third byte less the ASCII byte, up to kLastLowRow and after it.
constexpr unsigned char kThirdOffsetLow = kFullThirdFirstLow - kFirstPrintable;
constexpr unsigned char kThirdOffsetHigh = kFullThirdFirstHigh - (kLastLowRow + 1);
// U+FF0E, EF BC 8E: the rule's form of ".", which is not a row.
constexpr unsigned char kFullwidthStopThird = Utf8Third(UnicodeByRule('.'));
// U+3000 is E3 80 80: the vector code writes its second and third bytes with
// one constant, and U+3002 shares its second.
constexpr unsigned char kIdeographicSecond = Utf8Second(kUnicodeSpace);
constexpr unsigned char kStopSecond = Utf8Second(kUnicodeStop);
constexpr unsigned char kStopThird = Utf8Third(kUnicodeStop);
static_assert(Utf8Third(kUnicodeSpace) == kIdeographicSecond && kStopSecond == kIdeographicSecond);
static_assert(Utf8Lead(kUnicodeStop) == kIdeographic);

// The vector code's rule gives every row of the table but "." and the three
// spaces, which it takes apart.
constexpr bool Utf8VectorRuleIsTheTable()
{
    if (!UnicodeOffRuleRowsAre({'.'}) || Utf8Second(UnicodeByRule('.')) != kFullSecondLow)
        return false;
    for (int row = 1; row < kWidthRows; ++row) {
        const auto c = static_cast<unsigned char>(0x20 + row);
        if (c == '.')
            continue;
        const bool low = c <= kLastLowRow;
        const char32_t code = UnicodeOfRow(row);
        if (Utf8Lead(code) != kFullwidth || Utf8Second(code) != (low ? kFullSecondLow : kFullSecondHigh) ||
            Utf8Third(code) != static_cast<unsigned char>(c + (low ? kThirdOffsetLow : kThirdOffsetHigh)))
            return false;
    }
    return true;
}
static_assert(Utf8VectorRuleIsTheTable());

struct Utf8Rows {
    static constexpr unsigned char kNoRow = 0;
    static constexpr unsigned char kSpaceRow = 1;  // U+3000, in the half tables

    unsigned char full[256][3] = {};  // by ASCII byte; full[c][0] == 0: no row
    unsigned char space[3] = {};      // U+3000, for three spaces
    // By the two continuation bytes of E3 xx xx / EF xx xx: kNoRow, kSpaceRow
    // or the half-width byte.
    unsigned char halfE3[64][64] = {};
    unsigned char halfEF[64][64] = {};

    Utf8Rows()
    {
        for (const WidthPair& row : WidthTableUtf8) {
            const auto* f = reinterpret_cast<const unsigned char*>(row.full.data());
            auto& half = f[0] == kIdeographic ? halfE3 : halfEF;
            if (row.half.size() == 1) {
                const auto c = static_cast<unsigned char>(row.half[0]);
                std::memcpy(full[c], f, 3);
                half[f[1] & 0x3F][f[2] & 0x3F] = c;
            } else {
                std::memcpy(space, f, 3);
                half[f[1] & 0x3F][f[2] & 0x3F] = kSpaceRow;
            }
        }
    }
};

// A function-local table, so that a converter called during another file's
// static initialisation still finds it built.
inline const Utf8Rows& RowsUtf8()
{
    static const Utf8Rows rows;
    return rows;
}

// ---- the rule, one character at a time (also every tail of the vector code)

// Converts the byte (or, for spaces, the run of spaces) at i. A row left out
// of `sel` is copied like a character without a row; with the space row left
// out, spaces are plain bytes.
template <class Sel>
inline void FullStep(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                     char*& out)
{
    const unsigned char b = in[i];
    if (b == ' ' && sel.Spaces()) {
        std::size_t run = SpaceRun(in, n, i);
        i += run;
        for (; run >= 3; run -= 3) {
            std::memcpy(out, rows.space, 3);
            out += 3;
        }
        for (; run > 0; --run)
            *out++ = ' ';
    } else if (rows.full[b][0] != 0 && sel.Has(b)) {
        std::memcpy(out, rows.full[b], 3);
        out += 3;
        ++i;
    } else {
        *out++ = static_cast<char>(b);
        ++i;
    }
}

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The half-width text of the character at i: kNoRow (a byte of a character
// without a row), kSpaceRow or the ASCII byte.
inline unsigned char HalfAt(const Utf8Rows& rows, const unsigned char* in, std::size_t n, std::size_t i)
{
    const unsigned char b = in[i];
    if ((b == kIdeographic || b == kFullwidth) && n - i >= 3 && IsContinuation(in[i + 1]) &&
        IsContinuation(in[i + 2])) {
        const auto& table = b == kIdeographic ? rows.halfE3 : rows.halfEF;
        return table[in[i + 1] & 0x3F][in[i + 2] & 0x3F];
    }
    return Utf8Rows::kNoRow;
}

template <class Sel>
inline void HalfStep(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                     char*& out)
{
    const unsigned char half = HalfAt(rows, in, n, i);
    if (half == Utf8Rows::kSpaceRow && sel.Spaces()) {
        std::memcpy(out, "   ", 3);
        out += 3;
        i += 3;
    } else if (half != Utf8Rows::kNoRow && half != Utf8Rows::kSpaceRow && sel.Has(half)) {
        *out++ = static_cast<char>(half);
        i += 3;
    } else {
        *out++ = static_cast<char>(in[i]);
        ++i;
    }
}

// The steps above, counting what they would change instead of writing it.
template <class Sel>
inline void CountFullStep(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                          WidthCounts& counts)
{
    const unsigned char b = in[i];
    if (b == ' ' && sel.Spaces()) {
        const std::size_t run = SpaceRun(in, n, i);
        i += run;
        counts[CharClass::Space] += run / 3;
    } else {
        if (rows.full[b][0] != 0 && sel.Has(b))
            ++counts[ClassOfByte(b)];
        ++i;
    }
}

template <class Sel>
inline void CountHalfStep(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                          WidthCounts& counts)
{
    const unsigned char half = HalfAt(rows, in, n, i);
    if (half == Utf8Rows::kSpaceRow && sel.Spaces()) {
        ++counts[CharClass::Space];
        i += 3;
    } else if (half != Utf8Rows::kNoRow && half != Utf8Rows::kSpaceRow && sel.Has(half)) {
        ++counts[ClassOfByte(half)];
        i += 3;
    } else {
        ++i;
    }
}

// Every printable ASCII byte grows by two bytes; nothing else grows.
std::size_t Utf8FullBound(const unsigned char* in, std::size_t n);

// UTF-8 for the converters' one dispatch (width_codec.h).
struct Utf8Width {
    static const std::array<WidthPair, kWidthRows>& Table() { return WidthTableUtf8; }
    static int Replace(std::string& text, std::string_view from, std::string_view to)
    {
        return ReplaceAllUtf8(text, from, to);
    }
    template <class Sel>
    static const VectorLoops<Sel>* Loops(Kernel kernel, const Sel& sel)
    {
        return Utf8Loops(kernel, sel);
    }
    template <class Sel>
    static void FullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::FullStep(RowsUtf8(), sel, in, n, i, out);
    }
    template <class Sel>
    static void HalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::HalfStep(RowsUtf8(), sel, in, n, i, out);
    }
    template <class Sel>
    static void CountFullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountFullStep(RowsUtf8(), sel, in, n, i, counts);
    }
    template <class Sel>
    static void CountHalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountHalfStep(RowsUtf8(), sel, in, n, i, counts);
    }
    static std::size_t FullBound(const unsigned char* in, std::size_t n) { return Utf8FullBound(in, n); }
    // Nothing grows: U+3000 and its three spaces are both three bytes.
    static std::size_t HalfBound(const unsigned char*, std::size_t n) { return n; }
    // An ASCII byte becomes three, and nothing shrinks into more.
    static constexpr std::size_t QuickFullBound(std::size_t n) { return 3 * n; }
    static constexpr std::size_t QuickHalfBound(std::size_t n) { return n; }
};

}  // namespace tavrel::detail
