// libFuzzer target: every code path of ToFullWidthUtf8 / ToHalfWidthUtf8 must
// give byte for byte what the row-by-row reference gives, on any bytes; and
// encoding detection must not fault.
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/width_utf8.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

using tavrel_detail::Kernel;
using tavrel_fuzz::Check;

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
