// One entry to the converters for callers that pick them at run time.
#pragma once

#include <string>
#include <string_view>

#include "text_encoding.h"
#include "width_buffer.h"
#include "width_selection.h"
#include "width_table.h"

namespace tavrel {

// ToFullWidth (ConvertMode::HalfToFull) or ToHalfWidth (FullToHalf), or their
// forms in the other encodings, of `text`, which is read in place, applying
// the rows in `selection`.
std::string ConvertWidth(std::string_view text, ConvertMode mode, TextEncoding encoding,
                         const WidthSelection& selection = WidthSelection());

// The same result written into `out`, which grows when the text needs more
// and is otherwise reused; valid until `out` is next written or destroyed.
std::string_view ConvertWidthInto(std::string_view text, ConvertMode mode, TextEncoding encoding,
                                  const WidthSelection& selection, WidthBuffer& out);

// What ConvertWidth would change, by class, without building its result.
WidthCounts CountWidthChanges(std::string_view text, ConvertMode mode, TextEncoding encoding,
                              const WidthSelection& selection = WidthSelection());

// The same counts, the slow, obvious way: what each ReplaceAll of the
// row-by-row conversion returns, added up by the class of its row.
WidthCounts CountWidthChangesByTable(std::string text, ConvertMode mode, TextEncoding encoding,
                                     const WidthSelection& selection = WidthSelection());

}  // namespace tavrel
