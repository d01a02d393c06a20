// libFuzzer target: the detection scans of the code path TAVREL_SIMD names
// (else the best one) must give what the scalar ones give, on any bytes: the
// UTF-8 check, the stretches of hanzi, the GBK reading's score, the text
// scan, and the encoding found in the whole text; and the detector handed
// the text in pieces must score what it scores in the whole.
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/text_scans.h"
#include "convert/detection_rules.h"
#include "convert/utf8_replace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;
using tavrel::detail::TextScans;

// Ends the run at the first mismatch: libFuzzer takes the abort as a crash and keeps the input.
// Being noreturn, it lets the checks below go on without an else.
[[noreturn]] void Differs(const char* what, Kernel kernel, const std::string& input)
{
    std::fprintf(stderr, "%s differs from the scalar scans (kernel %s)\n", what, tavrel::detail::KernelName(kernel));
    tavrel_fuzz::PrintHex("input", input);
    std::abort();
}

// A length of 1 on a byte of 0x80 or above marks a malformed sequence, so the walk stops there; an
// empty text passes.
bool WalksAsUtf8(const unsigned char* p, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = Utf8CharLength(p + i, size - i);
        if (length == 1 && p[i] >= 0x80)
            return false;
        i += length;
    }
    return true;
}

void CheckKernel(Kernel kernel, const std::string& input)
{
    const TextScans& scalar = tavrel::detail::TextScansFor(Kernel::Scalar);
    const TextScans& scans = tavrel::detail::TextScansFor(kernel);
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t size = input.size();
    const bool utf8 = WalksAsUtf8(p, size);
    // A kernel may leave isUtf8 null, and then there is nothing to compare. The expected answer
    // comes from the walk above, not from the scalar table.
    if (scans.isUtf8 && scans.isUtf8(p, size) != utf8)
        Differs("the UTF-8 check", kernel, input);
    // The step grows with the offset: 0 to 8 one by one, then 10, 12, 14, 16, 19. Low starts are
    // thus all tried, while a long text needs few calls. The bound is inclusive because a scan may
    // start at the very end.
    for (std::size_t i = 0; i <= size; i += 1 + i / 8)
        if (scans.skipAscii(p, i, size) != scalar.skipAscii(p, i, size))
            Differs("skipping ASCII", kernel, input);
    if (utf8 && scans.commonRun != scalar.commonRun) {
        // The vector stretches reach across ASCII to the last hanzi before
        // any other character.
        for (std::size_t i = 0; i + 3 <= size; i += Utf8CharLength(p + i, size - i)) {
            if (!tavrel::detail::IsCommonThreeByte(p + i))
                continue;
            // The end moves only past a hanzi, so trailing ASCII stays outside the stretch: for
            // hanzi, "ab", hanzi, "c" from offset 0 the end is 8, not 9, and the count 2.
            std::size_t count = 0, expectedCount = 0, end = i;
            for (std::size_t at = i; at < size;) {
                if (p[at] < 0x80) {
                    ++at;
                } else if (at + 3 <= size && tavrel::detail::IsCommonThreeByte(p + at)) {
                    ++expectedCount;
                    end = at += 3;
                } else {
                    break;
                }
            }
            // The call fills count before the right side of || reads it.
            if (scans.commonRun(p, i, size, count) != end || count != expectedCount)
                Differs("a stretch of hanzi", kernel, input);
        }
    }
    for (const bool atEnd : {true, false}) {
        std::int64_t expectedScore = 0, score = 0;
        tavrel::detail::GbkCarry expectedCarry, carry;
        std::size_t expectedStop = 0, stop = 0;
        const bool gbk = scalar.scoreGbk(p, size, atEnd, expectedCarry, expectedStop, expectedScore);
        // Both must agree on whether the bytes read as GBK. Score, stop and carry are compared
        // only when they do, so what a rejected reading leaves in them is free to differ.
        if (scans.scoreGbk(p, size, atEnd, carry, stop, score) != gbk ||
            (gbk && (score != expectedScore || stop != expectedStop || carry.afterDouble != expectedCarry.afterDouble ||
                     carry.letterBefore != expectedCarry.letterBefore)))
            Differs("the GBK reading", kernel, input);
    }
    // As for GBK, with the text taken both as complete and as going on, but there is no carry to
    // compare.
    for (const bool atEnd : {true, false}) {
        std::int64_t expectedScore = 0, score = 0;
        std::size_t expectedStop = 0, stop = 0;
        const bool big5 = scalar.scoreBig5(p, size, atEnd, expectedStop, expectedScore);
        if (scans.scoreBig5(p, size, atEnd, stop, score) != big5 ||
            (big5 && (score != expectedScore || stop != expectedStop)))
            Differs("the Big5 reading", kernel, input);
    }
    const TextByteScan expectedScan = scalar.scanText(p, size), scan = scans.scanText(p, size);
    if (scan.end != expectedScan.end || scan.bareLineFeeds != expectedScan.bareLineFeeds ||
        scan.hasNul != expectedScan.hasNul)
        Differs("the text scan", kernel, input);
    const TextEncoding expected = tavrel::detail::DetectTextEncodingWith(Kernel::Scalar, input);
    if (tavrel::detail::DetectTextEncodingWith(kernel, input) != expected)
        Differs("detection", kernel, input);
    // In pieces of a length the first byte gives: the same scores as the whole.
    const std::size_t piece = size > 0 ? 1 + p[0] % 61 : 1;
    // Pieces are 1 to 61 bytes long: a first byte of 0x41 (65) gives 1 + 4 = 5. Such short pieces
    // split characters, so the detector has to carry its state across calls.
    EncodingDetector whole(scalar, true), detector(scans, true);
    whole.Add(input);
    for (std::size_t at = 0; at < size; at += piece)
        detector.Add(std::string_view(input).substr(at, piece));
    const tavrel::detail::DetectionTally a = tavrel::detail::TallyOf(detector), b = tavrel::detail::TallyOf(whole);
    // The encoding is also held to the whole-text call's answer, which ties the detector class to
    // DetectTextEncodingWith.
    if (a.encoding != expected || a.encoding != b.encoding || a.decided != b.decided || a.utf8 != b.utf8 ||
        a.gbk != b.gbk || a.maybeGbk != b.maybeGbk || a.highBytes != b.highBytes || a.maybeBig5 != b.maybeBig5 ||
        a.big5 != b.big5)
        Differs("detection in pieces", kernel, input);
}

}  // namespace

// libFuzzer calls this once, before any input, so the kernel is settled before BestKernel is
// asked.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tavrel_fuzz::ChooseKernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckKernel(tavrel::detail::BestKernel(), std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
