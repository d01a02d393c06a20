// The module tavrel._tavrel: the engine, detection and the worker's run, for
// Python. Text is converted with the interpreter's lock released, so that
// threads of one process convert side by side.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "convert/convert_width.h"
#include "file_runs.h"
#include "tavrel_version.h"

using namespace tavrel;

namespace py = pybind11;
using namespace pytavrel;

namespace {

// A path as the system takes it: a str (or os.PathLike) in the file
// system's encoding, undecodable bytes kept as os.fsencode keeps them.
std::string SystemPath(const py::handle& path)
{
    const py::object fsencode = py::module_::import("os").attr("fsencode");
    if (!py::isinstance<py::str>(path) && !py::hasattr(path, "__fspath__"))
        throw py::type_error("a path must be str or os.PathLike, not " +
                             std::string(py::str(path.get_type().attr("__name__"))));
    std::string bytes = fsencode(path).cast<std::string>();
    // The system would read the path only up to a NUL: another file.
    if (bytes.find('\0') != std::string::npos)
        throw py::value_error("embedded null character in path");
    return bytes;
}

py::str PathText(const std::string& path)
{
    const py::object fsdecode = py::module_::import("os").attr("fsdecode");
    return fsdecode(py::bytes(path));
}

std::vector<std::string> SystemPaths(const py::object& paths, const char* what)
{
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) || !py::isinstance<py::iterable>(paths))
        throw py::type_error(std::string(what) + " must be an iterable of paths");
    std::vector<std::string> result;
    for (const py::handle path : paths)
        result.push_back(SystemPath(path));
    return result;
}

// One file's outcome as Python sees it; picklable, so that a Dask worker
// can send it back.
struct FileResult {
    py::str path;
    bool ok = false;
    py::str reason;
    py::object encoding;  // str, or None
    py::object counts;    // dict, or None
};

// The FileResult that `self` holds. One made by FileResult.__new__ alone
// holds nothing yet, and pybind11 would hand on its unmade storage.
const FileResult& Held(const py::handle& self)
{
    if (!py::isinstance<FileResult>(self))
        throw py::type_error("not a FileResult");
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    const py::detail::value_and_holder held =
        instance->get_value_and_holder(py::detail::get_type_info(typeid(FileResult)));
    if (!held.holder_constructed() || held.value_ptr() == nullptr)
        throw py::value_error("a FileResult made without its state");
    return *held.value_ptr<FileResult>();
}

