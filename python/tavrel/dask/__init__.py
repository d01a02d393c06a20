"""Tavrel over Dask: a tree of files converted by a cluster's workers.

    >>> from tavrel.dask import convert_tree
    >>> convert_tree("corpus", "out", "to_half", workers=4)
    TreeSummary(files=2000, bytes=..., converted=2000, failures=[], ...)

The tree is walked once, here, exactly as ``tavrel-cli -r`` walks it, so
the files, their places below the output folder and the problems are the
command-line tool's. The files are then cut into batches of about
``batch_bytes`` and each batch is one task running
:func:`tavrel.convert_files` on a worker. Files whose outputs meet (one
output name for two files, or an output where an input lies) go into one
batch, whose run refuses the later one as tavrel-cli does, so no two tasks
write one output. Every output is put in place whole, so a task run again
after its worker died only replaces complete outputs with the same text.

With no client, a LocalCluster of worker processes is started, and they
import the calling script anew: a script calling convert_tree keeps its
work under ``if __name__ == "__main__":``, as for multiprocessing.
"""

from __future__ import annotations

import os
import time
import unicodedata
import warnings
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Iterable, Literal, Sequence, Union

import tavrel

if TYPE_CHECKING:
    from distributed import Client

__all__ = ["Batch", "TreeSummary", "convert_tree", "make_batches"]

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
    # What converting changed (in a dry run: would change), summed over the
    # files converted, by class as tavrel.count gives it.
    counts: dict[str, int] = field(default_factory=lambda: dict.fromkeys(_COUNT_KEYS, 0))
    tasks: int = 0  # batches run as tasks
    elapsed: float = 0.0  # seconds, walk included

    @property
    def ok(self) -> bool:
        """True when every file was converted and the walk found no problem,
        as tavrel-cli's exit status 0."""
        return not self.failures and not self.problems


def _name_key(name: str) -> str:
    # Folded, so that names one file system could take for the same file
    # meet too: over-grouping only makes a batch a little larger.
    return unicodedata.normalize("NFC", name).casefold()


def _output_groups(files: Sequence[str], output_names: Sequence[str], out_dir: str | None) -> list[int]:
    """For each file, the first file (in walk order) of the files whose runs
    must be one: those writing one output name, and an input lying where
    another file's output goes. The worker refuses such a file only when it
    sees both in one run, as tavrel-cli does."""
    parent = list(range(len(files)))

    def root(i: int) -> int:
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    owner: dict[str, int] = {}

    def claim(key: str, i: int) -> None:
        j = owner.setdefault(key, i)
        a, b = root(i), root(j)
        parent[max(a, b)] = min(a, b)

    real_out = os.path.realpath(out_dir) if out_dir is not None else None
    real_folders: dict[str, str] = {}
    for i, (path, name) in enumerate(zip(files, output_names)):
        claim(_name_key(name), i)
        if real_out is None:
            continue
        folder, base = os.path.split(path)
        real_folder = real_folders.get(folder)
        if real_folder is None:
            real_folder = real_folders[folder] = os.path.realpath(folder or ".")
        real = os.path.join(real_folder, base)
        if real.startswith(real_out + os.sep):
            claim(_name_key(os.path.relpath(real, real_out)), i)
    return [root(i) for i in range(len(files))]


@dataclass
class Batch:
    """Files run as one task: their paths, output names and places in the
    walk, and their sizes added up."""

    paths: list[str] = field(default_factory=list)
    output_names: list[str] = field(default_factory=list)
    walk_indices: list[int] = field(default_factory=list)
    size: int = 0


