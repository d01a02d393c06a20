// The vector scans of encoding detection and of loading against the scalar
// ones, which are the rule, on random texts: each scan alone, then the
// detector whole and in pieces. Seeded, so a failure names its input.
#include "convert/simd.h"
#include "convert/text_bytes.h"
#include "convert/text_encoding.h"
#include "convert/text_scans.h"
#include "convert/detection_rules.h"
#include "convert/utf8_replace.h"
#include "random_detect_text.h"
#include "random_gbk.h"
#include "random_utf8.h"
#include "iconv_text.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

using namespace tavrel;

namespace tavrel::detail {

void PrintTo(Kernel kernel, std::ostream* os) { *os << KernelName(kernel); }

}  // namespace tavrel::detail

namespace {

using tavrel::detail::Kernel;
using tavrel::detail::TextScans;
using tavrel_test::Hex;

const TextScans& ScalarScans() { return tavrel::detail::TextScansFor(Kernel::Scalar); }

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Well-formed UTF-8 by the walk the scalar detector does.
bool WalksAsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8CharLength(Bytes(text) + i, text.size() - i);
        if (length == 1 && Bytes(text)[i] >= 0x80)
            return false;
        i += length;
    }
    return true;
}

// The longest stretch of common three-byte characters and ASCII from i that
// ends with such a character.
std::size_t LongestCommonRun(const std::string& text, std::size_t i, std::size_t& count)
{
    const unsigned char* p = Bytes(text);
    std::size_t end = i;
    count = 0;
    while (i < text.size()) {
        if (p[i] < 0x80) {
            ++i;
        } else if (i + 3 <= text.size() && tavrel::detail::IsCommonThreeByte(p + i)) {
            ++count;
            end = i += 3;
        } else {
            break;
        }
    }
    return end;
}

// Texts of every kind the scans meet, short and long (a few blocks of the
// widest vector, and many).
std::vector<std::string> Texts(std::uint32_t seed, int count)
{
    tavrel_test::RandomDetectText mixed(seed);
    tavrel_test::RandomGbk gbk(seed + 1);
    tavrel_test::RandomUtf8 utf8(seed + 2);
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n) {
        const unsigned roll = mixed.Below(100);
        const std::size_t size = roll < 50   ? mixed.Below(80)
                                 : roll < 90 ? mixed.Between(80, 700)
                                             : mixed.Between(700, 6000);
        switch (n % 5) {
        case 0:
        case 1: texts.push_back(mixed.Utf8Mix(size)); break;
        case 2:
            texts.push_back(mixed.Gbk(size));
            texts.push_back(mixed.Big5(size));
            break;
        case 3: texts.push_back(gbk.Text()); break;
        default: texts.push_back(utf8.Text()); break;
        }
    }
    return texts;
}

std::string Excerpt(const std::string& text) { return Hex(text.substr(0, 240)) + (text.size() > 240 ? "..." : ""); }

class DetectionScans : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!tavrel::detail::KernelAvailable(GetParam()))
            GTEST_SKIP() << tavrel::detail::KernelName(GetParam()) << ": "
                         << tavrel::detail::KernelMissingReason(GetParam());
    }

    const TextScans& Scans() const { return tavrel::detail::TextScansFor(GetParam()); }
};

TEST_P(DetectionScans, SkipAsciiFindsTheFirstByteAbove0x7F)
{
    int failures = 0;
    for (const std::string& text : Texts(20250101, 1500)) {
        for (std::size_t i = 0; i <= text.size() && failures < 5; ++i) {
            const std::size_t expected = ScalarScans().skipAscii(Bytes(text), i, text.size());
            const std::size_t actual = Scans().skipAscii(Bytes(text), i, text.size());
            if (actual != expected && ++failures)
                ADD_FAILURE() << "from " << i << ": " << actual << " for " << expected << "\n  " << Excerpt(text);
        }
    }
    // Long ASCII stretches, with one high byte at each place near their end.
    for (std::size_t size : {0, 1, 15, 16, 63, 64, 65, 255, 256, 1000}) {
        const std::string ascii(size, 'a');
        EXPECT_EQ(Scans().skipAscii(Bytes(ascii), 0, size), size);
        for (std::size_t at = size > 70 ? size - 70 : 0; at < size; ++at) {
            std::string text = ascii;
            text[at] = static_cast<char>(0x80 | at);
            EXPECT_EQ(Scans().skipAscii(Bytes(text), 0, size), at) << "size " << size;
        }
    }
}

