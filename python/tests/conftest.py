"""Shared fixtures: the command-line tool the module is held against, and
real Chinese text in every encoding Tavrel reads."""

from __future__ import annotations

import gzip
import os
import subprocess
from pathlib import Path
from typing import Sequence

import pytest

# Manual pages of manpages-zh: real simplified and traditional text, with
# ASCII options and punctuation between the hanzi.
MAN_PAGES = {
    "zh_CN": Path("/usr/share/man/zh_CN/man1/ls.1.gz"),
    "zh_TW": Path("/usr/share/man/zh_TW/man1/ls.1.gz"),
}
BIG_PAGE = Path("/usr/share/man/zh_CN/man1/bash.1.gz")

# How tavrel-cli -v names an encoding, and how the module does.
CLI_ENCODING_NAMES = {
    "GBK": "gbk",
    "UTF-8": "utf-8",
    "Big5": "big5",
    "UTF-16LE": "utf-16-le",
    "UTF-16BE": "utf-16-be",
}
CLI_PREFIX = "tavrel-cli: "
STDIN_PREFIX = CLI_PREFIX + "标准输入: "


def cli_path() -> str:
    path = os.environ.get("TAVREL_CLI")
    if not path:
        pytest.skip("TAVREL_CLI names no tavrel-cli to compare with")
    return path


def run_cli(args: Sequence[str | bytes], stdin: bytes = b"", cwd: Path | None = None) -> subprocess.CompletedProcess:
    """tavrel-cli with `args`, its output and errors as bytes."""
    return subprocess.run([cli_path(), *args], input=stdin, capture_output=True, cwd=cwd, check=False)


def cli_error(args: Sequence[str], stdin: bytes = b"a\r\n") -> str:
    """The first message tavrel-cli prints for `args`, without its name,
    so that a test holds the module's message equal to the tool's."""
    result = run_cli(args, stdin)
    assert result.returncode != 0, result
    line = result.stderr.decode("utf-8").splitlines()[0]
    assert line.startswith(CLI_PREFIX), line
    line = line[len(CLI_PREFIX):]
    return line[len("标准输入: "):] if line.startswith("标准输入: ") else line


def selection_args(only: str | Sequence[str] | None, keep: str) -> list[str]:
    """--only and --keep as tavrel-cli takes the module's only and keep."""
    args = []
    if only is not None:
        args += ["--only", only if isinstance(only, str) else ",".join(only)]
    if keep:
        args += ["--keep", keep]
    return args


def direction_flag(direction: str) -> str:
    return {"to_full": "--to-full", "to_half": "--to-half"}[direction]


def man_page(path: Path) -> str:
    if not path.exists():
        pytest.skip(f"{path} is missing: install manpages-zh")
    return gzip.decompress(path.read_bytes()).decode("utf-8")


def crlf(text: str) -> str:
    """`text` with every line ending in CR LF, as the tool writes a file,
    so that the tool (which reads text as files are read) and the module
    (which leaves line ends alone) must agree byte for byte."""
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return text if text.endswith("\r\n") else text + "\r\n"


def iconv(text: str, encoding: str) -> bytes:
    """`text` in `encoding` as iconv makes it (not Python's codecs, so that
    the two are not checked against themselves)."""
    result = subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding], input=text.encode("utf-8"),
                            capture_output=True, check=True)
    return result.stdout


def encode(text: str, encoding: str) -> bytes:
    """`text` in one of the module's encoding names; UTF-16 with its mark."""
    if encoding == "utf-16-le":
        return b"\xff\xfe" + iconv(text, "UTF-16LE")
    if encoding == "utf-16-be":
        return b"\xfe\xff" + iconv(text, "UTF-16BE")
    return iconv(text, encoding.upper())


# Each text's page and encoding: simplified text in GBK, UTF-8 and both
# UTF-16 orders, traditional text in Big5 and UTF-8.
TEXT_KINDS = {
    "gbk": ("zh_CN", "gbk"),
    "utf-8": ("zh_CN", "utf-8"),
    "big5": ("zh_TW", "big5"),
    "utf-8-tw": ("zh_TW", "utf-8"),
    "utf-16-le": ("zh_CN", "utf-16-le"),
    "utf-16-be": ("zh_TW", "utf-16-be"),
}


@pytest.fixture(scope="session")
def half_texts() -> dict[str, tuple[bytes, str]]:
    """Each kind's half-width text: (bytes, module's encoding name)."""
    pages = {lang: crlf(man_page(path)) for lang, path in MAN_PAGES.items()}
    assert not any("\x1a" in page for page in pages.values())
    texts = {}
    for kind, (lang, encoding) in TEXT_KINDS.items():
        data = encode(pages[lang], encoding)
        texts[kind] = (data, encoding)
    return texts


@pytest.fixture(scope="session")
def full_texts(half_texts: dict[str, tuple[bytes, str]]) -> dict[str, tuple[bytes, str]]:
    """Each kind's text made full width by the tool, for to_half to undo."""
    texts = {}
    for kind, (data, encoding) in half_texts.items():
        result = run_cli(["--to-full"], data)
        assert result.returncode == 0, result.stderr
        texts[kind] = (result.stdout, encoding)
    return texts


@pytest.fixture(scope="session")
def big_text() -> str:
    """A few MB of real text, well past any piece the engine works in."""
    page = crlf(man_page(BIG_PAGE))
    return page * (3 * 2**20 // len(page.encode("utf-8")) + 1)
