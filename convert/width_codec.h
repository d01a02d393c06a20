// The converters' one dispatch (internal), written once over an encoding's
// traits: the code path and the kind of selection are chosen here, the work is
// the encoding's vector loops from the start of the text and its scalar steps
// for the rest.
//
// A traits type E provides, all static:
//   Table()                  its width table (95 rows; an empty full-width
//                            text is a row the encoding has no form for)
//   Replace(text, from, to)  ReplaceAll at its character boundaries
//   Loops(kernel, sel)       its VectorLoops for EveryRow and SomeRows, or null
//   FullStep, HalfStep       the rule at boundary i, as in gbk_steps.h:
//                            (sel, in, n, i, out), moving i and out on
//   CountFullStep, CountHalfStep  the same, counting: (sel, in, n, i, counts)
//   FullBound(in, n), HalfBound(in, n)  upper limits of the converted length
//   QuickFullBound(n), QuickHalfBound(n)  the same from the length alone
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "convert/width_table.h"
#include "output_buffer.h"
#include "simd.h"
#include "vector_loops.h"

namespace tavrel::detail {

template <class E>
class WidthCodec {
public:
    static std::string ToFull(Kernel kernel, std::string_view text, const WidthSelection& selection)
    {
        // The whole table keeps its own code, with no test of the selection inside.
        if (selection.IsEverything())
            return ToFullOf(kernel, EveryRow(), text);
        return ToFullOf(kernel, SomeRows(selection), text);
    }

    static std::string ToHalf(Kernel kernel, std::string_view text, const WidthSelection& selection)
    {
        if (selection.IsEverything())
            return ToHalfOf(kernel, EveryRow(), text);
        return ToHalfOf(kernel, SomeRows(selection), text);
    }

    static std::string ToFullEvery(Kernel kernel, std::string_view text) { return ToFullOf(kernel, EveryRow(), text); }
    static std::string ToHalfEvery(Kernel kernel, std::string_view text) { return ToHalfOf(kernel, EveryRow(), text); }

    // Into `out`, which has room for the quick bound plus kStoreSlack.
    static char* ToFullInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
    {
        if (selection.IsEverything())
            return ToFullIntoOf(kernel, EveryRow(), text, out);
        return ToFullIntoOf(kernel, SomeRows(selection), text, out);
    }

    static char* ToHalfInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
    {
        if (selection.IsEverything())
            return ToHalfIntoOf(kernel, EveryRow(), text, out);
        return ToHalfIntoOf(kernel, SomeRows(selection), text, out);
    }

    static WidthCounts CountToFull(Kernel kernel, std::string_view text, const WidthSelection& selection)
    {
        if (selection.IsEverything())
            return CountToFullOf(kernel, EveryRow(), text);
        return CountToFullOf(kernel, SomeRows(selection), text);
    }

    static WidthCounts CountToHalf(Kernel kernel, std::string_view text, const WidthSelection& selection)
    {
        if (selection.IsEverything())
            return CountToHalfOf(kernel, EveryRow(), text);
        return CountToHalfOf(kernel, SomeRows(selection), text);
    }

    // The row-by-row reference: one Replace per selected row, in table order.
    static std::string ToFullByTable(std::string text, const WidthSelection& selection)
    {
        ByTable(text, ConvertMode::HalfToFull, selection, nullptr);
        return text;
    }

    static std::string ToHalfByTable(std::string text, const WidthSelection& selection)
    {
        ByTable(text, ConvertMode::FullToHalf, selection, nullptr);
        return text;
    }

    static WidthCounts CountByTable(std::string text, ConvertMode mode, const WidthSelection& selection)
    {
        WidthCounts counts;
        ByTable(text, mode, selection, &counts);
        return counts;
    }

private:
    static const unsigned char* Bytes(std::string_view text)
    {
        return reinterpret_cast<const unsigned char*>(text.data());
    }

    template <class Sel>
    static char* ToFullIntoOf(Kernel kernel, const Sel& sel, std::string_view text, char* out)
    {
        const unsigned char* in = Bytes(text);
        const std::size_t n = text.size();
        std::size_t i = 0;
        if (const VectorLoops<Sel>* loops = E::Loops(kernel, sel))
            i = loops->toFull(sel, in, n, out);
        while (i < n)
            E::FullStep(sel, in, n, i, out);
        return out;
    }

