#!/usr/bin/env bash
# Takes the README's screenshot of the dialog after a run over sample files,
# on a private Xvfb display.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT.png]
# (defaults: build, docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
out=${2:-docs/screenshot.png}

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)" --target tavrel_screenshot
mkdir -p "$(dirname "$out")"
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/tests/ui/tavrel_screenshot" "$(realpath -m "$out")"
echo "wrote $out"
