#!/usr/bin/env bash
# Takes the README's screenshots of the dialog with a run over sample files in
# progress, on a private Xvfb display.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT.png]
#          (defaults: build, docs/screenshot.png): the GTK dialog
#        scripts/screenshot.sh --windows [BUILD_DIR] [OUTPUT.png]
#          (defaults: build-windows, docs/screenshot-windows.png): the Windows
#          dialog under Wine, from a build made by scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --windows ]; then
  build=${2:-build-windows}
  out=${3:-docs/screenshot-windows.png}
  [ -x "$build/tests/ui/tavrel_screenshot.exe" ] || scripts/build-windows.sh "$build"
  command -v convert >/dev/null && convert -version | grep -q ImageMagick ||
    { sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo); "${sudo[@]}" apt-get install -y imagemagick; }
  export WINEPREFIX="$(realpath "$build")/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  bmp=$(mktemp --suffix=.bmp)
  trap 'rm -f "$bmp"' EXIT
  # The program does not always end under Wine once the picture is saved.
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" \
    wine "$build/tests/ui/tavrel_screenshot.exe" "Z:$bmp" || true
  [ -s "$bmp" ] || { echo "no screenshot was taken"; exit 1; }
  mkdir -p "$(dirname "$out")"
  convert "$bmp" "$out"
  echo "wrote $out"
  exit 0
fi

build=${1:-build}
out=${2:-docs/screenshot.png}

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target tavrel_screenshot
mkdir -p "$(dirname "$out")"
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/ui/tavrel_screenshot" "$(realpath -m "$out")"
echo "wrote $out"
