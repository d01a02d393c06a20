// libFuzzer target: every code path of ToFullWidth / ToHalfWidth must give
// byte for byte what the row-by-row reference gives, on any bytes.
#include "convert/simd.h"
#include "convert/width_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tavrel_detail::Kernel;

void PrintHex(const char* label, const std::string& bytes)
{
    std::fprintf(stderr, "%s (%zu bytes):", label, bytes.size());
    for (unsigned char b : bytes)
        std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
}

void Check(const char* what, Kernel kernel, const std::string& input, const std::string& expected,
           const std::string& actual)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s differs from the reference (kernel %d)\n", what, static_cast<int>(kernel));
    PrintHex("input", input);
    PrintHex("expected", expected);
    PrintHex("actual", actual);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string full = ToFullWidthByTable(input);
    const std::string half = ToHalfWidthByTable(input);
    // The full-width text is what ToHalfWidth mostly sees.
    const std::string halfOfFull = ToHalfWidthByTable(full);
    for (Kernel kernel : {Kernel::Scalar, Kernel::Sse2, Kernel::Ssse3}) {
        if (!tavrel_detail::KernelAvailable(kernel))
            continue;
        Check("ToFullWidth", kernel, input, full, tavrel_detail::ToFullWidthWith(kernel, input));
        Check("ToHalfWidth", kernel, input, half, tavrel_detail::ToHalfWidthWith(kernel, input));
        Check("ToHalfWidth of full width", kernel, full, halfOfFull, tavrel_detail::ToHalfWidthWith(kernel, full));
    }
    return 0;
}
