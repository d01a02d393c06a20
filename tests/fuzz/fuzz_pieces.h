// The check of the path a large file takes: its text read through a
// PieceReader, cut where FindPieceCut allows, loaded and converted piece by
// piece by ConvertPieces, must join to what the row-by-row reference makes
// of the whole text loaded at once.
#pragma once

#include "batch/text_loading.h"
#include "batch/text_reading.h"
#include "convert/text_encoding.h"
#include "convert/width_selection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fuzz_check.h"

namespace tavrel_fuzz {

// How the text is read: pieces of about `pieceSize` bytes, each read giving
// at most `readLimit` bytes (0: all it is asked for), converted by `helpers`
// threads besides the one that reads.
struct PieceOptions {
    std::size_t pieceSize = 1;
    std::size_t readLimit = 0;
    std::size_t helpers = 0;
};

// The input of the piece check: the selection's bytes (as for
// CheckWholeAndSelected), a byte for the piece size (1 more than its value),
// a byte for the helpers (its value modulo 3) and the reads (a third of its
// value, 0 for whole reads), then the text.
constexpr std::size_t kPieceOptionBytes = kSelectionBytes + 2;

// The reference for one text, encoding and selection: ToFullWidth...ByTable
// for ConvertMode::HalfToFull, ToHalfWidth...ByTable for ConvertMode::FullToHalf.
using ByTable = std::function<std::string(const std::string& text, tavrel::ConvertMode mode)>;

inline std::string InPieces(const std::string& text, tavrel::ConvertMode mode, tavrel::TextEncoding encoding,
                            const tavrel::WidthSelection& selection, const PieceOptions& options, bool& ok)
{
    tavrel::PieceReader reader(
        [&](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            const std::size_t at = static_cast<std::size_t>(offset);
            got = at >= text.size() ? 0 : std::min(size, text.size() - at);
            if (options.readLimit != 0)
                got = std::min(got, options.readLimit);
            std::memcpy(data, text.data() + at, got);
            return std::error_code();
        },
        text.size(), encoding, options.pieceSize);
    std::string joined;
    ok = tavrel::ConvertPieces([&](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode,
                               encoding, options.helpers,
                               [&](std::string_view piece) {
                                   joined += piece;
                                   return true;
                               },
                               nullptr, nullptr, selection);
    return joined;
}

// `input` as a file of that encoding would be streamed: up to where its text
// ends (its first 0x1A or NUL, which the file's scan finds before the pieces
// are read; in UTF-16 a whole number of units), in both directions, and the
// full-width text back to half width, which is where cuts fall among
// characters of two and three bytes.
inline void CheckPieces(const char* name, tavrel::TextEncoding encoding, const ByTable& byTable,
                        const std::string& input, const tavrel::WidthSelection& selection, const PieceOptions& options)
{
    std::string text = input;
    if (tavrel::detail::IsUtf16(encoding))
        text.resize(text.size() / 2 * 2);
    text.resize(tavrel::detail::ScanText(text.data(), text.size(), encoding).end);
    std::string loaded = text;
    tavrel::detail::RewriteLineEnds(loaded, tavrel::detail::ScanText(loaded.data(), loaded.size(), encoding), encoding);
    const std::string full = byTable(loaded, tavrel::ConvertMode::HalfToFull);
    struct Case {
        const char* what;
        const std::string& text;
        tavrel::ConvertMode mode;
        std::string expected;
    };
    const Case cases[] = {
        {"to full width", text, tavrel::ConvertMode::HalfToFull, full},
        {"to half width", text, tavrel::ConvertMode::FullToHalf, byTable(loaded, tavrel::ConvertMode::FullToHalf)},
        {"to half width of full width", full, tavrel::ConvertMode::FullToHalf,
         byTable(full, tavrel::ConvertMode::FullToHalf)}};
    for (const Case& c : cases) {
        bool ok = false;
        const std::string actual = InPieces(c.text, c.mode, encoding, selection, options, ok);
        if (ok && actual == c.expected)
            continue;
        std::fprintf(stderr,
                     "%s in pieces %s %s the whole text's reference (pieces of %zu, reads of %zu, %zu helpers, "
                     "rows %016llx %016llx)\n",
                     name, c.what, ok ? "differs from" : "failed, unlike", options.pieceSize, options.readLimit,
                     options.helpers, static_cast<unsigned long long>(selection.Bits()[1]),
                     static_cast<unsigned long long>(selection.Bits()[0]));
        PrintHex("text", c.text);
        PrintHex("expected", c.expected);
        PrintHex("actual", actual);
        std::abort();
    }
}

// Runs check(text, selection, options) on the rest of an input long enough
// to start with the options.
inline void CheckWithPieceOptions(
    const std::string& input,
    const std::function<void(const std::string&, const tavrel::WidthSelection&, const PieceOptions&)>& check)
{
    if (input.size() < kPieceOptionBytes)
        return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.data());
    PieceOptions options;
    options.pieceSize = 1 + std::size_t{data[kSelectionBytes]};
    options.helpers = data[kSelectionBytes + 1] % 3;
    options.readLimit = data[kSelectionBytes + 1] / 3;
    check(input.substr(kPieceOptionBytes), SelectionFromBytes(data), options);
}

}  // namespace tavrel_fuzz
