#!/usr/bin/env bash
# Puts together the folder the zip and the setup program both hold: the two
# programs stripped, README.txt, LICENSE.txt and licenses/, every text with
# CR LF line ends (Notepad before Windows 10 shows LF-only text as one line).
# The licences of what is linked into the programs come from the Debian
# packages the build used, never retyped: only the wxWidgets one is read
# from WX_LICENCE_DIR (its docs/licence.txt and docs/licendoc.txt, which no
# binary package of the Windows build ships).
# Usage: stage.sh OUT_DIR VERSION TAVREL_EXE TAVREL_CLI_EXE LICENSE WX_LICENCE_DIR
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 OUT_DIR VERSION TAVREL_EXE TAVREL_CLI_EXE LICENSE WX_LICENCE_DIR" >&2; exit 2; }
out=$1 version=$2 gui=$3 cli=$4 licence=$5 wx=$6
here=$(dirname "$0")
strip=${STRIP:-x86_64-w64-mingw32-strip}

mingw_copyright=/usr/share/doc/mingw-w64-x86-64-dev/copyright
gcc_copyright=/usr/share/doc/gcc-mingw-w64-base/copyright
sources=("$licence" "$wx/licence.txt" "$wx/licendoc.txt" /usr/share/doc/libhwy-dev/copyright
  /usr/share/common-licenses/Apache-2.0 /usr/share/common-licenses/GPL-3 "$mingw_copyright" "$gcc_copyright")
for f in "${sources[@]}"; do
  [ -s "$f" ] || { echo "$0: $f is missing: cannot put its licence beside the programs" >&2; exit 1; }
done

crlf() { sed 's/\r$//; s/$/\r/'; }
# Built beside OUT_DIR and renamed at the end: a failed run leaves no half folder.
rm -rf "$out.partial" "$out"
mkdir -p "$out.partial/licenses"
cp "$gui" "$cli" "$out.partial/"
"$strip" "$out.partial/"*.exe
# A byte-order mark first, so that every Notepad takes it as UTF-8.
{ printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/g" "$here/README.txt" | crlf; } >"$out.partial/README.txt"
crlf <"$licence" >"$out.partial/LICENSE.txt"

l=$out.partial/licenses
{ cat "$wx/licence.txt"; echo; cat "$wx/licendoc.txt"; } | crlf >"$l/wxWidgets.txt"
{ cat /usr/share/doc/libhwy-dev/copyright; echo; cat /usr/share/common-licenses/Apache-2.0; } | crlf >"$l/Highway.txt"
crlf <"$mingw_copyright" >"$l/MinGW-w64-runtime.txt"
# The paragraphs of winpthreads' sources that are linked in (not its tests),
# then the licences they name.
awk 'BEGIN { RS = ""; ORS = "\n\n" }
  /^Files:[^\n]*winpthreads/ && !/tests_pthread/ {
    print
    if (match($0, /\nLicense: [^\n]*/)) {
      name = substr($0, RSTART + 10, RLENGTH - 10)
      if (!(name in named)) { named[name] = 1; order[++count] = name }  # in the order first named
    }
  }
  /^License: / { split($0, line, "\n"); sub(/^License: /, "", line[1]); text[line[1]] = $0 }
  END { for (i = 1; i <= count; i++) if (order[i] in text) print text[order[i]] }' "$mingw_copyright" | crlf >"$l/winpthreads.txt"
{ sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\./p' "$gcc_copyright"
  echo; cat /usr/share/common-licenses/GPL-3; } | crlf >"$l/GCC-runtime-exception.txt"
for f in "$l"/*.txt; do
  [ "$(wc -l <"$f")" -gt 10 ] || { echo "$0: $f came out nearly empty" >&2; exit 1; }
done
mv "$out.partial" "$out"
