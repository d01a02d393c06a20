import os
from typing import Iterable, Literal, Sequence, TypeVar, overload

__version__: str
TO_FULL: Literal["to_full"]
TO_HALF: Literal["to_half"]
CLASSES: tuple[str, ...]
ENCODINGS: tuple[str, ...]

_Text = TypeVar("_Text", str, bytes)
_Classes = str | Iterable[str] | None
_Path = str | os.PathLike[str]

def to_full(text: _Text, *, only: _Classes = None, keep: str = "", encoding: str = "auto") -> _Text: ...
def to_half(text: _Text, *, only: _Classes = None, keep: str = "", encoding: str = "auto") -> _Text: ...
def count(
    text: str | bytes,
    direction: Literal["to_full", "to_half"],
    *,
    only: _Classes = None,
    keep: str = "",
    encoding: str = "auto",
) -> dict[str, int]: ...
def detect_encoding(data: bytes | bytearray | memoryview) -> str: ...

class FileResult:
    @property
    def path(self) -> str: ...
    @property
    def ok(self) -> bool: ...
    @property
    def reason(self) -> str: ...
    @property
    def encoding(self) -> str | None: ...
    @property
    def counts(self) -> dict[str, int] | None: ...

def convert_files(
    paths: Iterable[_Path],
    out_dir: _Path,
    direction: Literal["to_full", "to_half"],
    *,
    only: _Classes = None,
    keep: str = "",
    encoding: str = "auto",
    dry_run: bool = False,
    count: bool = True,
    output_names: Sequence[str] | None = None,
) -> list[FileResult]: ...
def files_in_tree(
    paths: Iterable[_Path], out_dir: _Path | None = None, *, include: str | Iterable[str] | None = None
) -> tuple[list[str], list[str], list[str]]: ...
