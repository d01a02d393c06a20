// libFuzzer target: ToFullWidthUtf16 / ToHalfWidthUtf16 in both byte orders,
// on the code path TAVREL_SIMD names (else the best one), must give byte for
// byte what the row-by-row reference gives, on any bytes (an odd last one
// included), with the whole table and with the selection of rows the input
// starts with; the counts of what they change must be the reference's, and
// the one entry's UTF-16 encodings must give the same.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_utf16.h"
#include "convert/width_utf16_paths.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"

namespace {

using tavrel_detail::Kernel;
using tavrel_fuzz::Check;
using tavrel_fuzz::CheckCounts;

void CheckOrder(const std::string& input, Utf16Order order, const WidthSelection& selection)
{
    const TextEncoding encoding = order == Utf16Order::Le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    const std::string full = ToFullWidthUtf16ByTable(input, order, selection);
    const std::string half = ToHalfWidthUtf16ByTable(input, order, selection);
    const std::string halfOfFull = ToHalfWidthUtf16ByTable(full, order, selection);
    const Kernel kernel = tavrel_detail::BestKernel();  // checked by ChooseKernel
    const bool le = order == Utf16Order::Le;
    Check(le ? "ToFullWidthUtf16 LE" : "ToFullWidthUtf16 BE", kernel, input, full,
          tavrel_detail::ToFullWidthUtf16With(kernel, order, input, selection));
    Check(le ? "ToHalfWidthUtf16 LE" : "ToHalfWidthUtf16 BE", kernel, input, half,
          tavrel_detail::ToHalfWidthUtf16With(kernel, order, input, selection));
    Check(le ? "ToHalfWidthUtf16 LE of full width" : "ToHalfWidthUtf16 BE of full width", kernel, full, halfOfFull,
          tavrel_detail::ToHalfWidthUtf16With(kernel, order, full, selection));
    Check("ConvertWidth to full width", kernel, input, full, ConvertWidth(input, ModeHalfToFull, encoding, selection));
    Check("ConvertWidth to half width", kernel, input, half, ConvertWidth(input, ModeFullToHalf, encoding, selection));
    CheckCounts(le ? "ToFullWidthUtf16 LE" : "ToFullWidthUtf16 BE", kernel, input, selection,
                CountWidthChangesByTable(input, ModeHalfToFull, encoding, selection),
                tavrel_detail::CountToFullWidthUtf16With(kernel, order, input, selection));
    CheckCounts(le ? "ToHalfWidthUtf16 LE" : "ToHalfWidthUtf16 BE", kernel, input, selection,
                CountWidthChangesByTable(input, ModeFullToHalf, encoding, selection),
                tavrel_detail::CountToHalfWidthUtf16With(kernel, order, input, selection));
    CheckCounts(le ? "ToHalfWidthUtf16 LE of full width" : "ToHalfWidthUtf16 BE of full width", kernel, full,
                selection, CountWidthChangesByTable(full, ModeFullToHalf, encoding, selection),
                tavrel_detail::CountToHalfWidthUtf16With(kernel, order, full, selection));
}

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    CheckOrder(input, Utf16Order::Le, selection);
    CheckOrder(input, Utf16Order::Be, selection);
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
