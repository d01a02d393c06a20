"""python3 -m tavrel.dask: tavrel-cli -r's run, over a Dask cluster.

Exit status as tavrel-cli's: 0 when every file was converted, 1 when any
failed or the walk found a problem, 2 for a usage error.
"""

from __future__ import annotations

import argparse
import os
import signal
import sys
from typing import Sequence

import tavrel
from tavrel.dask import TreeSummary, convert_tree

_PROG = "python3 -m tavrel.dask"


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        # tavrel-cli's form of a usage error, and its status 2.
        self.exit(2, f"{_PROG}: {message}\n请用 {_PROG} --help 查看用法。\n")


def _parser() -> _Parser:
    parser = _Parser(prog=_PROG, description="Converts trees of text files as tavrel-cli -r does, "
                     "each batch of files as one task on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="SRC", help="folders walked as -r walks them, or files")
    parser.add_argument("out_dir", metavar="OUT", help="an existing folder for the outputs")
    direction = parser.add_mutually_exclusive_group(required=True)
    direction.add_argument("--to-full", dest="direction", action="store_const", const=tavrel.TO_FULL,
                           help="half-width to full-width")
    direction.add_argument("--to-half", dest="direction", action="store_const", const=tavrel.TO_HALF,
                           help="full-width to half-width")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running cluster's scheduler, tcp://host:port")
    parser.add_argument("--workers", type=int, metavar="N", help="local worker processes (default: one per processor)")
    parser.add_argument("--include", action="append", metavar="PATTERN", help="names to take (default: *.txt, *.csv)")
    parser.add_argument("--only", metavar="CLASSES", help="comma list of letters, digits, punct, space")
    parser.add_argument("--keep", action="append", default=[], metavar="CHARS", help="characters never converted")
    parser.add_argument("--encoding", default="auto", help="auto, gbk, big5 or utf-8")
    parser.add_argument("--dry-run", action="store_true", help="count what would change, write nothing")
    parser.add_argument("--batch-mb", type=float, default=64, metavar="N", help="about N MiB of files per task")
    return parser


def _report(summary: TreeSummary, dry_run: bool) -> None:
    for problem in summary.problems:
        print(f"{_PROG}: {problem}", file=sys.stderr)
    for path, reason in summary.failures:
        print(f"{_PROG}: {path}: {reason}", file=sys.stderr)
    line = (f"{summary.converted} of {summary.files} files {'counted' if dry_run else 'converted'}, "
            f"{summary.bytes} bytes, {summary.tasks} tasks, {len(summary.failures)} failed, "
            f"{len(summary.problems)} problems, {summary.elapsed:.1f} s")
    print(line)
    if summary.counts["total"] or dry_run:
        print("\t".join(["total"] + [str(summary.counts[k]) for k in ("letters", "digits", "punct", "space", "total")]))


def _ensure_standard_streams() -> None:
    """Opens standard streams started closed (by cron, a daemon, ">&-") on
    /dev/null, as tavrel-cli does: else the first file opened, here or in a
    worker started from here, would take the stream's number and receive
    its messages, and Python leaves sys.stdout None."""
    for fd, name, mode in ((0, "stdin", "r"), (1, "stdout", "w"), (2, "stderr", "w")):
        try:
            os.fstat(fd)
        except OSError:
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)
        if getattr(sys, name) is None:
            setattr(sys, name, open(fd, mode, closefd=False))


def main(argv: Sequence[str] | None = None) -> int:
    _ensure_standard_streams()
    parser = _parser()
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers needs at least 1")
    if args.batch_mb <= 0:
        parser.error("--batch-mb must be positive")
    if args.scheduler is not None and args.workers is not None:
        parser.error("--workers starts a local cluster: not with --scheduler")
    try:
        summary = convert_tree(args.paths, args.out_dir, args.direction, scheduler=args.scheduler,
                               workers=args.workers, include=args.include,
                               batch_bytes=max(1, int(args.batch_mb * (1 << 20))), only=args.only,
                               keep="".join(args.keep), encoding=args.encoding, dry_run=args.dry_run,
                               progress=sys.stdout.isatty())
    except ValueError as error:
        # The options and the output folder are checked before any task
        # runs, with tavrel-cli's messages.
        parser.error(f"{error}")
    except KeyboardInterrupt:
        # The cluster is closed on the way out; each output is whole or absent.
        print(f"{_PROG}: 已中断", file=sys.stderr)
        return 128 + signal.SIGINT
    _report(summary, args.dry_run)
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
