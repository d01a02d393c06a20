// libFuzzer target: ToFullWidth / ToHalfWidth on the code path TAVREL_SIMD
// names (else the best one) must give byte for byte what the row-by-row
// reference gives, on any bytes, with the whole table and with the selection
// of rows the input starts with, and so must ConvertWidthInto; the counts of
// what they change must be the reference's; and the text streamed in pieces
// (fuzz_pieces.h) must join to the whole text's reference.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_table.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_pieces.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;

std::string ByTable(const std::string& text, ConvertMode mode, const WidthSelection& selection)
{
    return mode == ConvertMode::HalfToFull ? ToFullWidthByTable(text, selection) : ToHalfWidthByTable(text, selection);
}

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const tavrel_fuzz::WidthEntries entries{
        "ToFullWidth",
        "ToHalfWidth",
        TextEncoding::Gbk,
        [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, selection); },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull ? tavrel::detail::ToFullWidthWith(kernel, text, selection)
                                                   : tavrel::detail::ToHalfWidthWith(kernel, text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return tavrel::detail::CountWidthChangesWith(kernel, text, mode, false, selection);
        },
        {}};
    tavrel_fuzz::CheckWidthEntries(entries, input, selection);
}

void CheckPieces(const std::string& input, const WidthSelection& selection, const tavrel_fuzz::PieceOptions& options)
{
    tavrel_fuzz::CheckPieces(
        "GBK", TextEncoding::Gbk,
        [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, selection); }, input, selection,
        options);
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
    tavrel_fuzz::CheckWithPieceOptions(input, CheckPieces);
    return 0;
}
