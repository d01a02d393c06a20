// What the fuzz targets do when a converter and its reference disagree: print
// a reproducer in hex and abort, so that libFuzzer keeps the input.
#pragma once

#include "convert/simd.h"
#include "convert/width_selection.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrel_fuzz {

inline void PrintHex(const char* label, const std::string& bytes)
{
    std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
    for (unsigned char b : bytes)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
}

inline void Check(const char* what, tavrel_detail::Kernel kernel, const std::string& input,
                  const std::string& expected, const std::string& actual)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s differs from the reference (kernel %s)\n", what, tavrel_detail::KernelName(kernel));
    PrintHex("input", input);
    PrintHex("expected", expected);
    PrintHex("actual", actual);
    std::abort();
}

inline void CheckCounts(const char* what, tavrel_detail::Kernel kernel, const std::string& input,
                        const WidthSelection& selection, const WidthCounts& expected, const WidthCounts& actual)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s counts differ from the reference (kernel %s, rows %016llx %016llx)\n", what,
                 tavrel_detail::KernelName(kernel), static_cast<unsigned long long>(selection.Bits()[1]),
                 static_cast<unsigned long long>(selection.Bits()[0]));
    PrintHex("input", input);
    for (int c = 0; c < kCharClassCount; ++c)
        std::fprintf(stderr, "%s: expected %llu, actual %llu\n", CharClassName(static_cast<CharClass>(c)),
                     static_cast<unsigned long long>(expected.byClass[c]),
                     static_cast<unsigned long long>(actual.byClass[c]));
    std::abort();
}

// Each run fuzzes one code path, the one the converters pick, which
// TAVREL_SIMD names; scripts/test.sh splits its time among them. Called from
// LLVMFuzzerInitialize: with TAVREL_FUZZ_LIST_KERNELS set, prints the paths
// this machine can run, one name a line, and exits; a TAVREL_SIMD naming one
// it cannot run ends the run, so that no other is fuzzed in its place.
inline void ChooseKernel()
{
    using namespace tavrel_detail;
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
constexpr std::size_t kSelectionBytes = (kWidthRows + 7) / 8;

inline WidthSelection SelectionFromBytes(const std::uint8_t* data)
{
    WidthSelection selection;
    for (int row = 0; row < kWidthRows; ++row)
        selection.Set(row, (data[row / 8] >> (row % 8)) & 1);
    return selection;
}

}  // namespace tavrel_fuzz
