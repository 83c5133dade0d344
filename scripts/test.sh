#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. The viewer's `gui` tests run
# on an Xvfb display of their own when Xvfb is installed, and are left out when it is not.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
cd "$root"
if [ ! -f build/build.ninja ]; then
  cmake --preset default
fi
cmake --build build
jobs="$(nproc)"

# Starts Xvfb on the first free display from :90 and prints its number.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      local i
      for i in $(seq 1 50); do
        if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
          echo "$n"
          return 0
        fi
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
          break
        fi
        sleep 0.1
      done
      kill "$xvfb_pid" 2>/dev/null || true
    fi
  done
  return 1
}

xvfb_pid=""
if command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null && display="$(start_xvfb)"; then
  xvfb_pid="$(cat "/tmp/.X$display-lock" 2>/dev/null | tr -d ' ' || true)"
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
  echo "[test] Xvfb on :$display for the gui tests"
  DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 ctest --test-dir build --output-on-failure -j "$jobs" "$@"
else
  echo "[test] no Xvfb: the gui tests are skipped"
  ctest --test-dir build --output-on-failure -j "$jobs" -LE gui "$@"
fi
