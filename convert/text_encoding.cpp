#include "convert/text_encoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>

#include "convert/gbk_replace.h"
#include "convert/utf8_replace.h"
#include "detection_rules.h"
#include "text_scans.h"

namespace tavrel {

bool HasUtf8ByteOrderMark(std::string_view bytes) { return bytes.substr(0, 3) == "\xEF\xBB\xBF"; }

bool HasUtf16Or32ByteOrderMark(std::string_view bytes)
{
    using namespace std::string_view_literals;
    const std::string_view two = bytes.substr(0, 2);
    return two == "\xFF\xFE"sv || two == "\xFE\xFF"sv || bytes.substr(0, 4) == "\0\0\xFE\xFF"sv;
}

namespace {

using detail::IsAsciiLetter;
using detail::IsCommonThreeByte;
using detail::GbkCarry;
using detail::TextScans;

std::atomic<std::uint64_t> g_bytesExamined{0};

// Each reading is scored over its non-ASCII characters (ASCII scores nothing
// in either); the GBK reading's rules are in detection_rules.h. The UTF-8
// reading scores words. A lone GBK character scores at most 1 and
// two side by side 4, so a Greek or Cyrillic word must have three letters to
// beat them ("αβγ" against "谢谢" read as "лл").
constexpr int kLetterInLongWord = 3;  // also an accented letter beside ASCII letters
constexpr int kRareInWord = -1;       // a rare Latin letter beside ASCII letters
constexpr int kLoneLetterWord = 2;    // Portuguese é, Italian è, Danish ø, ...
constexpr int kJumble = -4;           // each non-ASCII character of an implausible word
constexpr int kRunTogether = -2;      // "\nОшибка", "ВебДАВ"
constexpr int kSymbol = 2;            // a Latin-1 sign: ° ± © « ...
constexpr int kCommon = 4;            // hanzi, kana, Hangul, full-width forms, punctuation
constexpr int kOtherScript = 2;
constexpr int kPrivate = -4;

// An apostrophe keeps a word together: l'été, bayt'ı, м'ясо.
constexpr bool IsWordByte(unsigned char b) { return IsAsciiLetter(b) || b == '\''; }

enum class Kind : std::uint8_t { Letter, Mark, Symbol, Other };
enum Script : std::uint8_t { kAscii = 1, kLatin = 2, kGreek = 4, kCyrillic = 8, kNoScript = 16 };
// Weak letters count for a word's length but score nothing; rare ones are
// tolerated beside ASCII letters only; bad ones make their word implausible.
enum class Quality : std::uint8_t { Good, Weak, Rare, Bad };
enum Case : std::uint8_t { kNoCase, kUpper, kLower };

struct CharInfo {
    Kind kind = Kind::Other;
    std::uint8_t script = kNoScript;
    Quality quality = Quality::Good;
    Case letterCase = kNoCase;
    bool oneLetterWord = false;  // à å è é ò ó ô ø, words by themselves
    int score = 0;               // for Symbol and Other
};

bool InMask(const std::uint64_t* mask, char32_t offset) { return (mask[offset >> 6] >> (offset & 63)) & 1; }

constexpr std::uint64_t Bits(unsigned from, unsigned count)
{
    return count == 0 ? 0 : (std::uint64_t{1} << from) | Bits(from + 1, count - 1);
}

// Latin Extended-A letters no living orthography uses much: Ĕ Ĭ Ĳ ĸ Ŀ ŀ ŉ Ŋ Ŏ Ŧ ſ.
constexpr std::uint64_t kRareLatinExtA[2] = {
    Bits(0x14, 2) | Bits(0x2C, 2) | Bits(0x32, 2) | Bits(0x38, 1) | Bits(0x3F, 1),
    Bits(0x00, 1) | Bits(0x09, 3) | Bits(0x0E, 2) | Bits(0x26, 2) | Bits(0x3F, 1),
};

// Cyrillic letters from U+0460 on that Ukrainian, Kazakh, Tatar, Bashkir,
// Tajik, Kyrgyz, Uzbek or Mongolian use; the rest of the block is archaic.
constexpr std::uint64_t kModernCyrillicExt[3] = {
    Bits(0x30, 4) | Bits(0x36, 6),                                      // Ґ Ғ Җ Ҙ Қ
    Bits(0x00, 4) | Bits(0x0A, 2) | Bits(0x0E, 6) |                     // Ҡ Ң Ҫ Ү Ұ Ҳ
        Bits(0x16, 2) | Bits(0x1A, 2) | Bits(0x20, 1) | Bits(0x36, 4),  // Ҷ Һ Ӏ Ӗ Ә
    Bits(0x02, 2) | Bits(0x08, 2) | Bits(0x0E, 2) | Bits(0x12, 2),      // Ӣ Ө Ӯ Ӳ
};

CharInfo Letter(std::uint8_t script, Case letterCase, Quality quality = Quality::Good)
{
    CharInfo c;
    c.kind = Kind::Letter;
    c.script = script;
    c.letterCase = letterCase;
    c.quality = quality;
    return c;
}

CharInfo BadLetter() { return Letter(kNoScript, kNoCase, Quality::Bad); }

CharInfo NonLetter(Kind kind, int score)
{
    CharInfo c;
    c.kind = kind;
    c.score = score;
    return c;
}

// Two-byte characters: where misread GBK text lands, a GB2312 row on each
// 64 code points (its trail bytes 0xA1-0xBF on the last 31 of them).
CharInfo ClassifyTwoByte(char32_t cp)
{
    const bool odd = cp & 1;
    if (cp < 0xA0)  // C1 controls
        return BadLetter();
    if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7)
        return NonLetter(Kind::Symbol, kSymbol);
    if (cp < 0x100) {
        CharInfo c = Letter(kLatin, cp < 0xDF ? kUpper : cp == 0xDF ? kNoCase : kLower);  // ß has no capital
        c.oneLetterWord =
            cp == 0xE0 || cp == 0xE5 || cp == 0xE8 || cp == 0xE9 || (cp >= 0xF2 && cp <= 0xF4) || cp == 0xF8;
        return c;
    }
    if (cp < 0x180) {
        // Upper and lower alternate, the parity flipping at U+0139 and back at U+014A.
        const bool evenUpper = cp < 0x139 || (cp >= 0x14A && cp < 0x179);
        return Letter(kLatin, cp == 0x178 || evenUpper != odd ? kUpper : kLower,
                      InMask(kRareLatinExtA, cp - 0x100) ? Quality::Rare : Quality::Good);
    }
    if (cp < 0x250) {
        // Latin Extended-B: Azerbaijani Ə, Vietnamese ơ ư, pinyin ǎ ǐ ǒ ǔ ǖ ǘ ǚ ǜ
        // and Romanian ș ț are everyday letters.
        if (cp == 0x18F || cp == 0x1A0 || cp == 0x1AF)
            return Letter(kLatin, kUpper);
        if (cp == 0x1A1 || cp == 0x1B0)
            return Letter(kLatin, kLower);
        if ((cp >= 0x1CD && cp <= 0x1DC) || (cp >= 0x218 && cp <= 0x21B))
            return Letter(kLatin, (cp >= 0x218) != odd ? kUpper : kLower);
        return Letter(kLatin, kNoCase, Quality::Rare);
    }
    if (cp < 0x300) {
        // IPA and modifier letters, but for Azerbaijani ə and the okina and
        // letter apostrophe of Hawaiian and Gwich'in.
        if (cp == 0x259)
            return Letter(kLatin, kLower);
        if (cp == 0x2BB || cp == 0x2BC)
            return Letter(kLatin, kNoCase);
        return BadLetter();
    }
    if (cp < 0x370)
        return NonLetter(Kind::Mark, 0);  // combining, as decomposed text writes accents
    if (cp < 0x400) {
        const bool letter = cp == 0x386 || (cp >= 0x388 && cp <= 0x3CE && cp != 0x38B && cp != 0x38D && cp != 0x3A2);
        if (!letter)  // numeral signs, unassigned, Coptic and archaic letters
            return BadLetter();
        return Letter(kGreek, cp <= 0x38F || (cp >= 0x391 && cp <= 0x3AB) ? kUpper : kLower);
    }
    if (cp < 0x460)
        return Letter(kCyrillic, cp < 0x430 ? kUpper : kLower);
    if (cp < 0x500)
        return InMask(kModernCyrillicExt, cp - 0x460) ? Letter(kCyrillic, odd ? kLower : kUpper, Quality::Weak)
                                                      : BadLetter();
    return BadLetter();  // Cyrillic Supplement, Armenian, Hebrew, Arabic, Syriac, Thaana, NKo
}

CharInfo Classify(char32_t cp)
{
    if (cp < 0x800)
        return ClassifyTwoByte(cp);
    if (cp >= 0x1E00 && cp < 0x1F00)  // Latin Extended Additional: Vietnamese
        return Letter(kLatin, (cp & 1) ? kLower : kUpper);
    if (cp >= 0x1F00 && cp < 0x2000)  // polytonic Greek
        return Letter(kGreek, kNoCase);
    int score = kOtherScript;
    if ((cp >= 0x2000 && cp < 0x2C00) ||  // punctuation, currency, arrows, maths, box drawing, shapes
        (cp >= 0x2E80 && cp < 0xA000) ||  // CJK radicals and punctuation, kana, bopomofo, hanzi
        (cp >= 0xAC00 && cp < 0xD7B0) ||  // Hangul
        (cp >= 0xFE10 && cp < 0xFE70) || (cp >= 0xFF00 && cp < 0xFFF0) ||  // CJK and full-width forms
        (cp >= 0x1F000 && cp < 0x1FB00))                                   // emoji
        score = kCommon;
    else if ((cp >= 0xE000 && cp < 0xF900) || (cp >= 0xFFF0 && cp < 0x10000 && cp != 0xFFFD) || cp >= 0xF0000)
        score = kPrivate;
    return NonLetter(Kind::Other, score);
}

char32_t DecodeUtf8(const unsigned char* p, std::size_t length)
{
    switch (length) {
    case 2: return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3: return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
        return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) | (char32_t{p[2] & 0x3Fu} << 6) |
               (p[3] & 0x3Fu);
    }
}

