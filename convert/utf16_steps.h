// The UTF-16 width rule one code unit at a time (internal): the definition of
// what the vector loops do to whole blocks, and every tail they leave.
//
// No state is needed: the table's characters on both sides, U+0020..U+007E,
// U+3000, U+3002 and U+FF01..U+FF5E, are each one unit and never a surrogate,
// so a unit that is one of them always stands at a character boundary, and
// replacing it moves no boundary around it. A surrogate, paired or not, is
// copied like any other unit without a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/width_utf16.h"
#include "simd.h"
#include "vector_loops.h"
#include "width_rows.h"
#include "width_utf16_paths.h"

namespace tavrel::detail {

constexpr unsigned kUnitSpace = 0x0020;
constexpr unsigned kUnitIdeographicSpace = kUnicodeSpace;
constexpr unsigned kUnitIdeographicStop = kUnicodeStop;
constexpr unsigned kUnitFullwidthStop = UnicodeByRule('.');  // not the "." row: its form is U+3002
constexpr unsigned kUnitFirstFull = UnicodeByRule(kFirstPrintable);
constexpr unsigned kUnitLastFull = UnicodeByRule(kLastPrintable);
// FullUnitOf and HalfUnitOf, and the vector loops, take the offset rule with
// the one exception of ".".
static_assert(UnicodeOffRuleRowsAre({'.'}));

// A code unit read from and written to the text in byte order kOrder.
template <Utf16Order kOrder>
inline unsigned UnitAt(const unsigned char* p)
{
    return kOrder == Utf16Order::Le ? p[0] | static_cast<unsigned>(p[1]) << 8 : p[1] | static_cast<unsigned>(p[0]) << 8;
}

template <Utf16Order kOrder>
inline void PutUnit(char*& out, unsigned unit)
{
    const auto low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out[0] = kOrder == Utf16Order::Le ? low : high;
    out[1] = kOrder == Utf16Order::Le ? high : low;
    out += 2;
}

// The full-width unit of a printable ASCII unit "!".."~".
constexpr unsigned FullUnitOf(unsigned unit) { return unit == '.' ? kUnitIdeographicStop : unit + kFullwidthOffset; }

// The half-width unit of the row a unit is the full-width form of, kSpace
// for U+3000, or 0: no row.
constexpr unsigned HalfUnitOf(unsigned unit)
{
    if (unit == kUnitIdeographicSpace)
        return kUnitSpace;
    if (unit == kUnitIdeographicStop)
        return '.';
    if (unit >= kUnitFirstFull && unit <= kUnitLastFull && unit != kUnitFullwidthStop)
        return unit - kFullwidthOffset;
    return 0;
}

// Both hold to the table: each row's code point, and back.
constexpr bool UnitsFollowTheTable()
{
    for (int row = 1; row < kWidthRows; ++row) {
        const auto half = static_cast<unsigned>(0x20 + row);
        if (FullUnitOf(half) != UnicodeOfRow(row) || HalfUnitOf(UnicodeOfRow(row)) != half)
            return false;
    }
    return HalfUnitOf(UnicodeOfRow(0)) == kUnitSpace;
}
static_assert(UnitsFollowTheTable());

// The number of space units in the run that starts at byte i.
template <Utf16Order kOrder>
inline std::size_t SpaceUnitRun(const unsigned char* in, std::size_t n, std::size_t i)
{
    std::size_t run = 1;
    while (n - i - 2 * run >= 2 && UnitAt<kOrder>(in + i + 2 * run) == kUnitSpace)
        ++run;
    return run;
}

// ---- the rule, one unit at a time; i is even and at least two bytes are left

// Converts the unit (or, for spaces, the run of spaces) at i. A row left out
// of `sel` is copied like a unit without a row.
template <Utf16Order kOrder, class Sel>
inline void FullStepUtf16(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
{
    const unsigned unit = UnitAt<kOrder>(in + i);
    if (unit == kUnitSpace && sel.Spaces()) {
        std::size_t run = SpaceUnitRun<kOrder>(in, n, i);
        i += 2 * run;
        for (; run >= 3; run -= 3)
            PutUnit<kOrder>(out, kUnitIdeographicSpace);
        for (; run > 0; --run)
            PutUnit<kOrder>(out, kUnitSpace);
        return;
    }
    if (unit >= 0x21 && unit <= 0x7E && sel.Has(static_cast<unsigned char>(unit)))
        PutUnit<kOrder>(out, FullUnitOf(unit));
    else
        PutUnit<kOrder>(out, unit);
    i += 2;
}

template <Utf16Order kOrder, class Sel>
inline void HalfStepUtf16(const Sel& sel, const unsigned char* in, std::size_t& i, char*& out)
{
    const unsigned unit = UnitAt<kOrder>(in + i);
    const unsigned half = HalfUnitOf(unit);
    i += 2;
    if (half == kUnitSpace && sel.Spaces()) {
        for (int k = 0; k < 3; ++k)
            PutUnit<kOrder>(out, kUnitSpace);
    } else if (half > kUnitSpace && sel.Has(static_cast<unsigned char>(half))) {
        PutUnit<kOrder>(out, half);
    } else {
        PutUnit<kOrder>(out, unit);
    }
}

// The steps above, counting what they would change instead of writing it.
template <Utf16Order kOrder, class Sel>
inline void CountFullStepUtf16(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                               WidthCounts& counts)
{
    const unsigned unit = UnitAt<kOrder>(in + i);
    if (unit == kUnitSpace && sel.Spaces()) {
        const std::size_t run = SpaceUnitRun<kOrder>(in, n, i);
        i += 2 * run;
        counts[CharClass::Space] += run / 3;
        return;
    }
    if (unit >= 0x21 && unit <= 0x7E && sel.Has(static_cast<unsigned char>(unit)))
        ++counts[ClassOfByte(static_cast<unsigned char>(unit))];
    i += 2;
}

template <Utf16Order kOrder, class Sel>
inline void CountHalfStepUtf16(const Sel& sel, const unsigned char* in, std::size_t& i, WidthCounts& counts)
{
    const unsigned half = HalfUnitOf(UnitAt<kOrder>(in + i));
    i += 2;
    if (half == kUnitSpace && sel.Spaces())
        ++counts[CharClass::Space];
    else if (half > kUnitSpace && sel.Has(static_cast<unsigned char>(half)))
        ++counts[ClassOfByte(static_cast<unsigned char>(half))];
}

// The exact room ToHalfWidthUtf16 can need: two more units for each U+3000.
std::size_t Utf16HalfBound(const unsigned char* in, std::size_t n, Utf16Order order);

// UTF-16 in one byte order for the converters' one dispatch (width_codec.h).
// Its steps take the unit at i, or the odd last byte, which no rule changes.
template <Utf16Order kOrder>
struct Utf16Width {
    static const std::array<WidthPair, kWidthRows>& Table() { return WidthTableUtf16(kOrder); }
    static int Replace(std::string& text, std::string_view from, std::string_view to)
    {
        return ReplaceAllUtf16(text, from, to, kOrder);
    }
    template <class Sel>
    static const VectorLoops<Sel>* Loops(Kernel kernel, const Sel& sel)
    {
        return Utf16Loops(kernel, kOrder, sel);
    }
    template <class Sel>
    static void FullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        if (n - i >= 2)
            FullStepUtf16<kOrder>(sel, in, n, i, out);
        else
            *out++ = static_cast<char>(in[i++]);
    }
    template <class Sel>
    static void HalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        if (n - i >= 2)
            HalfStepUtf16<kOrder>(sel, in, i, out);
        else
            *out++ = static_cast<char>(in[i++]);
    }
    template <class Sel>
    static void CountFullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        if (n - i >= 2)
            CountFullStepUtf16<kOrder>(sel, in, n, i, counts);
        else
            ++i;
    }
    template <class Sel>
    static void CountHalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        if (n - i >= 2)
            CountHalfStepUtf16<kOrder>(sel, in, i, counts);
        else
            ++i;
    }
    static std::size_t FullBound(const unsigned char*, std::size_t n)
    {
        return QuickBoundUtf16(n, ConvertMode::HalfToFull);
    }
    static std::size_t HalfBound(const unsigned char* in, std::size_t n) { return Utf16HalfBound(in, n, kOrder); }
    static constexpr std::size_t QuickFullBound(std::size_t n) { return QuickBoundUtf16(n, ConvertMode::HalfToFull); }
    static constexpr std::size_t QuickHalfBound(std::size_t n) { return QuickBoundUtf16(n, ConvertMode::FullToHalf); }
};

}  // namespace tavrel::detail
