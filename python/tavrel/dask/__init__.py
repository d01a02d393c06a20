"""Tavrel over Dask: a tree of files converted by a cluster's workers.

    >>> from tavrel.dask import convert_tree
    >>> convert_tree("corpus", "out", "to_half", workers=4)
    TreeSummary(files=2000, bytes=..., converted=2000, failures=[], ...)

The tree is walked once, here, exactly as ``tavrel-cli -r`` walks it, so
the files, their places below the output folder and the problems are the
command-line tool's. The files are then cut into batches of about
``batch_bytes`` and each batch is one task running
:func:`tavrel.convert_files` on a worker. No two batches write the same
output (the names come from one walk), and every output is put in place
whole, so a task run again after its worker died only replaces complete
outputs with the same text.
"""

from __future__ import annotations

import os
import time
import warnings
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Iterable, Literal, Sequence, Union

import tavrel

if TYPE_CHECKING:
    from distributed import Client

__all__ = ["TreeSummary", "convert_tree", "make_batches"]

_Path = Union[str, "os.PathLike[str]"]
_Classes = Union[str, Iterable[str], None]

# The keys of tavrel.count's dict, in its order.
_COUNT_KEYS = ("letters", "digits", "punct", "space", "total")


@dataclass
class TreeSummary:
    """What a run over a tree did; picklable, to be kept or sent on."""

    files: int = 0  # files found by the walk
    bytes: int = 0  # their sizes added up, as they were when walked
    converted: int = 0  # files converted (in a dry run: counted)
    failures: list[tuple[str, str]] = field(default_factory=list)  # (path, reason), in walk order
    problems: list[str] = field(default_factory=list)  # "path: reason" lines from the walk
    counts: dict[str, int] | None = None  # in a dry run, the changes added up over the files
    tasks: int = 0  # batches run as tasks
    elapsed: float = 0.0  # seconds, walk included

    @property
    def ok(self) -> bool:
        """True when every file was converted and the walk found no problem,
        as tavrel-cli's exit status 0."""
        return not self.failures and not self.problems


def make_batches(files: Sequence[str], output_names: Sequence[str],
                 batch_bytes: int) -> list[tuple[list[str], list[str], int]]:
    """Cuts the walk into runs of about `batch_bytes`, keeping walk order.

    A batch is closed before the file that would take it past
    `batch_bytes`, so a file larger than that is a batch of its own. A file
    that cannot be stat'ed counts as empty: its task reports why it failed.
    Returns (paths, output names, bytes) per batch.
    """
    if batch_bytes <= 0:
        raise ValueError("batch_bytes must be positive")
    batches: list[tuple[list[str], list[str], int]] = []
    paths: list[str] = []
    names: list[str] = []
    size = 0
    for path, name in zip(files, output_names):
        try:
            file_size = os.stat(path).st_size
        except OSError:
            file_size = 0
        if paths and size + file_size > batch_bytes:
            batches.append((paths, names, size))
            paths, names, size = [], [], 0
        paths.append(path)
        names.append(name)
        size += file_size
    if paths:
        batches.append((paths, names, size))
    return batches


def convert_batch(paths: list[str], output_names: list[str], out_dir: str, direction: str,
                  options: dict[str, Any]) -> list[tavrel.FileResult]:
    """One task: a batch converted on a worker (module level, so that
    workers import it by name)."""
    return tavrel.convert_files(paths, out_dir, direction, output_names=output_names, **options)


def _task_failed(paths: Sequence[str], error: BaseException) -> list[tuple[str, str]]:
    # A batch whose task failed for good (its workers died too often): each
    # of its outputs is complete or absent, and each file is named failed.
    # Dask's first sentence says what happened; the rest is advice.
    what = str(error).split(". ", 1)[0].rstrip(".")
    reason = f"任务失败: {type(error).__name__}: {what}" if what else f"任务失败: {type(error).__name__}"
    return [(path, reason) for path in paths]


