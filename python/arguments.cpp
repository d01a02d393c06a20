/*
 * Turns Python arguments into the engine's settings by feeding them to the command-line option
 * table, so both front ends share one set of parsing rules. SelectionOf and EncodingNamed check
 * types through StringArgument, let ApplyOption fill a fresh cli::Options and keep only the result
 * they need. Refusals leave as C++ exceptions that pybind11 raises in Python, so callers must hold
 * the interpreter's lock.
 */
#include "arguments.h"

using namespace tavrel;

namespace pytavrel {

void RaiseValueError(const std::string& message)
{
    // Not py::value_error: it passes the message as a C string, which ends
    // at the first NUL that the bad value itself may hold.
    const py::str text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    // A null result means Python has already set its own error, which is passed on in place of the
    // ValueError.
    if (!text)
        throw py::error_already_set();
    PyErr_SetObject(PyExc_ValueError, text.ptr());
    throw py::error_already_set();
}

void ApplyOption(std::string_view longName, const std::string& value, cli::Options& options)
{
    for (const cli::OptionEntry& option : cli::OptionTable()) {
        if (option.longName != longName)
            continue;
        const std::string error = option.apply(value, options);
        if (!error.empty())
            RaiseValueError(error);
        return;
    }
    // The callers pass option names as literals, so a miss here is a mismatch with the table and
    // not a bad user value.
    throw std::logic_error("no option --" + std::string(longName));
}

std::string StringArgument(const py::object& value, const char* what)
{
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(what) + " must be str, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    // A lone surrogate has no UTF-8 form: UnicodeEncodeError, a ValueError.
    Py_ssize_t size = 0;
    // The pointer belongs to the str, so the bytes are copied out by size, which also keeps a NUL
    // inside them.
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (data == nullptr)
        throw py::error_already_set();
    return std::string(data, static_cast<std::size_t>(size));
}

ConvertMode ModeNamed(const py::object& direction)
{
    const std::string name = StringArgument(direction, "direction");
    if (name == "to_full")
        return ConvertMode::HalfToFull;
    if (name == "to_half")
        return ConvertMode::FullToHalf;
    RaiseValueError("未知的转换方向: " + name + "（可选: to_full、to_half）");
}

WidthSelection SelectionOf(const py::object& only, const py::object& keep)
{
    cli::Options options;
    if (!only.is_none()) {
        std::string names;
        // Tested before iterable because a str is iterable too: "digits" would otherwise be joined
        // as "d,i,g,i,t,s".
        if (py::isinstance<py::str>(only)) {
            names = StringArgument(only, "only");
        } else if (py::isinstance<py::iterable>(only) && !py::isinstance<py::bytes>(only)) {
            bool first = true;
            for (const py::handle name : only) {
                names +=
                    (first ? "" : ",") + StringArgument(py::reinterpret_borrow<py::object>(name), "a class in only");
                first = false;
            }
        } else {
            throw py::type_error("only must be None, str or an iterable of str");
        }
        // An empty iterable arrives here as an empty string and is still applied, unlike None,
        // which leaves options.classes at its default.
        ApplyOption("only", names, options);
    }
    const std::string kept = StringArgument(keep, "keep");
    if (!kept.empty())
        ApplyOption("keep", kept, options);
    WidthSelection selection = WidthSelection::OfClasses(options.classes);
    (void)KeepCharacters(options.keep, selection);
    if (selection.IsEmpty())
        throw py::value_error(std::string(cli::kNothingToConvert));
    return selection;
}

EncodingChoice EncodingNamed(const py::object& name)
{
    cli::Options options;
    ApplyOption("encoding", StringArgument(name, "encoding"), options);
    return options.encoding;
}

const char* CodecName(TextEncoding encoding)
{
    switch (encoding) {
    // Gbk leaves the switch for the final return, so a value outside the enumerators still gets a
    // name.
    case TextEncoding::Gbk: break;
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Big5: return "big5";
    case TextEncoding::Utf16Le: return "utf-16-le";
    case TextEncoding::Utf16Be: return "utf-16-be";
    }
    return "gbk";
}

py::dict CountsDict(const WidthCounts& counts)
{
    py::dict result;
    for (int c = 0; c < kCharClassCount; ++c)
        result[CharClassName(static_cast<CharClass>(c))] = counts.byClass[static_cast<std::size_t>(c)];
    result["total"] = counts.Total();
    return result;
}

}  // namespace pytavrel
