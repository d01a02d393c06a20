// The GBK width rule one character at a time (internal): the definition of
// what the vector loops do to whole blocks, and every tail they leave. Big5
// has the same character boundaries and takes the same steps with its table.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/gbk_replace.h"
#include "convert/width_table.h"
#include "simd.h"
#include "vector_loops.h"
#include "width_rows.h"

namespace tavrel::detail {

constexpr unsigned char kLeadA1 = LeadOf(kGbkSpace);
constexpr unsigned char kLeadA3 = kGbkRuleLead;

// What the vector code takes from the table: the rule for every printable
// row but "$", "." and "~", whose forms it patches in, all under 0xA1 as the
// ideographic space is.
constexpr unsigned char GbkRuleTrail(char half) { return TrailOf(GbkByRule(half)); }
static_assert(GbkOffRuleRowsAre({'$', '.', '~'}));
static_assert(LeadOf(kGbkDollar) == kLeadA1 && LeadOf(kGbkStop) == kLeadA1 && LeadOf(kGbkTilde) == kLeadA1);
// The rule's trail bytes that are rows, 0xA3 0xA1 ("!") to 0xA3 0xFD ("}"):
// "~", the last row, is one of the patched ones.
constexpr unsigned char kGbkRuleTrailFirst = GbkRuleTrail(kFirstPrintable);
constexpr unsigned char kGbkRuleTrailLast = GbkRuleTrail(kLastPrintable - 1);
constexpr unsigned char kNoRow = 0;
constexpr unsigned char kSpaceRow = 1;  // the three-space row, in the half tables

// The table of a double-byte encoding whose full-width forms all have lead
// bytes 0xA1-0xA3 (GBK uses 0xA1 and 0xA3, Big5 all three). Built from a
// width table; a row with no full-width text (none in the encoding) stays out.
struct DoubleByteRows {
    static constexpr unsigned char kFirstLead = 0xA1;
    static constexpr unsigned kLeads = 3;

    // ToFullWidth of a one-byte half-width text; fullLead is 0 when the byte
    // has no row.
    unsigned char fullLead[256] = {};
    unsigned char fullTrail[256] = {};
    unsigned char spaceLead = 0, spaceTrail = 0;
    // ToHalfWidth of a two-byte character, by lead byte less kFirstLead and
    // by trail byte: kNoRow, kSpaceRow or the ASCII byte.
    unsigned char half[kLeads][256] = {};

