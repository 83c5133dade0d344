#!/usr/bin/env bash
# Search in vorne-ti-ui over 100,000 items of 2 KB text with 3 IOCs each: the time from the
# frame that takes Enter to the frame that draws the hits, from the hook's frame log, for a
# keyword found nowhere, one IOC value, and a word in every item. For comparison, the same
# keywords through the plain LEFT JOIN with lower() on both sides, timed by sqlite3.
# Usage: bench/viewer_search.sh [RUNS] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti-ui"
runs="${1:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/viewer_display.sh"
source "$root/bench/viewer_seed.sh"
viewer_seed "$work/ti.db" 100000 2048 3

keywords=("zq-absent" "10.1.2.3" "loader")
{
  printf 'wait 2\n'
  for run in $(seq "$runs"); do
    for k in "${!keywords[@]}"; do
      printf 'click "↻ Refresh"\ntype search_keyword "%s"\nwait 2\n' "${keywords[$k]}"
      printf 'frame-log %s/k%s-r%s.txt\nkey Enter\nwait-idle 60\nwait 2\n' "$work" "$k" "$run"
    done
  done
  printf 'quit\n'
} > "$work/script.txt"
VORNE_TI_DB="$work/ti.db" VORNE_TI_UI_SCRIPT="$work/script.txt" "$bin" >/dev/null 2>&1

# Enter is taken in the first frame with a worker open; the hits are drawn in the first frame
# after it with none open. Time: end of that frame minus end of the frame before Enter's.
enter_to_hits() {
  awk 'prev_end == "" && $2 == 1 { start = last } $2 == 1 { seen = 1 } seen && $2 == 0 { print $3 - start; exit }
       { last = $3; if ($2 == 1) prev_end = "x" }' "$1"
}
for k in "${!keywords[@]}"; do
  times=()
  for run in $(seq "$runs"); do
    times+=("$(enter_to_hits "$work/k$k-r$run.txt")")
  done
  plain="$(sqlite3 "$work/ti.db" <<SQL | awk '/Run Time/ {print $4 * 1000}'
.timer on
SELECT count(*) FROM (SELECT DISTINCT i.id, i.source, i.source_url, i.item_url, i.title, i.author,
  i.ingested_at, i.published_at, i.first_seen_at, i.is_junk, i.country, i.confidence, i.content, i.summary,
  i.bookmarked FROM items i LEFT JOIN iocs io ON io.item_id = i.id
  WHERE lower(i.item_url) LIKE lower('%${keywords[$k]}%') OR lower(COALESCE(i.content, '')) LIKE
  lower('%${keywords[$k]}%') OR lower(COALESCE(io.value, '')) LIKE lower('%${keywords[$k]}%')
  ORDER BY datetime(i.published_at) DESC LIMIT 50);
SQL
)"
  echo "search \"${keywords[$k]}\": Enter to drawn hits ${times[*]} ms; plain join query alone ${plain} ms"
done