TEST_P(DetectionScans, Utf8CheckAgreesWithTheWalk)
{
    if (Scans().isUtf8 == nullptr)
        GTEST_SKIP() << tavrel::detail::KernelName(GetParam()) << " has no UTF-8 check of its own: the walk checks";
    int failures = 0, wellFormed = 0;
    for (const std::string& text : Texts(20250102, 4000)) {
        const bool expected = WalksAsUtf8(text);
        wellFormed += expected;
        if (Scans().isUtf8(Bytes(text), text.size()) != expected && ++failures <= 5)
            ADD_FAILURE() << "well-formed " << expected << "\n  " << Excerpt(text);
    }
    // Both answers come up often, or the texts test little.
    EXPECT_GT(wellFormed, 1000);
    EXPECT_LT(wellFormed, 3000);
}

// Every two-byte start of a sequence, with the bytes after it from a few
// telling values, cut short or not, in the text's first block, across the
// boundary of two later ones and in the rest after the blocks.
TEST_P(DetectionScans, Utf8CheckTellsEverySequence)
{
    if (Scans().isUtf8 == nullptr)
        GTEST_SKIP() << tavrel::detail::KernelName(GetParam()) << " has no UTF-8 check of its own: the walk checks";
    struct Shape {
        std::size_t kept, after;  // bytes of the sequence kept, ASCII after them
    };
    const unsigned kThird[] = {0x41, 0x80, 0xBF, 0xC0};
    const unsigned kFourth[] = {0x41, 0x80};
    int failures = 0;
    for (std::size_t before : {0, 13, 62, 126}) {
        for (const Shape shape : {Shape{2, 0}, Shape{3, 0}, Shape{4, 0}, Shape{4, 2}, Shape{4, 40}}) {
            std::string text(before + shape.kept + shape.after, 'x');
            for (unsigned first = 0x80; first < 0x100; ++first) {
                for (unsigned second = 0; second < 0x100; ++second) {
                    for (std::size_t k3 = 0; k3 < (shape.kept >= 3 ? 4 : 1); ++k3) {
                        for (std::size_t k4 = 0; k4 < (shape.kept == 4 ? 2 : 1); ++k4) {
                            const unsigned bytes[] = {first, second, kThird[k3], kFourth[k4]};
                            for (std::size_t k = 0; k < shape.kept; ++k)
                                text[before + k] = static_cast<char>(bytes[k]);
                            const bool expected = WalksAsUtf8(text);
                            if (Scans().isUtf8(Bytes(text), text.size()) != expected && ++failures <= 5)
                                ADD_FAILURE() << "well-formed " << expected << ": " << Hex(text);
                        }
                    }
                }
            }
        }
    }
}

