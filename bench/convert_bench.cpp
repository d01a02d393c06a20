// Throughput of the converters on a 16 MiB text, against the row-by-row
// reference and against a plain copy of the same text (the most a converter
// producing a new text could do); of each code path the processor has, into
// a buffer of the caller's; of encoding detection, which reads every file
// before it is converted, and of the scan for line ends in loading; and the
// text converted in the pieces a large file is written in, each into a new
// string or all into one buffer.
#include "convert/convert_width.h"
#include "convert/output_buffer.h"
#include "convert/simd.h"
#include "convert/text_bytes.h"
#include "convert/text_encoding.h"
#include "convert/text_scans.h"
#include "convert/width_big5.h"
#include "convert/width_buffer.h"
#include "convert/width_table.h"
#include "convert/width_utf16.h"
#include "convert/width_utf16_paths.h"
#include "convert/width_utf8.h"
#include "corpus.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrel;

namespace {

// The corpora are function-local statics: each is built on the first call and then returned by
// reference for the rest of the run. The benchmarks fetch them before their timing loops start, so
// building one is not in the figures, and a filtered run makes only the texts it needs.
const std::string& MixedText()
{
    static const std::string text = tavrel_bench::MixedGbkText();
    return text;
}

// The mixed text turned full-width: what ToHalfWidth is usually given.
const std::string& FullWidthText()
{
    static const std::string text = ToFullWidth(MixedText());
    return text;
}

const std::string& MixedUtf8Text()
{
    // Transcoded from the GBK mix rather than generated apart, so the GBK and UTF-8 rows convert
    // the same characters, though not the same number of bytes.
    static const std::string text = tavrel_bench::ToUtf8(MixedText());
    return text;
}

const std::string& FullWidthUtf8Text()
{
    // Made with the converter that BM_ToFullWidthUtf8 measures, so the narrowing benchmarks read
    // what widening really writes.
    static const std::string text = ToFullWidthUtf8(MixedUtf8Text());
    return text;
}

// The same mix in Big5, of the same size, for the Big5 twins of the GBK figures.
const std::string& MixedBig5Text()
{
    static const std::string text = tavrel_bench::MixedBig5Text();
    return text;
}

const std::string& FullWidthBig5Text()
{
    static const std::string text = ToFullWidthBig5(MixedBig5Text());
    return text;
}

// The mixed text in UTF-16, cut to the UTF-8 text's size so that the two
// compare byte for byte; and its byte-swapped twin.
const std::string& MixedUtf16LeText()
{
    static const std::string text = [] {
        // Rounded down to an even size, since a UTF-16 text is made of two-byte units: a UTF-8
        // text of 1001 bytes would give 1000 here.
        const std::size_t size = MixedUtf8Text().size() & ~std::size_t{1};
        std::string t = tavrel_bench::ToUtf16Le(MixedText());
        // A hanzi takes three bytes in UTF-8 but two in UTF-16, while ASCII goes from one to two,
        // so the UTF-16 form can come out shorter. A larger mix is then transcoded so that there
        // is enough to cut from.
        if (t.size() < size)
            t = tavrel_bench::ToUtf16Le(tavrel_bench::MixedGbkText(2 * tavrel_bench::kCorpusBytes));
        // This is meant as a cut. On a text still shorter than `size` it would append NUL bytes
        // instead, which is why the length is checked first.
        t.resize(size);
        return t;
    }();
    return text;
}

// Exchanges the two bytes of each unit, so 41 00 becomes 00 41. The argument is taken by value, so
// the shared corpus it is copied from stays as it was. An odd last byte would be left in place.
std::string Swapped(std::string text)
{
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    return text;
}

const std::string& MixedUtf16BeText()
{
    // Swapped from the little-endian text instead of being transcoded again, so both hold the same
    // units in the same order and their rows differ in byte order alone.
    static const std::string text = Swapped(MixedUtf16LeText());
    return text;
}

const std::string& FullWidthUtf16LeText()
{
    // Widened from the text already cut to size, so it is as long as widening makes it and is not
    // cut again.
    static const std::string text = ToFullWidthUtf16(MixedUtf16LeText(), Utf16Order::Le);
    return text;
}

const std::string& FullWidthUtf16BeText()
{
    // The swap is applied after widening, so the big-endian converter has no part in preparing its
    // own input.
    static const std::string text = Swapped(FullWidthUtf16LeText());
    return text;
}

// Shared body of the benchmarks whose converter takes a string and returns one. The plain function
// pointer fixes the signature: a converter that needs a byte order or a selection has to be
// wrapped in a one-argument function first.
void RunConverter(benchmark::State& state, std::string (*convert)(std::string), const std::string& input)
{
    std::size_t outSize = 0, outCapacity = 0;
    for (auto _ : state) {
        // The converter uses up its argument, so each iteration needs a fresh copy. The clock is
        // stopped while it is made; otherwise each figure would include a copy of the whole text.
        state.PauseTiming();
        std::string copy = input;  // the converter takes its argument by value
        state.ResumeTiming();
        // The move hands the copy's buffer over, so no second copy is timed. `out` is destroyed at
        // the end of the loop body with the clock running, so releasing the result is part of the
        // figure.
        std::string out = convert(std::move(copy));
        // Makes the result count as used, so that the compiler cannot drop work whose outcome
        // nobody reads.
        benchmark::DoNotOptimize(out.data());
        outSize = out.size();
        // The capacity, not the size, because the peak figure below is about memory allocated.
        // Each iteration converts the same text, so keeping the last values is enough.
        outCapacity = out.capacity();
    }
    // Throughput counts input bytes in both directions, whatever the size of the output. Rows that
    // read the same text can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Growth of the text: in GBK an ASCII letter of one byte becomes a full-width one of two, so a
    // text of nothing but such letters would give 2.0, and the way back 0.5.
    state.counters["out/in"] = static_cast<double>(outSize) / static_cast<double>(input.size());
    // Input plus output allocation, the most held at once during a call.
    state.counters["peak/in"] = static_cast<double>(input.size() + outCapacity) / static_cast<double>(input.size());
}

// ToFullWidth and ToHalfWidth are also called with a selection further down. The parameter type of
// RunConverter picks the overload that takes the text alone, as a function pointer cannot carry
// default arguments.
void BM_ToFullWidth(benchmark::State& state) { RunConverter(state, ToFullWidth, MixedText()); }
void BM_ToHalfWidth(benchmark::State& state) { RunConverter(state, ToHalfWidth, FullWidthText()); }
// The ByTable rows get the same inputs as the two above, so the ratio of the figures is the gain
// over the reference.
void BM_ToFullWidthByTable(benchmark::State& state) { RunConverter(state, ToFullWidthByTable, MixedText()); }
void BM_ToHalfWidthByTable(benchmark::State& state) { RunConverter(state, ToHalfWidthByTable, FullWidthText()); }

void BM_ToFullWidthBig5(benchmark::State& state) { RunConverter(state, ToFullWidthBig5, MixedBig5Text()); }
void BM_ToHalfWidthBig5(benchmark::State& state) { RunConverter(state, ToHalfWidthBig5, FullWidthBig5Text()); }
void BM_ToFullWidthBig5ByTable(benchmark::State& state)
{
    RunConverter(state, ToFullWidthBig5ByTable, MixedBig5Text());
}
void BM_ToHalfWidthBig5ByTable(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthBig5ByTable, FullWidthBig5Text());
}

