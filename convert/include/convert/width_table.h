// The half-width / full-width pairs and the two converters built on them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "width_selection.h"

namespace tavrel {

// Direction of a conversion run. The values are the ones the dialog's
// settings store, so they must not change.
enum class ConvertMode : int {
    FullToHalf = 0,  // ToHalfWidth
    HalfToFull = 1,  // ToFullWidth
};

struct WidthPair {
    std::string_view half;  // ASCII text
    std::string_view full;  // its full-width GBK form
};

// 95 rows in ascending order of the ASCII code, from the space row ("   ",
// three spaces, paired with the ideographic space) to the "~" row. The
// converters apply the rows in this order.
extern const std::array<WidthPair, 95> WidthTable;

// Half-width to full-width and back, in one pass over the text, applying
// only the rows in `selection` (every row by default).
std::string ToFullWidth(std::string text);
std::string ToFullWidth(std::string text, const WidthSelection& selection);
std::string ToHalfWidth(std::string text);
std::string ToHalfWidth(std::string text, const WidthSelection& selection);

// The same conversions done the slow, obvious way: one ReplaceAll per
// selected row of WidthTable, in table order. The fast converters must give
// byte for byte the same result for every input and every selection; tests
// and benchmarks compare against these.
std::string ToFullWidthByTable(std::string text);
std::string ToFullWidthByTable(std::string text, const WidthSelection& selection);
std::string ToHalfWidthByTable(std::string text);
std::string ToHalfWidthByTable(std::string text, const WidthSelection& selection);

}  // namespace tavrel
