// libFuzzer target: ToFullWidthUtf8 / ToHalfWidthUtf8 on the code path
// TAVREL_SIMD names (else the best one) must give byte for byte what the
// row-by-row reference gives, on any bytes, with the whole table and with the
// selection of rows the input starts with, and so must ConvertWidthInto; the
// counts of what they change must be the reference's; the text streamed in
// pieces (fuzz_pieces.h) must join to the whole text's reference; and
// encoding detection must not fault.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/text_encoding.h"
#include "convert/width_utf8.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_pieces.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;

std::string ByTable(const std::string& text, ConvertMode mode, const WidthSelection& selection)
{
    return mode == ConvertMode::HalfToFull ? ToFullWidthUtf8ByTable(text, selection)
                                           : ToHalfWidthUtf8ByTable(text, selection);
}

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    const tavrel_fuzz::WidthEntries entries{
        "ToFullWidthUtf8",
        "ToHalfWidthUtf8",
        TextEncoding::Utf8,
        [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, selection); },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull ? tavrel::detail::ToFullWidthUtf8With(kernel, text, selection)
                                                   : tavrel::detail::ToHalfWidthUtf8With(kernel, text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return tavrel::detail::CountWidthChangesWith(kernel, text, mode, true, selection);
        },
        {}};
    tavrel_fuzz::CheckWidthEntries(entries, input, selection);
}

void CheckPieces(const std::string& input, const WidthSelection& selection, const tavrel_fuzz::PieceOptions& options)
{
    tavrel_fuzz::CheckPieces(
        "UTF-8", TextEncoding::Utf8,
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
    (void)DetectTextEncoding(input);
    (void)HasUtf16Or32ByteOrderMark(input);
    tavrel_fuzz::CheckWholeAndSelected(input, CheckAll);
    tavrel_fuzz::CheckWithPieceOptions(input, CheckPieces);
    return 0;
}
