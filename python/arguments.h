// The module's arguments read into the engine's choices, refused with the
// command-line tool's own messages.
#pragma once

#include <string>
#include <string_view>

#include <pybind11/pybind11.h>

#include "batch/text_loading.h"
#include "cli/options.h"
#include "convert/width_selection.h"

namespace pytavrel {

namespace py = pybind11;

// Raises ValueError with the whole of `message`, NULs and all.
[[noreturn]] void RaiseValueError(const std::string& message);

// Reads `value` as tavrel-cli's option --`longName` would into `options`;
// ValueError with the option's own message when it cannot.
void ApplyOption(std::string_view longName, const std::string& value, cli::Options& options);

// `value`, which must be a str; TypeError naming `what` else.
std::string StringArgument(const py::object& value, const char* what);

// "to_full" (ConvertMode::HalfToFull) or "to_half" (FullToHalf); ValueError else.
tavrel::ConvertMode ModeNamed(const py::object& direction);

// The rows that `only` (None for every class, a name or names separated by
// commas, or an iterable of names) less the characters of `keep` select;
// ValueError for an unknown class, a kept character outside the table or a
// choice that leaves no row, TypeError for other types.
tavrel::WidthSelection SelectionOf(const py::object& only, const py::object& keep);

// "auto", "gbk", "big5", "utf-8" and the other spellings --encoding takes.
tavrel::EncodingChoice EncodingNamed(const py::object& name);

// The name Python's codecs know the encoding by: "gbk", "utf-8", "big5",
// "utf-16-le", "utf-16-be", so that bytes.decode() takes it.
const char* CodecName(tavrel::TextEncoding encoding);

// The counts by class name, and "total".
py::dict CountsDict(const tavrel::WidthCounts& counts);

}  // namespace pytavrel
