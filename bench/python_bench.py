#!/usr/bin/python3
"""Measures the Python module against what a Python user would write instead.

1. to_half / to_full on about 100 MB of real text (the manual pages of
   manpages-zh, repeated), str and bytes, against str.translate with the
   same table, taken from the module itself. For bytes the baseline is what
   a user must do without the module: decode, translate, encode.
2. tavrel.dask.convert_tree on a tree of 2,000 small files and on 8 large
   files, with 1, 2 and 4 local worker processes, against one tavrel-cli -r
   process on the same tree; the cluster's start-up is timed apart. Where
   the default batch of 64 MB leaves workers idle, a batch size that gives
   each worker two batches is measured too.

Each figure is the best of a few runs (time.perf_counter; hyperfine for the
CLI); the ratios compare runs made minutes apart on the same machine, so
they are worth more than the absolute figures. Not a test: it asserts
nothing about speed, only that each contender gave the same output.

usage: /usr/bin/python3 bench/python_bench.py [--build DIR] [--quick]
       [--only text|dask] [--work DIR]
"""

from __future__ import annotations

import argparse
import gzip
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Iterable, Sequence

MB = 1_000_000
MAN_PAGES = Path("/usr/share/man/zh_CN")


def best_of(runs: int, action: Callable[[], object], prepare: Callable[[], None] | None = None) -> tuple[float, object]:
    """The shortest of `runs` timings of `action`, and its last result;
    the best run is the one least disturbed by the other work on the machine."""
    best = float("inf")
    result: object = None
    for _ in range(runs):
        if prepare is not None:
            prepare()
        start = time.perf_counter()
        result = action()
        best = min(best, time.perf_counter() - start)
    return best, result


def man_page_text() -> str:
    """The Chinese manual pages as one text, or mixed made-up text where
    manpages-zh is not installed, so that the script still runs."""
    pages = sorted(MAN_PAGES.rglob("*.gz")) if MAN_PAGES.is_dir() else []
    if pages:
        return "".join(gzip.decompress(page.read_bytes()).decode("utf-8", "replace") for page in pages)
    rng = random.Random(20261219)
    hanzi = [chr(c) for c in range(0x4E00, 0x4E00 + 3000)]
    ascii_chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.;:!?()[]<>+-*/=% "
    lines = []
    for _ in range(100_000):
        line = "".join(rng.choice(hanzi) if rng.random() < 0.45 else rng.choice(ascii_chars)
                       for _ in range(rng.randint(8, 90)))
        lines.append(line + "\n")
    return "".join(lines)


