#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test that needs no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
cd "$root"
if [ ! -f build/build.ninja ]; then
  cmake --preset default
fi
cmake --build build
jobs="$(nproc)"
ctest --test-dir build --output-on-failure -j "$jobs" -LE gui "$@"
