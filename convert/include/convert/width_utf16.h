// The width table carried over to UTF-16 text, in either byte order, and its
// converters.
#pragma once

#include "width_table.h"

#include <array>
#include <string>
#include <string_view>

namespace tavrel {

// The byte order of a UTF-16 text: FF FE (little endian) or FE FF (big
// endian) at its start.
enum class Utf16Order { Le, Be };

// WidthTableUtf8's characters as UTF-16 code units in each byte order:
// U+3000 for the three-space row (three U+0020), U+FF01..U+FF5E for
// "!".."~", except U+3002 for ".". Same rows, same order.
extern const std::array<WidthPair, 95> WidthTableUtf16Le;
extern const std::array<WidthPair, 95> WidthTableUtf16Be;
const std::array<WidthPair, 95>& WidthTableUtf16(Utf16Order order);

// ReplaceAll (gbk_replace.h) on UTF-16 text in `order`: an occurrence begins
// only where a character begins, that is at an even offset and not between
// the two halves of a surrogate pair (an unpaired surrogate is a character by
// itself); found left to right on the text as it was before the call, never
// overlapping; an empty pattern replaces nothing. An odd last byte is never
// part of an occurrence.
int ReplaceAllUtf16(std::string& text, std::string_view pattern, std::string_view replacement, Utf16Order order);

// Half-width to full-width and back on UTF-16 text, whole, with its byte-order
// mark if it has one (U+FEFF has no row), in one pass. The rules are those of
// ToFullWidthUtf8 on code units: runs of three spaces taken left to right,
// surrogates (paired or not), U+FF0E, U+FFE5 and everything else outside the
// table untouched; an odd last byte is copied as it is. Only the rows in
// `selection` are applied.
std::string ToFullWidthUtf16(std::string text, Utf16Order order);
std::string ToFullWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection);
std::string ToHalfWidthUtf16(std::string text, Utf16Order order);
std::string ToHalfWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection);

// The same, one ReplaceAllUtf16 per selected row of WidthTableUtf16(order).
std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order);
std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection);
std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order);
std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection);

}  // namespace tavrel