TEST_P(DetectionScans, CommonRunReachesWhereTheDetectorMayTakeIt)
{
    if (Scans().commonRun == ScalarScans().commonRun)
        GTEST_SKIP() << tavrel::detail::KernelName(GetParam()) << " takes the scalar stretches";
    int failures = 0, runs = 0;
    for (const std::string& text : Texts(20250103, 3000)) {
        if (!WalksAsUtf8(text))
            continue;  // it is only given what the check took
        for (std::size_t i = 0; i + 3 <= text.size(); i += Utf8CharLength(Bytes(text) + i, text.size() - i)) {
            if (!tavrel::detail::IsCommonThreeByte(Bytes(text) + i))
                continue;
            ++runs;
            std::size_t expectedCount = 0, count = 0;
            const std::size_t expected = LongestCommonRun(text, i, expectedCount);
            const std::size_t end = Scans().commonRun(Bytes(text), i, text.size(), count);
            if ((end != expected || count != expectedCount) && ++failures <= 5)
                ADD_FAILURE() << "from " << i << ": " << end << " (" << count << ") for " << expected << " ("
                              << expectedCount << ")\n  " << Excerpt(text);
        }
    }
    EXPECT_GT(runs, 10000);
}

TEST_P(DetectionScans, GbkReadingScoresAsTheScalarOne)
{
    if (Scans().scoreGbk == ScalarScans().scoreGbk)
        GTEST_SKIP() << tavrel::detail::KernelName(GetParam()) << " scores the GBK reading with the scalar code";
    int failures = 0, gbk = 0;
    for (const std::string& text : Texts(20250104, 5000)) {
        // As a whole text, and as a piece that a later one goes on from.
        const bool atEnd = gbk % 2 == 0;
        std::int64_t expectedScore = 0, score = 0;
        tavrel::detail::GbkCarry expectedCarry, carry;
        expectedCarry.letterBefore = carry.letterBefore = text.size() % 3 == 0;
        std::size_t expectedStop = 0, stop = 0;
        const bool expected =
            ScalarScans().scoreGbk(Bytes(text), text.size(), atEnd, expectedCarry, expectedStop, expectedScore);
        const bool actual = Scans().scoreGbk(Bytes(text), text.size(), atEnd, carry, stop, score);
        gbk += expected;
        const bool sameCarry = stop == expectedStop && carry.afterDouble == expectedCarry.afterDouble &&
                               carry.letterBefore == expectedCarry.letterBefore;
        if ((actual != expected || (expected && (score != expectedScore || !sameCarry))) && ++failures <= 5)
            ADD_FAILURE() << "GBK " << actual << " score " << score << " for " << expected << " score " << expectedScore
                          << "\n  " << Excerpt(text);
    }
    EXPECT_GT(gbk, 1000);
    EXPECT_LT(gbk, 4000);
}

TEST_P(DetectionScans, Big5ReadingScoresAsTheScalarOne)
{
    int failures = 0, big5 = 0;
    for (const std::string& text : Texts(20250105, 3000)) {
        const bool atEnd = text.size() % 2 == 0;
        std::int64_t expectedScore = 0, score = 0;
        std::size_t expectedStop = 0, stop = 0;
        const bool expected = ScalarScans().scoreBig5(Bytes(text), text.size(), atEnd, expectedStop, expectedScore);
        const bool actual = Scans().scoreBig5(Bytes(text), text.size(), atEnd, stop, score);
        big5 += expected;
        if ((actual != expected || (expected && (score != expectedScore || stop != expectedStop))) && ++failures <= 5)
            ADD_FAILURE() << "Big5 " << actual << " score " << score << " stop " << stop << " for " << expected
                          << " score " << expectedScore << " stop " << expectedStop << "\n  " << Excerpt(text);
    }
    EXPECT_GT(big5, 300);
}

