// Replace-all on GBK text that only matches at character boundaries.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// A GBK lead byte (0x81-0xFE) starts a two-byte character; every other byte is
// a character by itself.
constexpr unsigned char kGbkFirstLead = 0x81;
constexpr unsigned char kGbkLastLead = 0xFE;
constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= kGbkFirstLead && byte <= kGbkLastLead; }

// Replaces every occurrence of `pattern` in `text` by `replacement` and returns
// how many were replaced. An occurrence begins only where a character begins,
// so a one-byte pattern never matches the trail byte of a two-byte character.
// Occurrences are found left to right on the text as it was before the call and
// never overlap; an empty pattern replaces nothing.
int ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

}  // namespace tavrel
