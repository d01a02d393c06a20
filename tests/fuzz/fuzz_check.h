// What the fuzz targets share: the checks of one encoding's converters
// against their row-by-row reference, and what they do when the two disagree:
// print a reproducer in hex and abort, so that libFuzzer keeps the input.
#pragma once

#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/width_buffer.h"
#include "convert/width_selection.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tavrel_fuzz {

inline void PrintHex(const char* label, const std::string& bytes)
{
    std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
    for (unsigned char b : bytes)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
}

inline void Check(const char* what, tavrel::detail::Kernel kernel, const std::string& input,
                  const std::string& expected, const std::string& actual)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s differs from the reference (kernel %s)\n", what, tavrel::detail::KernelName(kernel));
    PrintHex("input", input);
    PrintHex("expected", expected);
    PrintHex("actual", actual);
    std::abort();
}

inline void CheckCounts(const char* what, tavrel::detail::Kernel kernel, const std::string& input,
                        const tavrel::WidthSelection& selection, const tavrel::WidthCounts& expected,
                        const tavrel::WidthCounts& actual)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s counts differ from the reference (kernel %s, rows %016llx %016llx)\n", what,
                 tavrel::detail::KernelName(kernel), static_cast<unsigned long long>(selection.Bits()[1]),
                 static_cast<unsigned long long>(selection.Bits()[0]));
    PrintHex("input", input);
    for (int c = 0; c < tavrel::kCharClassCount; ++c)
        std::fprintf(
            stderr, "%s: expected %llu, actual %llu\n", tavrel::CharClassName(static_cast<tavrel::CharClass>(c)),
            static_cast<unsigned long long>(expected.byClass[c]), static_cast<unsigned long long>(actual.byClass[c]));
    std::abort();
}

// Each run fuzzes one code path, the one the converters pick, which
// TAVREL_SIMD names; scripts/test.sh splits its time among them. Called from
// LLVMFuzzerInitialize: with TAVREL_FUZZ_LIST_KERNELS set, prints the paths
// this machine can run, one name a line, and exits; a TAVREL_SIMD naming one
// it cannot run ends the run, so that no other is fuzzed in its place.
inline void ChooseKernel()
{
    using namespace tavrel::detail;
    std::string value;
    if (platform::EnvironmentValue("TAVREL_FUZZ_LIST_KERNELS", value)) {
        for (Kernel kernel : kKernels)
            if (KernelAvailable(kernel))
                std::printf("%s\n", KernelName(kernel));
        std::exit(0);
    }
    if (platform::EnvironmentValue("TAVREL_SIMD", value) && !value.empty()) {
        Kernel named;
        if (!KernelNamed(value, named)) {
            std::fprintf(stderr, "TAVREL_SIMD=%s: no such code path\n", value.c_str());
            std::exit(2);
        }
        if (!KernelAvailable(named)) {
            std::fprintf(stderr, "TAVREL_SIMD=%s: %s\n", value.c_str(), KernelMissingReason(named));
            std::exit(2);
        }
    }
    std::fprintf(stderr, "fuzzing the %s code path\n", KernelName(BestKernel()));
}

// An input of at least this many bytes starts with a selection of rows:
// bit r of the first bytes, little end first, is row r.
constexpr std::size_t kSelectionBytes = (tavrel::kWidthRows + 7) / 8;

inline tavrel::WidthSelection SelectionFromBytes(const std::uint8_t* data)
{
    tavrel::WidthSelection selection;
    for (int row = 0; row < tavrel::kWidthRows; ++row)
        selection.Set(row, (data[row / 8] >> (row % 8)) & 1);
    return selection;
}

// One encoding's converters as the targets check them: the row-by-row
// reference and the code path under test, each for a text and a mode
// (ConvertMode::HalfToFull or ConvertMode::FullToHalf), the rows being those of the selection
// the caller binds in.
struct WidthEntries {
    std::string fullName;  // names the converters in a failure
    std::string halfName;
    tavrel::TextEncoding encoding;  // of the reference counts
    std::function<std::string(const std::string& text, tavrel::ConvertMode mode)> byTable;
    std::function<std::string(tavrel::detail::Kernel kernel, const std::string& text, tavrel::ConvertMode mode)> with;
    std::function<tavrel::WidthCounts(tavrel::detail::Kernel kernel, const std::string& text, tavrel::ConvertMode mode)>
        countWith;
    // When set, the public entry, which must give what the reference gives.
    std::function<std::string(const std::string& text, tavrel::ConvertMode mode)> convertWidth;
};

