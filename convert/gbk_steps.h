// The GBK width rule one character at a time (internal): the definition of
// what the vector loops do to whole blocks, and every tail they leave.
#pragma once

#include <cstddef>
#include <cstring>

#include "convert/gbk_replace.h"
#include "convert/width_table.h"
#include "simd.h"

namespace tavrel_detail {

constexpr unsigned char kLeadA1 = 0xA1;
constexpr unsigned char kLeadA3 = 0xA3;
constexpr unsigned char kNoRow = 0;
constexpr unsigned char kSpaceRow = 1;  // the three-space row, in the half tables

struct GbkRows {
    // ToFullWidth of a one-byte half-width text; fullLead is 0 when the byte
    // has no row.
    unsigned char fullLead[256] = {};
    unsigned char fullTrail[256] = {};
    unsigned char spaceLead = 0, spaceTrail = 0;
    // ToHalfWidth of a two-byte character, by trail byte, for the two lead
    // bytes the full-width texts use: kNoRow, kSpaceRow or the ASCII byte.
    unsigned char halfA1[256] = {};
    unsigned char halfA3[256] = {};

    GbkRows()
    {
        for (const WidthPair& row : WidthTable) {
            const auto lead = static_cast<unsigned char>(row.full[0]);
            const auto trail = static_cast<unsigned char>(row.full[1]);
            unsigned char* half = lead == kLeadA1 ? halfA1 : halfA3;
            if (row.half.size() == 1) {
                const auto c = static_cast<unsigned char>(row.half[0]);
                fullLead[c] = lead;
                fullTrail[c] = trail;
                half[trail] = c;
            } else {
                spaceLead = lead;
                spaceTrail = trail;
                half[trail] = kSpaceRow;
            }
        }
    }
};

// A function-local table, so that a converter called during another file's
// static initialisation still finds it built.
inline const GbkRows& Rows()
{
    static const GbkRows rows;
    return rows;
}

// ---- the rule, one character at a time (also every tail of the vector code)

// Converts the character (or, for spaces, the run of spaces) at boundary i.
// A row left out of `sel` is copied like a character without a row; with
// the space row left out, spaces are plain bytes.
template <class Sel>
inline void FullStep(const GbkRows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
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
inline unsigned char HalfOf(const GbkRows& rows, unsigned char b, unsigned char t)
{
    return b == kLeadA3 ? rows.halfA3[t] : b == kLeadA1 ? rows.halfA1[t] : kNoRow;
}

template <class Sel>
inline void HalfStep(const GbkRows& rows, const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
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
inline void CountFullStep(const GbkRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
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
inline void CountHalfStep(const GbkRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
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

}  // namespace tavrel_detail