// The UTF-8 reading, fed character by character. A word (a run of letters
// and marks) is scored when it ends, by its length, scripts and cases. A
// lone accented letter or a Latin-1 sign is what misread GBK hanzi often
// make ("猫" reads as "è"): it counts only with an ASCII letter beside it, in
// the ASCII between it and the characters outside ASCII before and after it
// ("25°C", "Copyright © 2024", "O ficheiro é antigo.").
class Utf8Reading {
public:
    std::int64_t Score() const { return m_score; }

    // Takes in an earlier reading, of the text up to where this one began: a
    // seam, where no word goes on. Only a lone character on either side of
    // the seam, with the ASCII letters about it, scores otherwise than each
    // reading alone found.
    void TakeEarlier(const Utf8Reading& e)
    {
        m_score += e.m_score;
        if (!m_sawNonAscii) {
            if (m_leadLetter) {
                m_score += e.m_pending;
            } else {
                m_pending = e.m_pending;
                m_pendingFirst = e.m_pendingFirst;
            }
            m_letterSince = m_letterSince || e.m_letterSince;
            m_leadLetter = e.m_sawNonAscii ? e.m_leadLetter : e.m_leadLetter || m_leadLetter;
            m_firstLost = e.m_firstLost;
            m_sawNonAscii = e.m_sawNonAscii;
            return;
        }
        std::int64_t earlierLost = e.m_firstLost;
        if (m_leadLetter)
            m_score += e.m_pending;
        else if (e.m_pendingFirst)
            earlierLost += e.m_pending;
        if (e.m_letterSince && !m_leadLetter) {  // a letter before this reading's first character
            m_score += m_firstLost;
            m_firstLost = 0;
            if (m_pendingFirst) {
                m_score += m_pending;
                m_pending = 0;
                m_pendingFirst = false;
            }
        }
        if (e.m_sawNonAscii) {
            m_firstLost = earlierLost;
            m_pendingFirst = false;
            m_leadLetter = e.m_leadLetter;
        } else {
            m_leadLetter = m_leadLetter || e.m_leadLetter;
        }
    }

