// Which rows of the width table a conversion applies: a set of character
// classes, less the characters the user keeps as they are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// The classes the 95 rows fall into. Every row is in exactly one.
enum class CharClass : int {
    Letters = 0,  // A-Z, a-z: 52 rows
    Digits = 1,   // 0-9: 10 rows
    Punct = 2,    // every other printable character, "!" to "~": 32 rows
    Space = 3,    // the three-space row
};
constexpr int kCharClassCount = 4;

constexpr unsigned ClassBit(CharClass c) { return 1u << static_cast<int>(c); }
constexpr unsigned kEveryClass = (1u << kCharClassCount) - 1;

// Row r >= 1 of the table is the ASCII character 0x20 + r; row 0 is the
// three-space row.
constexpr int kWidthRows = 95;
CharClass ClassOfRow(int row);

// The names used on the command line: "letters", "digits", "punct", "space".
const char* CharClassName(CharClass c);
std::optional<CharClass> CharClassNamed(std::string_view name);

// The row of a character given in its half-width or its full-width form, as
// a Unicode code point: " " or U+3000 for the space row, "!".."~" or their
// full-width forms (U+FF01..U+FF5E, with U+3002 for "."). None for anything
// else, U+FF0E among them, since the "." row's full-width form is U+3002.
std::optional<int> WidthRowOf(char32_t character);

class WidthSelection {
public:
    // Every row: the conversion as it is without a selection.
    WidthSelection() = default;

    static WidthSelection OfClasses(unsigned classBits);

    bool Has(int row) const { return (m_bits[row >> 6] >> (row & 63)) & 1; }
    void Set(int row, bool selected);
    void Keep(int row) { Set(row, false); }

    bool IsEverything() const { return m_bits == kEverything; }
    bool IsEmpty() const { return m_bits[0] == 0 && m_bits[1] == 0; }

    // Bit r for row r: rows 0-63 in the first word, 64-94 in the second.
    const std::array<std::uint64_t, 2>& Bits() const { return m_bits; }

    bool operator==(const WidthSelection& other) const { return m_bits == other.m_bits; }
    bool operator!=(const WidthSelection& other) const { return m_bits != other.m_bits; }

private:
    static constexpr std::array<std::uint64_t, 2> kEverything = {~std::uint64_t{0},
                                                                 (std::uint64_t{1} << (kWidthRows - 64)) - 1};
    std::array<std::uint64_t, 2> m_bits = kEverything;
};

// Keeps the row of every character of the UTF-8 text `characters` out of
// `selection`. A character without a row (or bytes that are not UTF-8)
// changes nothing and is returned, as UTF-8 text, for the message.
std::optional<std::string> KeepCharacters(std::string_view characters, WidthSelection& selection);

// How many characters a conversion changes, by class: for each class, the
// replacements the row-by-row conversion makes over that class's rows (one
// per ideographic space, and one per three spaces made into one).
struct WidthCounts {
    std::array<std::uint64_t, kCharClassCount> byClass{};

    std::uint64_t& operator[](CharClass c) { return byClass[static_cast<int>(c)]; }
    std::uint64_t operator[](CharClass c) const { return byClass[static_cast<int>(c)]; }
    std::uint64_t Total() const { return byClass[0] + byClass[1] + byClass[2] + byClass[3]; }
    WidthCounts& operator+=(const WidthCounts& other)
    {
        for (int c = 0; c < kCharClassCount; ++c)
            byClass[c] += other.byClass[c];
        return *this;
    }
    bool operator==(const WidthCounts& other) const { return byClass == other.byClass; }
};

}  // namespace tavrel
