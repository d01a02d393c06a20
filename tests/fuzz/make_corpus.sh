#!/usr/bin/env bash
# Makes the fuzz targets' seed corpus, tests/fuzz/corpus/<target>/, from the
# manual pages of Debian's manpages-zh (zh_CN and zh_TW): half a KiB of each
# of a few pages, in the encodings each target reads (iconv), their full-width
# forms (made by tavrel-cli), and a few tiny edge cases. The
# conversion targets read options from the input's start (fuzz_check.h,
# fuzz_pieces.h): each text seed starts with a selection of rows and the
# piece options, so that every check starts from real text.
#
#   tests/fuzz/make_corpus.sh [path/to/tavrel-cli]   (default: build/cli/tavrel-cli)
#
# Needs manpages-zh, gzip and iconv. Rewrites the corpus folders whole.
set -euo pipefail
cli=$(realpath "${1:-$(dirname "$0")/../../build/cli/tavrel-cli}")
cd "$(dirname "$0")"
man=${TAVREL_MANPAGES_ROOT:-/usr/share/man}
[ -x "$cli" ] || { echo "no tavrel-cli at $cli (build it, or name it)" >&2; exit 1; }
# Bytes of UTF-8 text taken from each page, in whole lines. Performance note:
# the row-by-row reference, instrumented, takes tens of milliseconds on a
# text of this size; seeds much longer leave the fuzzer a few runs a second.
limit=512
export LC_ALL=C