void BM_ToFullWidthUtf8(benchmark::State& state) { RunConverter(state, ToFullWidthUtf8, MixedUtf8Text()); }
void BM_ToHalfWidthUtf8(benchmark::State& state) { RunConverter(state, ToHalfWidthUtf8, FullWidthUtf8Text()); }
void BM_ToFullWidthUtf8ByTable(benchmark::State& state)
{
    RunConverter(state, ToFullWidthUtf8ByTable, MixedUtf8Text());
}
void BM_ToHalfWidthUtf8ByTable(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthUtf8ByTable, FullWidthUtf8Text());
}

// These wrappers fix the byte order, which leaves the one-argument signature RunConverter wants.
// Each moves the string on, so the timed part gains no copy.
std::string ToFullWidthUtf16Le(std::string t) { return ToFullWidthUtf16(std::move(t), Utf16Order::Le); }
std::string ToHalfWidthUtf16Le(std::string t) { return ToHalfWidthUtf16(std::move(t), Utf16Order::Le); }
std::string ToFullWidthUtf16Be(std::string t) { return ToFullWidthUtf16(std::move(t), Utf16Order::Be); }
std::string ToHalfWidthUtf16Be(std::string t) { return ToHalfWidthUtf16(std::move(t), Utf16Order::Be); }
// The reference is wrapped for little-endian only, so its figures belong beside the Le rows and
// not the Be ones.
std::string ToFullWidthUtf16LeByTable(std::string t) { return ToFullWidthUtf16ByTable(std::move(t), Utf16Order::Le); }
std::string ToHalfWidthUtf16LeByTable(std::string t) { return ToHalfWidthUtf16ByTable(std::move(t), Utf16Order::Le); }

