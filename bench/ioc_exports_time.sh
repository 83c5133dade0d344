#!/usr/bin/env bash
# Timed tool run: `export-stix` and `export-iocs-csv` over N stored indicators (default
# 100000; a third of them enriched, hit counts 0-30), with wall time, rows/s and peak memory
# (maximum resident set) of each run beside that of `list`, the start-up alone. The STIX
# bundle takes the newest 70 qualifying rows, so its time is the scan for them.
# Usage: bench/ioc_exports_time.sh [N] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
rows="${1:-100000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"
export VORNE_TI_DB="$work/ti.db"
"$bin" list >/dev/null 2>&1  # creates the database with its schema
sqlite3 "$VORNE_TI_DB" <<SQL
INSERT INTO items(source, source_url, item_url, first_seen_at)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
  SELECT 'bench', 'https://bench.example/feed', 'https://bench.example/' || i, '2024-01-01T00:00:00+00:00' FROM n;
INSERT INTO iocs(item_id, type, value, first_seen_at)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
  SELECT 1 + i % 1000,
         CASE i % 5 WHEN 0 THEN 'ip' WHEN 1 THEN 'domain' WHEN 2 THEN 'url' WHEN 3 THEN 'sha256' ELSE 'md5' END,
         CASE i % 5 WHEN 0 THEN '198.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || (i % 256)
                    WHEN 1 THEN 'host-' || i || '.evil-domain.example'
                    WHEN 2 THEN 'http://c2-' || i || '.example/gate.php?id=' || hex(randomblob(6)) || ',x'
                    WHEN 3 THEN lower(hex(randomblob(32)))
                    ELSE lower(hex(randomblob(16))) END,
         '2024-01-01T00:00:00+00:00'
  FROM n;
INSERT OR IGNORE INTO ioc_enrichment(ioc, ioc_type, vt_hits, vt_score, first_seen, enriched_at)
  SELECT value, type, abs(random()) % 31, NULL, '2024-01-02', '2024-01-03' FROM iocs WHERE id % 3 = 0;
UPDATE ioc_enrichment SET vt_score = min(100, 5 * vt_hits);
SQL
echo "stored: $(sqlite3 "$VORNE_TI_DB" 'SELECT COUNT(*) FROM iocs') IOCs," \
     "$(sqlite3 "$VORNE_TI_DB" 'SELECT COUNT(*) FROM ioc_enrichment') enrichment rows"

measure() {
  local label="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin" "$@" >/dev/null 2>&1
  read -r secs kb <"$work/time"
  echo "$label: ${secs} s, peak ${kb} KB"
}
measure "list (start-up only)" list --limit 1
measure "export-stix" export-stix --out "$work/out/iocs_stix.json"
measure "export-iocs-csv" export-iocs-csv --out "$work/out/iocs.csv"
echo "export-iocs-csv: $(awk -v n="$rows" -v s="$secs" 'BEGIN { printf "%.0f", n / (s > 0 ? s : 0.01) }') rows/s"
# The costliest selection: the only qualifying rows are the oldest, so every row is joined.
sqlite3 "$VORNE_TI_DB" "UPDATE ioc_enrichment SET vt_hits = 0 WHERE id > 70; UPDATE ioc_enrichment SET vt_hits = 25 WHERE id <= 70;"
measure "export-stix, qualifying rows only among the oldest" export-stix --out "$work/out/iocs_stix_scan.json"
echo "csv: $(wc -l <"$work/out/iocs.csv") lines, $(wc -c <"$work/out/iocs.csv") bytes;" \
     "stix: $(wc -c <"$work/out/iocs_stix.json") bytes"