    bool LetterSinceNonAscii() const { return m_letterSince; }
    // An ASCII letter that is not at a word's edge.
    void LetterBetween() { AsciiLetter(); }

    // Letters and apostrophes: a word, or its start or end. Only whether it
    // holds a letter matters: ASCII letters never share a word with Greek or
    // Cyrillic ones, the only words whose length counts, and their case is
    // free (camel case, "PIDów").
    void AsciiWord(const unsigned char* b, std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k) {
            if (b[k] != '\'') {
                AddLetter(kAscii, kNoCase, false);
                return;
            }
        }
    }

    void Char(const CharInfo& c)
    {
        switch (c.kind) {
        case Kind::Letter:
            AddLetter(c.script, c.letterCase, true);
            if (c.quality == Quality::Bad)
                m_jumble = true;
            m_good += c.quality == Quality::Good;
            m_rare += c.quality == Quality::Rare;
            m_oneLetterWord = c.oneLetterWord;
            NonAsciiCame();
            break;
        case Kind::Mark:
            // A combining mark goes with the letter before it; with none, it is noise.
            if (m_letters == 0) {
                AddLetter(kNoScript, kNoCase, true);
            } else {
                ++m_nonAscii;
                if (m_lastScript == kAscii)
                    m_scripts |= kLatin;
            }
            ++m_good;
            NonAsciiCame();
            break;
        case Kind::Symbol:
        case Kind::Other: {
            EndWord();
            const bool letterBefore = m_letterSince, first = !m_sawNonAscii;
            NonAsciiCame();
            if (c.kind == Kind::Symbol)
                Lone(c.score, letterBefore, first);
            else
                m_score += c.score;
            break;
        }
        }
    }

    // `count` characters that IsCommonThreeByte takes, side by side or with
    // ASCII between them: after such a character no word goes on, so ASCII
    // there scores nothing.
    void Hanzi(std::size_t count)
    {
        EndWord();
        NonAsciiCame();
        m_score += kCommon * static_cast<std::int64_t>(count);
    }

    // Ends the word being read: at ASCII other than letters, at the end.
    void EndWord()
    {
        if (m_letters == 0)
            return;
        if (IsLoneLetter())
            Lone(kLoneLetterWord, m_wordLetterBefore, m_wordFirst);
        else
            m_score += WordScore();
        m_letters = m_nonAscii = m_good = m_rare = 0;
        m_scripts = m_lastScript = 0;
        m_jumble = m_oneLetterWord = false;
        m_lastCase = kNoCase;
        m_lastNonAscii = false;
    }