    template <class Sel>
    static char* ToHalfIntoOf(Kernel kernel, const Sel& sel, std::string_view text, char* out)
    {
        const unsigned char* in = Bytes(text);
        const std::size_t n = text.size();
        std::size_t i = 0;
        if (const VectorLoops<Sel>* loops = E::Loops(kernel, sel))
            i = loops->toHalf(sel, in, n, out);
        while (i < n)
            E::HalfStep(sel, in, n, i, out);
        return out;
    }

    // A string is zero-filled when it is sized, so it is sized to the exact
    // bound, which costs one quick pass, rather than to the quick one.
    template <class Sel>
    static std::string ToFullOf(Kernel kernel, const Sel& sel, std::string_view text)
    {
        OutputBuffer buffer(E::FullBound(Bytes(text), text.size()));
        return buffer.Finish(ToFullIntoOf(kernel, sel, text, buffer.Data()));
    }

    template <class Sel>
    static std::string ToHalfOf(Kernel kernel, const Sel& sel, std::string_view text)
    {
        OutputBuffer buffer(E::HalfBound(Bytes(text), text.size()));
        return buffer.Finish(ToHalfIntoOf(kernel, sel, text, buffer.Data()));
    }

    template <class Sel>
    static WidthCounts CountToFullOf(Kernel kernel, const Sel& sel, std::string_view text)
    {
        const unsigned char* in = Bytes(text);
        const std::size_t n = text.size();
        WidthCounts counts;
        std::size_t i = 0;
        if (const VectorLoops<Sel>* loops = E::Loops(kernel, sel))
            i = loops->countToFull(sel, in, n, counts);
        while (i < n)
            E::CountFullStep(sel, in, n, i, counts);
        return counts;
    }

    template <class Sel>
    static WidthCounts CountToHalfOf(Kernel kernel, const Sel& sel, std::string_view text)
    {
        const unsigned char* in = Bytes(text);
        const std::size_t n = text.size();
        WidthCounts counts;
        std::size_t i = 0;
        if (const VectorLoops<Sel>* loops = E::Loops(kernel, sel))
            i = loops->countToHalf(sel, in, n, counts);
        while (i < n)
            E::CountHalfStep(sel, in, n, i, counts);
        return counts;
    }

    static void ByTable(std::string& text, ConvertMode mode, const WidthSelection& selection, WidthCounts* counts)
    {
        const std::array<WidthPair, kWidthRows>& table = E::Table();
        for (int row = 0; row < kWidthRows; ++row) {
            const WidthPair& pair = table[row];
            if (!selection.Has(row) || pair.full.empty())
                continue;
            const int replaced = mode == ConvertMode::HalfToFull ? E::Replace(text, pair.half, pair.full)
                                                                 : E::Replace(text, pair.full, pair.half);
            if (counts)
                (*counts)[ClassOfRow(row)] += static_cast<std::uint64_t>(replaced);
        }
    }
};

// One encoding's converters as convert_width.cpp picks them at run time.
struct WidthConverters {
    std::string (*toFull)(Kernel, std::string_view, const WidthSelection&);
    std::string (*toHalf)(Kernel, std::string_view, const WidthSelection&);
    char* (*toFullInto)(Kernel, std::string_view, const WidthSelection&, char*);
    char* (*toHalfInto)(Kernel, std::string_view, const WidthSelection&, char*);
    WidthCounts (*countToFull)(Kernel, std::string_view, const WidthSelection&);
    WidthCounts (*countToHalf)(Kernel, std::string_view, const WidthSelection&);
    WidthCounts (*countByTable)(std::string, ConvertMode, const WidthSelection&);
    std::size_t (*quickFullBound)(std::size_t);
    std::size_t (*quickHalfBound)(std::size_t);
};

template <class E>
inline constexpr WidthConverters kConvertersOf = {
    WidthCodec<E>::ToFull,       WidthCodec<E>::ToHalf,      WidthCodec<E>::ToFullInto,
    WidthCodec<E>::ToHalfInto,   WidthCodec<E>::CountToFull, WidthCodec<E>::CountToHalf,
    WidthCodec<E>::CountByTable, E::QuickFullBound,          E::QuickHalfBound,
};

}  // namespace tavrel::detail
