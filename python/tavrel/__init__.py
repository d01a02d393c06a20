"""Tavrel: half-width and full-width characters, in GBK, Big5, UTF-8 and UTF-16.

    >>> import tavrel
    >>> tavrel.to_full("Hello,   2026.")
    'Ｈｅｌｌｏ，　２０２６。'

The engine converts with the interpreter's lock released. tavrel.dask
spreads a run over a tree of files across Dask's workers.
"""

from ._tavrel import (
    CLASSES,
    ENCODINGS,
    TO_FULL,
    TO_HALF,
    FileResult,
    __version__,
    convert_files,
    count,
    detect_encoding,
    files_in_tree,
    to_full,
    to_half,
)

__all__ = [
    "CLASSES",
    "ENCODINGS",
    "TO_FULL",
    "TO_HALF",
    "FileResult",
    "convert_files",
    "count",
    "detect_encoding",
    "files_in_tree",
    "to_full",
    "to_half",
]