# Whole lines of a page from line $2 on, leaving out its comments (ASCII
# only), up to $limit bytes, as UTF-8.
page() {
  gzip -dc "$man/$1" | grep -v '^\.\\"' | tail -n "+$2" |
    awk -v limit="$limit" '{ n += length($0) + 1; if (n > limit) exit; print }'
}
# Options for the conversion targets: every row, then the piece size less 1
# and the helpers-and-reads byte (helpers: value % 3, reads of value / 3 bytes).
all_rows='\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF'
# Rows of letters and digits only: row r is the character 0x20 + r.
letters_digits() {
  local bytes=() r
  for ((i = 0; i < 12; i++)); do bytes[i]=0; done
  for ((r = 0; r < 95; r++)); do
    c=$((0x20 + r))
    if ((c >= 0x30 && c <= 0x39)) || ((c >= 0x41 && c <= 0x5A)) || ((c >= 0x61 && c <= 0x7A)); then
      bytes[r / 8]=$((bytes[r / 8] | 1 << (r % 8)))
    fi
  done
  for b in "${bytes[@]}"; do printf '\\x%02X' "$b"; done
}
some_rows=$(letters_digits)
# seed FILE SELECTION PIECE HELPERS: the options, then standard input.
seed() {
  { printf "$2\\x$3\\x$4"; cat; } >"$1"
}
to_full() { "$cli" --to-full --encoding "$1" -; }
# Lines laid out as columns: joined by runs of three to five spaces, with no
# line feed to end a piece at, so that pieces end among runs of spaces.
columns() { awk '{ printf "%s%s", $0, substr("     ", 1, 3 + NR % 3) }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page zh_CN/man1/ls.1.gz 1 >"$work/cn-ls"
page zh_CN/man1/cp.1.gz 20 >"$work/cn-cp"
page zh_TW/man1/date.1.gz 1 >"$work/tw-date"
page zh_TW/man1/cp.1.gz 20 >"$work/tw-cp"
iconv -c -f UTF-8 -t GBK <"$work/cn-ls" >"$work/cn-ls.gbk"
iconv -c -f UTF-8 -t GBK <"$work/cn-cp" >"$work/cn-cp.gbk"
iconv -c -f UTF-8 -t BIG5 <"$work/tw-date" >"$work/tw-date.big5"
iconv -c -f UTF-8 -t BIG5 <"$work/tw-cp" >"$work/tw-cp.big5"

rm -rf corpus/fuzz_*
mkdir -p corpus/fuzz_convert_gbk corpus/fuzz_convert_big5 corpus/fuzz_convert_utf8 corpus/fuzz_convert_utf16 \
  corpus/fuzz_detect

# GBK: pages in pieces of 64 bytes read whole, of 256 read 2 bytes at a time
# by one helper, of 7 by two helpers; CR LF line ends; full width.
out=corpus/fuzz_convert_gbk
seed $out/ls-pieces-64 "$all_rows" 3F 00 <"$work/cn-ls.gbk"
seed $out/cp-pieces-256-reads-2 "$all_rows" FF 07 <"$work/cn-cp.gbk"
sed 's/$/\r/' "$work/cn-cp.gbk" | seed $out/cp-crlf-pieces-7 "$some_rows" 06 02
to_full gbk <"$work/cn-ls.gbk" | seed $out/ls-full-pieces-16 "$all_rows" 0F 01
columns <"$work/cn-ls.gbk" | seed $out/ls-columns-pieces-7 "$all_rows" 06 01
printf '' >$out/empty
printf '\x81' >$out/lone-lead
printf '\xA3\xC1\xA3' >$out/full-cut-short

out=corpus/fuzz_convert_big5
seed $out/date-pieces-64 "$all_rows" 3F 00 <"$work/tw-date.big5"
seed $out/cp-pieces-256-reads-2 "$some_rows" FF 07 <"$work/tw-cp.big5"
to_full big5 <"$work/tw-cp.big5" | seed $out/cp-full-pieces-7 "$all_rows" 06 02
columns <"$work/tw-date.big5" | seed $out/date-columns-pieces-7 "$all_rows" 06 01
printf '' >$out/empty
printf '\xA1' >$out/lone-lead
printf '\xA2\xCF\xA2' >$out/full-cut-short

out=corpus/fuzz_convert_utf8
seed $out/cn-ls-pieces-64 "$all_rows" 3F 00 <"$work/cn-ls"
seed $out/tw-date-pieces-256-reads-2 "$some_rows" FF 07 <"$work/tw-date"
to_full utf-8 <"$work/cn-cp" | seed $out/cn-cp-full-pieces-7 "$all_rows" 06 02
{ printf '\xEF\xBB\xBF'; cat "$work/tw-cp"; } | seed $out/tw-cp-bom-pieces-16 "$all_rows" 0F 01
columns <"$work/cn-cp" | seed $out/cn-cp-columns-pieces-7 "$all_rows" 06 01
printf '' >$out/empty
printf '\xEF\xBC' >$out/full-cut-short
printf '\xEF\xBB\xBF' >$out/bom

# UTF-16: the target reads each input in both byte orders; a text with its
# mark, as files carry one, and one without.
out=corpus/fuzz_convert_utf16
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE <"$work/cn-ls"; } | seed $out/cn-ls-le-pieces-64 "$all_rows" 3F 00
iconv -f UTF-8 -t UTF-16BE <"$work/tw-date" | seed $out/tw-date-be-pieces-256-reads-2 "$some_rows" FF 07
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE <"$work/tw-cp"; } | to_full auto |
  seed $out/tw-cp-le-full-pieces-7 "$all_rows" 06 02
{ printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE <"$work/cn-cp"; } | to_full auto |
  seed $out/cn-cp-be-full-pieces-16 "$all_rows" 0F 01
columns <"$work/tw-cp" | iconv -f UTF-8 -t UTF-16LE | seed $out/tw-cp-le-columns-pieces-7 "$all_rows" 06 01
printf '' >$out/empty
printf 'A' >$out/odd-byte
printf '\x3D\xD8' >$out/lone-surrogate
printf '\xFF\xFE' >$out/bom-le
printf '\xFE\xFF' >$out/bom-be

# Detection reads the bytes as they are (its first byte sets the piece size).
out=corpus/fuzz_detect
cp "$work/cn-ls.gbk" $out/cn-ls-gbk
cp "$work/tw-date.big5" $out/tw-date-big5
cp "$work/cn-cp" $out/cn-cp-utf8
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE <"$work/tw-cp"; } >$out/tw-cp-utf16le
printf '' >$out/empty
printf '\xEF\xBB\xBF' >$out/bom-utf8
printf '\xFF\xFE\x00\x00' >$out/bom-utf32

du -sb corpus | cut -f1 | xargs printf 'corpus: %s bytes\n'
