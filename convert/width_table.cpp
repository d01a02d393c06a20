/*
 * Builds the GBK width table at compile time and converts by it in the plainest way: one
 * ReplaceAll over the whole text for each selected row, in row order. Both directions use the same
 * pairs, with search and replacement swapped.
 */
#include "convert/width_table.h"

#include "convert/gbk_replace.h"
#include "width_rows.h"

namespace tavrel {

namespace {

using namespace detail;

constexpr int kRows = kWidthRows;

// Full-width bytes, two per row: each row's GBK code.
constexpr std::array<char, 2 * kRows> MakeFullBytes()
{
    std::array<char, 2 * kRows> bytes{};
    for (int row = 0; row < kRows; ++row) {
        // The lead byte comes first: "$" is row 4, so its 0xA1 0xE7 lands at bytes 8 and 9.
        bytes[2 * row] = static_cast<char>(LeadOf(GbkOfRow(row)));
        bytes[2 * row + 1] = static_cast<char>(TrailOf(GbkOfRow(row)));
    }
    return bytes;
}

// The table's views point into this array, so it must live as long as WidthTable does.
constexpr std::array<char, 2 * kRows> kFullBytes = MakeFullBytes();

// Only runs of three spaces are converted, so that the single spaces between
// words stay as they are.
constexpr std::array<WidthPair, kRows> MakeWidthTable()
{
    std::array<WidthPair, kRows> table{};
    // Row 0 pairs three half-width bytes with two full-width ones; the other rows pair one byte
    // with two.
    for (int row = 0; row < kRows; ++row)
        table[row] = {std::string_view(RowHalfBytes(row), RowHalfSize(row)),
                      std::string_view(kFullBytes.data() + 2 * row, 2)};
    return table;
}

}  // namespace

constexpr std::array<WidthPair, kRows> WidthTable = MakeWidthTable();

std::string ToFullWidthByTable(std::string text, const WidthSelection& selection)
{
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAll(text, WidthTable[row].half, WidthTable[row].full);
    return text;
}

std::string ToHalfWidthByTable(std::string text, const WidthSelection& selection)
{
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAll(text, WidthTable[row].full, WidthTable[row].half);
    return text;
}

std::string ToFullWidthByTable(std::string text) { return ToFullWidthByTable(std::move(text), WidthSelection()); }
std::string ToHalfWidthByTable(std::string text) { return ToHalfWidthByTable(std::move(text), WidthSelection()); }

}  // namespace tavrel
