#!/usr/bin/env bash
# Installs what is missing, builds incrementally and starts the desktop viewer vorne-ti-ui.
# The viewer opens VORNE_TI_DB, or ti.db in the current folder (created when missing).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" >&2
if [ ! -f "$root/build/build.ninja" ]; then
  cmake --preset default -S "$root" >&2
fi
cmake --build "$root/build" --target vorne-ti-ui vorne-ti >&2
exec "$root/build/bin/vorne-ti-ui" "$@"
