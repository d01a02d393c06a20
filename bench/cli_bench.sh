#!/usr/bin/env bash
# Measures tavrel-cli as whole processes, against cp and cat on the same data:
#   1. 2,000 files of 1-20 KiB of mixed GBK text into an empty folder (target: <= 2 x cp),
#      then over their earlier outputs, as a run into the inputs' own folder
#      replaces them (each replacing file is synced first; cp writes in place);
#   2. 2,000 files of 2-6 KiB of real GBK text in a tree of 100 folders, with -r
#      into an empty folder (target: <= 1.5 x cp -r), and converted in place with
#      a backup (target: <= 2 x cp -r), the tree restored before each run;
#   3. one 32 MiB GBK file (target: <= 3 x cat);
#   4. unless CI is set or less than 12 GiB of disk is free there, files of 1 GiB
#      and 4 GiB (target: <= 3 x cat, the same for both), each also through a
#      pipe (target: <= 1.5 x the file mode) and replacing an earlier output,
#      with the peak memory of each
#      (target: <= 64 MiB + 8 MiB per processor, whatever the size).
# usage: bench/cli_bench.sh BUILD_DIR [WORK_DIR]
# LARGE_GIB lists the sizes of the large files, in GiB ("1 4" unless set;
# "" skips them).
# The data is generated (with a fixed seed) into WORK_DIR, a new temporary
# folder by default, which is removed at the end unless it was given.
set -euo pipefail

build=${1:?usage: bench/cli_bench.sh BUILD_DIR [WORK_DIR]}
cli=$(cd "$build" && pwd)/cli/tavrel-cli
[ -x "$cli" ] || { echo "no $cli: build the tool first" >&2; exit 1; }
for tool in hyperfine perl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ $# -ge 2 ]; then
  work=$2; mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# Mixed GBK text: Chinese characters, full-width forms, ASCII letters, digits and
# punctuation, runs of three spaces; LF and CR LF line ends.
generate() {
  perl -e '
    use strict; use warnings;
    srand(20240611);
    binmode STDOUT;
    my @ascii = split //, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,.;:!?()[]<>+-*/=%\$#@&~ ";
    my @pool;
    for (1 .. 4096) {
      my $line = ""; my $length = 8 + int(rand(90));
      while (length($line) < $length) {
        my $r = rand();
        if    ($r < 0.45) { $line .= chr(0xB0 + int(rand(0x48))) . chr(0xA1 + int(rand(0x5E))) }
        elsif ($r < 0.55) { $line .= "\xA3" . chr(0xA1 + int(rand(0x5E))) }
        elsif ($r < 0.58) { $line .= "   " }
        else              { $line .= $ascii[int(rand(@ascii))] }
      }
      push @pool, $line . (rand() < 0.5 ? "\r\n" : "\n");
    }
    sub text { my ($size) = @_; my $t = ""; $t .= $pool[int(rand(@pool))] while length($t) < $size; return $t }
    mkdir "many";
    for my $i (0 .. 1999) {
      open(my $f, ">:raw", sprintf("many/f%04d.txt", $i)) or die;
      print $f text(1024 + int(rand(19 * 1024)));
      close $f;
    }
    open(my $f, ">:raw", "big.txt") or die;
    print $f text(32 * 1024 * 1024);
    close $f;
  '
}
[ -f big.txt ] && [ -d many ] || generate