def _run(client: Client, summary: TreeSummary, batches: list[tuple[list[str], list[str], int]],
         out_dir: str, direction: str, options: dict[str, Any], progress: bool) -> None:
    futures = client.map(convert_batch, [b[0] for b in batches], [b[1] for b in batches],
                         out_dir=out_dir, direction=direction, options=options,
                         pure=False, key=[f"tavrel-batch-{i}-{os.urandom(6).hex()}" for i in range(len(batches))])
    try:
        if progress:
            from distributed import progress as show_progress
            show_progress(futures)
        counts = summary.counts
        for future, (paths, _names, _size) in zip(futures, batches):
            try:
                results = future.result()
            except Exception as error:  # noqa: BLE001 - a task's failure is its files' failure
                summary.failures.extend(_task_failed(paths, error))
                continue
            for result in results:
                if not result.ok:
                    summary.failures.append((result.path, result.reason))
                    continue
                summary.converted += 1
                if counts is not None and result.counts is not None:
                    for key in _COUNT_KEYS:
                        counts[key] += result.counts[key]
    finally:
        client.cancel(futures)


def convert_tree(src: _Path | Iterable[_Path], out_dir: _Path, direction: Literal["to_full", "to_half"], *,
                 client: Client | None = None, scheduler: str | None = None, workers: int | None = None,
                 include: str | Iterable[str] | None = None, batch_bytes: int = 64 << 20,
                 only: _Classes = None, keep: str = "", encoding: str = "auto", dry_run: bool = False,
                 progress: bool = False) -> TreeSummary:
    """Converts the files of `src` into `out_dir` as ``tavrel-cli -r`` does,
    each batch of about `batch_bytes` as one task on a Dask cluster.

    src: a folder or a file, or a list of them; folders are walked for
        `include` (None: *.txt and *.csv), files taken under their own name.
    out_dir: an existing folder; each output goes at its path below it.
    direction, only, keep, encoding, dry_run: as in tavrel.convert_files.
    client: a distributed.Client to run on, left open; else `scheduler`
        ("tcp://host:port") is connected to, and the client closed after;
        else a LocalCluster of `workers` processes (one thread each) is
        started and closed after.
    progress: show the distributed progress bar while the tasks run.

    Returns a TreeSummary. Raises ValueError, before any cluster is
    started, for a missing output folder and bad options; a file's failure
    is in the summary's failures, the walk's in its problems.
    """
    started = time.monotonic()
    paths = [os.fspath(src)] if isinstance(src, (str, os.PathLike)) else [os.fspath(p) for p in src]
    out_dir = os.fspath(out_dir)
    options: dict[str, Any] = {"only": only, "keep": keep, "encoding": encoding, "dry_run": dry_run}
    # Checks the options and the output folder here, as convert_files would
    # on every worker: a usage error raises at once, not once per task.
    tavrel.convert_files([], out_dir, direction, **options)
    if client is not None and scheduler is not None:
        raise ValueError("give a client or a scheduler, not both")
    if workers is not None and workers < 1:
        raise ValueError("workers must be at least 1")

    files, output_names, problems = tavrel.files_in_tree(paths, out_dir, include=include)
    batches = make_batches(files, output_names, batch_bytes)
    summary = TreeSummary(files=len(files), bytes=sum(b[2] for b in batches), problems=list(problems),
                          tasks=len(batches), counts=dict.fromkeys(_COUNT_KEYS, 0) if dry_run else None)
    if batches:
        if client is not None:
            _run(client, summary, batches, out_dir, direction, options, progress)
        else:
            _run_on_own_client(summary, batches, out_dir, direction, options, progress, scheduler, workers)
    summary.elapsed = time.monotonic() - started
    return summary


def _run_on_own_client(summary: TreeSummary, batches: list[tuple[list[str], list[str], int]], out_dir: str,
                       direction: str, options: dict[str, Any], progress: bool, scheduler: str | None,
                       workers: int | None) -> None:
    from distributed import Client, LocalCluster

    if scheduler is not None:
        with Client(scheduler) as client:
            _run(client, summary, batches, out_dir, direction, options, progress)
        return
    # Processes, one thread each: the engine spreads a large file over the
    # processors itself, and a worker that dies takes only its own batch.
    n_workers = workers if workers is not None else min(len(batches), os.cpu_count() or 1)
    with warnings.catch_warnings():
        # With no dashboard, the scheduler still serves its health page, on
        # 8787 or, when another cluster holds that port, on any other.
        warnings.filterwarnings("ignore", "Port .* is already in use", UserWarning)
        cluster = LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, Client(cluster) as client:
        _run(client, summary, batches, out_dir, direction, options, progress)
