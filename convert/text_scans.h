// The per-byte scans of encoding detection and of loading a text (internal),
// one table of them per code path, chosen as the converters' are. The scalar
// table is the rule; the others give the same results a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/text_bytes.h"
#include "convert/text_encoding.h"
#include "detection_rules.h"
#include "simd.h"

namespace tavrel::detail {

struct TextScans {
    // The first byte >= 0x80 at or after i, or size.
    std::size_t (*skipAscii)(const unsigned char* p, std::size_t i, std::size_t size);
    // Whether the bytes are well-formed UTF-8 throughout (no sequence cut at
    // the end). Null where the detector's walk over the characters tells it
    // as it goes; then commonRun checks each character it takes.
    bool (*isUtf8)(const unsigned char* p, std::size_t size);
    // From the character at i, one that IsCommonThreeByte takes: the end of
    // a stretch of such characters and ASCII that ends with such a character,
    // and how many of them it holds (`count`). Where isUtf8 is not null, it
    // is called only on bytes isUtf8 took.
    std::size_t (*commonRun)(const unsigned char* p, std::size_t i, std::size_t size, std::size_t& count);
    // The GBK reading's score of the bytes added to `score`, the bytes going
    // on from the state `carry`; false when they are not GBK (a lead byte
    // without a trail byte), `score` then meaningless. Unless `atEnd` (the
    // text ends with them), it stops before a character in the last two
    // bytes (GbkWaits): `stop` is where, and `carry` the state there.
    bool (*scoreGbk)(const unsigned char* p, std::size_t size, bool atEnd, GbkCarry& carry, std::size_t& stop,
                     std::int64_t& score);
    // ScoreBig5With, with this table's skipAscii.
    bool (*scoreBig5)(const unsigned char* p, std::size_t size, bool atEnd, std::size_t& stop, std::int64_t& big5Ahead);
    // ScanTextBytes.
    TextByteScan (*scanText)(const unsigned char* p, std::size_t size);
};

// The scans of `kernel`; the scalar ones for a kernel not built in.
const TextScans& TextScansFor(Kernel kernel);
// The per-target halves of the above: null for one not built in.
const TextScans* Sse2TextScans();
const TextScans* WideTextScans(Kernel kernel);

// What Finish decided on, and the scores behind it (those of the readings
// not ruled out), so that a test can tell that pieces score as the whole.
struct DetectionTally {
    TextEncoding encoding = TextEncoding::Gbk;
    bool decided = false;  // by a byte-order mark, or bytes that are neither UTF-8 nor Big5
    bool maybeGbk = true;
    bool maybeBig5 = true;  // no byte has ruled the Big5 reading out
    std::int64_t utf8 = 0, gbk = 0, highBytes = 0;
    std::int64_t big5 = 0;  // how much more common the Big5 reading's characters are than the GBK one's
};

// Finish, with the scores: for tests.
DetectionTally TallyOf(EncodingDetector& detector);

// Run-time test hooks: detection and the scans with a chosen code path.
TextEncoding DetectTextEncodingWith(Kernel kernel, std::string_view bytes);
TextByteScan ScanTextBytesWith(Kernel kernel, std::string_view bytes);

// How many bytes encoding detection has been handed in this process, so that
// a test can tell that a run did not look at a text's encoding.
std::uint64_t BytesExaminedForEncoding();

}  // namespace tavrel::detail
