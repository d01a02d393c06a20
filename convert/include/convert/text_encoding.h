// Telling a file's encoding from its bytes. No I/O.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrel {

// The encodings the converters work in. UTF-16 is told only by its
// byte-order mark, which stays at the start of the text.
enum class TextEncoding { Gbk, Utf8, Big5, Utf16Le, Utf16Be };

class EncodingDetector;

namespace detail {
struct TextScans;
struct DetectionTally;
DetectionTally TallyOf(EncodingDetector& detector);
}  // namespace detail

// UTF-8 when the bytes start with the UTF-8 byte-order mark (EF BB BF).
// Otherwise GBK (or Big5, see below) when they are not well-formed UTF-8
// throughout (an overlong form, a surrogate, anything above U+10FFFF, a cut
// sequence), or are plain ASCII; so GB18030 text, whose four-byte characters
// are never well-formed UTF-8, is GBK. Well-formed UTF-8 with a multi-byte
// character is UTF-8 when it is not also GBK (a byte 0x81-0xFE not followed
// by a trail byte 0x40-0x7E or 0x80-0xFE). Text that is both is scored both
// ways over its non-ASCII characters, the whole text summed, and is UTF-8
// only when the UTF-8 score is strictly higher; a tie is GBK.
// - GBK: +2 a GB2312 level-1 hanzi (lead 0xB0-0xD7, trail >= 0xA1); +1 a
//   level-2 one or a symbol (leads 0xD8-0xF7, 0xA1-0xA9); -3 a GBK extension
//   (lead 0x81-0xA0 or trail < 0xA1), a user-defined or unassigned code or a
//   lone 0x80. A character with no two-byte neighbour takes -3 more when an
//   ASCII letter touches it ("caf茅"), -1 when none does.
// - UTF-8, word by word (runs of letters, apostrophes and combining marks):
//   a Greek or Cyrillic letter scores 1, 2 or 3 as its word has 1, 2 or more
//   letters ("αβγ" beats three hanzi, "лл" does not beat 谢谢); an accented
//   Latin letter 3 in a word with ASCII letters ("café"), else 0, but 2 for
//   à å è é ò ó ô ø standing alone with an ASCII letter in the ASCII between
//   it and the characters outside ASCII before or after it ("O ficheiro é
//   antigo", but not "猫" read as "è"); a rare Latin letter (Ŀ ĸ Ⱥ ...) -1 beside
//   ASCII letters; a Cyrillic letter from U+0460 on that a living language
//   uses (Kazakh Қ, Tajik Ҳ ...) 0, though it counts in its word's length; a
//   combining mark on a letter as one more letter. Every non-ASCII character
//   of an implausible word scores -4: one holding a C1 control, an IPA or modifier letter (but ə ʻ ʼ), an archaic
//   Greek or Cyrillic letter, a letter from U+0530-U+07FF, a combining mark
//   with no letter before it, a rare Latin letter with no ASCII letter, or
//   non-ASCII letters of two scripts. ASCII letters run into Greek or
//   Cyrillic ones, or a capital right after a small letter outside ASCII, end
//   one word and begin another for -2. Latin-1 signs (° © « ...) score 2,
//   with an ASCII letter about them as a lone letter needs ("25°C");
//   hanzi, kana, Hangul, punctuation and full-width forms 4; private use -4;
//   the rest 2.
// Text that is not UTF-8, or is UTF-8 told GBK above, is Big5 when its bytes
// are Big5 throughout (every byte 0x81-0xFE followed by 0x40-0x7E or
// 0xA1-0xFE; no 0x80 or 0xFF alone) and its characters read as Big5 are
// more common than read as GBK, by more than kBig5Margin
// (hanzi_frequency.h): each weighs 1-7 by its frequency in simplified
// Chinese in GBK or traditional Chinese in Big5, or, when it is not among
// the commonest, by its kind (-1 a first-level hanzi, -3 a second-level one,
// -2 a symbol, -6 kana, Greek, Cyrillic, box drawing, user-defined or rare).
// A tie is GBK.
TextEncoding DetectTextEncoding(std::string_view bytes);

// DetectTextEncoding of a text handed over piece by piece, cut anywhere, for
// a text too large to hold: the same result as on the whole text. It holds
// only the few bytes of a character a cut leaves unfinished, and what the
// rules know of the bytes before a piece.
class EncodingDetector {
public:
    // `atStart`: the text starts here (where a byte-order mark is looked for);
    // false for a detector of a later stretch, to be merged.
    explicit EncodingDetector(bool atStart = true);
    // With the scans of a chosen code path (detail::TextScansFor), for tests.
    EncodingDetector(const detail::TextScans& scans, bool atStart);
    ~EncodingDetector();
    EncodingDetector(const EncodingDetector&) = delete;
    EncodingDetector& operator=(const EncodingDetector&) = delete;

    void Add(std::string_view bytes);
    // Takes in what a detector of the stretch right after this one's found,
    // as if this one had been handed that stretch too. This one must have
    // been handed text that ends at a seam (IsDetectionSeam), or nothing.
    void Merge(EncodingDetector& later);
    // The encoding of all that was added; call once, at the end.
    TextEncoding Finish();

private:
    friend detail::DetectionTally detail::TallyOf(EncodingDetector&);
    struct Scores;
    void Score(std::string_view bytes);
    void DecideIfGbk();
    detail::DetectionTally Tally();

    const detail::TextScans* m_scans;
    std::unique_ptr<Scores> m_scores;
    std::string m_head;      // the first bytes, fewer than three, until a mark is told
    bool m_started = false;  // the first three bytes have been seen
    bool m_decided = false;
    TextEncoding m_result = TextEncoding::Gbk;
};

// A byte after which a text's detection may be split into stretches that are
// detected apart and merged: no character of UTF-8, GBK or Big5 goes on
// across it (their trail bytes are 0x40 and above), nor does a word (a byte
// below 0x40, but the apostrophe).
constexpr bool IsDetectionSeam(unsigned char b) { return b < 0x40 && b != '\''; }

// True when the bytes start with the UTF-8 byte-order mark.
bool HasUtf8ByteOrderMark(std::string_view bytes);

// True when the bytes start with a UTF-16 (FF FE, FE FF) or UTF-32
// (FF FE 00 00, 00 00 FE FF) byte-order mark: text the converters cannot
// handle, to be refused rather than corrupted.
bool HasUtf16Or32ByteOrderMark(std::string_view bytes);

}  // namespace tavrel
