// libFuzzer target: ToFullWidthBig5 / ToHalfWidthBig5 on the code path
// TAVREL_SIMD names (else the best one) must give byte for byte what the
// row-by-row reference gives, on any bytes, with the whole table and with the selection
// of rows the input starts with; and the counts of what they change must be
// the reference's.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_big5.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

using tavrel_detail::Kernel;
using tavrel_fuzz::Check;
using tavrel_fuzz::CheckCounts;

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const std::string full = ToFullWidthBig5ByTable(input, selection);
    const std::string half = ToHalfWidthBig5ByTable(input, selection);
    // The full-width text is what ToHalfWidth mostly sees.
    const std::string halfOfFull = ToHalfWidthBig5ByTable(full, selection);
    const WidthCounts fullCounts = CountWidthChangesByTable(input, ModeHalfToFull, TextEncoding::Big5, selection);
    const WidthCounts halfCounts = CountWidthChangesByTable(input, ModeFullToHalf, TextEncoding::Big5, selection);
    const WidthCounts halfOfFullCounts = CountWidthChangesByTable(full, ModeFullToHalf, TextEncoding::Big5, selection);
    const Kernel kernel = tavrel_detail::BestKernel();  // checked by ChooseKernel
    Check("ToFullWidthBig5", kernel, input, full, tavrel_detail::ToFullWidthBig5With(kernel, input, selection));
    Check("ToHalfWidthBig5", kernel, input, half, tavrel_detail::ToHalfWidthBig5With(kernel, input, selection));
    Check("ToHalfWidthBig5 of full width", kernel, full, halfOfFull,
          tavrel_detail::ToHalfWidthBig5With(kernel, full, selection));
    CheckCounts("ToFullWidthBig5", kernel, input, selection, fullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeHalfToFull, TextEncoding::Big5, selection));
    CheckCounts("ToHalfWidthBig5", kernel, input, selection, halfCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeFullToHalf, TextEncoding::Big5, selection));
    CheckCounts("ToHalfWidthBig5 of full width", kernel, full, selection, halfOfFullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, full, ModeFullToHalf, TextEncoding::Big5, selection));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tavrel_fuzz::ChooseKernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckAll(input, WidthSelection());
    if (size >= tavrel_fuzz::kSelectionBytes)
        CheckAll(input.substr(tavrel_fuzz::kSelectionBytes), tavrel_fuzz::SelectionFromBytes(data));
    return 0;
}
