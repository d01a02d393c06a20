#include "convert/width_table.h"

#include "convert/gbk_replace.h"

namespace tavrel {

namespace {

constexpr int kRows = 95;

// Half-width bytes: row i (i >= 1) is the ASCII character 0x20 + i.
constexpr std::array<char, kRows> MakeHalfBytes()
{
    std::array<char, kRows> bytes{};
    for (int i = 1; i < kRows; ++i)
        bytes[i] = static_cast<char>(0x20 + i);
    return bytes;
}

// Full-width bytes, two per row: 0xA3 followed by the ASCII code + 0x80, except
// the ideographic space and the three characters whose usual full-width forms
// are in row 0xA1 of GBK.
constexpr std::array<char, 2 * kRows> MakeFullBytes()
{
    std::array<char, 2 * kRows> bytes{};
    auto set = [&bytes](int ascii, unsigned char lead, unsigned char trail) {
        bytes[2 * (ascii - 0x20)] = static_cast<char>(lead);
        bytes[2 * (ascii - 0x20) + 1] = static_cast<char>(trail);
    };
    for (int c = 0x21; c <= 0x7E; ++c)
        set(c, 0xA3, static_cast<unsigned char>(c + 0x80));
    set(' ', 0xA1, 0xA1);  // "　" ideographic space
    set('$', 0xA1, 0xE7);  // "＄"
    set('.', 0xA1, 0xA3);  // "。" ideographic full stop
    set('~', 0xA1, 0xAB);  // "～"
    return bytes;
}

constexpr std::array<char, kRows> kHalfBytes = MakeHalfBytes();
constexpr std::array<char, 2 * kRows> kFullBytes = MakeFullBytes();
constexpr char kThreeSpaces[] = "   ";

constexpr std::array<WidthPair, kRows> MakeWidthTable()
{
    std::array<WidthPair, kRows> table{};
    // Only runs of three spaces are converted, so that the single spaces
    // between words stay as they are.
    table[0] = {std::string_view(kThreeSpaces, 3), std::string_view(kFullBytes.data(), 2)};
    for (int i = 1; i < kRows; ++i)
        table[i] = {std::string_view(kHalfBytes.data() + i, 1),
                    std::string_view(kFullBytes.data() + 2 * i, 2)};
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
