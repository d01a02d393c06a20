// The width table carried over to Big5 (code page 950) text, and its converters.
#pragma once

#include "width_table.h"

#include <array>
#include <string>

namespace tavrel {

// WidthTable with each full-width text replaced by the Big5 code of the same
// Unicode character: A1 40 (U+3000) for the three-space row, A1 43 (U+3002)
// for ".", the code of U+FF01..U+FF5E for "!".."~". Code page 950 has no
// form of U+FF02, U+FF07, U+FF3B, U+FF3D, U+FF3E and U+FF40, so the rows of
// " ' [ ] ^ ` have an empty full-width text here: their characters are left
// as they are in both directions. Same 95 rows, same order.
extern const std::array<WidthPair, 95> WidthTableBig5;

// Half-width to full-width and back on Big5 text, in one pass. Character
// boundaries are GBK's (a byte 0x81-0xFE starts a two-byte character, see
// ReplaceAll), runs of three spaces are taken left to right, and only the
// table's codes change: every other character, bopomofo and the other
// symbols of rows A1-A3 among them, is copied. Only the rows in `selection`
// are applied, as in ToFullWidth.
std::string ToFullWidthBig5(std::string text);
std::string ToFullWidthBig5(std::string text, const WidthSelection& selection);
std::string ToHalfWidthBig5(std::string text);
std::string ToHalfWidthBig5(std::string text, const WidthSelection& selection);

// The same, one ReplaceAll per selected row of WidthTableBig5 that has a
// full-width text.
std::string ToFullWidthBig5ByTable(std::string text);
std::string ToFullWidthBig5ByTable(std::string text, const WidthSelection& selection);
std::string ToHalfWidthBig5ByTable(std::string text);
std::string ToHalfWidthBig5ByTable(std::string text, const WidthSelection& selection);

}  // namespace tavrel
