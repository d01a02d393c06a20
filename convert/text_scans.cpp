// The scalar scans, which are the rules one byte or character at a time, the
// hand-written SSE2 ones, and the choice among all the code paths' tables.
#include "text_scans.h"

#include <cstring>

#include "detection_rules.h"

namespace tavrel {

namespace {

using namespace detail;

// ---- scalar

std::size_t ScalarSkipAscii(const unsigned char* p, std::size_t i, std::size_t size)
{
    while (size - i >= 8) {
        std::uint64_t block;
        std::memcpy(&block, p + i, 8);
        if (block & 0x8080808080808080u)
            break;
        i += 8;
    }
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

// Only characters side by side: the walk that calls it checks the bytes
// between them.
std::size_t ScalarCommonRun(const unsigned char* p, std::size_t i, std::size_t size, std::size_t& count)
{
    std::size_t end = i;
    while (end + 3 <= size && IsCommonThreeByte(p + end))
        end += 3;
    count = (end - i) / 3;
    return end;
}

bool ScalarScoreGbk(const unsigned char* p, std::size_t size, bool atEnd, GbkCarry& carry, std::size_t& stop,
                    std::int64_t& score)
{
    std::size_t afterDouble = carry.afterDouble ? 0 : kNoDouble;
    std::size_t i = ScalarSkipAscii(p, 0, size);
    for (; i < size && !GbkWaits(p, size, i, atEnd); i = ScalarSkipAscii(p, i, size))
        if (!GbkStep(p, size, i, afterDouble, carry.letterBefore, score))
            return false;
    stop = i;
    GbkCarryAt(p, stop, afterDouble, carry);
    return true;
}

// Looks at one byte that may end the text or need a CR; false when the scan
// is over.
inline bool ScanByte(const unsigned char* p, std::size_t at, TextByteScan& scan)
{
    const unsigned char c = p[at];
    if (c == 0x1A || c == 0) {
        scan.end = at;
        scan.hasNul = c == 0;
        return false;
    }
    if (c == '\n' && (at == 0 || p[at - 1] != '\r'))
        ++scan.bareLineFeeds;
    return true;
}

// From i on, one byte at a time.
TextByteScan ScanTextFrom(const unsigned char* p, std::size_t size, std::size_t i, TextByteScan scan)
{
    for (; i < size; ++i) {
        const unsigned char c = p[i];
        if ((c == '\n' || c == 0 || c == 0x1A) && !ScanByte(p, i, scan))
            return scan;
    }
    scan.end = size;
    return scan;
}

TextByteScan ScalarScanText(const unsigned char* p, std::size_t size) { return ScanTextFrom(p, size, 0, {}); }

constexpr TextScans kScalarScans = {
    ScalarSkipAscii, nullptr, ScalarCommonRun, ScalarScoreGbk, ScoreBig5With<ScalarSkipAscii>, ScalarScanText};

// ---- SSE2: the ASCII skip and the text scan sixteen bytes at a time; the
// UTF-8 check (by byte shuffles), the stretches of hanzi that rely on it and
// the GBK reading are the scalar ones, and so is the Big5 reading but for
// its ASCII skip.

#if TAVREL_SIMD_SSE2

std::size_t Sse2SkipAscii(const unsigned char* p, std::size_t i, std::size_t size)
{
    for (; size - i >= 16; i += 16)
        if (const unsigned high = Mask(Load(p + i)))
            return i + CountTrailingZeros(high);
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

// The bare LFs of a block are counted from bit masks; only a block that
// holds a NUL or 0x1A, which ends the scan, goes byte by byte.
TextByteScan Sse2ScanText(const unsigned char* p, std::size_t size)
{
    TextByteScan scan;
    std::size_t i = 0;
    unsigned crBefore = 0;  // 1 when the byte before the block is a CR
    for (; size - i >= 16; i += 16) {
        const __m128i block = Load(p + i);
        if (Mask(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()), _mm_cmpeq_epi8(block, Splat(0x1A)))) != 0)
            break;
        const unsigned lf = Mask(_mm_cmpeq_epi8(block, Splat('\n')));
        const unsigned cr = Mask(_mm_cmpeq_epi8(block, Splat('\r')));
        // Line feeds are a few in a block: one step for each is cheaper than
        // a popcount call where the processor's instruction is not assumed.
        for (unsigned bare = lf & ~((cr << 1) | crBefore); bare != 0; bare &= bare - 1)
            ++scan.bareLineFeeds;
        crBefore = cr >> 15;
    }
    return ScanTextFrom(p, size, i, scan);
}

constexpr TextScans kSse2Scans = {Sse2SkipAscii, nullptr, ScalarCommonRun, ScalarScoreGbk, ScoreBig5With<Sse2SkipAscii>,
                                  Sse2ScanText};

#endif  // TAVREL_SIMD_SSE2

}  // namespace

namespace detail {

const TextScans* Sse2TextScans()
{
#if TAVREL_SIMD_SSE2
    return &kSse2Scans;
#else
    return nullptr;
#endif
}

const TextScans& TextScansFor(Kernel kernel)
{
    const TextScans* scans = nullptr;
    switch (kernel) {
    case Kernel::Scalar: break;
    case Kernel::Sse2: scans = Sse2TextScans(); break;
    default: scans = WideTextScans(kernel); break;
    }
    return scans != nullptr ? *scans : kScalarScans;
}

TextByteScan ScanTextBytesWith(Kernel kernel, std::string_view bytes)
{
    return TextScansFor(kernel).scanText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace detail

}  // namespace tavrel