// Both converters on the input, and the half-width one on the full-width text,
// which is what it mostly sees; then the same for the counts.
inline void CheckWidthEntries(const WidthEntries& entries, const std::string& input,
                              const tavrel::WidthSelection& selection)
{
    const std::string full = entries.byTable(input, tavrel::ConvertMode::HalfToFull);
    const std::string half = entries.byTable(input, tavrel::ConvertMode::FullToHalf);
    const std::string halfOfFull = entries.byTable(full, tavrel::ConvertMode::FullToHalf);
    const std::string halfOfFullName = entries.halfName + " of full width";
    const tavrel::detail::Kernel kernel = tavrel::detail::BestKernel();  // checked by ChooseKernel
    Check(entries.fullName.c_str(), kernel, input, full, entries.with(kernel, input, tavrel::ConvertMode::HalfToFull));
    Check(entries.halfName.c_str(), kernel, input, half, entries.with(kernel, input, tavrel::ConvertMode::FullToHalf));
    Check(halfOfFullName.c_str(), kernel, full, halfOfFull,
          entries.with(kernel, full, tavrel::ConvertMode::FullToHalf));
    if (entries.convertWidth) {
        Check("ConvertWidth to full width", kernel, input, full,
              entries.convertWidth(input, tavrel::ConvertMode::HalfToFull));
        Check("ConvertWidth to half width", kernel, input, half,
              entries.convertWidth(input, tavrel::ConvertMode::FullToHalf));
    }
    // The buffer entry as the worker calls it, into one buffer kept from text
    // to text, so that what a longer text left in it would show; and into a
    // new one, sized for this text alone, so that the sanitizer sees a write
    // past what it reserves.
    static tavrel::WidthBuffer reused;
    const auto into = [&](const std::string& text, tavrel::ConvertMode mode, tavrel::WidthBuffer& out) {
        return std::string(tavrel::ConvertWidthInto(text, mode, entries.encoding, selection, out));
    };
    Check("ConvertWidthInto to full width", kernel, input, full, into(input, tavrel::ConvertMode::HalfToFull, reused));
    Check("ConvertWidthInto to half width", kernel, input, half, into(input, tavrel::ConvertMode::FullToHalf, reused));
    Check("ConvertWidthInto to half width of full width", kernel, full, halfOfFull,
          into(full, tavrel::ConvertMode::FullToHalf, reused));
    tavrel::WidthBuffer fresh;
    Check("ConvertWidthInto to full width, new buffer", kernel, input, full,
          into(input, tavrel::ConvertMode::HalfToFull, fresh));
    tavrel::WidthBuffer freshHalf;
    Check("ConvertWidthInto to half width, new buffer", kernel, input, half,
          into(input, tavrel::ConvertMode::FullToHalf, freshHalf));
    CheckCounts(entries.fullName.c_str(), kernel, input, selection,
                tavrel::CountWidthChangesByTable(input, tavrel::ConvertMode::HalfToFull, entries.encoding, selection),
                entries.countWith(kernel, input, tavrel::ConvertMode::HalfToFull));
    CheckCounts(entries.halfName.c_str(), kernel, input, selection,
                tavrel::CountWidthChangesByTable(input, tavrel::ConvertMode::FullToHalf, entries.encoding, selection),
                entries.countWith(kernel, input, tavrel::ConvertMode::FullToHalf));
    CheckCounts(halfOfFullName.c_str(), kernel, full, selection,
                tavrel::CountWidthChangesByTable(full, tavrel::ConvertMode::FullToHalf, entries.encoding, selection),
                entries.countWith(kernel, full, tavrel::ConvertMode::FullToHalf));
}

// Runs check(text, selection) on the whole input with every row, and, when
// the input is long enough, on the rest of it with the rows it starts with.
inline void CheckWholeAndSelected(const std::string& input,
                                  const std::function<void(const std::string&, const tavrel::WidthSelection&)>& check)
{
    check(input, tavrel::WidthSelection());
    if (input.size() >= kSelectionBytes)
        check(input.substr(kSelectionBytes), SelectionFromBytes(reinterpret_cast<const std::uint8_t*>(input.data())));
}

}  // namespace tavrel_fuzz
