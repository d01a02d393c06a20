// Reading a file's bytes, and the text-mode rules applied to the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "batch/text_loading.h"
#include "convert/text_bytes.h"
#include "platform/platform.h"
#include "utf16_text.h"

namespace tavrel::detail {

// From this size on, a file is not held: it is scanned once, then read again
// and converted piece by piece on several threads as it is written.
constexpr std::size_t kStreamSize = std::size_t{4} << 20;

// The processors this machine has, at least 1.
std::size_t Processors();

// Reads the file, up to the size it had when it was opened (less, if it
// shrank), into `bytes`, leaving room for the CRs that loading may add; one
// whose size said 0, as ReadUnsizedFile reads it, to its end.
std::error_code ReadWholeFile(const platform::InputFile& file, std::string& bytes);

// Reads a file whose size said 0 (the system's own files, such as /proc's,
// hold text all the same) to its end (`ended`), or until more than `limit`
// bytes are held (`ended` false: the rest, from bytes.size() on, is still
// to be read), or up to its first NUL, after which it is refused anyway.
std::error_code ReadUnsizedFile(const platform::InputFile& file, std::string& bytes, std::size_t limit, bool& ended);

// The rest of such a file, after its `held` start, kept with it in `spool`
// (InputFile::CreateSpool), to be read as a large file is: Ok, CannotRead,
// CannotSpool (`error` says why), or NotText at a NUL.
LoadStatus SpoolUnsizedFile(const platform::InputFile& file, std::string& held, platform::InputFile& spool,
                            std::error_code& error);

// Reads standard input to its end (`ended`), or until more than `limit`
// bytes are held (`ended` false: the rest is still to be read), or up to the
// first NUL (a U+0000 unit after a UTF-16 mark) or a UTF-32 byte-order mark,
// after which the text is refused anyway (so that an endless binary stream ends).
std::error_code ReadStandardInput(std::string& bytes, std::size_t limit, bool& ended);

// Where the text ends (the first 0x1A or NUL), how many of its LFs have no CR
// before them, and whether it ended at a NUL. In UTF-16 these are units, and
// so are the positions, in bytes, at a unit's start.
using TextScan = TextByteScan;

// One pass over the bytes for 0x1A, NUL and LF, at vector speed (the engine's);
// in UTF-16, over its units.
TextScan ScanText(const char* data, std::size_t size, TextEncoding encoding);

// Why a text with a UTF-16 mark is refused in a run for `choice`: Ok for
// Auto, which converts it in UTF-16; else the status naming the chosen encoding.
LoadStatus Utf16Refusal(EncodingChoice choice);

// Whether the bytes of a file are text this program converts: no NUL
// anywhere (after a 0x1A too: a file that holds one is binary, and cutting
// it at its 0x1A would lose the rest), no UTF-32 byte-order mark. After a
// UTF-16 mark the text is read in units (a U+0000 unit is its NUL), must
// hold an even number of bytes and is refused when `choice` names another
// encoding. `scan` tells where the text ends and how many CRs its line ends
// lack, `encoding` the one to convert it in (EncodingToConvertIn, or the
// mark's byte order).
LoadStatus CheckText(std::string_view bytes, EncodingChoice choice, TextScan& scan, TextEncoding& encoding);

// The refusal CheckText would give from the start of a file alone, or Ok
// (for a UTF-16 mark that `choice` allows too, whatever NUL bytes follow).
LoadStatus SniffText(std::string_view start, EncodingChoice choice);

// What the C runtime's text mode and line-by-line reading make of a file: the
// first 0x1A ends it, and each line, the last one too, is given back with CR LF
// after it. A CR LF pair counts as one line end; any other CR stays where it
// is. `scan` is ScanText of `bytes`, which hold no NUL before its end. For a
// piece of a text that is not its last, `final` is false: an unterminated
// line there goes on in the next piece. In UTF-16 the same in units.
void RewriteLineEnds(std::string& bytes, const TextScan& scan, TextEncoding encoding, bool final = true);

}  // namespace tavrel::detail
