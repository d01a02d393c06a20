#!/usr/bin/env bash
# Installs the built packages of Tavrel (tavrel, and python3-tavrel when
# given), checks what they put in place, then purges them and checks that
# nothing of them is left: the machine ends as it began, dependencies the
# install brought in removed again.
# Usage: scripts/check-deb.sh TAVREL.deb [PYTHON3-TAVREL.deb]   (as root, or with sudo)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/check-deb.sh TAVREL.deb [PYTHON3-TAVREL.deb]" >&2; exit 2; }
debs=()
names=()
for arg in "$@"; do
  debs+=("$(realpath "$arg")")
  names+=("$(dpkg-deb -f "$arg" Package)")
done
deb=${debs[0]}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

for name in "${names[@]}"; do
  if dpkg -s "$name" >/dev/null 2>&1; then
    echo "$name is installed already ($(dpkg-query -W -f='${Version}' "$name"));" \
      "this check would purge it: remove it first (apt-get purge $name)" >&2
    exit 1
  fi
done

failed=0
check() {  # check WHAT COMMAND...: runs COMMAND, reports WHAT
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failed=1; fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-query -W -f='${Package}\n' | sort >"$work/before"

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${debs[@]}"
dpkg-query -W -f='${Package}\n' | sort >"$work/after"
comm -13 "$work/before" "$work/after" | grep -vxF "${names[@]/#/-e}" >"$work/brought" || true
dpkg -L "${names[@]}" >"$work/files"

version=$(dpkg-deb -f "$deb" Version)
version=${version%-*}
check "tavrel-cli --version prints $version" \
  bash -c '[ "$(command -v tavrel-cli)" = /usr/bin/tavrel-cli ] &&
           tavrel-cli --version | grep -qx "tavrel-cli $0"' "$version"
check "tavrel finds every library it needs" \
  bash -c '! ldd /usr/bin/tavrel | grep -q "not found"'

# A GBK file, half-width to full-width: "ABC,中文 1" becomes "ＡＢＣ，中文 １",
# with CR LF.
mkdir "$work/in" "$work/out"
printf 'ABC,\xd6\xd0\xce\xc4 1\n' >"$work/in/text.txt"
printf '\xa3\xc1\xa3\xc2\xa3\xc3\xa3\xac\xd6\xd0\xce\xc4 \xa3\xb1\r\n' >"$work/expected"
check "tavrel-cli converts a GBK file" \
  bash -c 'tavrel-cli --to-full -o "$0/out" "$0/in/text.txt" &&
           cmp "$0/expected" "$0/out/text.txt"' "$work"

check "man -w tavrel-cli finds the English page" \
  bash -c 'LANG=C.UTF-8 LC_ALL= man -w tavrel-cli | grep -qx "/usr/share/man/man1/tavrel-cli\.1\.gz"'
check "man -w tavrel finds the English page" \
  bash -c 'LANG=C.UTF-8 LC_ALL= man -w tavrel | grep -qx "/usr/share/man/man1/tavrel\.1\.gz"'
check "LANG=zh_CN.UTF-8 man -w tavrel-cli finds the Chinese page" \
  bash -c 'LANG=zh_CN.UTF-8 LC_ALL= man -w tavrel-cli | grep -qx "/usr/share/man/zh_CN/man1/tavrel-cli\.1\.gz"'
check "LANG=zh_CN.UTF-8 man -w tavrel finds the Chinese page" \
  bash -c 'LANG=zh_CN.UTF-8 LC_ALL= man -w tavrel | grep -qx "/usr/share/man/zh_CN/man1/tavrel\.1\.gz"'

completion=/usr/share/bash-completion/completions/tavrel-cli
check "the bash completion loads" \
  bash -c 'source "$0" && complete -p tavrel-cli' "$completion"
# What a user sees after "tavrel-cli --encoding <Tab>", through the
# function the completion registers, with bash-completion's helpers loaded.
check "the completion offers the encodings after --encoding" \
  bash -c 'source /usr/share/bash-completion/bash_completion && source "$0" &&
           f=$(complete -p tavrel-cli | sed -n "s/.* -F \([^ ]*\) .*/\1/p") &&
           COMP_WORDS=(tavrel-cli --encoding "") COMP_CWORD=2 COMP_LINE="tavrel-cli --encoding " &&
           COMP_POINT=${#COMP_LINE} && "$f" tavrel-cli "" --encoding &&
           [ "$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")" = "auto big5 gbk utf-8 " ]' \
  "$completion"

check "desktop-file-validate passes on the desktop entry" \
  desktop-file-validate /usr/share/applications/tavrel.desktop
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files" || true)
# Warnings count as failures; notes (I:) and pedantic remarks do not.
check "appstreamcli validate --no-net passes on ${metainfo:-the metainfo}" \
  bash -c '[ -n "$0" ] && appstreamcli validate --no-net "$0" >"$1" 2>&1 &&
           ! grep -q "^[EW]:" "$1" || { cat "$1"; false; }' "$metainfo" "$work/validate"

if [[ " ${names[*]} " == *" python3-tavrel "* ]]; then
  # Debian's interpreter, from outside the source tree, as a user runs it.
  check "python3 imports tavrel from the package and converts" \
    bash -c 'cd / && /usr/bin/python3 -c "
import tavrel
assert tavrel.__file__.startswith(\"/usr/lib/python3/dist-packages/tavrel/\"), tavrel.__file__
assert tavrel.to_full(\"ABC,中文 1\") == \"ＡＢＣ，中文 １\"
assert tavrel.to_half(\"ＡＢＣ，中文\".encode(\"gbk\")) == \"ABC,中文\".encode(\"gbk\")
"'
  if /usr/bin/python3 -c "import distributed" 2>/dev/null; then
    check "python3 -m tavrel.dask --help runs" \
      bash -c 'cd / && /usr/bin/python3 -m tavrel.dask --help >/dev/null'
  fi
fi

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y "${names[@]}"
if [ -s "$work/brought" ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y $(cat "$work/brought")
fi
for name in "${names[@]}"; do
  check "the package $name is gone" bash -c '! dpkg -s "$0" >/dev/null 2>&1' "$name"
done
check "none of its files is left" \
  bash -c 'while IFS= read -r f; do
             if [ -e "$f" ] && [ ! -d "$f" ]; then echo "left: $f"; exit 1; fi
           done <"$0"; [ ! -e /usr/share/doc/tavrel ] && [ ! -e /usr/lib/python3/dist-packages/tavrel ]' "$work/files"
dpkg-query -W -f='${Package}\n' | sort >"$work/end"
check "the installed packages are those before" cmp -s "$work/before" "$work/end"

[ "$failed" -eq 0 ] || { echo "the installed package failed a check" >&2; exit 1; }
echo "the installed package passed every check"
