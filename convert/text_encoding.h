// Telling a file's encoding from its bytes. Pure functions, no I/O.
#pragma once

#include <string_view>

enum class TextEncoding { Gbk, Utf8 };

// UTF-8 when the bytes start with the UTF-8 byte-order mark (EF BB BF), or are
// well-formed UTF-8 throughout (no overlong form, no surrogate, nothing above
// U+10FFFF) and hold at least one multi-byte character; GBK otherwise. Plain
// ASCII is GBK (both read it alike), and so is GB18030, whose four-byte
// characters are never well-formed UTF-8.
TextEncoding DetectTextEncoding(std::string_view bytes);

// True when the bytes start with the UTF-8 byte-order mark.
bool HasUtf8ByteOrderMark(std::string_view bytes);

// True when the bytes start with a UTF-16 (FF FE, FE FF) or UTF-32
// (FF FE 00 00, 00 00 FE FF) byte-order mark: text the converters cannot
// handle, to be refused rather than corrupted.
bool HasUtf16Or32ByteOrderMark(std::string_view bytes);
