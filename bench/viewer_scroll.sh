#!/usr/bin/env bash
# Frame times of vorne-ti-ui while the items table is scrolled up and down, on a database of
# 100,000 items showing its largest list (250 rows), then over 250 search hits, then the IOC
# table at its largest list (1,000 of 100,000 IOCs).
# Reports the 50th and 99th percentile and the worst frame. Usage: bench/viewer_scroll.sh (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti-ui"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/viewer_display.sh"
source "$root/bench/viewer_seed.sh"
viewer_seed "$work/ti.db" 100000 200 1

scroll() {
  for _ in 1 2; do
    printf 'wheel 2 60\nwheel -2 60\n'
  done
}
{
  printf 'wait 2\nclick 250\nwait 3\nhover Title\n'
  printf 'frame-log %s/items.txt\n' "$work"
  scroll
  printf 'type search_keyword campaign\nkey Enter\nwait-idle 60\nwait 3\nhover Title\n'
  printf 'frame-log %s/search.txt\n' "$work"
  scroll
  printf 'click IOCs\nclick 1000\nwait 3\nhover item_id\nframe-log %s/iocs.txt\n' "$work"
  scroll
  printf 'quit\n'
} > "$work/script.txt"
VORNE_TI_DB="$work/ti.db" VORNE_TI_UI_SCRIPT="$work/script.txt" "$bin" >/dev/null 2>&1

report() {
  awk '{print $1}' "$work/$1.txt" | sort -n > "$work/$1.sorted"
  local n
  n="$(wc -l < "$work/$1.sorted")"
  pct() { awk -v p="$1" -v n="$n" 'NR == int((n - 1) * p / 100) + 1 {print; exit}' "$work/$2.sorted"; }
  echo "$2: $n frames, p50 $(pct 50 "$1") ms, p99 $(pct 99 "$1") ms, max $(tail -1 "$work/$1.sorted") ms"
}
report items "items table (250 of 100,000 items) scrolled"
report search "search hits (250) scrolled"
report iocs "IOC table (1,000 of 100,000 IOCs) scrolled"
