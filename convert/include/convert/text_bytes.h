// Byte scans that loading a text and cutting it into pieces need, at vector
// speed where the processor has it. No I/O.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrel {

struct TextByteScan {
    std::size_t end = 0;            // where the text ends: the first 0x1A or NUL, or the size
    std::size_t bareLineFeeds = 0;  // LFs before `end` without a CR before them
    bool hasNul = false;            // `end` is a NUL byte
};

// One pass over the bytes for 0x1A, NUL and LF.
TextByteScan ScanTextBytes(std::string_view bytes);

// Walking the UTF-8 characters of `bytes` from their start (a byte that does
// not start a well-formed sequence is a character by itself): the end of the
// last character that is not ASCII, but none from a single byte among the
// last three, which may be a sequence the next bytes complete (nor any after
// that one); 0 when there is none.
std::size_t Utf8AfterLastWideCharacter(std::string_view bytes);

}  // namespace tavrel
