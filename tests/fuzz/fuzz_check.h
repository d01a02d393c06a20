// What the fuzz targets do when a converter and its reference disagree: print
// a reproducer in hex and abort, so that libFuzzer keeps the input.
#pragma once

#include "convert/simd.h"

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
    std::fprintf(stderr, "%s differs from the reference (kernel %d)\n", what, static_cast<int>(kernel));
    PrintHex("input", input);
    PrintHex("expected", expected);
    PrintHex("actual", actual);
    std::abort();
}

}  // namespace tavrel_fuzz
