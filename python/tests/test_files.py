"""convert_files and files_in_tree held against tavrel-cli on real files."""

from __future__ import annotations

import os
import pickle
import signal
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import tavrel
from conftest import (CLI_ENCODING_NAMES, CLI_PREFIX, MAN_PAGES, direction_flag, encode, man_page, run_cli,
                      selection_args)

# Good files: a manual page in each encoding, LF line ends as the page has them.
GOOD_FILES = {
    "页_gbk.txt": ("zh_CN", "gbk"),
    "page_utf8.txt": ("zh_CN", "utf-8"),
    "頁_big5.txt": ("zh_TW", "big5"),
    "page_utf16le.txt": ("zh_CN", "utf-16-le"),
    "page_utf16be.txt": ("zh_TW", "utf-16-be"),
}
# Refused: not text, a folder, a file that is not there.
BAD_FILES = ["nul.txt", "folder.txt", "missing.txt"]


@pytest.fixture
def corpus(tmp_path: Path) -> list[str]:
    """The files of a run, as paths relative to tmp_path (the tests' cwd)."""
    pages = {lang: man_page(path) for lang, path in MAN_PAGES.items()}
    src = tmp_path / "src"
    src.mkdir()
    for name, (lang, encoding) in GOOD_FILES.items():
        (src / name).write_bytes(encode(pages[lang], encoding))
    (src / "nul.txt").write_bytes(b"ASCII\0and a NUL\n")
    (src / "folder.txt").mkdir()
    names = list(GOOD_FILES)
    names[2:2] = BAD_FILES  # refusals among the good ones
    return [f"src/{name}" for name in names]


