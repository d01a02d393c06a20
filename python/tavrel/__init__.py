"""Tavrel: half-width and full-width characters, in GBK, Big5, UTF-8 and UTF-16.

    >>> import tavrel
    >>> tavrel.to_full("Hello, 2026.")
    'Ｈｅｌｌｏ， ２０２６。'

The engine converts with the interpreter's lock released. tavrel.dask
spreads a run over a tree of files across Dask's workers.
"""

import functools
from typing import Any, Callable

from . import _tavrel
from ._tavrel import CLASSES, ENCODINGS, TO_FULL, TO_HALF, FileResult, __version__


def _picklable(function: Callable[..., Any]) -> Callable[..., Any]:
    # An extension's function pickles through its capsule, which cannot be
    # pickled; a Python function pickles by its name, so that the functions
    # can be sent to Dask's workers: dask.bag....map(tavrel.to_half).
    @functools.wraps(function)
    def call(*args: Any, **kwargs: Any) -> Any:
        return function(*args, **kwargs)

    call.__module__ = __name__
    call.__qualname__ = function.__name__
    return call


convert_files = _picklable(_tavrel.convert_files)
count = _picklable(_tavrel.count)
detect_encoding = _picklable(_tavrel.detect_encoding)
files_in_tree = _picklable(_tavrel.files_in_tree)
to_full = _picklable(_tavrel.to_full)
to_half = _picklable(_tavrel.to_half)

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