void BM_ToFullWidthUtf16Le(benchmark::State& state) { RunConverter(state, ToFullWidthUtf16Le, MixedUtf16LeText()); }
void BM_ToHalfWidthUtf16Le(benchmark::State& state) { RunConverter(state, ToHalfWidthUtf16Le, FullWidthUtf16LeText()); }
void BM_ToFullWidthUtf16Be(benchmark::State& state) { RunConverter(state, ToFullWidthUtf16Be, MixedUtf16BeText()); }
void BM_ToHalfWidthUtf16Be(benchmark::State& state) { RunConverter(state, ToHalfWidthUtf16Be, FullWidthUtf16BeText()); }
// The name leaves the byte order out, but both the wrapper and the text are little-endian.
void BM_ToFullWidthUtf16ByTable(benchmark::State& state)
{
    RunConverter(state, ToFullWidthUtf16LeByTable, MixedUtf16LeText());
}
void BM_ToHalfWidthUtf16ByTable(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthUtf16LeByTable, FullWidthUtf16LeText());
}

// The most common wish short of everything: letters and digits only, so
// that punctuation and spaces stay as they are.
const WidthSelection& LettersAndDigits()
{
    // Built on the first call, which comes from inside the timed conversion. Later calls cost only
    // the check that it exists, next to nothing against a whole text.
    static const WidthSelection selection =
        WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits));
    return selection;
}

// As with the UTF-16 wrappers, the second argument is bound here so that RunConverter can call the
// converter with the text alone.
std::string ToFullWidthLettersDigits(std::string t) { return ToFullWidth(std::move(t), LettersAndDigits()); }
std::string ToHalfWidthLettersDigits(std::string t) { return ToHalfWidth(std::move(t), LettersAndDigits()); }
std::string ToFullWidthBig5LettersDigits(std::string t) { return ToFullWidthBig5(std::move(t), LettersAndDigits()); }
std::string ToHalfWidthBig5LettersDigits(std::string t) { return ToHalfWidthBig5(std::move(t), LettersAndDigits()); }
std::string ToFullWidthUtf8LettersDigits(std::string t) { return ToFullWidthUtf8(std::move(t), LettersAndDigits()); }
std::string ToHalfWidthUtf8LettersDigits(std::string t) { return ToHalfWidthUtf8(std::move(t), LettersAndDigits()); }
std::string ToFullWidthUtf16LettersDigits(std::string t)
{
    // Little-endian again, so the row to compare it with is ToFullWidthUtf16 and not its BigEndian
    // twin.
    return ToFullWidthUtf16(std::move(t), Utf16Order::Le, LettersAndDigits());
}
std::string ToHalfWidthUtf16LettersDigits(std::string t)
{
    return ToHalfWidthUtf16(std::move(t), Utf16Order::Le, LettersAndDigits());
}

void BM_ToFullWidthLettersDigits(benchmark::State& state)
{
    RunConverter(state, ToFullWidthLettersDigits, MixedText());
}
void BM_ToHalfWidthLettersDigits(benchmark::State& state)
{
    // Reads the same text as BM_ToHalfWidth, so what separates the two figures is the selection.
    // The other LettersDigits rows share their inputs with the unrestricted rows in the same way.
    RunConverter(state, ToHalfWidthLettersDigits, FullWidthText());
}
void BM_ToFullWidthBig5LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToFullWidthBig5LettersDigits, MixedBig5Text());
}
void BM_ToHalfWidthBig5LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthBig5LettersDigits, FullWidthBig5Text());
}
void BM_ToFullWidthUtf8LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToFullWidthUtf8LettersDigits, MixedUtf8Text());
}
void BM_ToHalfWidthUtf8LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthUtf8LettersDigits, FullWidthUtf8Text());
}
void BM_ToFullWidthUtf16LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToFullWidthUtf16LettersDigits, MixedUtf16LeText());
}
void BM_ToHalfWidthUtf16LettersDigits(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthUtf16LettersDigits, FullWidthUtf16LeText());
}

// The worker's way with a large file: pieces of 1 MiB one after the other,
// each converted into a new string (zero-filled, and for its first touch
// faulted in page by page) or into one buffer kept from piece to piece.
std::vector<std::string_view> Pieces(const std::string& text)
{
    // 1 << 20 is 1,048,576 bytes, so a text of exactly 16 MiB makes 16 pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<std::string_view> pieces;
    // The pieces are views, so `text` has to outlive them; the callers pass the static corpora.
    // substr shortens the last one: 2.5 MiB would give pieces of 1, 1 and 0.5 MiB. An empty text
    // gives none.
    for (std::size_t at = 0; at < text.size(); at += kPiece)
        pieces.push_back(std::string_view(text).substr(at, kPiece));
    return pieces;
}