TEST_P(DetectionScans, TextScanFindsTheEndAndTheBareLineFeeds)
{
    tavrel_test::RandomDetectText random(20250105);
    int failures = 0;
    auto piece = [&random]() -> std::string {
        const unsigned roll = random.Below(1000);
        if (roll < 40)
            return "\r\n";
        if (roll < 80)
            return "\n";
        if (roll < 100)
            return "\r";
        if (roll < 101)
            return std::string(1, '\0');
        if (roll < 102)
            return "\x1A";
        return std::string(1, "ab\xE4\xB8 "[roll % 5]);
    };
    for (int n = 0; n < 3000; ++n) {
        // Line ends of both kinds, CRs alone, and now and then a 0x1A or NUL.
        std::string text;
        for (std::size_t size = random.Below(4) ? random.Below(200) : random.Between(200, 3000); text.size() < size;)
            text += piece();
        const TextByteScan expected = ScalarScans().scanText(Bytes(text), text.size());
        const TextByteScan actual = Scans().scanText(Bytes(text), text.size());
        if ((actual.end != expected.end || actual.bareLineFeeds != expected.bareLineFeeds ||
             actual.hasNul != expected.hasNul) &&
            ++failures <= 5)
            ADD_FAILURE() << "end " << actual.end << " LFs " << actual.bareLineFeeds << " NUL " << actual.hasNul
                          << " for " << expected.end << ", " << expected.bareLineFeeds << ", " << expected.hasNul
                          << "\n  " << Excerpt(text);
    }
}

TEST_P(DetectionScans, DetectionAgreesWithTheScalarOne)
{
    int failures = 0, utf8 = 0, total = 0;
    for (const std::string& text : Texts(20250106, 6000)) {
        const TextEncoding expected = tavrel::detail::DetectTextEncodingWith(Kernel::Scalar, text);
        utf8 += expected == TextEncoding::Utf8;
        ++total;
        if (tavrel::detail::DetectTextEncodingWith(GetParam(), text) != expected && ++failures <= 5)
            ADD_FAILURE() << "expected " << (expected == TextEncoding::Utf8 ? "UTF-8" : "GBK") << "\n  "
                          << Excerpt(text);
    }
    // Both encodings come up often, or the texts test little.
    EXPECT_GT(utf8, total / 5);
    EXPECT_LT(utf8, total * 4 / 5);
}

// Handed over in pieces, each kernel's detector gives the whole text's
// result by the scalar one, seams on blocks or not.
TEST_P(DetectionScans, DetectorInPiecesAgreesWithTheScalarOne)
{
    tavrel_test::RandomDetectText random(20250107);
    int failures = 0;
    for (const std::string& text : Texts(20250108, 800)) {
        const TextEncoding expected = tavrel::detail::DetectTextEncodingWith(Kernel::Scalar, text);
        for (std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{64}, std::size_t{random.Between(1, 2000)}}) {
            EncodingDetector detector(Scans(), true);
            for (std::size_t at = 0; at < text.size(); at += piece)
                detector.Add(std::string_view(text).substr(at, piece));
            if (detector.Finish() != expected && ++failures <= 5)
                ADD_FAILURE() << "pieces of " << piece << "\n  " << Excerpt(text);
        }
    }
}

// ---- the detector handed a text in pieces: on every code path, the scalar
// one included, the scores of any cut are those of the whole text.

class DetectorPieces : public DetectionScans {};

tavrel::detail::DetectionTally TallyOfPieces(const TextScans& scans, const std::string& text,
                                             const std::vector<std::size_t>& cuts)
{
    EncodingDetector detector(scans, true);
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        detector.Add(std::string_view(text).substr(at, cut - at));
        at = cut;
    }
    detector.Add(std::string_view(text).substr(at));
    return tavrel::detail::TallyOf(detector);
}

void ExpectSameTally(const tavrel::detail::DetectionTally& actual, const tavrel::detail::DetectionTally& expected,
                     const std::string& what)
{
    EXPECT_EQ(actual.encoding, expected.encoding) << what;
    EXPECT_EQ(actual.decided, expected.decided) << what;
    EXPECT_EQ(actual.utf8, expected.utf8) << what;
    EXPECT_EQ(actual.maybeGbk, expected.maybeGbk) << what;
    EXPECT_EQ(actual.gbk, expected.gbk) << what;
    EXPECT_EQ(actual.highBytes, expected.highBytes) << what;
    EXPECT_EQ(actual.maybeBig5, expected.maybeBig5) << what;
    EXPECT_EQ(actual.big5, expected.big5) << what;
}

