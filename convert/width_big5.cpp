// WidthTableBig5 and the one-pass Big5 converters: GBK's rule with Big5's
// table (see width_gbk.cpp for why the row-by-row definition comes down to
// one step per character). A row Big5 has no form for is simply never
// applied.
#include "convert/width_big5.h"

#include "big5_codes.h"
#include "big5_steps.h"
#include "width_codec.h"
#include "width_rows.h"

namespace tavrel {

using namespace detail;

namespace {

// Has to equal the 95 in the type of WidthTableBig5: MakeTable returns an array of kRows pairs,
// and one of another size would not compile there.
constexpr int kRows = kWidthRows;

// Lays the codes out as text bytes, lead byte first, so that row r sits at 2 * r: a code of 0xA149
// becomes A1 49. A row without a form has code 0 and leaves two zero bytes, which keeps the
// offsets regular.
constexpr std::array<char, 2 * kRows> MakeFullBytes()
{
    std::array<char, 2 * kRows> bytes{};
    for (int row = 0; row < kRows; ++row) {
        bytes[2 * row] = static_cast<char>(kBig5FullCodes[row] >> 8);
        bytes[2 * row + 1] = static_cast<char>(kBig5FullCodes[row] & 0xFF);
    }
    return bytes;
}

// The table's full-width views point into this array, so it needs static storage and must be
// defined ahead of the table.
constexpr std::array<char, 2 * kRows> kFullBytes = MakeFullBytes();

constexpr std::array<WidthPair, kRows> MakeTable()
{
    std::array<WidthPair, kRows> table{};
    for (int row = 0; row < kRows; ++row) {
        const std::string_view half(RowHalfBytes(row), RowHalfSize(row));
        // A missing form becomes an empty view, not a view of the two zero bytes, so that it
        // cannot be taken for text. The half-width size comes from RowHalfSize because the space
        // row stands for three bytes and the others for one.
        const std::string_view full =
            kBig5FullCodes[row] == 0 ? std::string_view() : std::string_view(kFullBytes.data() + 2 * row, 2);
        table[row] = {half, full};
    }
    return table;
}

}  // namespace

// Constant-initialised, so that a converter called during another file's
// static initialisation finds it filled in.
constexpr std::array<WidthPair, 95> WidthTableBig5 = MakeTable();

namespace detail {

using Big5 = WidthCodec<Big5Width>;

// No hand-written SSE2 loops: a processor with SSE2 alone takes the scalar steps.
const VectorLoops<EveryRow>* Big5Loops(Kernel kernel, const EveryRow& sel)
{
    return kernel == Kernel::Scalar || kernel == Kernel::Sse2 ? nullptr : Big5WideLoops(kernel, sel);
}

const VectorLoops<SomeRows>* Big5Loops(Kernel kernel, const SomeRows& sel)
{
    return kernel == Kernel::Scalar || kernel == Kernel::Sse2 ? nullptr : Big5WideLoops(kernel, sel);
}

// The With functions take the kernel from the caller, so one code path can be run on purpose; the
// public converters below pass BestKernel().
std::string ToFullWidthBig5With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Big5::ToFull(kernel, text, selection);
}

std::string ToHalfWidthBig5With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Big5::ToHalf(kernel, text, selection);
}

// Without a selection the call goes to the codec's separate Every entry and does not build a
// default WidthSelection.
std::string ToFullWidthBig5With(Kernel kernel, std::string_view text) { return Big5::ToFullEvery(kernel, text); }
std::string ToHalfWidthBig5With(Kernel kernel, std::string_view text) { return Big5::ToHalfEvery(kernel, text); }

// No size travels with out, so its room is the caller's to ensure: the vector loops ask for the
// converted text plus kStoreSlack.
char* ToFullWidthBig5Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Big5::ToFullInto(kernel, text, selection, out);
}

char* ToHalfWidthBig5Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Big5::ToHalfInto(kernel, text, selection, out);
}

}  // namespace detail

// The With function sees text through a view, which stays valid because the parameter lives until
// the call has returned its own string.
std::string ToFullWidthBig5(std::string text) { return ToFullWidthBig5With(BestKernel(), text); }
std::string ToHalfWidthBig5(std::string text) { return ToHalfWidthBig5With(BestKernel(), text); }

std::string ToFullWidthBig5(std::string text, const WidthSelection& selection)
{
    return ToFullWidthBig5With(BestKernel(), text, selection);
}

std::string ToHalfWidthBig5(std::string text, const WidthSelection& selection)
{
    return ToHalfWidthBig5With(BestKernel(), text, selection);
}

// Takes no kernel, unlike the converters above. text is moved on because it is not used again
// here.
std::string ToFullWidthBig5ByTable(std::string text, const WidthSelection& selection)
{
    return Big5::ToFullByTable(std::move(text), selection);
}

std::string ToHalfWidthBig5ByTable(std::string text, const WidthSelection& selection)
{
    return Big5::ToHalfByTable(std::move(text), selection);
}

// The table path has no Every entry, so this one forwards a default-constructed selection to the
// overload above.
std::string ToFullWidthBig5ByTable(std::string text)
{
    return ToFullWidthBig5ByTable(std::move(text), WidthSelection());
}
std::string ToHalfWidthBig5ByTable(std::string text)
{
    return ToHalfWidthBig5ByTable(std::move(text), WidthSelection());
}

}  // namespace tavrel
