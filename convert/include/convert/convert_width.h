// One entry to the converters for callers that pick them at run time.
#pragma once

#include <string>
#include <string_view>

#include "text_encoding.h"
#include "width_table.h"

// ToFullWidth (mode ModeHalfToFull) or ToHalfWidth (ModeFullToHalf), or their
// UTF-8 forms, of `text`, which is read in place; any other mode gives the
// text unchanged.
std::string ConvertWidth(std::string_view text, int mode, TextEncoding encoding);