def make_batches(files: Sequence[str], output_names: Sequence[str], batch_bytes: int,
                 out_dir: str | None = None) -> list[Batch]:
    """Cuts the walk into runs of about `batch_bytes`, keeping walk order.

    A batch is closed before the file that would take it past
    `batch_bytes`, so a file larger than that is a batch of its own. A file
    that cannot be stat'ed counts as empty: its task reports why it failed.
    A file whose output meets another file's (the same output name, or an
    input in `out_dir` where an output goes) joins that file's batch, so
    that its run refuses it as tavrel-cli would.
    """
    if batch_bytes <= 0:
        raise ValueError("batch_bytes must be positive")
    groups = _output_groups(files, output_names, out_dir)
    batches: list[Batch] = []
    batch_of_group: dict[int, Batch] = {}
    for i, (path, name) in enumerate(zip(files, output_names)):
        try:
            file_size = os.stat(path).st_size
        except OSError:
            file_size = 0
        batch = batch_of_group.get(groups[i])
        if batch is None:
            if not batches or (batches[-1].paths and batches[-1].size + file_size > batch_bytes):
                batches.append(Batch())
            batch = batch_of_group[groups[i]] = batches[-1]
        batch.paths.append(path)
        batch.output_names.append(name)
        batch.walk_indices.append(i)
        batch.size += file_size
    return batches


def convert_batch(paths: list[str], output_names: list[str], out_dir: str, direction: str,
                  options: dict[str, Any]) -> list[tavrel.FileResult]:
    """One task: a batch converted on a worker (module level, so that
    workers import it by name)."""
    return tavrel.convert_files(paths, out_dir, direction, output_names=output_names, **options)


def _task_failure(error: BaseException) -> str:
    # A batch whose task failed for good (its workers died too often): each
    # of its outputs is complete or absent, and each of its files failed.
    # Dask's first sentence says what happened; the rest is advice.
    what = str(error).split(". ", 1)[0].rstrip(".")
    return f"任务失败: {type(error).__name__}: {what}" if what else f"任务失败: {type(error).__name__}"


def _from_here(path: str, here: str) -> str:
    # A worker's folder is not ours: it gets every path whole, joined
    # without normalising, so that "a/../b" still goes through a.
    return path if os.path.isabs(path) else os.path.join(here, path)


def _as_given(reason: str, batch: Batch, sent: list[str]) -> str:
    # A reason naming another file of the batch names it as it was given.
    for whole, given in sorted(zip(sent, batch.paths), key=lambda pair: -len(pair[0])):
        if whole != given and whole in reason:
            reason = reason.replace(whole, given)
    return reason


def _run(client: Client, summary: TreeSummary, batches: list[Batch], out_dir: str, direction: str,
         options: dict[str, Any], progress: bool) -> None:
    here = os.getcwd()
    sent = [[_from_here(path, here) for path in b.paths] for b in batches]
    futures = client.map(convert_batch, sent, [b.output_names for b in batches],
                         out_dir=_from_here(out_dir, here), direction=direction, options=options, pure=False,
                         key=[f"tavrel-batch-{i}-{os.urandom(6).hex()}" for i in range(len(batches))])
    try:
        if progress:
            from distributed import progress as show_progress
            show_progress(futures)
        failures: list[tuple[int, str, str]] = []
        for future, batch, batch_sent in zip(futures, batches, sent):
            try:
                results = future.result()
            except Exception as error:  # noqa: BLE001 - a task's failure is its files' failure
                reason = _task_failure(error)
                failures.extend((i, path, reason) for i, path in zip(batch.walk_indices, batch.paths))
                continue
            for i, path, result in zip(batch.walk_indices, batch.paths, results):
                if not result.ok:
                    failures.append((i, path, _as_given(result.reason, batch, batch_sent)))
                    continue
                summary.converted += 1
                if result.counts is not None:
                    for key in _COUNT_KEYS:
                        summary.counts[key] += result.counts[key]
        # A file that joined an earlier batch is told in its place in the walk.
        summary.failures = [(path, reason) for _, path, reason in sorted(failures)]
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
    batches = make_batches(files, output_names, batch_bytes, out_dir)
    summary = TreeSummary(files=len(files), bytes=sum(b.size for b in batches), problems=list(problems),
                          tasks=len(batches))
    if batches:
        if client is not None:
            _run(client, summary, batches, out_dir, direction, options, progress)
        else:
            _run_on_own_client(summary, batches, out_dir, direction, options, progress, scheduler, workers)
    summary.elapsed = time.monotonic() - started
    return summary


def _run_on_own_client(summary: TreeSummary, batches: list[Batch], out_dir: str,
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
