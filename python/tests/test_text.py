"""The module's text calls held against tavrel-cli in a pipe, on real text
in every encoding, and against whatever a caller may pass."""

from __future__ import annotations

import doctest
import itertools
import pydoc
from concurrent.futures import ThreadPoolExecutor

import pytest

import tavrel
from conftest import CLI_ENCODING_NAMES, STDIN_PREFIX, cli_error, direction_flag, encode, run_cli, selection_args

CONVERT = {"to_full": tavrel.to_full, "to_half": tavrel.to_half}

# (only, keep): every class, one, several, a list, kept characters in
# either form, and both together.
SELECTIONS = [
    (None, ""),
    ("letters", ""),
    ("digits,punct", ""),
    (["space", "punct"], ""),
    (None, "，。"),
    (None, ",.-\\"),
    ("letters,digits", "Ａa0"),
]


def cli_convert(data: bytes, direction: str, only, keep: str, encoding: str | None = None) -> bytes:
    args = [direction_flag(direction), *selection_args(only, keep)]
    if encoding is not None:
        args += ["--encoding", encoding]
    result = run_cli(args, data)
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout


def cli_counts(data: bytes, direction: str, only, keep: str) -> dict[str, int]:
    result = run_cli([direction_flag(direction), "--dry-run", *selection_args(only, keep)], data)
    assert result.returncode == 0, result.stderr.decode()
    path, *numbers = result.stdout.decode().rstrip("\n").split("\t")
    assert path == "-"
    return dict(zip((*tavrel.CLASSES, "total"), map(int, numbers)))


@pytest.fixture(params=["half", "full"])
def texts(request, half_texts, full_texts):
    return half_texts if request.param == "half" else full_texts


@pytest.mark.parametrize("direction", ["to_full", "to_half"])
@pytest.mark.parametrize("only,keep", SELECTIONS)
def test_bytes_convert_as_the_tool_does(texts, direction, only, keep):
    for kind, (data, _) in texts.items():
        expected = cli_convert(data, direction, only, keep)
        assert CONVERT[direction](data, only=only, keep=keep) == expected, kind


@pytest.mark.parametrize("direction", ["to_full", "to_half"])
def test_named_encoding_converts_as_the_tool_does(texts, direction):
    for kind, (data, encoding) in texts.items():
        if encoding.startswith("utf-16"):
            continue  # named encodings refuse UTF-16, as the tool does
        expected = cli_convert(data, direction, None, "", encoding)
        assert CONVERT[direction](data, encoding=encoding) == expected, kind
        # Read as the other encoding, the hanzi bytes pass and the ASCII still converts.
        other = "gbk" if encoding != "gbk" else "big5"
        assert CONVERT[direction](data, encoding=other) == cli_convert(data, direction, None, "", other), kind


@pytest.mark.parametrize("direction", ["to_full", "to_half"])
@pytest.mark.parametrize("only,keep", SELECTIONS)
def test_str_converts_as_its_utf8_bytes(texts, direction, only, keep):
    for kind, (data, encoding) in texts.items():
        text = data.decode(encoding)
        converted = CONVERT[direction](text, only=only, keep=keep)
        assert type(converted) is str
        assert converted == CONVERT[direction](text.encode("utf-8"), only=only, keep=keep).decode("utf-8"), kind


@pytest.mark.parametrize("direction", ["to_full", "to_half"])
@pytest.mark.parametrize("only,keep", SELECTIONS[:4] + SELECTIONS[-1:])
def test_count_as_the_tool_counts(texts, direction, only, keep):
    for kind, (data, encoding) in texts.items():
        counts = tavrel.count(data, direction, only=only, keep=keep)
        assert counts == cli_counts(data, direction, only, keep), kind
        if kind != "big5":  # a str has the six rows Big5 lacks
            assert tavrel.count(data.decode(encoding), direction, only=only, keep=keep) == counts, kind


def test_count_is_what_the_conversion_changes(half_texts):
    data, encoding = half_texts["utf-8"]
    counts = tavrel.count(data.decode(encoding), "to_full", only="letters")
    converted = tavrel.to_full(data.decode(encoding), only="letters")
    letters = sum(1 for c in converted if "\uff21" <= c <= "\uff3a" or "\uff41" <= c <= "\uff5a")
    assert counts["letters"] == letters > 0
    assert counts["total"] == letters


# Short texts whose encoding only the weighing tells, besides the pages.
SHORT_TEXTS = [
    "目录".encode("gbk"),
    "小时".encode("gbk"),
    "café".encode("utf-8"),
    "Привет мир".encode("utf-8"),
    "參數說明與範例".encode("big5"),
    b"\xef\xbb\xbfplain",
    b"plain ascii",
    b"",
]


