// The Big5 width rule one character at a time (internal): GBK's steps
// (gbk_steps.h), which Big5's character boundaries share, with Big5's table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "convert/gbk_replace.h"
#include "convert/width_big5.h"
#include "gbk_steps.h"
#include "simd.h"
#include "vector_loops.h"

namespace tavrel::detail {

// A function-local table, so that a converter called during another file's
// static initialisation still finds it built.
inline const DoubleByteRows& RowsBig5()
{
    static const DoubleByteRows rows(WidthTableBig5);
    return rows;
}

// Big5 for the converters' one dispatch (width_codec.h).
struct Big5Width {
    static const std::array<WidthPair, kWidthRows>& Table() { return WidthTableBig5; }
    // GBK's boundaries are Big5's.
    static int Replace(std::string& text, std::string_view from, std::string_view to)
    {
        return ReplaceAll(text, from, to);
    }
    template <class Sel>
    static const VectorLoops<Sel>* Loops(Kernel kernel, const Sel& sel)
    {
        return Big5Loops(kernel, sel);
    }
    template <class Sel>
    static void FullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::FullStep(RowsBig5(), sel, in, n, i, out);
    }
    template <class Sel>
    static void HalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
    {
        tavrel::detail::HalfStep(RowsBig5(), sel, in, n, i, out);
    }
    template <class Sel>
    static void CountFullStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountFullStep(RowsBig5(), sel, in, n, i, counts);
    }
    template <class Sel>
    static void CountHalfStep(const Sel& sel, const unsigned char* in, std::size_t n, std::size_t& i,
                              WidthCounts& counts)
    {
        tavrel::detail::CountHalfStep(RowsBig5(), sel, in, n, i, counts);
    }
    static std::size_t FullBound(const unsigned char* in, std::size_t n) { return DoubleByteFullBound(in, n); }
    static std::size_t HalfBound(const unsigned char* in, std::size_t n)
    {
        return DoubleByteHalfBound(RowsBig5(), in, n);
    }
    // As GBK's: two bytes per ASCII byte at most, three spaces per two bytes.
    static constexpr std::size_t QuickFullBound(std::size_t n) { return 2 * n; }
    static constexpr std::size_t QuickHalfBound(std::size_t n) { return n + n / 2; }
};

}  // namespace tavrel::detail
