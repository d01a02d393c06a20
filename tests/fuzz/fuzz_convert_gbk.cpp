// libFuzzer target: ToFullWidth / ToHalfWidth on the code path TAVREL_SIMD
// names (else the best one) must give byte for byte what the row-by-row
// reference gives, on any bytes, with the whole table and with the selection
// of rows the input starts with; and the counts of what they change must be
// the reference's.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_table.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

using tavrel_detail::Kernel;
using tavrel_fuzz::Check;
using tavrel_fuzz::CheckCounts;

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const std::string full = ToFullWidthByTable(input, selection);
    const std::string half = ToHalfWidthByTable(input, selection);
    // The full-width text is what ToHalfWidth mostly sees.
    const std::string halfOfFull = ToHalfWidthByTable(full, selection);
    const WidthCounts fullCounts = CountWidthChangesByTable(input, ModeHalfToFull, TextEncoding::Gbk, selection);
    const WidthCounts halfCounts = CountWidthChangesByTable(input, ModeFullToHalf, TextEncoding::Gbk, selection);
    const WidthCounts halfOfFullCounts = CountWidthChangesByTable(full, ModeFullToHalf, TextEncoding::Gbk, selection);
    const Kernel kernel = tavrel_detail::BestKernel();  // checked by ChooseKernel
    Check("ToFullWidth", kernel, input, full, tavrel_detail::ToFullWidthWith(kernel, input, selection));
    Check("ToHalfWidth", kernel, input, half, tavrel_detail::ToHalfWidthWith(kernel, input, selection));
    Check("ToHalfWidth of full width", kernel, full, halfOfFull,
          tavrel_detail::ToHalfWidthWith(kernel, full, selection));
    CheckCounts("ToFullWidth", kernel, input, selection, fullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeHalfToFull, false, selection));
    CheckCounts("ToHalfWidth", kernel, input, selection, halfCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeFullToHalf, false, selection));
    CheckCounts("ToHalfWidth of full width", kernel, full, selection, halfOfFullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, full, ModeFullToHalf, false, selection));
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
