# Sourced by the viewer benchmarks: makes sure a display is there, starting Xvfb on a free one
# when DISPLAY is unset (stopped again on exit).
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 190); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
      bench_xvfb=$!
      trap 'kill "$bench_xvfb" 2>/dev/null || true; rm -rf "${work:-/nonexistent}"' EXIT
      for _ in $(seq 1 50); do
        DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
      done
      export DISPLAY=":$n"
      break
    fi
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