std::string_view BytesOf(const py::bytes& bytes)
{
    return std::string_view(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

// The engine's UTF-16 in the host's byte order: a str is read as UTF-16
// code units, in place when its characters take 2 bytes, with no UTF-8
// round trip.
constexpr TextEncoding kHostUtf16 = PY_BIG_ENDIAN ? TextEncoding::Utf16Be : TextEncoding::Utf16Le;

// `text` (str or bytes) as the engine takes it, and the encoding to read it in.
struct HeldText {
    py::object owner;       // holds the text while the lock is released
    std::string_view view;  // what the engine reads, once Widen() has run
    TextEncoding encoding = TextEncoding::Utf8;
    bool isStr = false;
    int strKind = 0;                   // PyUnicode_*_KIND of a str read as UTF-16
    const void* characters = nullptr;  // a str of 1- or 4-byte characters, still to widen
    std::size_t length = 0;
    std::unique_ptr<Py_UCS2[]> widened;

    // A str of 1- or 4-byte characters as UTF-16, those beyond U+FFFF as
    // surrogate pairs; called with the lock released (the str is immutable
    // and held), as it passes over the whole text.
    void Widen()
    {
        if (characters == nullptr)
            return;
        Py_UCS2* out = new Py_UCS2[strKind == PyUnicode_1BYTE_KIND ? length : 2 * length];
        widened.reset(out);
        if (strKind == PyUnicode_1BYTE_KIND) {
            const auto* in = static_cast<const Py_UCS1*>(characters);
            for (std::size_t i = 0; i < length; ++i)
                *out++ = in[i];
        } else {
            const auto* in = static_cast<const Py_UCS4*>(characters);
            for (std::size_t i = 0; i < length; ++i) {
                const Py_UCS4 c = in[i];
                if (c < 0x10000) {
                    *out++ = static_cast<Py_UCS2>(c);
                } else {
                    *out++ = static_cast<Py_UCS2>(0xD800 + ((c - 0x10000) >> 10));
                    *out++ = static_cast<Py_UCS2>(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
            }
        }
        view = std::string_view(reinterpret_cast<const char*>(widened.get()),
                                2 * static_cast<std::size_t>(out - widened.get()));
        characters = nullptr;
    }
};

HeldText HoldStr(const py::handle& text)
{
    HeldText held;
    held.owner = py::reinterpret_borrow<py::object>(text);
    held.isStr = true;
    PyObject* str = text.ptr();
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(str) != 0)
        throw py::error_already_set();
#endif
    held.length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    held.strKind = PyUnicode_KIND(str);
    held.encoding = kHostUtf16;
    if (held.strKind == PyUnicode_2BYTE_KIND) {
        // A lone surrogate here is a unit of its own, or pairs with the next
        // one; either way no row starts on it or inside it, as on the UTF-8 path.
        held.view = std::string_view(reinterpret_cast<const char*>(PyUnicode_2BYTE_DATA(str)), 2 * held.length);
        return held;
    }
    held.characters = PyUnicode_DATA(str);
    if (held.strKind == PyUnicode_1BYTE_KIND)
        return held;
    // Characters beyond U+FFFF become surrogate pairs and are made whole
    // again after; a surrogate of the str's own could be paired with one
    // of theirs, so such a str goes through UTF-8, carried through as the
    // three bytes "surrogatepass" gives it, which no row matches.
    const auto* characters = static_cast<const Py_UCS4*>(held.characters);
    if (std::none_of(characters, characters + held.length, [](Py_UCS4 c) { return (c & ~Py_UCS4(0x7FF)) == 0xD800; }))
        return held;
    held.strKind = 0;
    held.characters = nullptr;
    held.encoding = TextEncoding::Utf8;
    PyObject* utf8 = PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass");
    if (utf8 == nullptr)
        throw py::error_already_set();
    held.owner = py::reinterpret_steal<py::bytes>(utf8);
    held.view = std::string_view(PyBytes_AS_STRING(utf8), static_cast<std::size_t>(PyBytes_GET_SIZE(utf8)));
    return held;
}

HeldText HoldText(const py::object& text, const py::object& encodingName)
{
    const EncodingChoice choice = EncodingNamed(encodingName);
    if (py::isinstance<py::str>(text))
        return HoldStr(text);
    if (!py::isinstance<py::bytes>(text))
        throw py::type_error("text must be str or bytes, not " +
                             std::string(py::str(text.get_type().attr("__name__"))));
    HeldText held;
    held.owner = text;
    held.view = BytesOf(py::reinterpret_borrow<py::bytes>(text));
    const LoadStatus status = EncodingOfBytes(held.view, choice, held.encoding);
    if (status != LoadStatus::Ok)
        throw py::value_error(LoadFailureReason(status));
    return held;
}

// The engine's output as the type of its input.
py::object ConvertedText(const HeldText& held, std::string_view converted)
{
    if (!held.isStr)
        return py::bytes(converted.data(), converted.size());
    const auto size = static_cast<Py_ssize_t>(converted.size());
    PyObject* result = nullptr;
    if (held.strKind == 0) {
        result = PyUnicode_DecodeUTF8(converted.data(), size, "surrogatepass");
    } else if (held.strKind == PyUnicode_4BYTE_KIND) {
        // Every surrogate is one half of a pair made by Widen(); a
        // byte-order mark is kept as a character.
        int order = PY_BIG_ENDIAN ? 1 : -1;
        result = PyUnicode_DecodeUTF16(converted.data(), size, "strict", &order);
    } else {
        // Narrowed to 1-byte characters when they all fit.
        result = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, converted.data(), size / 2);
    }
    if (result == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(result);
}

py::object ConvertText(const py::object& text, ConvertMode mode, const py::object& only, const py::object& keep,
                       const py::object& encoding)
{
    const WidthSelection selection = SelectionOf(only, keep);
    HeldText held = HoldText(text, encoding);
    // Every full-width form is above U+00FF: a 1-byte str has nothing to
    // make half width, and a str (not a subclass) can be given back as it is.
    if (mode == ConvertMode::FullToHalf && held.strKind == PyUnicode_1BYTE_KIND && PyUnicode_CheckExact(text.ptr()))
        return text;
    WidthBuffer buffer;
    std::string_view converted;
    {
        py::gil_scoped_release unlocked;
        held.Widen();
        converted = ConvertWidthInto(held.view, mode, held.encoding, selection, buffer);
    }
    return ConvertedText(held, converted);
}

py::dict CountText(const py::object& text, const py::object& direction, const py::object& only, const py::object& keep,
                   const py::object& encoding)
{
    const ConvertMode mode = ModeNamed(direction);
    const WidthSelection selection = SelectionOf(only, keep);
    HeldText held = HoldText(text, encoding);
    WidthCounts counts;
    {
        py::gil_scoped_release unlocked;
        held.Widen();
        counts = CountWidthChanges(held.view, mode, held.encoding, selection);
    }
    return CountsDict(counts);
}

std::string DetectEncoding(const py::buffer& data)
{
    // A buffer that is held cannot be resized or freed under the released lock.
    py::buffer_info info = data.request();
    if (info.itemsize != 1 || info.ndim > 1 || (info.ndim == 1 && info.strides[0] != 1))
        throw py::type_error("data must be bytes or a contiguous buffer of bytes");
    const std::string_view bytes(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
    TextEncoding encoding;
    {
        py::gil_scoped_release unlocked;
        encoding = EncodingToConvertIn(EncodingChoice::Auto, bytes);
    }
    return CodecName(encoding);
}

std::vector<FileResult> ConvertFiles(const py::object& paths, const py::object& outDir, const py::object& direction,
                                     const py::object& only, const py::object& keep, const py::object& encoding,
                                     bool dryRun, bool count, const py::object& outputNames)
{
    FileRun run;
    run.mode = ModeNamed(direction);
    run.selection = SelectionOf(only, keep);
    run.encoding = EncodingNamed(encoding);
    run.countOnly = dryRun;
    run.countChanges = count;
    run.files = SystemPaths(paths, "paths");
    if (!outputNames.is_none()) {
        run.outputNames = SystemPaths(outputNames, "output_names");
        if (run.outputNames.size() != run.files.size())
            throw py::value_error("output_names must name one output for each path");
    }
    run.outDir = SystemPath(outDir);
    if (const std::string problem = OutputFolderProblem(run.outDir); !problem.empty())
        RaiseValueError(problem + " " + run.outDir);

    std::vector<FileOutcome> outcomes;
    {
        py::gil_scoped_release unlocked;
        // Ctrl-C stops the run as the dialog's Stop does; it is raised once the run is over.
        outcomes = RunFiles(run, [] {
            py::gil_scoped_acquire locked;
            return PyErr_CheckSignals() != 0;
        });
    }
    if (PyErr_Occurred())
        throw py::error_already_set();

    std::vector<FileResult> results;
    results.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const FileOutcome& outcome = outcomes[i];
        FileResult result;
        result.path = PathText(run.files[i]);
        result.ok = outcome.ok;
        result.reason = py::str(outcome.reason);
        result.encoding = outcome.encoding ? py::object(py::str(CodecName(*outcome.encoding))) : py::object(py::none());
        result.counts = outcome.counts ? py::object(CountsDict(*outcome.counts)) : py::object(py::none());
        results.push_back(std::move(result));
    }
    return results;
}

py::tuple FilesInTree(const py::object& paths, const py::object& outDir, const py::object& include)
{
    std::vector<std::string> includes;
    if (!include.is_none()) {
        cli::Options options;
        const py::object patterns = py::isinstance<py::str>(include) ? py::object(py::make_tuple(include)) : include;
        if (!py::isinstance<py::iterable>(patterns))
            throw py::type_error("include must be None, str or an iterable of str");
        for (const py::handle pattern : patterns)
            ApplyOption("include", StringArgument(py::reinterpret_borrow<py::object>(pattern), "a pattern in include"),
                        options);
        includes = options.includes;
    }
    const std::vector<std::string> roots = SystemPaths(paths, "paths");
    const std::string out = outDir.is_none() ? std::string() : SystemPath(outDir);
    TreeFiles tree;
    {
        py::gil_scoped_release unlocked;
        tree = GatherTree(roots, out, includes);
    }
    py::list files, names, problems;
    for (const std::string& file : tree.files)
        files.append(PathText(file));
    for (const std::string& name : tree.outputNames)
        names.append(PathText(name));
    for (const std::string& problem : tree.problems)
        problems.append(PathText(problem));
    return py::make_tuple(files, names, problems);
}

}  // namespace

PYBIND11_MODULE(_tavrel, m)
{
    // Each docstring starts with its signature in Python's own types (the
    // arguments are taken as objects and checked here).
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Tavrel's width conversion engine, detection and file runs.";
    m.attr("__version__") = TAVREL_VERSION;
    m.attr("TO_FULL") = "to_full";
    m.attr("TO_HALF") = "to_half";
    m.attr("CLASSES") = py::make_tuple("letters", "digits", "punct", "space");
    m.attr("ENCODINGS") = [] {
        py::list names;
        for (std::string_view name : cli::EncodingNames())
            names.append(py::str(name.data(), name.size()));
        return py::tuple(names);
    }();

    const char* kText = R"(

A str gives a str, converted as Unicode; bytes give bytes in their own
encoding, told as Tavrel tells a file's (``encoding="auto"``: a UTF-8 or
UTF-16 byte-order mark, else the likelier of GBK, Big5 and UTF-8, GBK on
a tie) or named: "gbk", "big5" or "utf-8". Only the width changes: line
ends and a 0x1A byte stay as they are.

only: the classes to convert, "letters", "digits", "punct" and "space",
    as a list or separated by commas ("letters,digits"); None for all.
keep: characters left as they are, in either form ("，。" or ",.").

Raises ValueError for an unknown class or encoding, a kept character
outside the table, a choice that leaves nothing to convert, or bytes
with a UTF-16 mark that the named encoding refuses; TypeError for a
text that is neither str nor bytes.)";

    m.def(
        "to_full",
        [](const py::object& text, const py::object& only, const py::object& keep, const py::object& encoding) {
            return ConvertText(text, ConvertMode::HalfToFull, only, keep, encoding);
        },
        py::arg("text"), py::kw_only(), py::arg("only") = py::none(), py::arg("keep") = "",
        py::arg("encoding") = "auto",
        (std::string("to_full(text: str | bytes, *, only: str | Iterable[str] | None = None, keep: str = '', "
                     "encoding: str = 'auto') -> str | bytes\n\n"
                     "Half-width characters of `text` made full width: \"A\" to \"Ａ\", \"1\" to \"１\",\n"
                     "\",\" to \"，\", \".\" to \"。\", three spaces to one ideographic space.") +
         kText)
            .c_str());
    m.def(
        "to_half",
        [](const py::object& text, const py::object& only, const py::object& keep, const py::object& encoding) {
            return ConvertText(text, ConvertMode::FullToHalf, only, keep, encoding);
        },
        py::arg("text"), py::kw_only(), py::arg("only") = py::none(), py::arg("keep") = "",
        py::arg("encoding") = "auto",
        (std::string("to_half(text: str | bytes, *, only: str | Iterable[str] | None = None, keep: str = '', "
                     "encoding: str = 'auto') -> str | bytes\n\n"
                     "Full-width characters of `text` made half width: \"Ａ\" to \"A\", \"１\" to \"1\",\n"
                     "\"，\" to \",\", \"。\" to \".\", an ideographic space to three spaces.") +
         kText)
            .c_str());
    m.def(
        "count", &CountText, py::arg("text"), py::arg("direction"), py::kw_only(), py::arg("only") = py::none(),
        py::arg("keep") = "", py::arg("encoding") = "auto",
        R"(count(text: str | bytes, direction: str, *, only: str | Iterable[str] | None = None, keep: str = '', encoding: str = 'auto') -> dict[str, int]

What converting `text` in `direction` ("to_full" or "to_half") would change.

Returns a dict of counts by class, "letters", "digits", "punct" and
"space" (one for each three spaces made one ideographic space, or each
ideographic space made three), and their "total". The arguments are those
of to_full and to_half; ValueError also for an unknown direction.)");
    m.def("detect_encoding", &DetectEncoding, py::arg("data"),
          R"(detect_encoding(data: bytes) -> str

The encoding Tavrel converts `data` in, by the rules it reads files with.

Returns the codec's name, "gbk", "utf-8", "big5", "utf-16-le" or
"utf-16-be", so that data.decode(detect_encoding(data)) reads the text.
UTF-8 and UTF-16 are told by their byte-order marks first; other text is
the likelier of GBK, Big5 and UTF-8, and GBK on a tie. `data` is bytes
or any contiguous buffer of bytes (a bytearray, a memoryview, an mmap).)");

    // Every method reads the result through Held(), so that one never given
    // its state raises instead of reading unmade storage.
    py::class_<FileResult>(m, "FileResult", "One file's outcome in convert_files.")
        .def_property_readonly(
            "path", [](const py::handle& self) { return Held(self).path; }, "The input's path.")
        .def_property_readonly(
            "ok", [](const py::handle& self) { return Held(self).ok; },
            "True when it was converted (or, in a dry run, counted).")
        .def_property_readonly(
            "reason", [](const py::handle& self) { return Held(self).reason; }, "Why it was not; empty when ok.")
        .def_property_readonly(
            "encoding", [](const py::handle& self) { return Held(self).encoding; },
            "The encoding it was read in, as detect_encoding names it; None when it failed.")
        .def_property_readonly(
            "counts", [](const py::handle& self) { return Held(self).counts; },
            "What converting it changed (in a dry run, would change), as count gives it; None when it failed or was "
            "not counted.")
        .def("__repr__",
             [](const py::handle& self) {
                 const FileResult& r = Held(self);
                 return py::str("FileResult(path={!r}, ok={!r}, reason={!r}, encoding={!r}, counts={!r})")
                     .format(r.path, r.ok, r.reason, r.encoding, r.counts);
             })
        // An operator, so that comparing with another type gives False, not TypeError.
        .def(
            "__eq__",
            [](const py::handle& self, const py::handle& other) -> py::object {
                if (!py::isinstance<FileResult>(other))
                    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                const FileResult& a = Held(self);
                const FileResult& b = Held(other);
                return py::bool_(a.path.equal(b.path) && a.ok == b.ok && a.reason.equal(b.reason) &&
                                 a.encoding.equal(b.encoding) && a.counts.equal(b.counts));
            },
            py::is_operator())
        .def(py::pickle(
            [](const py::handle& self) {
                const FileResult& r = Held(self);
                return py::make_tuple(r.path, r.ok, r.reason, r.encoding, r.counts);
            },
            [](const py::tuple& t) {
                if (t.size() != 5 || !py::isinstance<py::str>(t[0]) || !py::isinstance<py::bool_>(t[1]) ||
                    !py::isinstance<py::str>(t[2]))
                    throw py::value_error("not a FileResult's state");
                return FileResult{t[0].cast<py::str>(), t[1].cast<bool>(), t[2].cast<py::str>(), t[3], t[4]};
            }));

    m.def(
        "convert_files", &ConvertFiles, py::arg("paths"), py::arg("out_dir"), py::arg("direction"), py::kw_only(),
        py::arg("only") = py::none(), py::arg("keep") = "", py::arg("encoding") = "auto", py::arg("dry_run") = false,
        py::arg("count") = true, py::arg("output_names") = py::none(),
        R"(convert_files(paths: Iterable[str | os.PathLike], out_dir: str | os.PathLike, direction: str, *, only: str | Iterable[str] | None = None, keep: str = '', encoding: str = 'auto', dry_run: bool = False, count: bool = True, output_names: Sequence[str] | None = None) -> list[FileResult]

Converts files as tavrel-cli does, each into `out_dir` under its own name.

Each output is written whole to a temporary file beside its final name
and only then put in its place, so an output is complete or absent; a
large file is streamed in constant memory. A file is read as text: CR LF
and a lone LF end a line and every line ends in CR LF, the first 0x1A
ends the text. Refused, with the reason, are files that are not text (a
NUL byte), UTF-32, UTF-16 in a run for a named encoding, a folder, a
file named twice, an output that would replace an input. A file's
failure is its result: the call raises only for its arguments.

direction: "to_full" or "to_half". only, keep, encoding: as in to_full.
dry_run: count, write nothing; each result's counts says what would change.
count: count what each converted file changed (its result's counts), at
    the cost of a second pass over its text in memory; False: counts is
    None, unless in a dry run.
output_names: the place of each output below out_dir ("a/b.txt", its
    folders made as needed), one for each path; None: each output is
    named after its input.

Returns one FileResult (path, ok, reason, encoding, counts) per path, in
order. Raises ValueError for a missing output folder and the argument
errors of to_full; Ctrl-C stops the run as the dialog's Stop does.)");

    m.def(
        "files_in_tree", &FilesInTree, py::arg("paths"), py::arg("out_dir") = py::none(), py::kw_only(),
        py::arg("include") = py::none(),
        R"(files_in_tree(paths: Iterable[str | os.PathLike], out_dir: str | os.PathLike | None = None, *, include: str | Iterable[str] | None = None) -> tuple[list[str], list[str], list[str]]

The files tavrel-cli -r takes from `paths`, and their output names.

A folder is walked with the folders below it for the names matching
`include` (one pattern or a list; * and ? match, letters in either case;
None: *.txt and *.csv), depth first in byte order, hidden names skipped,
links to folders not followed, and `out_dir` left out when the walk
passes through it; a file is taken as it is, under its own name.

Returns (files, output_names, problems): the paths, each one's place
below the output folder, and one "path: reason" line for what could not
be read or held nothing to convert.)");
}
