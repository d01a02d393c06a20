/*
 * Maps characters to rows of the width table, and rows to character classes, and keeps the chosen
 * rows as bits in a WidthSelection. A list of characters goes through DecodeUtf8 and WidthRowOf
 * before its rows are marked; a set of classes is tested row by row through ClassOfRow.
 */
#include "convert/width_selection.h"

#include "convert/utf8_replace.h"
#include "width_rows.h"

namespace tavrel {

namespace {

// Indexed by the CharClass value, so the names must stand in the enum's order.
constexpr const char* kClassNames[kCharClassCount] = {"letters", "digits", "punct", "space"};

// The code point of the UTF-8 character at `p`, or none when the bytes there
// are not one well-formed character.
std::optional<char32_t> DecodeUtf8(const unsigned char* p, std::size_t length)
{
    if (length == 1)
        return p[0] < 0x80 ? std::optional<char32_t>(p[0]) : std::nullopt;
    // Drops the length marker of the lead byte: the mask is 0x1F, 0x0F or 0x07 for length 2, 3 or
    // 4. 0xE3 0x80 0x82 gives 3, then 0xC0, then 0x3002.
    char32_t c = p[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (p[k] & 0x3F);
    return c;
}

}  // namespace

CharClass ClassOfRow(int row)
{
    // Row 0 has to leave here: 0x20 + 0 is a space, which would end as Punct.
    if (row == 0)
        return CharClass::Space;
    const char c = static_cast<char>(0x20 + row);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return CharClass::Letters;
    if (c >= '0' && c <= '9')
        return CharClass::Digits;
    return CharClass::Punct;
}

const char* CharClassName(CharClass c) { return kClassNames[static_cast<int>(c)]; }

std::optional<CharClass> CharClassNamed(std::string_view name)
{
    for (int c = 0; c < kCharClassCount; ++c)
        if (name == kClassNames[c])
            return static_cast<CharClass>(c);
    return std::nullopt;
}

std::optional<int> WidthRowOf(char32_t character)
{
    if (character >= U' ' && character <= static_cast<char32_t>(detail::kLastPrintable))
        return detail::RowOf(static_cast<char>(character));
    // Full-width forms are found by their code in the table: U+3002 gives row 14, while U+FF0E is
    // in no row and gives none.
    for (int row = 0; row < kWidthRows; ++row)
        if (detail::UnicodeOfRow(row) == character)
            return row;
    return std::nullopt;
}

WidthSelection WidthSelection::OfClasses(unsigned classBits)
{
    WidthSelection selection;
    for (int row = 0; row < kWidthRows; ++row)
        selection.Set(row, (classBits & ClassBit(ClassOfRow(row))) != 0);
    return selection;
}

void WidthSelection::Set(int row, bool selected)
{
    // Row 70 ("f") is bit 6 of word 1.
    const std::uint64_t bit = std::uint64_t{1} << (row & 63);
    if (selected)
        m_bits[row >> 6] |= bit;
    else
        m_bits[row >> 6] &= ~bit;
}

std::optional<std::string> KeepCharacters(std::string_view characters, WidthSelection& selection)
{
    // Works on a copy, so that a character without a row leaves the caller's selection as it was;
    // that character's bytes are then the return value.
    WidthSelection kept = selection;
    const auto* bytes = reinterpret_cast<const unsigned char*>(characters.data());
    for (std::size_t i = 0; i < characters.size();) {
        const std::size_t length = Utf8CharLength(bytes + i, characters.size() - i);
        const std::optional<char32_t> c = DecodeUtf8(bytes + i, length);
        const std::optional<int> row = c ? WidthRowOf(*c) : std::nullopt;
        if (!row)
            return std::string(characters.substr(i, length));
        kept.Keep(*row);
        i += length;
    }
    selection = kept;
    return std::nullopt;
}

}  // namespace tavrel
