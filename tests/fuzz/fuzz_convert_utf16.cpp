// libFuzzer target: ToFullWidthUtf16 / ToHalfWidthUtf16 in both byte orders,
// on the code path TAVREL_SIMD names (else the best one), must give byte for
// byte what the row-by-row reference gives, on any bytes (an odd last one
// included), with the whole table and with the selection of rows the input
// starts with; the counts of what they change must be the reference's, the
// one entry's UTF-16 encodings and ConvertWidthInto must give the same, and
// the text streamed in pieces (fuzz_pieces.h) must join to the whole text's
// reference.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_utf16.h"
#include "convert/width_utf16_paths.h"

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_pieces.h"

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;

std::string ByTable(const std::string& text, ConvertMode mode, Utf16Order order, const WidthSelection& selection)
{
    return mode == ConvertMode::HalfToFull ? ToFullWidthUtf16ByTable(text, order, selection)
                                           : ToHalfWidthUtf16ByTable(text, order, selection);
}

// The byte order names the entries in a failure, as in "ToFullWidthUtf16 LE".
void CheckOrder(const std::string& input, Utf16Order order, const WidthSelection& selection)
{
    const TextEncoding encoding = order == Utf16Order::Le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    const std::string suffix = order == Utf16Order::Le ? " LE" : " BE";
    const tavrel_fuzz::WidthEntries entries{
        "ToFullWidthUtf16" + suffix,
        "ToHalfWidthUtf16" + suffix,
        encoding,
        [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, order, selection); },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull
                       ? tavrel::detail::ToFullWidthUtf16With(kernel, order, text, selection)
                       : tavrel::detail::ToHalfWidthUtf16With(kernel, order, text, selection);
        },
        [&](Kernel kernel, const std::string& text, ConvertMode mode) {
            return mode == ConvertMode::HalfToFull
                       ? tavrel::detail::CountToFullWidthUtf16With(kernel, order, text, selection)
                       : tavrel::detail::CountToHalfWidthUtf16With(kernel, order, text, selection);
        },
        [&](const std::string& text, ConvertMode mode) { return ConvertWidth(text, mode, encoding, selection); }};
    tavrel_fuzz::CheckWidthEntries(entries, input, selection);
}

void CheckAll(const std::string& input, const WidthSelection& selection)
{
    CheckOrder(input, Utf16Order::Le, selection);
    CheckOrder(input, Utf16Order::Be, selection);
}

void CheckPieces(const std::string& input, const WidthSelection& selection, const tavrel_fuzz::PieceOptions& options)
{
    for (const Utf16Order order : {Utf16Order::Le, Utf16Order::Be})
        tavrel_fuzz::CheckPieces(
            order == Utf16Order::Le ? "UTF-16 LE" : "UTF-16 BE",
            order == Utf16Order::Le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be,
            [&](const std::string& text, ConvertMode mode) { return ByTable(text, mode, order, selection); }, input,
            selection, options);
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
