"""tavrel.dask against tavrel-cli -r: the same tree gives the same bytes.

One LocalCluster of two worker processes serves the whole module, so that
its start-up is paid once.
"""

from __future__ import annotations

import gzip
import logging
import os
import re
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path
from typing import Iterator

import cloudpickle
import dask.bag
import pytest
from distributed import Client, LocalCluster, WorkerPlugin

import tavrel
from tavrel.dask import TreeSummary, convert_tree, make_batches

CLI = os.environ.get("TAVREL_CLI", "tavrel-cli")
MAN_PAGES = Path("/usr/share/man/zh_CN/man1")
TEMP_NAME = re.compile(r"\.tavrel-[0-9a-f]{16}\.tmp")
RUN_TIMEOUT = 120  # seconds: a run that takes longer has hung

# Tornado's, from inside distributed, and the scheduler's health page
# taking another port when another cluster holds 8787: not ours.
pytestmark = [pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning"),
              pytest.mark.filterwarnings("ignore:Port .* is already in use:UserWarning")]

# The kill plugin is defined here, a module the workers cannot import.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


def chinese_pages() -> list[str]:
    """A few real pages of Chinese text, with ASCII in them to convert."""
    pages = sorted(MAN_PAGES.glob("*.1.gz"))[:40]
    if not pages:
        pytest.skip("no Chinese manual pages (manpages-zh) to take text from")
    return [gzip.decompress(page.read_bytes()).decode("utf-8", "replace")[:6000] for page in pages]


def encoded(text: str, index: int) -> bytes:
    """The text in one of the encodings the walk meets, in turn."""
    kind = index % 4
    if kind == 0:
        return text.encode("utf-8")
    if kind == 1:
        return text.encode("gbk", "replace")
    if kind == 2:
        return text.encode("big5", "replace")
    return b"\xff\xfe" + text.encode("utf-16-le")


@pytest.fixture(scope="module")
def client() -> Iterator[Client]:
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as dask_client:
        yield dask_client


@pytest.fixture(scope="module")
def tree(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """300 files in mixed encodings and subfolders, and what -r must skip
    or refuse."""
    src = tmp_path_factory.mktemp("tree") / "src"
    pages = chinese_pages()
    for i in range(300):
        folder = src / f"卷{i % 5}" / f"d{i % 3}" if i % 4 else src
        folder.mkdir(parents=True, exist_ok=True)
        suffix = (".txt", ".csv", ".TXT")[i % 3]
        (folder / f"文件{i:03}{suffix}").write_bytes(encoded(pages[i % len(pages)], i))
    (src / "说明.md").write_text("Not taken: no matching name.\n")
    (src / ".hidden.txt").write_text("Not taken: hidden.\n")
    (src / ".hid").mkdir()
    (src / ".hid" / "x.txt").write_text("Not taken: in a hidden folder.\n")
    (src / "卷1" / "坏.txt").write_bytes(b"Refused: a NUL\x00 byte.\n")
    (src / "空目录").mkdir()
    return src


def run_cli(*args: str | os.PathLike[str]) -> subprocess.CompletedProcess[str]:
    return subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, timeout=RUN_TIMEOUT)


def cli_failures(stderr: str) -> list[tuple[str, str]]:
    """The CLI's "tavrel-cli: path: reason" lines as (path, reason)."""
    lines = [line.removeprefix("tavrel-cli: ") for line in stderr.splitlines() if line.strip()]
    return [tuple(line.rsplit(": ", 1)) for line in lines]  # type: ignore[misc]


