#!/usr/bin/env bash
# Timed run of vorne-ti-ui: process start to the first frame drawn, on a database of 100,000
# items (the first list query sorts them all). Usage: bench/viewer_startup.sh [RUNS] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti-ui"
runs="${1:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/viewer_display.sh"

db="$work/ti.db"
VORNE_TI_DB="$db" VORNE_TI_UI_SCRIPT=/dev/null DISPLAY= "$bin" >/dev/null 2>&1 || true
sqlite3 "$db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, confidence, content)
SELECT 'Source ' || (i % 40), 'https://src' || (i % 40) || '.example/feed', 'https://src.example/item/' || i,
       'Report number ' || i || ' on a new campaign',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 60, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 60, 'unixepoch'),
       'Medium', 'text of the report ' || i
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO iocs(item_id, type, value) SELECT i, 'ip', '10.0.' || (i / 256 % 256) || '.' || (i % 256) FROM n;
SQL
printf 'first-frame %s/first.txt\nquit\n' "$work" > "$work/script.txt"
results=()
for _ in $(seq "$runs"); do
  VORNE_TI_DB="$db" VORNE_TI_UI_SCRIPT="$work/script.txt" "$bin" >/dev/null 2>&1
  results+=("$(awk '{print $2}' "$work/first.txt")")
done
sorted="$(printf '%s\n' "${results[@]}" | sort -n | tr '\n' ' ')"
echo "vorne-ti-ui start to first frame, 100,000 items: ${results[*]} ms (sorted: $sorted) over $runs runs"
