#!/usr/bin/env bash
# Installs what is missing, builds Tavrel and starts the dialog.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVREL_GUI=ON -DTAVREL_SANITIZE=
cmake --build build --parallel "$(nproc)" --target tavrel tavrel-cli
exec build/ui/tavrel "$@"
