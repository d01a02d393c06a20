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

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const tavrel_fuzz::WidthEntries entries{
        "ToFullWidth", "ToHalfWidth", TextEncoding::Gbk,
        [&](const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull ? ToFullWidthByTable(text, selection) : ToHalfWidthByTable(text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull ? tavrel_detail::ToFullWidthWith(kernel, text, selection)
                                          : tavrel_detail::ToHalfWidthWith(kernel, text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return tavrel_detail::CountWidthChangesWith(kernel, text, mode, false, selection);
        },
        {}};
    tavrel_fuzz::CheckWidthEntries(entries, input, selection);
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
    tavrel_fuzz::CheckWholeAndSelected(input, CheckAll);
    return 0;
}
