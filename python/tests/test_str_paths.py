"""A str is converted on the path its kind of storage takes (1-, 2- or
4-byte characters); each must give what the UTF-8 bytes path gives."""

from __future__ import annotations

import random

import pytest

import tavrel

# Characters that stress each kind: the table's both sides, three spaces,
# forms with no row (U+FF0E, U+FFE5), a byte-order mark, characters beyond
# U+FFFF, and surrogates of the str's own, alone or side by side.
LATIN1 = "aZ09,.!~ \t\r\n\x1a\x00éÿ½"
BMP = LATIN1 + "\u3000，。．！～ＡＺａ０￥汉字\ufeff\ufffe\uffff"
SURROGATES = "\ud800\udbff\udc00\udfff"
ASTRAL = BMP + "\U0001F600\U00010000\U0010FFFF"

FIXED = [
    "",
    "Hello, 2026.   three   spaces    four     five",
    "café   ½ ,naïve.\x1a\r\n",
    "Ｈｅｌｌｏ，　２０２６。",
    "汉字 ABC,  ．￥\u3000\u3000   ",
    "\ufeffA!",
    "\ud800!",
    "A\udc00B   ",
    "\ud83d\ude00!",  # a high and a low surrogate, two characters of their own
    "！\udbff",
    "\U0001F600 Ａ!   ",
    "\U0001F600\ud83d\ude00Ｂ",
    "   \U00010000   ",
    "\ufeff\U0001F600Ａ  \u3000",
    "\U0010FFFF\ud800",
]


def random_texts(alphabet: str, seed: int) -> list[str]:
    # Lengths about the engine's block sizes, where a path could slip.
    rng = random.Random(seed)
    lengths = [1, 7, 15, 16, 17, 31, 32, 33, 64, 67, 511, 4099]
    # Spaces weigh more, so that runs of three occur.
    weights = [8 if c == " " else 1 for c in alphabet]
    return ["".join(rng.choices(alphabet, weights, k=n)) for n in lengths]


TEXTS = FIXED + [
    text
    for seed, alphabet in enumerate([LATIN1, BMP, BMP + SURROGATES, ASTRAL, ASTRAL + SURROGATES])
    for text in random_texts(alphabet, seed)
]

SELECTIONS = [
    {},
    {"only": "letters"},
    {"only": ["digits", "space"]},
    {"only": "punct,space", "keep": "，"},
    {"keep": ",.A"},
]


def by_utf8(convert, text: str, **selection) -> str:
    """What the UTF-8 bytes path makes of `text`, lone surrogates carried through."""
    data = text.encode("utf-8", "surrogatepass")
    return convert(data, encoding="utf-8", **selection).decode("utf-8", "surrogatepass")


def test_the_table_covers_every_kind() -> None:
    # What each kind of str is made of in CPython; if a kind has no text
    # here, its path goes untested.
    def kind(text: str) -> int:
        top = max(map(ord, text), default=0)
        return 1 if top < 0x100 else 2 if top < 0x10000 else 4

    assert {kind(t) for t in TEXTS} == {1, 2, 4}


@pytest.mark.parametrize("selection", SELECTIONS, ids=repr)
@pytest.mark.parametrize("convert", [tavrel.to_full, tavrel.to_half], ids=lambda f: f.__name__)
def test_str_matches_utf8_path(convert, selection) -> None:
    for text in TEXTS:
        result = convert(text, **selection)
        assert type(result) is str
        assert result == by_utf8(convert, text, **selection), ascii(text)


@pytest.mark.parametrize("selection", SELECTIONS, ids=repr)
@pytest.mark.parametrize("direction", [tavrel.TO_FULL, tavrel.TO_HALF])
def test_count_of_str_matches_utf8_path(direction, selection) -> None:
    for text in TEXTS:
        data = text.encode("utf-8", "surrogatepass")
        assert tavrel.count(text, direction, **selection) == \
            tavrel.count(data, direction, encoding="utf-8", **selection), ascii(text)


class Text(str):
    """A str subclass, which must come back as a plain str."""


@pytest.mark.parametrize("text", ["plain ascii", "café", "Ａ，", "\U0001F600"])
@pytest.mark.parametrize("convert", [tavrel.to_full, tavrel.to_half], ids=lambda f: f.__name__)
def test_a_str_subclass_gives_a_str(convert, text: str) -> None:
    result = convert(Text(text))
    assert type(result) is str
    assert result == by_utf8(convert, text)