// Texts with no seam byte (below 0x40) for a long way, holding every kind of
// character a cut can fall into: UTF-8 of two, three and four bytes, GBK
// pairs (that are UTF-8 too, so that both readings are scored), GB18030's
// four-byte forms, Big5 pairs with a letter for a trail byte; letters beside
// them and not.
std::vector<std::string> UnbrokenTexts()
{
    using tavrel_test::Iconv;
    return {
        "中文ABC测试café😀Привет»αβγ Ŀx ЁёQ\xCC\x81中",
        Iconv("GBK", "UTF-8", "git目录Q群同IP小时谢谢为猫茅贸么x貌氓酶") + "Gamma",
        Iconv("GBK", "UTF-8", "猫") + "\xC3\xA9" + Iconv("GBK", "UTF-8", "小时目录") + "abc",
        // GB18030's four-byte forms of U+0080 and U+1F600 (no code page of
        // every system has it to make them with).
        // clang-format off
        Iconv("GBK", "UTF-8", "中文") + "\x81\x30\x81\x30" "ab" "\x94\x39\xFC\x36" + Iconv("GBK", "UTF-8", "猫"),
        "\xEF\xBB\xBF" "中文",
        // Big5, whose trail bytes may be ASCII: 許功蓋 end with a backslash, 乙 with "A".
        Iconv("CP950", "UTF-8", "繁體中文測試ABC許功蓋乙，這是") + "xyz" + Iconv("CP950", "UTF-8", "中乙"),
    };
    // clang-format on
}

// Two pieces cut at every place, and three with a middle piece of one or two
// bytes, so that a character is finished by a later piece than the next.
TEST_P(DetectorPieces, EveryCutScoresAsTheWholeText)
{
    int checked = 0;
    for (const std::string& text : UnbrokenTexts()) {
        const auto whole = TallyOfPieces(ScalarScans(), text, {});
        ExpectSameTally(TallyOfPieces(Scans(), text, {}), whole, "whole " + Hex(text));
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            ExpectSameTally(TallyOfPieces(Scans(), text, {cut}), whole,
                            "cut at " + std::to_string(cut) + ": " + Hex(text));
            for (std::size_t middle : {1, 2})
                if (cut + middle <= text.size())
                    ExpectSameTally(TallyOfPieces(Scans(), text, {cut, cut + middle}), whole,
                                    "cuts at " + std::to_string(cut) + "+" + std::to_string(middle) + ": " + Hex(text));
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// Random texts cut into random pieces, and one piece per byte.
TEST_P(DetectorPieces, RandomCutsScoreAsTheWholeText)
{
    tavrel_test::RandomDetectText random(20250110);
    for (std::string text : Texts(20250111, 600)) {
        // Half of them with no seam at all.
        if (random.Below(2))
            for (char& c : text)
                if (IsDetectionSeam(static_cast<unsigned char>(c)))
                    c = 'q';
        const auto whole = TallyOfPieces(ScalarScans(), text, {});
        std::vector<std::size_t> cuts;
        for (std::size_t at = random.Below(8); at < text.size(); at += 1 + random.Below(40))
            cuts.push_back(at);
        ExpectSameTally(TallyOfPieces(Scans(), text, cuts), whole, "random pieces: " + Excerpt(text));
        if (text.size() < 400) {
            cuts.clear();
            for (std::size_t at = 1; at < text.size(); ++at)
                cuts.push_back(at);
            ExpectSameTally(TallyOfPieces(Scans(), text, cuts), whole, "bytes one by one: " + Excerpt(text));
        }
    }
}

// A text longer than any piece with no seam byte in it: Chinese on one long
// line, letters between, or accented words run together. Cut in the pieces
// a file is read in (1 MiB), and in pieces of odd sizes.
TEST_P(DetectorPieces, ALongLineWithNoSeamScoresAsTheWholeText)
{
    std::string chinese, accented;
    while (chinese.size() < (std::size_t{9} << 17))
        chinese += "中文ABC测试";
    while (accented.size() < (std::size_t{9} << 17))
        accented += "cafénaïve";
    for (const std::string* text : {&chinese, &accented}) {
        const auto whole = TallyOfPieces(ScalarScans(), *text, {});
        EXPECT_EQ(whole.encoding, TextEncoding::Utf8);
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{65537}}) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = piece; at < text->size(); at += piece)
                cuts.push_back(at);
            ExpectSameTally(TallyOfPieces(Scans(), *text, cuts), whole, "pieces of " + std::to_string(piece));
        }
    }
}