@pytest.fixture(autouse=True)
def in_tmp(tmp_path: Path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def folder_contents(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def cli_lines(stderr: bytes) -> dict[str, str]:
    """tavrel-cli's "path: text" lines on standard error, by path."""
    lines = {}
    for line in stderr.decode("utf-8", "surrogateescape").splitlines():
        assert line.startswith(CLI_PREFIX), line
        path, _, text = line[len(CLI_PREFIX):].partition(": ")
        lines[path] = text
    return lines


def cli_dry_run(files: list[str], direction: str, only=None, keep: str = "") -> dict[str, dict[str, int]]:
    Path("cli-dry").mkdir(exist_ok=True)
    result = run_cli([direction_flag(direction), "--dry-run", "-o", "cli-dry", *selection_args(only, keep), *files])
    counts = {}
    for line in result.stdout.decode().splitlines():
        path, *numbers = line.split("\t")
        counts[path] = dict(zip((*tavrel.CLASSES, "total"), map(int, numbers)))
    assert counts.pop("total")
    return counts


@pytest.mark.parametrize("direction,only,keep", [
    ("to_full", None, ""),
    ("to_half", None, ""),
    ("to_full", "letters,punct", "-."),
])
def test_outputs_and_results_are_the_tools(corpus, direction, only, keep):
    Path("out").mkdir()
    Path("cli-out").mkdir()
    if direction == "to_half":  # full-width inputs, made by the tool
        run_cli(["--to-full", "-o", "cli-out", *corpus])
        for path in corpus:
            if Path("cli-out", Path(path).name).exists():
                Path(path).write_bytes(Path("cli-out", Path(path).name).read_bytes())
                Path("cli-out", Path(path).name).unlink()
    counted = cli_dry_run(corpus, direction, only, keep)
    results = tavrel.convert_files(corpus, "out", direction, only=only, keep=keep)
    cli = run_cli([direction_flag(direction), "-v", "-o", "cli-out", *selection_args(only, keep), *corpus])
    assert cli.returncode == 1
    assert folder_contents(Path("out")) == folder_contents(Path("cli-out"))
    assert len(folder_contents(Path("out"))) == len(GOOD_FILES)

    lines = cli_lines(cli.stderr)
    assert [r.path for r in results] == corpus
    for result in results:
        line = lines[result.path]
        assert result.ok == (line in CLI_ENCODING_NAMES), result
        if result.ok:
            assert result.reason == "" and result.counts == counted[result.path]
            assert result.encoding == CLI_ENCODING_NAMES[line] == GOOD_FILES[Path(result.path).name][1]
        else:
            assert result.encoding is None and result.counts is None
            # The tool adds a hint about -r to a folder's reason.
            assert line == result.reason or line.startswith(result.reason + "；"), result


@pytest.mark.parametrize("direction,only,keep", [("to_full", None, ""), ("to_half", "space", ""),
                                                 ("to_full", ["digits", "punct"], "，")])
def test_dry_run_counts_as_the_tool_and_writes_nothing(corpus, direction, only, keep):
    Path("out").mkdir()
    Path("out/old.txt").write_bytes(b"kept")
    before = os.stat("out").st_mtime_ns
    results = tavrel.convert_files(corpus, "out", direction, only=only, keep=keep, dry_run=True)
    assert folder_contents(Path("out")) == {"old.txt": b"kept"}
    assert os.stat("out").st_mtime_ns == before
    expected = cli_dry_run(corpus, direction, only, keep)
    assert {r.path: r.counts for r in results if r.ok} == expected
    assert [r.path for r in results if not r.ok] == [f"src/{name}" for name in BAD_FILES]
    assert all(r.encoding for r in results if r.ok)


def test_run_without_counting_gives_no_counts(corpus):
    Path("out").mkdir()
    results = tavrel.convert_files(corpus, "out", "to_full", count=False)
    assert [r.ok for r in results].count(True) == len(GOOD_FILES)
    assert all(r.counts is None for r in results)


def test_output_names_place_outputs_in_folders(corpus):
    good = [path for path in corpus if Path(path).name in GOOD_FILES]
    names = [f"a/{i}/b/{Path(path).name}" for i, path in enumerate(good)]
    Path("out").mkdir()
    Path("flat").mkdir()
    results = tavrel.convert_files(good, "out", "to_full", output_names=names)
    assert all(r.ok for r in results)
    tavrel.convert_files(good, "flat", "to_full")
    flat = folder_contents(Path("flat"))
    assert folder_contents(Path("out")) == {name: flat[Path(name).name] for name in names}


def test_two_inputs_of_one_output_name_refuse_the_later(corpus):
    good = [path for path in corpus if Path(path).name in GOOD_FILES][:2]
    Path("out").mkdir()
    results = tavrel.convert_files(good, "out", "to_full", output_names=["same.txt", "same.txt"])
    assert [r.ok for r in results] == [True, False]
    assert good[0] in results[1].reason
    assert list(folder_contents(Path("out"))) == ["same.txt"]


@pytest.mark.parametrize("files", [
    ["src/页_gbk.txt", "src/page_utf8.txt", "src/页_gbk.txt"],   # one file twice
    ["out/页_gbk.txt", "src/页_gbk.txt"],                        # an output over another input
])
def test_clashing_files_are_refused_as_the_tool_refuses_them(corpus, files):
    Path("out").mkdir()
    Path("out/页_gbk.txt").write_bytes(Path("src/page_utf8.txt").read_bytes())
    results = tavrel.convert_files(files, "out", "to_full")
    cli = run_cli(["--to-full", "-o", "out", *files])
    reasons = cli_lines(cli.stderr)
    assert [r.reason for r in results if not r.ok] == list(reasons.values()) != []
    assert not any(name.startswith(".tavrel-") for name in os.listdir("out"))


def test_runs_in_threads_side_by_side(corpus):
    outs = [Path(f"out{i}") for i in range(4)]
    for out in outs:
        out.mkdir()
    with ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(lambda out: tavrel.convert_files(corpus, out, "to_full"), outs))
    assert all(run == runs[0] for run in runs)
    assert all(folder_contents(out) == folder_contents(outs[0]) for out in outs)
    assert len(folder_contents(outs[0])) == len(GOOD_FILES)


def test_interrupted_run_leaves_outputs_complete_or_absent():
    text = "Hello, world 123\r\n中文\r\n".encode("gbk") * 50
    Path("src").mkdir(exist_ok=True)
    Path("out").mkdir()
    files = [f"src/{i:04}.txt" for i in range(2000)]
    for path in files:
        Path(path).write_bytes(text)

    def interrupt_once_writing():
        while not os.listdir("out"):
            pass
        os.kill(os.getpid(), signal.SIGINT)

    watcher = threading.Thread(target=interrupt_once_writing)
    watcher.start()
    # Raised by the run when it sees the signal, or by join() if the run was done first.
    with pytest.raises(KeyboardInterrupt):
        tavrel.convert_files(files, "out", "to_full")
        watcher.join()
    watcher.join()
    expected = tavrel.to_full(text)
    outputs = folder_contents(Path("out"))
    assert set(outputs) <= {Path(path).name for path in files}
    assert all(data == expected for data in outputs.values())


@pytest.mark.parametrize("out_dir", ["absent", "src/页_gbk.txt", Path("absent"), os.fsdecode(b"absent\xff")])
def test_missing_output_folder_raises(corpus, out_dir):
    message = run_cli(["--to-full", "-o", os.fsencode(out_dir), corpus[0]]).stderr.decode().splitlines()[0]
    with pytest.raises(ValueError) as caught:
        tavrel.convert_files(corpus, out_dir, "to_full")
    assert message.startswith(CLI_PREFIX) and str(caught.value).startswith(message[len(CLI_PREFIX):])


def test_large_file_streams_as_the_tool_converts(tmp_path):
    page = man_page(Path("/usr/share/man/zh_CN/man1/bash.1.gz")).encode("gbk")
    Path("big.txt").write_bytes(page * (4 * 2**20 // len(page) + 2))
    assert Path("big.txt").stat().st_size >= 4 * 2**20
    Path("out").mkdir()
    Path("cli-out").mkdir()
    (result,) = tavrel.convert_files(["big.txt"], "out", "to_full")
    run_cli(["--to-full", "-o", "cli-out", "big.txt"])
    assert result.ok and result.encoding == "gbk"
    assert result.counts == cli_dry_run(["big.txt"], "to_full")["big.txt"]
    assert Path("out/big.txt").read_bytes() == Path("cli-out/big.txt").read_bytes()
    assert os.listdir("out") == ["big.txt"]


def test_paths_as_path_objects_and_undecodable_bytes(corpus):
    odd = os.fsdecode(b"\xff\xfe odd.txt")
    Path(odd).write_bytes("Ａｂｃ，１２３\r\n".encode("gbk"))
    Path("out").mkdir()
    Path("cli-out").mkdir()
    results = tavrel.convert_files([Path(corpus[0]), odd], Path("out"), "to_half")
    assert [r.path for r in results] == [corpus[0], odd]
    assert all(r.ok for r in results)
    run_cli(["--to-half", "-o", "cli-out", corpus[0], os.fsencode(odd)])
    assert folder_contents(Path("out")) == folder_contents(Path("cli-out"))
    assert Path("out", odd).read_bytes() == b"Abc,123\r\n"


@pytest.fixture
def tree(tmp_path: Path) -> Path:
    """A tree as -r walks it: nested folders, names to take and to skip."""
    for name in ["b.txt", "a.CSV", "报表/2023/通知.txt", "报表/x.md", "z/.hidden.txt", ".dot/c.txt",
                 "z/y/deep.txt", "notes.text", "out/old.txt", "m/readme.md"]:
        path = tmp_path / "root" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"Hello, world 123\r\n")
    (tmp_path / "root/empty").mkdir()
    return tmp_path / "root"


@pytest.mark.parametrize("include", [None, "*.md", ["*.TXT", "*.md"], ["?.csv"]])
def test_files_in_tree_as_the_tool_walks(tree, include):
    patterns = [include] if isinstance(include, str) else include or []
    files, names, problems = tavrel.files_in_tree(["root", "root/报表/x.md"], "root/out", include=include)
    args = ["--to-full", "-r", "-o", "root/out", *[f"--include={p}" for p in patterns], "root", "root/报表/x.md"]
    cli = run_cli([*args[:1], "--dry-run", *args[1:]])
    assert files == [line.split("\t")[0] for line in cli.stdout.decode().splitlines()[:-1]]
    assert problems == []
    run_cli(args)
    written = folder_contents(Path("root/out"))
    del written["old.txt"]
    assert sorted(names) == sorted(written)
    assert all(not name.startswith("out/") for name in names) and "root/out/old.txt" not in files


def test_files_in_tree_names_what_it_cannot_walk(tree):
    files, _, problems = tavrel.files_in_tree(["root/empty", "root/m"])
    cli = run_cli(["--to-full", "-r", "--dry-run", "-o", ".", "root/empty", "root/m"])
    assert files == []
    assert problems == [line[len(CLI_PREFIX):] for line in cli.stderr.decode().splitlines()]


def test_file_result_pickles_and_compares(corpus):
    Path("out").mkdir()
    results = tavrel.convert_files(corpus, "out", "to_full", dry_run=True)
    assert pickle.loads(pickle.dumps(results)) == results
    assert results[0] != results[1]
    assert results[0] != None and results[0] != results[0].path  # noqa: E711
    assert results.index(results[-1]) == len(results) - 1
    assert "ok=True" in repr(results[0])


@pytest.mark.parametrize("call,error", [
    (lambda: tavrel.convert_files("src/a.txt", "out", "to_full"), TypeError),
    (lambda: tavrel.convert_files([1], "out", "to_full"), TypeError),
    (lambda: tavrel.convert_files([b"src/a.txt"], "out", "to_full"), TypeError),
    (lambda: tavrel.convert_files([], 5, "to_full"), TypeError),
    (lambda: tavrel.convert_files([], "out", "sideways"), ValueError),
    (lambda: tavrel.convert_files(["a"], "out", "to_full", output_names=["a", "b"]), ValueError),
    (lambda: tavrel.convert_files(["a"], "out", "to_full", output_names="a"), TypeError),
    (lambda: tavrel.convert_files(["a"], "out", "to_full", dry_run="yes"), TypeError),
    (lambda: tavrel.convert_files([RaisingPath()], "out", "to_full"), RuntimeError),
    (lambda: tavrel.convert_files(["a"], RaisingPath(), "to_full"), RuntimeError),
    (lambda: tavrel.convert_files([IntPath()], "out", "to_full"), TypeError),
    (lambda: tavrel.convert_files(raising_paths(), "out", "to_full"), RuntimeError),
    (lambda: tavrel.convert_files(["src/页_gbk.txt\0zzz"], "out", "to_full"), ValueError),
    (lambda: tavrel.convert_files(["src/页_gbk.txt"], "out\0zzz", "to_full"), ValueError),
    (lambda: tavrel.convert_files(["src/页_gbk.txt"], "out", "to_full", output_names=["x\0y"]), ValueError),
    (lambda: tavrel.files_in_tree(["src\0x"]), ValueError),
    (lambda: tavrel.files_in_tree(["src"], "out\0x"), ValueError),
    (lambda: tavrel.files_in_tree("src"), TypeError),
    (lambda: tavrel.files_in_tree(["src"], include=5), TypeError),
    (lambda: tavrel.files_in_tree(["src"], include=[None]), TypeError),
    (lambda: tavrel.files_in_tree(["src"], include="a/b"), ValueError),
    (lambda: tavrel.FileResult(), TypeError),
    (lambda: tavrel.FileResult.__new__(tavrel.FileResult).__setstate__(("a",)), ValueError),
    (lambda: tavrel.FileResult.__new__(tavrel.FileResult).__setstate__((1, 2, 3, 4, 5)), ValueError),
    # Made without its state: every use raises rather than read unmade storage.
    (lambda: tavrel.FileResult.__new__(tavrel.FileResult).path, ValueError),
    (lambda: repr(tavrel.FileResult.__new__(tavrel.FileResult)), ValueError),
    (lambda: pickle.dumps(tavrel.FileResult.__new__(tavrel.FileResult)), ValueError),
    (lambda: tavrel.FileResult.__new__(tavrel.FileResult) == tavrel.FileResult.__new__(tavrel.FileResult), ValueError),
    (lambda: tavrel.FileResult.ok.fget("not one"), TypeError),
])
def test_bad_arguments_raise(corpus, call, error):
    Path("out").mkdir()
    with pytest.raises(error):
        call()
    assert os.listdir("out") == []


class RaisingPath:
    def __fspath__(self):
        raise RuntimeError("no path")


class IntPath:
    def __fspath__(self):
        return 5


def raising_paths():
    yield "src/页_gbk.txt"
    raise RuntimeError("no more")
