// The text-mode rules read in UTF-16 units, for a text that starts with a
// UTF-16 byte-order mark: 0x1A, NUL, CR and LF are units, never bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/text_bytes.h"
#include "convert/text_encoding.h"

namespace tavrel::detail {

constexpr bool IsUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
}

// True when the bytes start with a UTF-32 byte-order mark (FF FE 00 00,
// 00 00 FE FF).
bool HasUtf32ByteOrderMark(std::string_view bytes);

// True, with its byte order in `encoding`, when the bytes start with a
// UTF-16 byte-order mark (FF FE, FE FF) that is not UTF-32's.
bool FindUtf16ByteOrderMark(std::string_view bytes, TextEncoding& encoding);

// ScanTextBytes in units from the start of `bytes`, which starts a unit:
// `end` at the first U+001A or U+0000 unit, `bareLineFeeds` the LF units with
// no CR unit before them. An odd last byte is not looked at.
TextByteScan ScanUtf16Text(std::string_view bytes, TextEncoding encoding);

// Whether a U+0000 unit is among the whole units of `bytes` (from a unit's start).
bool HasNulUnit(std::string_view bytes);

// RewriteLineEnds in units: the text ends at `scan.end`, each LF unit gets
// a CR unit before it, and with `final` an unterminated last line gets CR LF.
void RewriteUtf16LineEnds(std::string& bytes, const TextByteScan& scan, TextEncoding encoding, bool final);

// FindPieceCut in units: an even offset just after the last LF unit; else
// after the last unit that is neither a high surrogate (its pair goes on),
// nor a CR before an LF, nor a space before a space; else, in a piece of
// spaces only, after a multiple of three. 0 when there is none.
std::size_t FindUtf16PieceCut(std::string_view piece, TextEncoding encoding);

// Looks through a text read block after block for what shows a binary file:
// a NUL byte, or, in a text with a UTF-16 mark, a U+0000 unit (whose two
// bytes two blocks may share).
class NulWatch {
public:
    // `start`: the text's first bytes, already looked at, with its mark.
    explicit NulWatch(std::string_view start);

    // True when the next block, or the unit it completes, holds a NUL.
    bool Found(std::string_view block);

private:
    bool m_utf16 = false;
    bool m_odd = false;  // a unit's first byte ends what was seen
    char m_pending = 0;  // that byte
};

}  // namespace tavrel::detail
