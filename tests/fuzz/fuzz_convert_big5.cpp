// libFuzzer target: ToFullWidthBig5 / ToHalfWidthBig5 on the code path
// TAVREL_SIMD names (else the best one) must give byte for byte what the
// row-by-row reference gives, on any bytes, with the whole table and with the selection
// of rows the input starts with, and so must ConvertWidthInto; the counts of
// what they change must be the reference's; and the text streamed in pieces
// (fuzz_pieces.h) must join to the whole text's reference.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_big5.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_pieces.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;

std::string ByTable(const std::string& text, ConvertMode mode, const WidthSelection& selection)
{
    return mode == ConvertMode::HalfToFull ? ToFullWidthBig5ByTable(text, selection)
                                           : ToHalfWidthBig5ByTable(text, selection);
}

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const tavrel_fuzz::WidthEntries entries{
        "ToFullWidthBig5",
        "ToHalfWidthBig5",
        TextEncoding::Big5,
        [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, selection); },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull ? tavrel::detail::ToFullWidthBig5With(kernel, text, selection)
                                                   : tavrel::detail::ToHalfWidthBig5With(kernel, text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return tavrel::detail::CountWidthChangesWith(kernel, text, mode, TextEncoding::Big5, selection);
        },
        {}};
    tavrel_fuzz::CheckWidthEntries(entries, input, selection);
}

void CheckPieces(const std::string& input, const WidthSelection& selection, const tavrel_fuzz::PieceOptions& options)
{
    tavrel_fuzz::CheckPieces(
        "Big5", TextEncoding::Big5,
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