# The tree: the manual pages of manpages-zh in GBK (what iconv cannot write in
# it left out), or the mixed text above where they are missing, cut at line
# ends into 2,000 files of 2-6 KiB, 20 in each of 100 folders (10 at the top,
# 9 below each).
generate_tree() {
  local pages=/usr/share/man/zh_CN
  if [ -d "$pages" ]; then
    find "$pages" -type f -name '*.gz' | LC_ALL=C sort | xargs zcat | iconv -c -f UTF-8 -t GBK > pool.txt || true
  fi
  [ -s pool.txt ] || cat many/* > pool.txt
  rm -rf tree.new
  perl -e '
    use strict; use warnings;
    srand(20261219);
    local $/; open(my $p, "<:raw", "pool.txt") or die; my $pool = <$p>; close $p;
    my $n = 0;
    for my $top (0 .. 9) {
      for my $sub (-1 .. 8) {
        my $folder = sprintf("tree.new/d%d", $top) . ($sub < 0 ? "" : sprintf("/e%d", $sub));
        mkdir "tree.new"; mkdir sprintf("tree.new/d%d", $top); mkdir $folder;
        for (1 .. 20) {
          my $size = 2048 + int(rand(4096));
          my $start = index($pool, "\n", int(rand(length($pool) - 2 * $size))) + 1;
          my $end = index($pool, "\n", $start + $size);
          open(my $f, ">:raw", sprintf("%s/f%04d.txt", $folder, $n++)) or die;
          print $f substr($pool, $start, $end + 1 - $start);
          close $f;
        }
      }
    }
  '
  rm -f pool.txt
  mv tree.new tree
}
[ -d tree ] || generate_tree
big_bytes=$(stat -c %s big.txt)
many_bytes=$(cat many/* | wc -c)
tree_files=$(find tree -type f | wc -l)
tree_folders=$(find tree -mindepth 1 -type d | wc -l)
tree_bytes=$(find tree -type f -exec cat {} + | wc -c)
echo "data: 2000 files, $many_bytes bytes; a tree of $tree_files files in $tree_folders folders, $tree_bytes bytes; big.txt, $big_bytes bytes (in $work)"

mean() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== 2000 small files"
hyperfine --style basic --warmup 2 --runs 10 --export-csv many.csv \
  --prepare 'rm -rf out && mkdir out' \
  -n cp "cp many/* out/" \
  -n tavrel-cli "'$cli' --to-full -o out many/*"
many_ratio=$(ratio "$(mean many.csv 2)" "$(mean many.csv 1)")

echo
echo "== 2000 small files over their earlier outputs"
hyperfine --style basic --warmup 2 --runs 10 --export-csv replace.csv \
  --prepare 'rm -rf out && mkdir out && cp many/* out/' \
  -n cp "cp many/* out/" \
  -n tavrel-cli "'$cli' --to-full -o out many/*"
replace_ratio=$(ratio "$(mean replace.csv 2)" "$(mean replace.csv 1)")
replace_new=$(ratio "$(mean replace.csv 2)" "$(mean many.csv 2)")

echo
echo "== a tree of 2000 small files in 100 folders"
hyperfine --style basic --warmup 2 --runs 10 --export-csv tree.csv \
  --prepare 'rm -rf out && mkdir out' \
  -n 'cp -r' "cp -r tree/. out" \
  -n 'tavrel-cli -r' "'$cli' --to-full -r -o out tree"
tree_ratio=$(ratio "$(mean tree.csv 2)" "$(mean tree.csv 1)")

# In place, with a backup of each file: every file is replaced, so each is
# synced before it takes its name. The copy is made afresh before each run.
echo
echo "== the same tree in place, with a backup of each file"
hyperfine --style basic --warmup 2 --runs 10 --export-csv in-place.csv \
  --prepare 'rm -rf out in-place && mkdir out && cp -r tree in-place' \
  -n 'cp -r' "cp -r tree/. out" \
  -n 'tavrel-cli --in-place=.bak -r' "'$cli' --to-full --in-place=.bak -r in-place"
in_place_ratio=$(ratio "$(mean in-place.csv 2)" "$(mean in-place.csv 1)")
rm -rf in-place

echo
echo "== one 32 MiB file"
hyperfine --style basic --warmup 2 --runs 10 --export-csv big.csv \
  --prepare 'rm -rf out && mkdir out' \
  -n cat "cat big.txt > out/big.txt" \
  -n tavrel-cli "'$cli' --to-full -o out big.txt" \
  -n 'tavrel-cli (pipe)' "'$cli' --to-full < big.txt > out/big.txt"
big_ratio=$(ratio "$(mean big.csv 2)" "$(mean big.csv 1)")
pipe_ratio=$(ratio "$(mean big.csv 3)" "$(mean big.csv 1)")

rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }'; }
rm -rf out && mkdir out
rss_files=$(rss "$cli" --to-full -o out big.txt)
rss_pipe=$(rss sh -c "exec '$cli' --to-full < big.txt > out/pipe.txt")
mem_ratio=$(awk -v k="$rss_files" -v b="$big_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')
pipe_mem_ratio=$(awk -v k="$rss_pipe" -v b="$big_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')

# The large cases: the same text over and over, made from big.txt.
large_lines=()
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ -n "${CI:-}" ]; then
  echo; echo "== large files skipped (CI)"
elif [ "$free_kib" -lt $((12 * 1024 * 1024)) ]; then
  echo; echo "== large files skipped: $((free_kib / 1024)) MiB free here, 12 GiB needed"
else
  for gib in ${LARGE_GIB-1 4}; do
    name="large-${gib}g.txt"
    if [ ! -f "$name" ]; then
      for _ in $(seq $((gib * 32))); do cat big.txt; done > "$name"
    fi
    echo
    echo "== one ${gib} GiB file"
    hyperfine --style basic --warmup 1 --runs 3 --export-csv "large-${gib}g.csv" \
      --prepare 'rm -rf out && mkdir out' \
      -n cat "cat $name > out/big.txt" \
      -n tavrel-cli "'$cli' --to-full -o out $name" \
      -n 'tavrel-cli (pipe)' "cat $name | '$cli' --to-full > out/big.txt"
    # Over an earlier output: the text is synced before it takes the name.
    hyperfine --style basic --warmup 1 --runs 3 --export-csv "large-${gib}g-replace.csv" \
      --prepare "rm -rf out && mkdir out && : > out/$name" \
      -n cat "cat $name > out/$name" \
      -n tavrel-cli "'$cli' --to-full -o out $name"
    rm -rf out && mkdir out
    large_rss=$(rss "$cli" --to-full -o out "$name")
    rm -rf out && mkdir out
    large_pipe_rss=$(rss sh -c "cat $name | '$cli' --to-full > out/pipe.txt")
    rm -rf out
    csv="large-${gib}g.csv"
    large_lines+=("${gib} GiB file:     tavrel-cli / cat = $(ratio "$(mean "$csv" 2)" "$(mean "$csv" 1)")   (target <= 3); pipe / file mode = $(ratio "$(mean "$csv" 3)" "$(mean "$csv" 2)")   (target <= 1.5); peak memory ${large_rss} KiB, pipe ${large_pipe_rss} KiB")
    replace_csv="large-${gib}g-replace.csv"
    large_lines+=("${gib} GiB replacing: tavrel-cli / cat = $(ratio "$(mean "$replace_csv" 2)" "$(mean "$replace_csv" 1)"); replacing / new output = $(ratio "$(mean "$replace_csv" 2)" "$(mean "$csv" 2)")")
    [ $# -ge 2 ] || rm -f "$name"
  done
fi

echo
echo "== summary ($(nproc) processors)"
echo "2000 files:    tavrel-cli / cp  = $many_ratio   (target <= 1.5)"
echo "2000 replaced: tavrel-cli / cp  = $replace_ratio; replacing / new outputs = $replace_new"
echo "tree, -r:      tavrel-cli / cp -r = $tree_ratio   (target <= 1.5)"
echo "tree, in place with backups: tavrel-cli / cp -r = $in_place_ratio   (target <= 2)"
echo "32 MiB file:   tavrel-cli / cat = $big_ratio   (target <= 3); pipe mode / cat = $pipe_ratio"
echo "peak memory:   ${rss_files} KiB = $mem_ratio x the file; pipe mode ${rss_pipe} KiB = $pipe_mem_ratio x"
echo "memory bound:  $(( (64 + 8 * $(nproc)) * 1024 )) KiB (64 MiB + 8 MiB per processor)"
for line in "${large_lines[@]}"; do echo "$line"; done
