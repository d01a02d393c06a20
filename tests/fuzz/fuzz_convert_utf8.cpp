// libFuzzer target: ToFullWidthUtf8 / ToHalfWidthUtf8 on the code path
// TAVREL_SIMD names (else the best one) must give byte for byte what the
// row-by-row reference gives, on any bytes, with the whole table and with the
// selection of rows the input starts with; the counts of what they change
// must be the reference's; and encoding detection must not fault.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/width_utf8.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

using tavrel_detail::Kernel;
using tavrel_fuzz::Check;
using tavrel_fuzz::CheckCounts;

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const std::string full = ToFullWidthUtf8ByTable(input, selection);
    const std::string half = ToHalfWidthUtf8ByTable(input, selection);
    const std::string halfOfFull = ToHalfWidthUtf8ByTable(full, selection);
    const WidthCounts fullCounts = CountWidthChangesByTable(input, ModeHalfToFull, TextEncoding::Utf8, selection);
    const WidthCounts halfCounts = CountWidthChangesByTable(input, ModeFullToHalf, TextEncoding::Utf8, selection);
    const WidthCounts halfOfFullCounts = CountWidthChangesByTable(full, ModeFullToHalf, TextEncoding::Utf8, selection);
    const Kernel kernel = tavrel_detail::BestKernel();  // checked by ChooseKernel
    Check("ToFullWidthUtf8", kernel, input, full, tavrel_detail::ToFullWidthUtf8With(kernel, input, selection));
    Check("ToHalfWidthUtf8", kernel, input, half, tavrel_detail::ToHalfWidthUtf8With(kernel, input, selection));
    Check("ToHalfWidthUtf8 of full width", kernel, full, halfOfFull,
          tavrel_detail::ToHalfWidthUtf8With(kernel, full, selection));
    CheckCounts("ToFullWidthUtf8", kernel, input, selection, fullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeHalfToFull, true, selection));
    CheckCounts("ToHalfWidthUtf8", kernel, input, selection, halfCounts,
                tavrel_detail::CountWidthChangesWith(kernel, input, ModeFullToHalf, true, selection));
    CheckCounts("ToHalfWidthUtf8 of full width", kernel, full, selection, halfOfFullCounts,
                tavrel_detail::CountWidthChangesWith(kernel, full, ModeFullToHalf, true, selection));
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
    (void)DetectTextEncoding(input);
    (void)HasUtf16Or32ByteOrderMark(input);
    CheckAll(input, WidthSelection());
    if (size >= tavrel_fuzz::kSelectionBytes)
        CheckAll(input.substr(tavrel_fuzz::kSelectionBytes), tavrel_fuzz::SelectionFromBytes(data));
    return 0;
}