private:
    // A character outside ASCII, after the word it ends: a lone one before
    // it had no letter after it.
    void NonAsciiCame()
    {
        if (m_pending != 0) {
            if (m_pendingFirst)
                m_firstLost += m_pending;
            m_pending = 0;
            m_pendingFirst = false;
        }
        m_letterSince = false;
        m_sawNonAscii = true;
    }

    void AsciiLetter()
    {
        if (!m_sawNonAscii)
            m_leadLetter = true;
        m_letterSince = true;
        if (m_pending != 0) {
            m_score += m_pending;
            m_pending = 0;
            m_pendingFirst = false;
        }
    }

    // A lone character's score, now when a letter came before it, else
    // when one comes after it.
    void Lone(int score, bool letterBefore, bool first)
    {
        if (letterBefore) {
            m_score += score;
        } else {
            m_pending = score;
            m_pendingFirst = first;
        }
    }

    bool IsLoneLetter() const
    {
        return m_nonAscii == 1 && m_oneLetterWord && !m_jumble && m_rare == 0 && m_scripts == kLatin;
    }

    void AddLetter(std::uint8_t script, Case letterCase, bool nonAscii)
    {
        // ASCII letters next to Greek or Cyrillic ones, and a capital after a
        // small letter (both outside ASCII), are two words run together (an
        // escape, a format, camel case): suspect, but not noise.
        constexpr std::uint8_t kForeign = kGreek | kCyrillic;
        if (m_letters > 0 && ((script == kAscii && (m_scripts & kForeign) && !(m_scripts & ~kForeign)) ||
                              ((script & kForeign) && m_scripts == kAscii) ||
                              (letterCase == kUpper && m_lastCase == kLower && nonAscii && m_lastNonAscii))) {
            EndWord();
            m_score += kRunTogether;
        }
        if (m_letters == 0) {
            m_wordLetterBefore = m_letterSince;
            m_wordFirst = nonAscii && !m_sawNonAscii;
        }
        if (!nonAscii)
            AsciiLetter();
        m_lastCase = letterCase;
        m_lastNonAscii = nonAscii;
        m_lastScript = script;
        m_scripts |= script;
        m_nonAscii += nonAscii;
        if (m_letters < 3)
            ++m_letters;
    }

    int WordScore() const
    {
        if (m_nonAscii == 0)
            return 0;
        const std::uint8_t scripts = m_scripts & ~kAscii;
        if (m_jumble || (scripts != kLatin && scripts != kGreek && scripts != kCyrillic))
            return kJumble * m_nonAscii;
        if (scripts == kLatin) {
            if (m_scripts & kAscii)
                return kLetterInLongWord * m_good + kRareInWord * m_rare;
            if (m_rare > 0)
                return kJumble * m_nonAscii;
            // Words of accented letters only ("đã", "på" without its p) tell
            // nothing; a lone one (IsLoneLetter) is scored apart.
            return 0;
        }
        return m_letters * m_good;  // 1, 2 or 3 a letter
    }

    std::int64_t m_score = 0;
    // The word being read.
    int m_letters = 0;  // up to 3
    int m_nonAscii = 0, m_good = 0, m_rare = 0;
    std::uint8_t m_scripts = 0, m_lastScript = 0;
    bool m_jumble = false, m_oneLetterWord = false;
    Case m_lastCase = kNoCase;
    bool m_lastNonAscii = false;
    bool m_wordLetterBefore = false;  // m_letterSince where the word began
    bool m_wordFirst = false;         // the word began with the reading's first non-ASCII character
    // Lone characters and the letters about them.
    bool m_letterSince = false;   // an ASCII letter since the last character outside ASCII
    int m_pending = 0;            // the last such character's score, if a letter comes after it
    bool m_pendingFirst = false;  // that character is the reading's first outside ASCII
    bool m_sawNonAscii = false;
    bool m_leadLetter = false;     // an ASCII letter before the first character outside ASCII
    std::int64_t m_firstLost = 0;  // the first one's score, had a letter come before it
};