// Two stretches merged at each seam of texts where a lone letter or sign and
// the ASCII letters that make it count lie on either side of it.
TEST_P(DetectorPieces, LoneCharactersAcrossASeamScoreAsInTheWholeText)
{
    const char* const texts[] = {
        "25 \xC2\xB0 C",
        "C 25 \xC2\xB0",
        "\xC3\xA9 1",
        "1 \xC3\xA9",
        "\xC3\xA9 1 \xC3\xA9 2 a",
        "a 1 \xC3\xA9 2 \xC3\xA9",
        "\xC2\xB0 1 \xC2\xB0 1 \xC2\xB0",
        "1 1 a 1 \xC3\xA9 1 1",
        "x, \xC3\xA8. 2 \xC3\xB3 y",
    };
    int merged = 0;
    for (const std::string text : texts) {
        const auto whole = TallyOfPieces(ScalarScans(), text, {});
        for (std::size_t seam = 1; seam < text.size(); ++seam) {
            if (!IsDetectionSeam(static_cast<unsigned char>(text[seam - 1])))
                continue;
            EncodingDetector first(Scans(), true), later(Scans(), false);
            first.Add(std::string_view(text).substr(0, seam));
            later.Add(std::string_view(text).substr(seam));
            first.Merge(later);
            ExpectSameTally(tavrel::detail::TallyOf(first), whole, "seam at " + std::to_string(seam) + ": " + text);
            ++merged;
        }
    }
    EXPECT_GT(merged, 30);
}

// Stretches cut at seams and detected apart, then merged in order, score as
// the whole text (as a large file's stretches are scanned side by side).
TEST_P(DetectorPieces, StretchesMergedAtSeamsScoreAsTheWholeText)
{
    tavrel_test::RandomDetectText random(20250112);
    int merged = 0;
    for (const std::string& text : Texts(20250113, 600)) {
        const auto whole = TallyOfPieces(ScalarScans(), text, {});
        std::vector<std::size_t> seams;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (IsDetectionSeam(static_cast<unsigned char>(text[i])) && random.Below(4) == 0)
                seams.push_back(i + 1);
        EncodingDetector first(Scans(), true);
        std::size_t at = 0;
        for (std::size_t seam : seams) {
            if (seam == at)
                continue;
            if (at == 0) {
                first.Add(std::string_view(text).substr(0, seam));
            } else {
                EncodingDetector later(Scans(), false);
                later.Add(std::string_view(text).substr(at, seam - at));
                first.Merge(later);
                ++merged;
            }
            at = seam;
        }
        EncodingDetector last(Scans(), at == 0);
        last.Add(std::string_view(text).substr(at));
        if (at == 0) {
            ExpectSameTally(tavrel::detail::TallyOf(last), whole, "no seam: " + Excerpt(text));
            continue;
        }
        first.Merge(last);
        ExpectSameTally(tavrel::detail::TallyOf(first), whole, "merged at seams: " + Excerpt(text));
    }
    EXPECT_GT(merged, 500);
}