def files_below(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("direction", [tavrel.TO_FULL, tavrel.TO_HALF])
def test_tree_matches_cli(client: Client, tree: Path, tmp_path: Path, direction: str) -> None:
    out, expected = tmp_path / "out", tmp_path / "expected"
    out.mkdir()
    expected.mkdir()
    cli = run_cli(f"--{direction.replace('_', '-')}", "-r", "-o", expected, tree)

    summary = convert_tree(tree, out, direction, client=client, batch_bytes=16 << 10)

    assert cli.returncode == 1
    assert summary.tasks > 20  # many small batches, spread over both workers
    assert summary.files == 301
    assert summary.converted == 300
    assert summary.failures == cli_failures(cli.stderr)
    assert [path for path, _ in summary.failures] == [str(tree / "卷1" / "坏.txt")]
    assert summary.problems == []
    assert not summary.ok
    outputs = files_below(out)
    assert len(outputs) == 300
    assert outputs == files_below(expected)


@pytest.mark.parametrize("dry_run", [True, False])
def test_counts_as_cli_dry_run(client: Client, tree: Path, tmp_path: Path, dry_run: bool) -> None:
    cli = run_cli("--to-full", "--dry-run", "-r", "-o", tmp_path, tree)
    total = cli.stdout.splitlines()[-1].split("\t")

    summary = convert_tree([tree], tmp_path, "to_full", client=client, batch_bytes=64 << 10, dry_run=dry_run)

    assert total[0] == "total"
    assert [summary.counts[k] for k in ("letters", "digits", "punct", "space", "total")] == [int(n) for n in total[1:]]
    assert summary.counts["total"] > 0
    assert summary.converted == 300
    # A dry run writes nothing and makes no folder.
    assert len(files_below(tmp_path)) == (0 if dry_run else 300)


@pytest.mark.parametrize("sizes, names, batch_bytes, expected", [
    ([10, 10, 10], "abc", 25, [[0, 1], [2]]),          # closed before the file that would pass the size
    ([10, 100, 10], "abc", 25, [[0], [1], [2]]),       # a file larger than a batch is a batch of its own
    ([5] * 4, "abcd", 20, [[0, 1, 2, 3]]),             # exactly full
    ([10, 10, 10, 10], "abca", 10, [[0, 3], [1], [2]]),  # one output name: the later joins the earlier
    ([10, 10, 10], "aBb", 10, [[0], [1, 2]]),           # names that differ in case only meet too
])
def test_batches_keep_walk_order(tmp_path: Path, sizes: list[int], names: str, batch_bytes: int,
                                 expected: list[list[int]]) -> None:
    paths = []
    for i, size in enumerate(sizes):
        (tmp_path / f"{i}.txt").write_bytes(b"x" * size)
        paths.append(str(tmp_path / f"{i}.txt"))
    output_names = [f"{name}.txt" for name in names]

    batches = make_batches(paths, output_names, batch_bytes)

    assert [b.walk_indices for b in batches] == expected
    assert [b.paths for b in batches] == [[paths[i] for i in group] for group in expected]
    assert [b.output_names for b in batches] == [[output_names[i] for i in group] for group in expected]
    assert [b.size for b in batches] == [sum(sizes[i] for i in group) for group in expected]


# Outputs that meet across what would be separate batches: the run refuses
# the later file with the CLI's reason.
@pytest.mark.parametrize("layout, args", [
    ({"a/x.txt": "from a", "b/x.txt": "from b", "a/y.txt": "y"}, ["a", "b"]),
    ({"src/sub/foo.txt": "src", "out/sub/foo.txt": "in out", "src/z.txt": "z"}, ["out/sub/foo.txt", "src"]),
    ({"src/sub/foo.txt": "src", "out/sub/foo.txt": "in out", "src/z.txt": "z"}, ["src", "out/sub/foo.txt"]),
])
def test_outputs_that_meet_fail_as_cli(client: Client, tmp_path: Path, monkeypatch: pytest.MonkeyPatch,
                                       layout: dict[str, str], args: list[str]) -> None:
    for name, text in layout.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(f"{text} 1, 2, 3.\n")
    (tmp_path / "out").mkdir(exist_ok=True)
    (tmp_path / "expected").mkdir()
    for name in [n for n in layout if n.startswith("out/")]:
        copy = tmp_path / "expected" / name.removeprefix("out/")
        copy.parent.mkdir(parents=True, exist_ok=True)
        copy.write_bytes((tmp_path / name).read_bytes())
    monkeypatch.chdir(tmp_path)  # relative paths, named as given in the reasons
    cli = run_cli("--to-full", "-r", "-o", "expected", *[a.replace("out/", "expected/") for a in args])

    summary = convert_tree(args, "out", "to_full", client=client, batch_bytes=1)

    assert cli.returncode == 1
    assert summary.failures == [(path.replace("expected/", "out/"), reason.replace("expected/", "out/"))
                                for path, reason in cli_failures(cli.stderr)]
    assert summary.converted == summary.files - 1
    assert files_below(tmp_path / "out") == files_below(tmp_path / "expected")


@pytest.mark.parametrize("options, message", [
    ({"only": "nothing"}, "未知的字符类别"),
    ({"encoding": "latin-1"}, ""),
    ({"batch_bytes": 0}, "batch_bytes"),
])
def test_bad_options_raise_before_any_task(client: Client, tree: Path, tmp_path: Path, options: dict[str, object],
                                           message: str) -> None:
    with pytest.raises(ValueError, match=message):
        convert_tree(tree, tmp_path, "to_full", client=client, **options)  # type: ignore[arg-type]
    assert list(tmp_path.iterdir()) == []


def test_summary_pickles_and_reads() -> None:
    summary = TreeSummary(files=2, bytes=10, converted=1, failures=[("a.txt", "不是文本文件")])

    copy = cloudpickle.loads(cloudpickle.dumps(summary))

    assert copy == summary
    assert "failures=[('a.txt', '不是文本文件')]" in repr(copy)
    assert not copy.ok


@pytest.mark.parametrize("function, kwargs", [(tavrel.to_half, {}), (tavrel.to_full, {"only": "digits"})])
def test_bag_of_lines_maps_the_engine(client: Client, tmp_path: Path, function: object,
                                      kwargs: dict[str, str]) -> None:
    text = "ＨＥＬＬＯ，　世界！\n第２行: 3 apples.\n"
    (tmp_path / "part-0.txt").write_text(text, encoding="utf-8")
    (tmp_path / "part-1.txt").write_text(text[::-1], encoding="utf-8")

    # The functions themselves go to the workers, pickled by name.
    lines = dask.bag.read_text(str(tmp_path / "part-*.txt")).map(function, **kwargs)
    converted = client.compute(lines).result(timeout=RUN_TIMEOUT)

    inputs = text.splitlines(keepends=True) + text[::-1].splitlines(keepends=True)
    assert converted == [function(line, **kwargs) for line in inputs]  # type: ignore[operator]
    assert converted != inputs


def dask_cli(*args: str | os.PathLike[str]) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", "tavrel.dask", *map(str, args)], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT)


@pytest.mark.parametrize("cluster", ["scheduler", "own"])
def test_command_line_run(client: Client, tree: Path, tmp_path: Path, cluster: str) -> None:
    where = ["--scheduler", client.scheduler.address] if cluster == "scheduler" else ["--workers", "1"]

    run = dask_cli(tree, tmp_path, "--to-half", *where, "--batch-mb", "0.1")

    assert run.returncode == 1  # the refused file
    assert run.stderr.splitlines() == [f"python3 -m tavrel.dask: {tree / '卷1' / '坏.txt'}: 不是文本文件"]
    assert run.stdout.startswith("300 of 301 files converted, ")
    assert len(files_below(tmp_path)) == 300


def test_command_line_with_standard_streams_closed(client: Client, tree: Path, tmp_path: Path) -> None:
    # As from cron or a daemon: the run still converts, and fails only for the refused file.
    command = [sys.executable, "-m", "tavrel.dask", str(tree), str(tmp_path), "--to-half",
               "--scheduler", client.scheduler.address, "--batch-mb", "0.1"]
    run = subprocess.run(["sh", "-c", '"$@" <&- >&- 2>&-', "sh", *command], timeout=RUN_TIMEOUT)

    assert run.returncode == 1  # the refused file
    assert len(files_below(tmp_path)) == 300


@pytest.mark.parametrize("args", [
    ["SRC", "OUT"],                             # no direction
    ["SRC", "OUT", "--to-full", "--to-half"],   # both
    ["SRC", "missing", "--to-full"],            # no output folder
    ["SRC", "OUT", "--to-full", "--only", "x"],
    ["SRC", "OUT", "--to-full", "--workers", "0"],
    ["OUT"],                                    # no source
])
def test_command_line_usage_errors(tree: Path, tmp_path: Path, args: list[str]) -> None:
    places = {"SRC": str(tree), "OUT": str(tmp_path), "missing": str(tmp_path / "missing")}

    run = dask_cli(*[places.get(arg, arg) for arg in args])

    assert run.returncode == 2
    assert "用法" in run.stderr
    assert list(tmp_path.iterdir()) == []


class KillWhileWriting(WorkerPlugin):
    """Ends its worker with SIGKILL while an output is being written into
    `out_dir`, once over all workers (the first to create `marker`)."""

    def __init__(self, out_dir: str, marker: str) -> None:
        self.out_dir = out_dir
        self.marker = marker
        self.name = f"kill-{os.path.basename(marker)}"

    def setup(self, worker: object) -> None:
        self.stop = threading.Event()
        threading.Thread(target=self._watch, daemon=True).start()

    def teardown(self, worker: object) -> None:
        self.stop.set()

    def _writing(self) -> bool:
        # The worker's temporary output, unnamed while it is written where
        # the file system allows it, named .tavrel-*.tmp elsewhere.
        for fd in os.listdir("/proc/self/fd"):
            try:
                target = os.readlink(f"/proc/self/fd/{fd}")
                if os.path.dirname(target) != self.out_dir:
                    continue
                name = os.path.basename(target)
                if (name.startswith("#") and name.endswith(" (deleted)")) or TEMP_NAME.fullmatch(name):
                    if os.stat(f"/proc/self/fd/{fd}").st_size > 0:
                        return True
            except OSError:
                continue
        return False

    def _watch(self) -> None:
        deadline = time.monotonic() + RUN_TIMEOUT
        while not self.stop.is_set() and time.monotonic() < deadline and not os.path.exists(self.marker):
            if self._writing():
                try:
                    os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                except FileExistsError:
                    return
                os.kill(os.getpid(), signal.SIGKILL)
            time.sleep(0.001)


def set_allowed_failures(client: Client, allowed: int | None) -> int:
    def swap(dask_scheduler: object, allowed: int | None) -> int:
        before: int = dask_scheduler.allowed_failures  # type: ignore[attr-defined]
        if allowed is not None:
            dask_scheduler.allowed_failures = allowed  # type: ignore[attr-defined]
        return before
    return client.run_on_scheduler(swap, allowed=allowed)


def bounded(run: object) -> TreeSummary:
    """Runs convert_tree in a thread and fails the test if it hangs."""
    box: list[object] = []
    thread = threading.Thread(target=lambda: box.append(run()), daemon=True)  # type: ignore[operator]
    thread.start()
    thread.join(RUN_TIMEOUT)
    assert box, "the run did not end"
    assert isinstance(box[0], TreeSummary)
    return box[0]


# Last in the module: each case restarts one of the cluster's workers.
@pytest.mark.parametrize("retried", [True, False])
def test_worker_killed_while_writing(client: Client, tmp_path: Path, retried: bool) -> None:
    src, out, expected = tmp_path / "src", tmp_path / "out", tmp_path / "expected"
    for folder in (src, out, expected):
        folder.mkdir()
    line = "Tavrel 转换 half-width text, line 0123456789.\n".encode("gbk")
    for name in ("a1.txt", "a2.txt", "a3.txt", "z1.txt", "z2.txt"):
        (src / name).write_bytes(line * 20)
    # Large enough to be streamed in pieces, and written for a while.
    (src / "m_big.txt").write_bytes(line * ((48 << 20) // len(line)))
    assert run_cli("--to-full", "-r", "-o", expected, src).returncode == 0
    marker = tmp_path / "killed"
    plugin = KillWhileWriting(str(out), str(marker))
    allowed = set_allowed_failures(client, None if retried else 0)
    client.register_worker_plugin(plugin, name=plugin.name)
    try:
        # One batch: the files before the large one are written, then the
        # worker dies in the middle of the large one.
        summary = bounded(lambda: convert_tree(src, out, "to_full", client=client, batch_bytes=1 << 30))
    finally:
        client.unregister_worker_plugin(plugin.name)
        set_allowed_failures(client, allowed)

    assert marker.exists(), "no worker was killed"
    outputs = files_below(out)
    complete = files_below(expected)
    leftovers = [name for name in outputs if name not in complete]
    # A SIGKILL cannot remove a temporary file: only one of that name may be left.
    assert all(TEMP_NAME.fullmatch(name) for name in leftovers), leftovers
    finals = {name: data for name, data in outputs.items() if name in complete}
    # Every output under its final name is whole, never a part.
    assert finals == {name: complete[name] for name in finals}
    if retried:
        assert summary.failures == []
        assert summary.converted == 6
        assert finals == complete
    else:
        assert summary.converted == 0
        assert [path for path, _ in summary.failures] == sorted(str(p) for p in src.iterdir())
        assert all(reason.startswith("任务失败: KilledWorker: ") for _, reason in summary.failures)
        assert set(finals) == {"a1.txt", "a2.txt", "a3.txt"}