// Feeds the ASCII bytes [from, to) between two non-ASCII characters: only the
// letters at either end can share a word with a non-ASCII letter.
void FeedAscii(Utf8Reading& reading, const unsigned char* p, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    while (i < to && IsWordByte(p[i]))
        ++i;
    reading.AsciiWord(p + from, i - from);
    if (i == to)
        return;
    reading.EndWord();
    std::size_t start = to;
    while (start > i && IsWordByte(p[start - 1]))
        --start;
    // Performance note: only while it may matter, and to the first letter.
    if (!reading.LetterSinceNonAscii()) {
        for (std::size_t k = i; k < start; ++k) {
            if (IsAsciiLetter(p[k])) {
                reading.LetterBetween();
                break;
            }
        }
    }
    reading.AsciiWord(p + start, to - start);
}

// The bytes at the end of a piece that begin a UTF-8 character the next
// piece ends: a lead byte and fewer continuation bytes than it asks for.
std::size_t UnfinishedUtf8(const unsigned char* p, std::size_t size)
{
    for (std::size_t k = 1; k <= 3 && k <= size; ++k) {
        const unsigned char b = p[size - k];
        if ((b & 0xC0) == 0x80)
            continue;
        const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                                   : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4
                                                            : 1;
        return length > k ? k : 0;
    }
    return 0;
}

}  // namespace

