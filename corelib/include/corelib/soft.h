// The software descriptor handed to the About box.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrel {

enum tagOprType : int {
    OprAbout = 4,  // show the About box for the described software
};

// Four fixed-width text fields, each encoded as 16-bit units in upper-case hex
// (an ASCII byte as 00 and its two digits, a GBK double-byte character as its
// lead and trail bytes), closed by the unit 001E and a NUL byte.
struct tagSoft {
    char version[51];
    char name[101];
    char kind[101];
    char title[101];
};
static_assert(sizeof(tagSoft) == 354, "tagSoft is a 354-byte record");

// Encodes `text` (GBK bytes) as a field; the result has no NUL.
std::string EncodeSoftField(std::string_view text);

// Decodes a field of `width` bytes back to its GBK text; reads no further than
// the field's NUL or its width.
std::string DecodeSoftField(const char* field, std::size_t width);

// The descriptor of this program: its version (2.0406 for 2.0.4.6), name "Tavrel", kind
// "software", title "Morvane".
tagSoft MakeSoftDescriptor();

}  // namespace tavrel