def test_detect_encoding_as_the_tool_tells(half_texts, full_texts):
    samples = [data for data, _ in (*half_texts.values(), *full_texts.values())] + SHORT_TEXTS
    for data in samples:
        result = run_cli(["--to-full", "-v"], data)
        line = next(line for line in result.stderr.decode().splitlines() if line.startswith(STDIN_PREFIX))
        assert tavrel.detect_encoding(data) == CLI_ENCODING_NAMES[line[len(STDIN_PREFIX):]], data[:40]
    for kind, (data, encoding) in half_texts.items():
        assert tavrel.detect_encoding(data) == encoding, kind
        assert tavrel.detect_encoding(bytearray(data)) == tavrel.detect_encoding(memoryview(data)) == encoding


@pytest.mark.parametrize("convert", [tavrel.to_full, tavrel.to_half])
@pytest.mark.parametrize("text", ["", b"", "\r\n\n\r\x1a\r\n\x1a", b"\r\n\n\r\x1a\r\n\x1a",
                                  b"\xff\xfe", b"\xef\xbb\xbf"])
def test_text_of_nothing_to_convert_is_unchanged(convert, text):
    assert convert(text) == text
    assert type(convert(text)) is type(text)


def test_line_ends_and_0x1a_are_kept_not_read_as_a_file():
    assert tavrel.to_full(b"a\x1ab\nc\r") == "ａ\x1aｂ\nｃ\r".encode("gbk")
    assert tavrel.to_half("ａ\x1aｂ\nｃ\r") == "a\x1ab\nc\r"
    assert tavrel.count(b"a\x1ab", "to_full")["letters"] == 2


@pytest.mark.parametrize("text,expected", [
    ("\ud800A\udfff", "\ud800Ａ\udfff"),
    ("\udc80\udc80 Ｂ", "\udc80\udc80 Ｂ"),
    ("a\ud83d", "ａ\ud83d"),
    ("\ud83d\ude00x", "\ud83d\ude00ｘ"),
])
def test_lone_surrogates_are_kept(text, expected):
    assert tavrel.to_full(text, only="letters") == expected
    assert tavrel.to_half(expected, only="letters") == text.replace("Ｂ", "B")


def test_str_subclass_is_read_as_its_characters():
    class Odd(str):
        def __str__(self):
            raise RuntimeError("never asked")

    converted = tavrel.to_full(Odd("ab 1"), keep=Odd(" "), only=Odd("letters,digits"), encoding=Odd("auto"))
    assert converted == "ａｂ １" and type(converted) is str
    assert tavrel.count(Odd("ab"), Odd("to_full"))["total"] == 2


@pytest.mark.parametrize("encoding", ["gbk", "utf-8", "utf-16-le", "big5"])
def test_large_text_converts_as_the_tool_does(big_text, encoding):
    if encoding == "big5":
        data = tavrel.to_full(encode("ASCII and 全形 [1]\r\n" * 1000, "big5")) * 200
    else:
        data = encode(big_text, encoding)
    assert len(data) > 2**21
    full = tavrel.to_full(data)
    assert full == cli_convert(data, "to_full", None, "")
    assert tavrel.to_half(full) == cli_convert(full, "to_half", None, "")
    if encoding == "utf-8":
        assert tavrel.to_full(big_text) == full.decode("utf-8")


def test_threads_convert_side_by_side(big_text):
    texts = [big_text, big_text.encode("gbk"), tavrel.to_full(big_text), big_text.encode("utf-8")]
    expected = [tavrel.to_full(t) for t in texts] + [tavrel.to_half(t) for t in texts]
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda job: job[0](job[1]),
                            [(tavrel.to_full, t) for t in texts] + [(tavrel.to_half, t) for t in texts]))
    assert got == expected


@pytest.mark.parametrize("data", [
    b"\xff\xfeA\x00B",                 # UTF-16 of odd length
    b"\xfe\xff\x00A\x00",
])
def test_odd_utf16_is_refused_as_the_tool_refuses_it(data):
    message = cli_error(["--to-full"], data)
    assert message == "不是有效的 UTF-16 文本"
    for call in (tavrel.to_full, tavrel.to_half, lambda d: tavrel.count(d, "to_full")):
        with pytest.raises(ValueError) as caught:
            call(data)
        assert str(caught.value) == message


@pytest.mark.parametrize("data,encoding", [
    (b"\xff\xfeA\x00", "gbk"),          # UTF-16, named as another
    (b"\xfe\xff\x00A", "utf-8"),
    (b"\xff\xfe\x00\x00A\x00\x00\x00", "auto"),  # UTF-32
    (b"\x00\x00\xfe\xffA", "auto"),
])
def test_marks_the_encoding_refuses_as_the_tool_does(data, encoding):
    message = cli_error(["--to-full", "--encoding", encoding], data)
    with pytest.raises(ValueError) as caught:
        tavrel.to_full(data, encoding=encoding)
    assert str(caught.value) == message