// What the readings have scored so far, and what they hold of a character
// that a piece cut: the rules see the text as if it came whole.
struct EncodingDetector::Scores {
    std::unique_ptr<Utf8Reading> utf8 = std::make_unique<Utf8Reading>();
    std::int64_t highBytes = 0;
    std::int64_t gbk = 0;
    bool notUtf8 = false;
    bool maybeGbk = true;        // no byte has ruled the GBK reading out
    std::string utf8Held;        // the start of a UTF-8 character (at most 3 bytes)
    std::string gbkHeld;         // a GBK character waiting for the byte after it (at most 2)
    GbkCarry gbkCarry;           // the GBK reading's state where gbkHeld starts
    bool maybeBig5 = true;       // no byte has ruled the Big5 reading out
    std::int64_t big5Ahead = 0;  // the Big5 reading's lead in common characters
    bool big5Held = false;       // a piece ended with a lead byte, big5Lead
    unsigned char big5Lead = 0;

    void Add(std::string_view bytes, const TextScans& scans);
    void Finish(const TextScans& scans);

private:
    void Utf8Piece(std::string_view bytes, const TextScans& scans);
    void Utf8Segment(const unsigned char* p, std::size_t size, const TextScans& scans);
    void GbkPiece(std::string_view bytes, bool atEnd, const TextScans& scans);
    void Big5Piece(std::string_view bytes, bool atEnd, const TextScans& scans);
};

void EncodingDetector::Scores::Add(std::string_view bytes, const TextScans& scans)
{
    if (!notUtf8)
        Utf8Piece(bytes, scans);
    // Performance note: the GBK reading is scored only while it may matter;
    // for most UTF-8 text it ends at the first lead byte with no trail byte.
    if (!notUtf8 && maybeGbk)
        GbkPiece(bytes, false, scans);
    // And the Big5 reading at the first trail byte 0x80-0xA0, which UTF-8
    // text and most GBK text soon have.
    if (maybeBig5)
        Big5Piece(bytes, false, scans);
}

void EncodingDetector::Scores::Finish(const TextScans& scans)
{
    if (!utf8Held.empty())
        notUtf8 = true;  // a character cut at the end
    if (!notUtf8 && maybeGbk && !gbkHeld.empty())
        GbkPiece({}, true, scans);
    if (maybeBig5 && big5Held)
        Big5Piece({}, true, scans);
    utf8->EndWord();
}

void EncodingDetector::Scores::Utf8Piece(std::string_view bytes, const TextScans& scans)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size(), from = 0;
    if (!utf8Held.empty()) {
        // The character the last piece began, ended with the bytes it asks for.
        const unsigned char lead = static_cast<unsigned char>(utf8Held[0]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        while (from < size && utf8Held.size() < length) {
            if ((p[from] & 0xC0) != 0x80) {
                notUtf8 = true;
                return;
            }
            utf8Held.push_back(static_cast<char>(p[from++]));
        }
        if (utf8Held.size() < length)
            return;
        const std::string whole = std::move(utf8Held);
        utf8Held.clear();
        Utf8Segment(reinterpret_cast<const unsigned char*>(whole.data()), whole.size(), scans);
        if (notUtf8)
            return;
    }
    const std::size_t held = UnfinishedUtf8(p + from, size - from);
    size -= held;
    Utf8Segment(p + from, size - from, scans);
    if (!notUtf8)
        utf8Held.assign(bytes.substr(size));
}

void EncodingDetector::Scores::Utf8Segment(const unsigned char* p, std::size_t size, const TextScans& scans)
{
    // Performance note: where a code path checks UTF-8 a block at a time, it
    // does so first, so that text that is not UTF-8 is not scored at all, and
    // the walk below finds no malformed sequence.
    if (scans.isUtf8 && !scans.isUtf8(p, size)) {
        notUtf8 = true;
        return;
    }
    for (std::size_t i = 0;;) {
        // Letters of a word follow each other: no call for them.
        const std::size_t next = i < size && p[i] >= 0x80 ? i : scans.skipAscii(p, i, size);
        FeedAscii(*utf8, p, i, next);
        if (next == size)
            break;
        // The bulk of Chinese text scores alike and needs no classifying.
        if (next + 3 <= size && IsCommonThreeByte(p + next)) {
            std::size_t count = 0;
            i = scans.commonRun(p, next, size, count);
            utf8->Hanzi(count);
            highBytes += 3 * static_cast<std::int64_t>(count);
            continue;
        }
        const bool twoByte = p[next] >= 0xC2 && p[next] <= 0xDF && next + 1 < size && (p[next + 1] & 0xC0) == 0x80;
        const std::size_t length = twoByte ? 2 : Utf8CharLength(p + next, size - next);
        if (length == 1) {
            notUtf8 = true;
            return;
        }
        utf8->Char(Classify(DecodeUtf8(p + next, length)));
        highBytes += static_cast<std::int64_t>(length);
        i = next + length;
    }
}