// GBK is the default encoding, so the GBK callers leave it out and the Big5 ones must name it. It
// has to match the input, since nothing here detects it.
void RunPiecesIntoStrings(benchmark::State& state, ConvertMode mode, const std::string& input,
                          TextEncoding encoding = TextEncoding::Gbk)
{
    // Split once ahead of the loop, so that filling the vector is not timed.
    const std::vector<std::string_view> pieces = Pieces(input);
    for (auto _ : state) {
        for (std::string_view piece : pieces) {
            // The string lives for one piece only, so every piece pays for an allocation and its
            // release within the timed part. That cost is what RunPiecesIntoBuffer avoids.
            const std::string out = ConvertWidth(piece, mode, encoding);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // One iteration goes through all the pieces, so it counts as the size of the whole text and
    // not of one piece.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void RunPiecesIntoBuffer(benchmark::State& state, ConvertMode mode, const std::string& input,
                         TextEncoding encoding = TextEncoding::Gbk)
{
    const std::vector<std::string_view> pieces = Pieces(input);
    // Declared outside both loops so that it lasts over the pieces and the iterations. Moved
    // inside, it would be set up again for every piece, and the comparison with
    // RunPiecesIntoStrings would lose its point.
    WidthBuffer buffer;
    for (auto _ : state) {
        for (std::string_view piece : pieces) {
            // The default selection is spelled out because the buffer comes after it. The view is
            // used before the next piece goes into the same buffer and is not kept beyond that.
            const std::string_view out = ConvertWidthInto(piece, mode, encoding, WidthSelection(), buffer);
            benchmark::DoNotOptimize(out.data());
            // The buffer outlives the loop body and the next piece writes over it. This makes the
            // compiler treat the bytes as read, so the stores cannot be left out.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_PiecesToFullIntoStrings(benchmark::State& state)
{
    RunPiecesIntoStrings(state, ConvertMode::HalfToFull, MixedText());
}
void BM_PiecesToFullIntoBuffer(benchmark::State& state)
{
    RunPiecesIntoBuffer(state, ConvertMode::HalfToFull, MixedText());
}
// The narrowing pair reads the full-width text, so that there is something to narrow in it.
void BM_PiecesToHalfIntoStrings(benchmark::State& state)
{
    RunPiecesIntoStrings(state, ConvertMode::FullToHalf, FullWidthText());
}
void BM_PiecesToHalfIntoBuffer(benchmark::State& state)
{
    RunPiecesIntoBuffer(state, ConvertMode::FullToHalf, FullWidthText());
}

void BM_PiecesToFullBig5IntoStrings(benchmark::State& state)
{
    RunPiecesIntoStrings(state, ConvertMode::HalfToFull, MixedBig5Text(), TextEncoding::Big5);
}
void BM_PiecesToFullBig5IntoBuffer(benchmark::State& state)
{
    RunPiecesIntoBuffer(state, ConvertMode::HalfToFull, MixedBig5Text(), TextEncoding::Big5);
}
void BM_PiecesToHalfBig5IntoStrings(benchmark::State& state)
{
    RunPiecesIntoStrings(state, ConvertMode::FullToHalf, FullWidthBig5Text(), TextEncoding::Big5);
}
void BM_PiecesToHalfBig5IntoBuffer(benchmark::State& state)
{
    RunPiecesIntoBuffer(state, ConvertMode::FullToHalf, FullWidthBig5Text(), TextEncoding::Big5);
}

// Counting what a conversion would change, on the text that conversion is
// given; the text is read in place, so there is no copy to leave out.
void RunCounter(benchmark::State& state, ConvertMode mode, TextEncoding encoding, const std::string& input)
{
    // Kept outside the loop because the counter below needs it once the timing is over.
    std::uint64_t total = 0;
    for (auto _ : state) {
        const WidthCounts counts = CountWidthChanges(input, mode, encoding);
        total = counts.Total();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // Changes per input byte, not per character. In GBK a full-width character takes two bytes, so
    // a text in which every one changed would show 0.5; in UTF-8, at three bytes each, about 0.33.
    state.counters["changed/in"] = static_cast<double>(total) / static_cast<double>(input.size());
}

void BM_CountToFullWidth(benchmark::State& state)
{
    RunCounter(state, ConvertMode::HalfToFull, TextEncoding::Gbk, MixedText());
}
void BM_CountToHalfWidth(benchmark::State& state)
{
    RunCounter(state, ConvertMode::FullToHalf, TextEncoding::Gbk, FullWidthText());
}
void BM_CountToFullWidthBig5(benchmark::State& state)
{
    RunCounter(state, ConvertMode::HalfToFull, TextEncoding::Big5, MixedBig5Text());
}
void BM_CountToHalfWidthBig5(benchmark::State& state)
{
    RunCounter(state, ConvertMode::FullToHalf, TextEncoding::Big5, FullWidthBig5Text());
}
void BM_CountToFullWidthUtf8(benchmark::State& state)
{
    RunCounter(state, ConvertMode::HalfToFull, TextEncoding::Utf8, MixedUtf8Text());
}
void BM_CountToHalfWidthUtf8(benchmark::State& state)
{
    RunCounter(state, ConvertMode::FullToHalf, TextEncoding::Utf8, FullWidthUtf8Text());
}
// UTF-16 is counted in little-endian only, on the same texts that the little-endian conversions
// read.
void BM_CountToFullWidthUtf16(benchmark::State& state)
{
    RunCounter(state, ConvertMode::HalfToFull, TextEncoding::Utf16Le, MixedUtf16LeText());
}
void BM_CountToHalfWidthUtf16(benchmark::State& state)
{
    RunCounter(state, ConvertMode::FullToHalf, TextEncoding::Utf16Le, FullWidthUtf16LeText());
}

// About 16 MiB that is both well-formed UTF-8 and GBK, so that detection
// reads it all twice: GBK lines that happen to be UTF-8 ("目录", "小时",
// "为:", "谢谢") and UTF-8 lines that happen to be GBK ("café", "Привет мир"),
// which outweigh them.
const std::string& AmbiguousText()
{
    static const std::string text = [] {
        // The bytes are written as escapes so that they do not depend on the encoding the source
        // is compiled in. The literal is split before the C of "25°C" because a hex escape takes
        // in every hex digit that follows: unsplit, B0 and C would be read as one value.
        static const char* const kLines[] = {
            // clang-format off
            "\xC4\xBF\xC2\xBC chapter 1\r\n",       // 目录
            "2 \xD0\xA1\xCA\xB1 15 min\r\n",        // 小时
            "\xCE\xAA: 25\r\n",                     // 为:
            "\xD0\xBB\xD0\xBB, ok\r\n",             // 谢谢
            "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 at 25\xC2\xB0""C\r\n",
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\r\n",  // Привет мир
            "static int count = 0; // plain ASCII between them\r\n",
            // clang-format on
        };
        std::string t;
        // The loop stops at the first line that reaches the corpus size, so the text overshoots by
        // less than one line. The longest line is 51 bytes, so 64 spare bytes are enough to avoid
        // growing the string.
        t.reserve(tavrel_bench::kCorpusBytes + 64);
        // Takes the seven lines in turn and always appends whole ones, so no character is cut at
        // the end, which would make the text ill-formed as UTF-8.
        for (std::size_t k = 0; t.size() < tavrel_bench::kCorpusBytes; ++k)
            t += kLines[k % (sizeof kLines / sizeof kLines[0])];
        return t;
    }();
    return text;
}

// The mixed GBK text with its hanzi moved into Big5's first level (leads
// A4-C6) and its Chinese punctuation given Big5's codes: text that GBK reads
// too, so that detection weighs both readings over all of it.
const std::string& DetectionBig5Text()
{
    static const std::string text = [] {
        const std::string& gbk = MixedText();
        std::string t;
        // Enough for the whole result: an ASCII byte stays one byte, and a pair becomes two bytes
        // or none.
        t.reserve(gbk.size());
        for (std::size_t i = 0; i < gbk.size(); ++i) {
            const unsigned char lead = static_cast<unsigned char>(gbk[i]);
            // ASCII is the same in both encodings, so it is copied as it is, line ends included.
            if (lead < 0x80) {
                t += gbk[i];
                continue;
            }
            // A lead byte at the very end has no trail to go with it and is left out.
            if (i + 1 == gbk.size())
                break;
            // The index moves on here so that the trail is not taken for a character of its own.
            // GBK trails can lie below 80, where the test above would read them as ASCII.
            const unsigned char trail = static_cast<unsigned char>(gbk[++i]);
            if (lead >= 0xB0) {
                // The remainder folds the leads from B0 up onto the 0x23 leads A4 to C6: B0 gives
                // A4, D2 gives C6, and D3 starts again at A4. The pair D6 D0, for example, becomes
                // A7 D0. The result is other characters, but detection only needs codes that Big5
                // has.
                t += static_cast<char>(0xA4 + (lead - 0xB0) % 0x23);
                t += static_cast<char>(trail);
                continue;
            }
            // ， 。 、 ： “ ” ； ！
            static const unsigned kGbk[] = {0xA3AC, 0xA1A3, 0xA1A2, 0xA3BA, 0xA1B0, 0xA1B1, 0xA3BB, 0xA3A1};
            // Runs parallel to kGbk: entry k here is the Big5 code for the mark at entry k there.
            // An addition has to go into both at the same place, and the count of 8 in the loop
            // has to follow.
            static const unsigned kBig5[] = {0xA141, 0xA143, 0xA142, 0xA147, 0xA1A7, 0xA1A8, 0xA146, 0xA149};
            for (std::size_t k = 0; k < 8; ++k) {
                // The pair A3 AC makes A3AC, found at k = 0, so A1 41 is appended. The codes are
                // all different, so at most one entry matches; a pair with a lead below B0 that is
                // not in the table adds nothing.
                if (kGbk[k] == (unsigned{lead} << 8 | trail)) {
                    t += static_cast<char>(kBig5[k] >> 8);
                    t += static_cast<char>(kBig5[k] & 0xFF);
                }
            }
        }
        return t;
    }();
    return text;
}

// With the chosen code path, or the kernel given.
void RunDetector(benchmark::State& state, const std::string& input, TextEncoding expected,
                 tavrel::detail::Kernel kernel = tavrel::detail::BestKernel())
{
    // The text is read in place and detection does not change it, so unlike in RunConverter there
    // is no copy to make and no clock to stop.
    for (auto _ : state) {
        const TextEncoding found = tavrel::detail::DetectTextEncodingWith(kernel, input);
        benchmark::DoNotOptimize(found);
        // A wrong answer is reported as an error instead of a speed, so a detector that is fast
        // because it misjudges the text cannot show a good figure. The test is one comparison per
        // pass over the whole text.
        if (found != expected)
            state.SkipWithError("detected the wrong encoding");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_DetectUtf8Chinese(benchmark::State& state) { RunDetector(state, MixedUtf8Text(), TextEncoding::Utf8); }
// UTF-8 is the expected answer because the UTF-8 lines outweigh the GBK ones. Changing the lines
// of AmbiguousText can change which answer is right.
void BM_DetectAmbiguous(benchmark::State& state) { RunDetector(state, AmbiguousText(), TextEncoding::Utf8); }

// The loading scan every piece of a file goes through: NUL, 0x1A and LFs
// without a CR.
void BM_ScanTextBytes(benchmark::State& state)
{
    // The UTF-8 text is also what the ScanTextBytes rows for the single code paths read, so this
    // row, which leaves the choice of path to the library, compares with them.
    const std::string& input = MixedUtf8Text();
    for (auto _ : state) {
        const TextByteScan scan = ScanTextBytes(input);
        benchmark::DoNotOptimize(scan.bareLineFeeds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::string& input = MixedText();
    for (auto _ : state) {
        // Allocates a new string each time and frees it at the end of the body, as a converter
        // returning a new string must. BM_MemcpyInto is the copy without that cost.
        std::string copy(input.data(), input.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// ---- each code path, writing into one buffer reused by every iteration:
// no copy of the input, no allocation, so that the instruction sets compare.

using tavrel::detail::Kernel;

// One row of the table below: a converter, the text it reads and what RunInto needs to size its
// output. `convert` writes from the given pointer on and returns the end of what it wrote.
struct IntoConverter {
    const char* name;
    char* (*convert)(Kernel, std::string_view, const WidthSelection&, char*);
    // A function and not a reference to the text, so that setting up the table builds no corpus.
    // The text is made when a benchmark first asks for it.
    const std::string& (*input)();
    // Has to agree with the direction of `convert`: the buffer is sized from it, and the converter
    // is not told how much room there is.
    ConvertMode mode;
    bool utf8;
    // At most one of the two flags is set in a row; with neither, the text is GBK or Big5. The
    // default lets the rows that are not UTF-16 leave it out.
    bool utf16 = false;
};

// The UTF-16 converters take a byte order as well, so it is fixed here to fit the pointer type in
// IntoConverter.
char* ToFullWidthUtf16LeInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return tavrel::detail::ToFullWidthUtf16Into(kernel, Utf16Order::Le, text, selection, out);
}

char* ToHalfWidthUtf16LeInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return tavrel::detail::ToHalfWidthUtf16Into(kernel, Utf16Order::Le, text, selection, out);
}

// This has to stay at namespace scope: the registered benchmarks keep references to its elements
// and run long after RegisterEachCodePath has returned.
const IntoConverter kIntoConverters[] = {
    {"ToFullWidth", tavrel::detail::ToFullWidthInto, MixedText, ConvertMode::HalfToFull, false},
    {"ToHalfWidth", tavrel::detail::ToHalfWidthInto, FullWidthText, ConvertMode::FullToHalf, false},
    {"ToFullWidthBig5", tavrel::detail::ToFullWidthBig5Into, MixedBig5Text, ConvertMode::HalfToFull, false},
    {"ToHalfWidthBig5", tavrel::detail::ToHalfWidthBig5Into, FullWidthBig5Text, ConvertMode::FullToHalf, false},
    {"ToFullWidthUtf8", tavrel::detail::ToFullWidthUtf8Into, MixedUtf8Text, ConvertMode::HalfToFull, true},
    {"ToHalfWidthUtf8", tavrel::detail::ToHalfWidthUtf8Into, FullWidthUtf8Text, ConvertMode::FullToHalf, true},
    {"ToFullWidthUtf16", ToFullWidthUtf16LeInto, MixedUtf16LeText, ConvertMode::HalfToFull, false, true},
    {"ToHalfWidthUtf16", ToHalfWidthUtf16LeInto, FullWidthUtf16LeText, ConvertMode::FullToHalf, false, true},
};

void RunInto(benchmark::State& state, const IntoConverter& converter, Kernel kernel)
{
    const std::string& input = converter.input();
    const WidthSelection everything;
    // The converters get a bare pointer with no size, so the room has to cover the largest output
    // before the first call. UTF-16 has a bound of its own, the other encodings share one, and
    // kStoreSlack is added on top of either.
    const std::size_t room =
        (converter.utf16 ? tavrel::detail::QuickBoundUtf16(input.size(), converter.mode)
                         : tavrel::detail::QuickBound(input.size(), converter.mode, converter.utf8)) +
        tavrel::detail::kStoreSlack;
    WidthBuffer buffer;  // as ConvertWidthInto is given: made once, not zero-filled
    // Reserved once, before the loop, and not again, so `out` stays valid and every iteration
    // writes to the same memory.
    char* const out = buffer.Reserve(room);
    std::size_t outSize = 0;
    for (auto _ : state) {
        char* const end = converter.convert(kernel, input, everything, out);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
        // The length comes from the returned end pointer: the buffer is sized for the worst case
        // and does not tell how much was written.
        outSize = static_cast<std::size_t>(end - out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["out/in"] = static_cast<double>(outSize) / static_cast<double>(input.size());
}

// What the Into figures compare with: a copy into the same kind of buffer,
// made once, so that the two pay the same page faults and advice.
void BM_MemcpyInto(benchmark::State& state)
{
    const std::string& input = MixedText();
    WidthBuffer buffer;
    // No slack here, as memcpy writes exactly the size it is given.
    char* const out = buffer.Reserve(input.size());
    for (auto _ : state) {
        std::memcpy(out, input.data(), input.size());
        benchmark::DoNotOptimize(out);
        // Every iteration writes the same bytes to the same place. Without this the compiler could
        // treat the repeated copies as redundant.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Into/ToFullWidth/avx2 and so on, for the code paths this processor has;
// and DetectTextEncoding/Utf8Chinese/avx2 and so on.
void RegisterEachCodePath()
{
    for (Kernel kernel : tavrel::detail::kKernels) {
        // A code path the processor lacks is not registered at all: running it could stop the
        // program on an illegal instruction.
        if (!tavrel::detail::KernelAvailable(kernel))
            continue;
        const std::string name = tavrel::detail::KernelName(kernel);
        // The kernel is captured by value because the lambda runs from main after this loop has
        // ended. The text is fetched inside the lambda, so registering builds nothing.
        benchmark::RegisterBenchmark(("DetectTextEncoding/Utf8Chinese/" + name).c_str(), [kernel](
                                                                                             benchmark::State& state) {
            RunDetector(state, MixedUtf8Text(), TextEncoding::Utf8, kernel);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DetectTextEncoding/Ambiguous/" + name).c_str(), [kernel](
                                                                                           benchmark::State& state) {
            RunDetector(state, AmbiguousText(), TextEncoding::Utf8, kernel);
        })->Unit(benchmark::kMillisecond);
        // All kernels get the same texts and the same expected answers, so these rows also show a
        // code path that disagrees with the others.
        benchmark::RegisterBenchmark(("DetectTextEncoding/Gbk/" + name).c_str(), [kernel](benchmark::State& state) {
            RunDetector(state, MixedText(), TextEncoding::Gbk, kernel);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DetectTextEncoding/Big5/" + name).c_str(), [kernel](benchmark::State& state) {
            RunDetector(state, DetectionBig5Text(), TextEncoding::Big5, kernel);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ScanTextBytes/" + name).c_str(), [kernel](benchmark::State& state) {
            const std::string& input = MixedUtf8Text();
            for (auto _ : state) {
                const TextByteScan scan = tavrel::detail::ScanTextBytesWith(kernel, input);
                benchmark::DoNotOptimize(scan.bareLineFeeds);
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
        })->Unit(benchmark::kMillisecond);
    }
    // `converter` is bound to an element of kIntoConverters, which is static, so the lambda may
    // hold it by reference; the kernel is copied.
    for (const IntoConverter& converter : kIntoConverters)
        for (Kernel kernel : tavrel::detail::kKernels)
            if (tavrel::detail::KernelAvailable(kernel))
                benchmark::RegisterBenchmark(
                    (std::string("Into/") + converter.name + "/" + tavrel::detail::KernelName(kernel)).c_str(),
                    [&converter, kernel](benchmark::State& state) { RunInto(state, converter, kernel); })
                    ->Unit(benchmark::kMillisecond);
}

}  // namespace

// The names set here are the ones shown in reports and matched by --benchmark_filter; the function
// names appear in neither. Renaming one breaks filters and comparisons with saved results.
BENCHMARK(BM_ToFullWidth)->Name("ToFullWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidth)->Name("ToHalfWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthByTable)->Name("ToFullWidthByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthByTable)->Name("ToHalfWidthByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthBig5)->Name("ToFullWidthBig5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthBig5)->Name("ToHalfWidthBig5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthBig5ByTable)->Name("ToFullWidthBig5ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthBig5ByTable)->Name("ToHalfWidthBig5ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf8)->Name("ToFullWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf8)->Name("ToHalfWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf8ByTable)->Name("ToFullWidthUtf8ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf8ByTable)->Name("ToHalfWidthUtf8ByTable")->Unit(benchmark::kMillisecond);
// The little-endian row gets the plain name and the big-endian one a suffix, so "ToFullWidthUtf16"
// in a report means little-endian.
BENCHMARK(BM_ToFullWidthUtf16Le)->Name("ToFullWidthUtf16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf16Le)->Name("ToHalfWidthUtf16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf16Be)->Name("ToFullWidthUtf16/BigEndian")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf16Be)->Name("ToHalfWidthUtf16/BigEndian")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf16ByTable)->Name("ToFullWidthUtf16ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf16ByTable)->Name("ToHalfWidthUtf16ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthLettersDigits)->Name("ToFullWidth/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthLettersDigits)->Name("ToHalfWidth/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthBig5LettersDigits)->Name("ToFullWidthBig5/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthBig5LettersDigits)->Name("ToHalfWidthBig5/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf8LettersDigits)->Name("ToFullWidthUtf8/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf8LettersDigits)->Name("ToHalfWidthUtf8/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf16LettersDigits)->Name("ToFullWidthUtf16/LettersDigits")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf16LettersDigits)->Name("ToHalfWidthUtf16/LettersDigits")->Unit(benchmark::kMillisecond);
// Named after the function called for each piece: ConvertWidth returns a new string,
// ConvertWidthInto fills the buffer that is kept.
BENCHMARK(BM_PiecesToFullIntoStrings)->Name("ConvertWidth/ToFull/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToFullIntoBuffer)->Name("ConvertWidthInto/ToFull/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToHalfIntoStrings)->Name("ConvertWidth/ToHalf/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToHalfIntoBuffer)->Name("ConvertWidthInto/ToHalf/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToFullBig5IntoStrings)->Name("ConvertWidth/ToFullBig5/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToFullBig5IntoBuffer)->Name("ConvertWidthInto/ToFullBig5/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToHalfBig5IntoStrings)->Name("ConvertWidth/ToHalfBig5/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PiecesToHalfBig5IntoBuffer)->Name("ConvertWidthInto/ToHalfBig5/Pieces")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToFullWidth)->Name("CountWidthChanges/ToFullWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToHalfWidth)->Name("CountWidthChanges/ToHalfWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToFullWidthBig5)->Name("CountWidthChanges/ToFullWidthBig5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToHalfWidthBig5)->Name("CountWidthChanges/ToHalfWidthBig5")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToFullWidthUtf8)->Name("CountWidthChanges/ToFullWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToHalfWidthUtf8)->Name("CountWidthChanges/ToHalfWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToFullWidthUtf16)->Name("CountWidthChanges/ToFullWidthUtf16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountToHalfWidthUtf16)->Name("CountWidthChanges/ToHalfWidthUtf16")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectUtf8Chinese)->Name("DetectTextEncoding/Utf8Chinese")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectAmbiguous)->Name("DetectTextEncoding/Ambiguous")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTextBytes)->Name("ScanTextBytes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Name("Memcpy")->Unit(benchmark::kMillisecond);
// Shares the prefix of the rows added by RegisterEachCodePath, so a filter of ^Into/ lists the
// copy beside the converters it is measured against.
BENCHMARK(BM_MemcpyInto)->Name("Into/Memcpy")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The rows per code path depend on the processor, so they are added at run time, unlike those
    // of the BENCHMARK macros. This has to come before RunSpecifiedBenchmarks, which runs only
    // what is registered by then.
    RegisterEachCodePath();
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows, so anything left is unknown. Stopping here
    // keeps a mistyped filter option from starting the full run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