#ifndef _WIN32
// A text put right after, or right before, a page that cannot be read, so
// that a scan reading a byte outside it stops the program.
class GuardedText {
public:
    GuardedText()
    {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* pages = ::mmap(nullptr, 3 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pages = pages == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pages);
        if (m_pages != nullptr) {
            ::mprotect(m_pages, m_page, PROT_NONE);
            ::mprotect(m_pages + 2 * m_page, m_page, PROT_NONE);
        }
    }
    ~GuardedText()
    {
        if (m_pages != nullptr)
            ::munmap(m_pages, 3 * m_page);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    bool Ready() const { return m_pages != nullptr; }

    // The text's copy, ending at the guard page after it or starting at the one before it.
    std::string_view Place(const std::string& text, bool atEnd)
    {
        unsigned char* at = atEnd ? m_pages + 2 * m_page - text.size() : m_pages + m_page;
        std::memcpy(at, text.data(), text.size());
        return std::string_view(reinterpret_cast<const char*>(at), text.size());
    }

private:
    std::size_t m_page = 0;
    unsigned char* m_pages = nullptr;
};
#endif

// Whole blocks or not, no scan reads a byte before the text or after it.
TEST_P(DetectionScans, ScansReadNothingOutsideTheText)
{
#ifdef _WIN32
    GTEST_SKIP() << "guard pages are made here with mmap, which this test has only on POSIX systems";
#else
    GuardedText guarded;
    ASSERT_TRUE(guarded.Ready());
    tavrel_test::RandomDetectText random(20250109);
    for (std::size_t size = 0; size <= 400; ++size) {
        for (int kind = 0; kind < 4; ++kind) {
            std::string text = kind == 0   ? random.Utf8Mix(size)
                               : kind == 1 ? random.Gbk(size)
                               : kind == 2 ? random.Big5(size)
                                           : std::string(size, '\xE4');
            text.resize(size, 'a');
            for (bool atEnd : {true, false}) {
                const std::string_view placed = guarded.Place(text, atEnd);
                const auto* p = reinterpret_cast<const unsigned char*>(placed.data());
                std::int64_t score = 0;
                std::size_t count = 0;
                EXPECT_LE(Scans().skipAscii(p, 0, size), size);
                if (Scans().isUtf8 != nullptr) {
                    EXPECT_EQ(Scans().isUtf8(p, size), WalksAsUtf8(text));
                }
                if (WalksAsUtf8(text) || Scans().isUtf8 == nullptr) {
                    for (std::size_t i = 0; i + 3 <= size; ++i) {
                        if (tavrel::detail::IsCommonThreeByte(p + i)) {
                            EXPECT_LE(Scans().commonRun(p, i, size, count), size);
                        }
                    }
                }
                tavrel::detail::GbkCarry carry;
                std::size_t stop = 0;
                Scans().scoreGbk(p, size, false, carry, stop, score);
                Scans().scoreGbk(p, size, true, carry, stop, score);
                Scans().scoreBig5(p, size, false, stop, score);
                Scans().scoreBig5(p, size, true, stop, score);
                EXPECT_EQ(Scans().scanText(p, size).end, ScalarScans().scanText(Bytes(text), size).end);
                EXPECT_EQ(tavrel::detail::DetectTextEncodingWith(GetParam(), placed),
                          tavrel::detail::DetectTextEncodingWith(Kernel::Scalar, text));
            }
        }
    }
#endif
}

std::string KernelParamName(const testing::TestParamInfo<Kernel>& info)
{
    return tavrel::detail::KernelName(info.param);
}

// The scalar scans are the reference; every other kernel, skipped where the
// machine or the build lacks it.
INSTANTIATE_TEST_SUITE_P(Kernels, DetectionScans,
                         testing::Values(Kernel::Sse2, Kernel::Ssse3, Kernel::Sse4, Kernel::Avx2, Kernel::Avx512),
                         KernelParamName);
INSTANTIATE_TEST_SUITE_P(Kernels, DetectorPieces, testing::ValuesIn(tavrel::detail::kKernels), KernelParamName);

}  // namespace