void EncodingDetector::Scores::GbkPiece(std::string_view bytes, bool atEnd, const TextScans& scans)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t from = 0, stop = 0;
    if (!gbkHeld.empty()) {
        // The waiting character with the bytes after it that score it.
        unsigned char joined[6];
        const std::size_t held = gbkHeld.size(), taken = std::min<std::size_t>(bytes.size(), 4);
        std::memcpy(joined, gbkHeld.data(), held);
        if (taken > 0)  // at the end, no bytes come: `p` may be null
            std::memcpy(joined + held, p, taken);
        if (!scans.scoreGbk(joined, held + taken, atEnd && taken == bytes.size(), gbkCarry, stop, gbk)) {
            maybeGbk = false;
            return;
        }
        if (stop < held) {  // too few bytes came to score it: all of them wait
            gbkHeld.assign(reinterpret_cast<const char*>(joined) + stop, held + taken - stop);
            return;
        }
        from = stop - held;
        gbkHeld.clear();
    }
    if (!scans.scoreGbk(p + from, bytes.size() - from, atEnd, gbkCarry, stop, gbk)) {
        maybeGbk = false;
        return;
    }
    gbkHeld.assign(bytes.substr(from + stop));
}

void EncodingDetector::Scores::Big5Piece(std::string_view bytes, bool atEnd, const TextScans& scans)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t from = 0, stop = 0;
    if (big5Held) {
        if (bytes.empty()) {
            maybeBig5 = !atEnd;  // at the end, a lead byte without its trail
            return;
        }
        const unsigned char character[2] = {big5Lead, p[0]};
        if (!scans.scoreBig5(character, 2, true, stop, big5Ahead)) {
            maybeBig5 = false;
            return;
        }
        big5Held = false;
        from = 1;
    }
    if (from == bytes.size())
        return;
    if (!scans.scoreBig5(p + from, bytes.size() - from, atEnd, stop, big5Ahead)) {
        maybeBig5 = false;
        return;
    }
    if (from + stop < bytes.size()) {
        big5Held = true;
        big5Lead = p[from + stop];
    }
}

EncodingDetector::EncodingDetector(bool atStart) : EncodingDetector(detail::TextScansFor(detail::BestKernel()), atStart)
{
}

EncodingDetector::EncodingDetector(const TextScans& scans, bool atStart)
    : m_scans(&scans), m_scores(std::make_unique<Scores>()), m_started(!atStart)
{
}

EncodingDetector::~EncodingDetector() = default;

void EncodingDetector::Add(std::string_view bytes)
{
    g_bytesExamined.fetch_add(bytes.size(), std::memory_order_relaxed);
    if (m_decided)
        return;
    if (!m_started) {
        // The first three bytes tell a byte-order mark.
        if (m_head.size() + bytes.size() < 3) {
            m_head.append(bytes);
            return;
        }
        m_started = true;
        if (HasUtf8ByteOrderMark(m_head + std::string(bytes.substr(0, 3)))) {
            m_decided = true;
            m_result = TextEncoding::Utf8;
            return;
        }
        const std::string head = std::move(m_head);
        m_head.clear();
        Score(head);
    }
    Score(bytes);
}

