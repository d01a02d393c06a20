// libFuzzer target: every code path of ToFullWidthUtf8 / ToHalfWidthUtf8 must
// give byte for byte what the row-by-row reference gives, on any bytes; and
// encoding detection must not fault.
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/width_utf8.h"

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
    (void)DetectTextEncoding(input);
    (void)HasUtf16Or32ByteOrderMark(input);
    const std::string full = ToFullWidthUtf8ByTable(input);
    const std::string half = ToHalfWidthUtf8ByTable(input);
    const std::string halfOfFull = ToHalfWidthUtf8ByTable(full);
    for (Kernel kernel : {Kernel::Scalar, Kernel::Sse2, Kernel::Ssse3}) {
        if (!tavrel_detail::KernelAvailable(kernel))
            continue;
        Check("ToFullWidthUtf8", kernel, input, full, tavrel_detail::ToFullWidthUtf8With(kernel, input));
        Check("ToHalfWidthUtf8", kernel, input, half, tavrel_detail::ToHalfWidthUtf8With(kernel, input));
        Check("ToHalfWidthUtf8 of full width", kernel, full, halfOfFull,
              tavrel_detail::ToHalfWidthUtf8With(kernel, full));
    }
    return 0;
}
