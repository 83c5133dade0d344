#!/usr/bin/env bash
# Frame times of vorne-ti-ui while two console children (ingest and enrichment, the test fake)
# each stream 10 MB, half on each output, over about two seconds. Reports the 50th and 99th
# percentile of the frames drawn while a worker was open. Usage: bench/viewer_frames.sh (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti-ui"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/viewer_display.sh"

printf 'stream=5242880\n' > "$work/ingest-yesterday-only.mode"
printf 'stream=5242880\n' > "$work/enrich-iocs.mode"
cat > "$work/script.txt" <<SCRIPT
wait 2
frame-log $work/frames.txt
click "↓ Ingest (yesterday)"
click "Enrich IOCs"
wait 2
wait-idle 120
quit
SCRIPT
VORNE_TI_DB="$work/ti.db" VORNE_TI_CLI="$root/tests/viewer/fake_console.sh" FAKE_DIR="$work" \
  VORNE_TI_UI_SCRIPT="$work/script.txt" "$bin" >/dev/null 2>&1
awk '$2 == 1 {print $1}' "$work/frames.txt" | sort -n > "$work/busy.txt"
n="$(wc -l < "$work/busy.txt")"
pct() { awk -v p="$1" -v n="$n" 'NR == int((n - 1) * p / 100) + 1 {print; exit}' "$work/busy.txt"; }
echo "vorne-ti-ui frames while two children stream 10 MB each: $n frames, p50 $(pct 50) ms, p99 $(pct 99) ms, max $(tail -1 "$work/busy.txt") ms"