void EncodingDetector::Merge(EncodingDetector& later)
{
    if (!m_started) {
        m_started = true;
        const std::string head = std::move(m_head);
        m_head.clear();
        Score(head);  // under three bytes that end with one below 0x40: no mark
    }
    if (m_decided)
        return;
    if (later.m_decided) {
        m_decided = true;
        m_result = later.m_result;
        return;
    }
    // At the seam no character is cut and no word goes on: the later
    // readings' state there is a fresh one's.
    Scores& mine = *m_scores;
    Scores& theirs = *later.m_scores;
    theirs.utf8->TakeEarlier(*mine.utf8);
    theirs.highBytes += mine.highBytes;
    theirs.gbk += mine.gbk;
    theirs.maybeGbk = mine.maybeGbk && theirs.maybeGbk;
    theirs.notUtf8 = mine.notUtf8 || theirs.notUtf8;
    theirs.big5Ahead += mine.big5Ahead;
    theirs.maybeBig5 = mine.maybeBig5 && theirs.maybeBig5;
    m_scores = std::move(later.m_scores);
    later.m_scores = std::make_unique<Scores>();
    DecideIfGbk();
}

// Text that is neither UTF-8 nor Big5 is GBK, whatever follows.
void EncodingDetector::DecideIfGbk()
{
    if (m_scores->notUtf8 && !m_scores->maybeBig5) {
        m_decided = true;
        m_result = TextEncoding::Gbk;
    }
}

void EncodingDetector::Score(std::string_view bytes)
{
    m_scores->Add(bytes, *m_scans);
    DecideIfGbk();
}

TextEncoding EncodingDetector::Finish() { return Tally().encoding; }

detail::DetectionTally EncodingDetector::Tally()
{
    detail::DetectionTally tally;
    if (!m_decided && !m_started) {
        m_started = true;
        if (HasUtf8ByteOrderMark(m_head)) {
            m_decided = true;
            m_result = TextEncoding::Utf8;
        } else {
            Score(m_head);
        }
    }
    if (!m_decided) {
        m_scores->Finish(*m_scans);
        DecideIfGbk();
    }
    tally.decided = m_decided;
    if (m_decided) {
        tally.encoding = m_result;
        return tally;
    }
    const Scores& s = *m_scores;
    const bool big5 = s.maybeBig5 && s.big5Ahead > detail::kBig5Margin;
    tally.maybeBig5 = s.maybeBig5;
    tally.big5 = s.maybeBig5 ? s.big5Ahead : 0;
    if (s.notUtf8) {
        // The UTF-8 and GBK readings stopped where the UTF-8 one failed: not told.
        tally.encoding = big5 ? TextEncoding::Big5 : TextEncoding::Gbk;
        return tally;
    }
    tally.utf8 = s.utf8->Score();
    tally.maybeGbk = s.maybeGbk;
    tally.gbk = s.maybeGbk ? s.gbk : 0;
    tally.highBytes = s.highBytes;
    if (s.highBytes == 0)
        tally.encoding = TextEncoding::Gbk;
    else if (tally.utf8 > s.highBytes)  // more than any GBK reading can score
        tally.encoding = TextEncoding::Utf8;
    else if (!s.maybeGbk)
        tally.encoding = TextEncoding::Utf8;
    else
        tally.encoding = tally.utf8 > s.gbk ? TextEncoding::Utf8 : TextEncoding::Gbk;
    // The UTF-8 reading is told from the GBK one as before; only then is a
    // GBK reading weighed against the Big5 one.
    if (tally.encoding == TextEncoding::Gbk && big5)
        tally.encoding = TextEncoding::Big5;
    return tally;
}

TextEncoding DetectTextEncoding(std::string_view bytes)
{
    EncodingDetector detector;
    detector.Add(bytes);
    return detector.Finish();
}

namespace detail {

TextEncoding DetectTextEncodingWith(Kernel kernel, std::string_view bytes)
{
    EncodingDetector detector(TextScansFor(kernel), true);
    detector.Add(bytes);
    return detector.Finish();
}

DetectionTally TallyOf(EncodingDetector& detector) { return detector.Tally(); }

std::uint64_t BytesExaminedForEncoding() { return g_bytesExamined.load(std::memory_order_relaxed); }

}  // namespace detail

}  // namespace tavrel