# Bad choices, as the module's keywords and as the tool's options.
BAD_CHOICES = [
    (dict(only="foo"), ["--only", "foo"]),
    (dict(only=["letters", "sounds"]), ["--only", "letters,sounds"]),
    (dict(only="letters,"), ["--only", "letters,"]),
    (dict(only=[]), ["--only", ""]),
    (dict(keep="中"), ["--keep", "中"]),
    (dict(keep="a€"), ["--keep", "a€"]),
    (dict(only="space", keep=" "), ["--only", "space", "--keep", " "]),
    (dict(only="digits", keep="0123456789"), ["--only", "digits", "--keep", "0123456789"]),
    (dict(encoding="latin1"), ["--encoding", "latin1"]),
    (dict(encoding="utf-16"), ["--encoding", "utf-16"]),
    (dict(encoding=""), ["--encoding", ""]),
]


@pytest.mark.parametrize("kwargs,args", BAD_CHOICES)
def test_bad_choice_raises_the_tools_message(kwargs, args):
    message = cli_error(["--to-full", *args])
    for call in (lambda: tavrel.to_full("a", **kwargs), lambda: tavrel.to_half(b"a", **kwargs),
                 lambda: tavrel.count("a", "to_half", **kwargs)):
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == message


@pytest.mark.parametrize("direction", ["sideways", "TO_FULL", "to-full", ""])
def test_unknown_direction_is_a_value_error(direction):
    with pytest.raises(ValueError, match="to_full、to_half"):
        tavrel.count("a", direction)


@pytest.mark.parametrize("call", [
    lambda: tavrel.to_full(5),
    lambda: tavrel.to_full(None),
    lambda: tavrel.to_full(bytearray(b"a")),
    lambda: tavrel.to_half(memoryview(b"a")),
    lambda: tavrel.to_full(["a"]),
    lambda: tavrel.to_full("a", only=[1]),
    lambda: tavrel.to_full("a", only=["letters", None]),
    lambda: tavrel.to_full("a", only=b"letters"),
    lambda: tavrel.to_full("a", only=5),
    lambda: tavrel.to_full("a", keep=None),
    lambda: tavrel.to_full("a", keep=b","),
    lambda: tavrel.to_full("a", keep=[","]),
    lambda: tavrel.to_full("a", encoding=None),
    lambda: tavrel.to_full("a", encoding=b"gbk"),
    lambda: tavrel.count("a", None),
    lambda: tavrel.count("a", 1),
    lambda: tavrel.count(1.5, "to_full"),
    lambda: tavrel.detect_encoding("text"),
    lambda: tavrel.detect_encoding(None),
    lambda: tavrel.detect_encoding(memoryview(b"abcd")[::2]),
    lambda: tavrel.detect_encoding(memoryview(bytearray(8)).cast("i")),
    lambda: tavrel.to_full("a", "letters"),
])
def test_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


class Failing(Exception):
    pass


def raising_iterator():
    yield "letters"
    raise Failing


class Huge:
    def __len__(self):
        return 2**62

    def __iter__(self):
        raise Failing


# Whatever a caller passes raises; none of it takes the interpreter down.
@pytest.mark.parametrize("call,error", [
    (lambda: tavrel.to_full("a", only=raising_iterator()), Failing),
    (lambda: tavrel.to_full("a", only=Huge()), (TypeError, Failing)),
    (lambda: tavrel.to_full("a", only=itertools.repeat(5)), TypeError),
    (lambda: tavrel.to_full(10**1000), TypeError),
    (lambda: tavrel.to_full("a", keep="\ud800"), ValueError),
    (lambda: tavrel.to_full("a", only="\ud800"), ValueError),
    (lambda: tavrel.to_full("a", only=["\udc00"]), ValueError),
    (lambda: tavrel.to_full("a", encoding="\ud800"), ValueError),
    (lambda: tavrel.count("a", "\ud800"), ValueError),
    (lambda: tavrel.to_full("a", only="letters\0digits"), ValueError),
    (lambda: tavrel.to_full("a", keep="\0"), ValueError),
    (lambda: tavrel.to_full("a", encoding="gbk\0"), ValueError),
    (lambda: tavrel.count("a", "to_full\0"), ValueError),
    (lambda: tavrel.to_full("a", keep="x" * 10**6 + "中"), ValueError),
    (lambda: tavrel.to_full("a", only=",".join(["letters"] * 10**5) + ",x"), ValueError),
])
def test_hostile_arguments_raise(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("kwargs,message", [
    (dict(only="letters\0digits"), "letters\0digits"),
    (dict(keep="a\0"), "\0"),
])
def test_messages_name_the_whole_bad_value(kwargs, message):
    with pytest.raises(ValueError) as caught:
        tavrel.to_full("a", **kwargs)
    assert message in str(caught.value)


def test_help_says_what_the_calls_take():
    for name in ("to_full", "to_half"):
        text = pydoc.render_doc(getattr(tavrel, name), renderer=pydoc.plaintext)
        assert f"{name}(text: str | bytes, *, only: str | Iterable[str] | None = None, keep: str = '', " \
               "encoding: str = 'auto') -> str | bytes" in text
        assert "A str gives a str" in text and "bytes give bytes in their own" in text
    assert "detect_encoding(data: bytes) -> str" in pydoc.render_doc(tavrel.detect_encoding, renderer=pydoc.plaintext)


def test_package_examples_hold():
    assert doctest.testmod(tavrel).failed == 0