    explicit DoubleByteRows(const std::array<WidthPair, kWidthRows>& table)
    {
        for (const WidthPair& row : table) {
            if (row.full.empty())
                continue;
            const auto lead = static_cast<unsigned char>(row.full[0]);
            const auto trail = static_cast<unsigned char>(row.full[1]);
            unsigned char* halfOfLead = half[lead - kFirstLead];
            if (row.half.size() == 1) {
                const auto c = static_cast<unsigned char>(row.half[0]);
                fullLead[c] = lead;
                fullTrail[c] = trail;
                halfOfLead[trail] = c;
            } else {
                spaceLead = lead;
                spaceTrail = trail;
                halfOfLead[trail] = kSpaceRow;
            }
        }
    }
};

// A function-local table, so that a converter called during another file's
// static initialisation still finds it built.
inline const DoubleByteRows& Rows()
{
    static const DoubleByteRows rows(WidthTable);
    return rows;
}

// Upper bounds of a conversion's length, for a result allocated once: every
// printable ASCII byte grows by at most one byte; in the other direction only
// the ideographic space grows (two bytes to three).
std::size_t DoubleByteFullBound(const unsigned char* in, std::size_t n);
std::size_t DoubleByteHalfBound(const DoubleByteRows& rows, const unsigned char* in, std::size_t n);

// ---- the rule, one character at a time (also every tail of the vector code)

// Converts the character (or, for spaces, the run of spaces) at boundary i.
// A row left out of `sel` is copied like a character without a row; with
// the space row left out, spaces are plain bytes.
template <class Sel>
inline void FullStep(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                     char*& out)
{
    const unsigned char b = in[i];
    if (IsGbkLeadByte(b)) {
        *out++ = static_cast<char>(b);
        if (i + 1 < n)
            *out++ = static_cast<char>(in[++i]);
        ++i;
    } else if (b == ' ' && sel.Spaces()) {
        std::size_t run = SpaceRun(in, n, i);
        i += run;
        for (; run >= 3; run -= 3) {
            *out++ = static_cast<char>(rows.spaceLead);
            *out++ = static_cast<char>(rows.spaceTrail);
        }
        for (; run > 0; --run)
            *out++ = ' ';
    } else if (rows.fullLead[b] != 0 && sel.Has(b)) {
        *out++ = static_cast<char>(rows.fullLead[b]);
        *out++ = static_cast<char>(rows.fullTrail[b]);
        ++i;
    } else {
        *out++ = static_cast<char>(b);
        ++i;
    }
}

// The half-width text of the two-byte character (b, t): kNoRow, kSpaceRow or
// the ASCII byte.
inline unsigned char HalfOf(const DoubleByteRows& rows, unsigned char b, unsigned char t)
{
    const unsigned lead = static_cast<unsigned>(b - DoubleByteRows::kFirstLead);
    return lead < DoubleByteRows::kLeads ? rows.half[lead][t] : kNoRow;
}

template <class Sel>
inline void HalfStep(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                     char*& out)
{
    const unsigned char b = in[i];
    if (!IsGbkLeadByte(b) || i + 1 == n) {
        *out++ = static_cast<char>(b);
        ++i;
        return;
    }
    const unsigned char t = in[i + 1];
    const unsigned char half = HalfOf(rows, b, t);
    if (half == kSpaceRow && sel.Spaces()) {
        std::memcpy(out, "   ", 3);
        out += 3;
    } else if (half != kNoRow && half != kSpaceRow && sel.Has(half)) {
        *out++ = static_cast<char>(half);
    } else {
        *out++ = static_cast<char>(b);
        *out++ = static_cast<char>(t);
    }
    i += 2;
}

// The steps above, counting what they would change instead of writing it.
template <class Sel>
inline void CountFullStep(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                          std::size_t& i, WidthCounts& counts)
{
    const unsigned char b = in[i];
    if (IsGbkLeadByte(b)) {
        i += i + 1 < n ? 2 : 1;
    } else if (b == ' ' && sel.Spaces()) {
        const std::size_t run = SpaceRun(in, n, i);
        i += run;
        counts[CharClass::Space] += run / 3;
    } else {
        if (rows.fullLead[b] != 0 && sel.Has(b))
            ++counts[ClassOfByte(b)];
        ++i;
    }
}

template <class Sel>
inline void CountHalfStep(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                          std::size_t& i, WidthCounts& counts)
{
    const unsigned char b = in[i];
    if (!IsGbkLeadByte(b) || i + 1 == n) {
        ++i;
        return;
    }
    const unsigned char half = HalfOf(rows, b, in[i + 1]);
    if (half == kSpaceRow)
        counts[CharClass::Space] += sel.Spaces();
    else if (half != kNoRow && sel.Has(half))
        ++counts[ClassOfByte(half)];
    i += 2;
}

// GBK for the converters' one dispatch (width_codec.h).
struct GbkWidth {
    static const std::array<WidthPair, kWidthRows>& Table() { return WidthTable; }
    static int Replace(std::string& text, std::string_view from, std::string_view to)
    {
        return ReplaceAll(text, from, to);
    }
    template <class Sel>
    static const VectorLoops<Sel>* Loops(Kernel kernel, const Sel& sel)
    {
        return GbkLoops(kernel, sel);
    }
    template <class Sel>
    static void FullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::FullStep(Rows(), sel, in, n, i, out);
    }
    template <class Sel>
    static void HalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::HalfStep(Rows(), sel, in, n, i, out);
    }
    template <class Sel>
    static void CountFullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountFullStep(Rows(), sel, in, n, i, counts);
    }
    template <class Sel>
    static void CountHalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountHalfStep(Rows(), sel, in, n, i, counts);
    }
    static std::size_t FullBound(const unsigned char* in, std::size_t n) { return DoubleByteFullBound(in, n); }
    static std::size_t HalfBound(const unsigned char* in, std::size_t n) { return DoubleByteHalfBound(Rows(), in, n); }
    // A character at most doubles (an ASCII byte to two bytes); the
    // ideographic space grows by half (two bytes to three spaces).
    static constexpr std::size_t QuickFullBound(std::size_t n) { return 2 * n; }
    static constexpr std::size_t QuickHalfBound(std::size_t n) { return n + n / 2; }
};

}  // namespace tavrel::detail
