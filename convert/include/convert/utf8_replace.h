// Replace-all on UTF-8 text that only matches at character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

// Length of the character that starts at `p` (with `avail` >= 1 bytes left):
// 2 to 4 for a well-formed sequence (no overlong form, no surrogate, nothing
// above U+10FFFF), else 1: a byte that does not start a well-formed sequence
// is a character by itself, whatever follows it.
std::size_t Utf8CharLength(const unsigned char* p, std::size_t avail);

// ReplaceAll (gbk_replace.h) with UTF-8 characters: an occurrence begins only
// where a character begins; found left to right on the text as it was before
// the call, never overlapping; an empty pattern replaces nothing.
int ReplaceAllUtf8(std::string& text, std::string_view pattern, std::string_view replacement);

}  // namespace tavrel
