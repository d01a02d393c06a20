// The width table carried over to UTF-8 text, and its converters.
#pragma once

#include "width_table.h"

#include <array>
#include <string>

namespace tavrel {

// WidthTable with each full-width text replaced by the UTF-8 form of the
// Unicode character its GBK bytes stand for: U+3000 for the three-space row,
// U+FF01..U+FF5E for "!".."~", except U+3002 for ".". Same rows, same order.
extern const std::array<WidthPair, 95> WidthTableUtf8;

// Half-width to full-width and back on UTF-8 text, in one pass. The rules are
// those of ToFullWidth / ToHalfWidth: runs of three spaces taken left to
// right, matches only at character boundaries (see Utf8CharLength for what a
// character is in bytes that are not well-formed UTF-8), everything outside
// the table (U+FF0E, U+FFE5, Chinese characters, a byte-order mark) untouched.
// Only the rows in `selection` are applied, as in ToFullWidth.
std::string ToFullWidthUtf8(std::string text);
std::string ToFullWidthUtf8(std::string text, const WidthSelection& selection);
std::string ToHalfWidthUtf8(std::string text);
std::string ToHalfWidthUtf8(std::string text, const WidthSelection& selection);

// The same, one ReplaceAllUtf8 per selected row of WidthTableUtf8.
std::string ToFullWidthUtf8ByTable(std::string text);
std::string ToFullWidthUtf8ByTable(std::string text, const WidthSelection& selection);
std::string ToHalfWidthUtf8ByTable(std::string text);
std::string ToHalfWidthUtf8ByTable(std::string text, const WidthSelection& selection);

}  // namespace tavrel