def repeated(text: str, size: int, measure: Callable[[str], int]) -> str:
    """`text` repeated, or cut at a line end, until it measures about `size`."""
    once = measure(text)
    if once > size:
        return text[:text.index("\n", len(text) * size // once) + 1]
    return text * round(size / once)


# --- 1. text against str.translate -------------------------------------------

def translate_tables(tavrel) -> tuple[dict[int, str], dict[int, str]]:
    """The engine's rows as str.translate tables, each row taken from the
    module, so both sides apply the same table. translate maps one character
    at a time, so the row of three spaces (one ideographic space) is left
    to str.replace before it in the to_full direction."""
    to_full = {ord(c): tavrel.to_full(c) for c in map(chr, range(0x21, 0x7F))}
    to_half = {ord(full): tavrel.to_half(full) for full in to_full.values()}
    to_half[0x3000] = tavrel.to_half("\u3000")
    return to_full, to_half


def pieces(text, size: int) -> list:
    """`text` (str or GBK bytes) cut at line ends into pieces of about `size`
    characters or bytes; a LF is never inside a GBK character."""
    newline = "\n" if isinstance(text, str) else b"\n"
    result, start = [], 0
    while start < len(text):
        end = text.find(newline, start + size)
        end = len(text) if end < 0 else end + 1
        result.append(text[start:end])
        start = end
    return result


def bench_text(tavrel, size: int, piece_size: int, runs: int) -> list[dict]:
    text = man_page_text()
    utf8_size = lambda t: len(t.encode("utf-8"))  # noqa: E731
    # What GBK cannot write is left out, as iconv -c would.
    gbk_size = lambda t: len(t.encode("gbk", "ignore"))  # noqa: E731
    half_str = repeated(text, size, utf8_size)
    # The full-width texts are made by the module, from as much text as
    # gives about `size` once converted.
    full_str = tavrel.to_full(repeated(text, size, lambda t: utf8_size(tavrel.to_full(t))))
    half_gbk = repeated(text, size, gbk_size).encode("gbk", "ignore")
    full_gbk = tavrel.to_full(repeated(text, size, lambda t: gbk_size(tavrel.to_full(t))).encode("gbk", "ignore"),
                              encoding="gbk")
    full_table, half_table = translate_tables(tavrel)
    spaces = tavrel.to_full("   ")

    # (case, input, its size, the module's call, the translate baseline)
    cases = [
        ("to_half(str)", full_str, utf8_size(full_str),
         tavrel.to_half, lambda t: t.translate(half_table)),
        ("to_full(str)", half_str, utf8_size(half_str),
         tavrel.to_full, lambda t: t.replace("   ", spaces).translate(full_table)),
        ("to_full(bytes)", half_gbk, len(half_gbk),
         lambda t: tavrel.to_full(t, encoding="gbk"),
         lambda t: t.decode("gbk").replace("   ", spaces).translate(full_table).encode("gbk")),
        ("to_half(bytes)", full_gbk, len(full_gbk),
         lambda t: tavrel.to_half(t, encoding="gbk"),
         lambda t: t.decode("gbk").translate(half_table).encode("gbk")),
    ]
    rows = []
    for split in (False, True):
        for name, data, input_bytes, ours, theirs in cases:
            if split:
                name = f"{name}, {piece_size // 1000} k pieces"
                parts = pieces(data, piece_size)
                run_ours, run_theirs = (lambda: [ours(p) for p in parts]), (lambda: [theirs(p) for p in parts])
            else:
                run_ours, run_theirs = (lambda: ours(data)), (lambda: theirs(data))
            ours_seconds, ours_result = best_of(runs, run_ours)
            theirs_seconds, theirs_result = best_of(runs, run_theirs)
            rows.append({
                "case": name,
                "MB": input_bytes / MB,
                "tavrel MB/s": input_bytes / MB / ours_seconds,
                "translate MB/s": input_bytes / MB / theirs_seconds,
                "ratio": theirs_seconds / ours_seconds,
                "same output": ours_result == theirs_result,
            })
            del ours_result, theirs_result
    return rows


# --- 2. convert_tree against one tavrel-cli -----------------------------------

def write_corpora(work: Path, small_files: int, large_files: int, large_size: int) -> tuple[Path, Path]:
    """A tree of `small_files` GBK files of 2-6 KiB in 100 folders (as
    bench/cli_bench.sh makes it) and a folder of `large_files` files of about
    `large_size` bytes each, cut from the manual pages at line ends."""
    pool = man_page_text().encode("gbk", "ignore")
    rng = random.Random(20261219)
    small = work / "small"
    folders = [small / f"d{top}" / (f"e{sub}" if sub >= 0 else "") for top in range(10) for sub in range(-1, 9)]
    for n in range(small_files):
        size = rng.randint(2048, 6143)
        start = pool.index(b"\n", rng.randrange(len(pool) - 2 * size)) + 1
        end = pool.index(b"\n", start + size) + 1
        folder = folders[n % len(folders)]
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"f{n:04d}.txt").write_bytes(pool[start:end])
    large = work / "large"
    large.mkdir()
    for n in range(large_files):
        with open(large / f"big{n}.txt", "wb") as f:
            left = large_size
            while left > 0:
                piece = pool[:pool.index(b"\n", min(left, len(pool) - 1)) + 1] if left < len(pool) else pool
                f.write(piece)
                left -= len(piece)
    return small, large


def tree_digest(root: Path) -> str:
    """One hash of a tree's file names and contents, to tell outputs equal."""
    digest = hashlib.sha256()
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        digest.update(str(path.relative_to(root)).encode() + b"\0")
        digest.update(hashlib.sha256(path.read_bytes()).digest())
    return digest.hexdigest()


def tree_bytes(root: Path) -> int:
    return sum(p.stat().st_size for p in root.rglob("*") if p.is_file())


def fresh(folder: Path) -> None:
    """An empty output folder, and nothing of an earlier run still to be
    written back, so that no run pays for the one before."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    os.sync()


def time_cli(cli: str, src: Path, out: Path, runs: int) -> float:
    """The best of `runs` whole tavrel-cli -r processes, by hyperfine where it is."""
    command = [cli, "--to-full", "-r", "-o", str(out), str(src)]
    if shutil.which("hyperfine"):
        report = out.parent / "hyperfine.json"
        quoted = " ".join(f"'{part}'" for part in command)
        subprocess.run(["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs),
                        "--prepare", f"rm -rf '{out}' && mkdir '{out}' && sync", "--export-json", str(report), quoted],
                       check=True, stdout=subprocess.DEVNULL)
        seconds = min(json.loads(report.read_text())["results"][0]["times"])
        report.unlink()
        fresh(out)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        return seconds
    seconds, _ = best_of(runs, lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL),
                         prepare=lambda: fresh(out))
    return seconds


def bench_dask(tavrel, cli: str, work: Path, small_files: int, large_files: int, large_size: int,
               worker_counts: Sequence[int], runs: int) -> list[dict]:
    from distributed import Client, LocalCluster

    from tavrel.dask import convert_tree

    small, large = write_corpora(work, small_files, large_files, large_size)
    out = work / "out"
    corpora = [(f"{small_files} files of 2-6 KiB", small), (f"{large_files} files of {large_size // MB} MB", large)]
    sizes = {src: tree_bytes(src) for _, src in corpora}
    expected, rows = {}, []
    for corpus_name, src in corpora:
        fresh(out)
        seconds = time_cli(cli, src, out, runs)
        expected[src] = tree_digest(out)
        rows.append({"corpus": corpus_name, "MB": sizes[src] / MB, "run": "tavrel-cli -r", "batch MiB": "",
                     "tasks": "", "start-up s": 0.0, "s": seconds, "MB/s": sizes[src] / MB / seconds,
                     "vs CLI": 1.0, "same output": True})
    cli_rows = {row["corpus"]: row for row in rows}

    for workers in worker_counts:
        # One cluster for both corpora: its start-up is paid once.
        start = time.perf_counter()
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
        client.wait_for_workers(workers)
        startup = time.perf_counter() - start
        try:
            for corpus_name, src in corpora:
                # The default batch size, and one that gives each worker two
                # batches where the default leaves workers idle.
                batch_sizes = [64 << 20]
                if sizes[src] < (64 << 20) * workers and workers > 1:
                    batch_sizes.append(-(-sizes[src] // (2 * workers)))
                for batch_bytes in batch_sizes:
                    def run() -> object:
                        return convert_tree(str(src), str(out), "to_full", client=client, batch_bytes=batch_bytes)
                    # The first run also imports the module in each worker: not counted.
                    fresh(out)
                    summary = run()
                    same = summary.ok and tree_digest(out) == expected[src]
                    seconds, _ = best_of(runs, run, prepare=lambda: fresh(out))
                    batch_mib = f"{batch_bytes / (1 << 20):.2f}".rstrip("0").rstrip(".")
                    rows.append({"corpus": corpus_name, "MB": sizes[src] / MB, "run": f"Dask, {workers} worker(s)",
                                 "batch MiB": batch_mib, "tasks": summary.tasks, "start-up s": startup,
                                 "s": seconds, "MB/s": sizes[src] / MB / seconds,
                                 "vs CLI": cli_rows[corpus_name]["s"] / seconds, "same output": same})
        finally:
            client.close()
            cluster.close()
    rows.sort(key=lambda row: [name for name, _ in corpora].index(row["corpus"]))
    return rows


# --- output ------------------------------------------------------------------

def print_table(rows: list[dict], formats: dict[str, str]) -> None:
    """A Markdown table, so that it can be pasted as it is."""
    columns = list(rows[0])
    cells = [[format(row[c], formats.get(c, "")) if not isinstance(row[c], bool) else ("yes" if row[c] else "NO")
              for c in columns] for row in rows]
    widths = [max(len(c), *(len(r[i]) for r in cells)) for i, c in enumerate(columns)]
    print("| " + " | ".join(c.ljust(w) for c, w in zip(columns, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in cells:
        print("| " + " | ".join(v.ljust(w) for v, w in zip(r, widths)) + " |")


def main(argv: Iterable[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build-py", help="the build folder (built with -DTAVREL_PYTHON=ON)")
    parser.add_argument("--quick", action="store_true", help="small data, one run each: a smoke run")
    parser.add_argument("--only", choices=("text", "dask"), help="run one of the two parts")
    parser.add_argument("--work", help="where the corpora go (default: a new folder in $TMPDIR, removed after)")
    args = parser.parse_args(argv)

    build = Path(args.build).resolve()
    # The workers of a LocalCluster are new processes: they find the module by the environment.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(build / "python"), os.environ.get("PYTHONPATH")]))
    sys.path.insert(0, str(build / "python"))
    import tavrel

    cli = os.environ.get("TAVREL_CLI") or str(build / "cli" / "tavrel-cli")
    runs = 1 if args.quick else 3
    print(f"tavrel {tavrel.__version__} from {Path(tavrel.__file__).parent}; {os.cpu_count()} processors")

    if args.only in (None, "text"):
        size = 4 * MB if args.quick else 100 * MB
        print(f"\n## Text, about {size // MB} MB (MB of the input: UTF-8 for str, GBK for bytes), whole and"
              f" in pieces cut at line ends, best of {runs}\n")
        print_table(bench_text(tavrel, size, 1000 if args.quick else 100_000, runs),
                    {"MB": ".0f", "tavrel MB/s": ".0f", "translate MB/s": ".0f", "ratio": ".1f"})

    if args.only in (None, "dask"):
        if not os.access(cli, os.X_OK):
            print(f"no {cli}: build the target tavrel-cli", file=sys.stderr)
            return 1
        made = args.work is None
        work = Path(tempfile.mkdtemp(prefix="tavrel-pybench-")) if made else Path(args.work)
        work.mkdir(parents=True, exist_ok=True)
        try:
            small_files, large_files, large_size = (200, 8, 2 * MB) if args.quick else (2000, 8, 64 * MB)
            workers = (1, 2) if args.quick else (1, 2, 4)
            rows = bench_dask(tavrel, cli, work, small_files, large_files, large_size, workers, runs)
            print(f"\n## Trees to full width: tavrel.dask.convert_tree against tavrel-cli -r, best of {runs}"
                  f" (start-up: LocalCluster and Client, once per worker count, apart)\n")
            print_table(rows, {"MB": ".0f", "start-up s": ".2f", "s": ".3f", "MB/s": ".0f", "vs CLI": ".2f"})
        finally:
            if made:
                shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
