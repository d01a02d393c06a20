// libFuzzer target: every code path of ToFullWidth / ToHalfWidth must give
// byte for byte what the row-by-row reference gives, on any bytes.
#include "convert/simd.h"
#include "convert/width_table.h"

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
