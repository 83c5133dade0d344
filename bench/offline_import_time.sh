#!/usr/bin/env bash
# Timed tool runs: `ingest-stix` on a bundle of N indicators (default 50000, about 20 MB) with
# MB/s and peak memory (maximum resident set), then the same file again (nothing new); `retain`
# on M items (default 100000) spread over 60 days, each with two indicators, a tag link, a rule
# and an analysis row; `export`, `export-iocs` and `auto-export` on M items of the last week.
# Each line gives wall time, CPU time and peak memory; `list --limit 1` is the start-up alone.
# Usage: bench/offline_import_time.sh [N] [M] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
indicators="${1:-50000}"
items="${2:-100000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/attack_map.yaml" "$work/"
printf 'feeds: []\n' >"$work/feeds.yaml"
cd "$work"

python3 - "$indicators" >bundle.json <<'PY'
import json, random, sys
n = int(sys.argv[1])
rng = random.Random(7)
objects = []
for i in range(n):
    h = "%064x" % rng.getrandbits(256)
    objects.append({
        "type": "indicator", "spec_version": "2.1", "id": "indicator--%032x" % rng.getrandbits(128),
        "created": "2024-01-01T00:00:00.000Z", "description": "Seen in campaign %d." % (i % 97),
        "pattern_type": "stix", "valid_from": "2024-01-01T00:00:00Z", "labels": ["malicious-activity"],
        "pattern": "[ipv4-addr:value = '198.%d.%d.%d'] OR [file:hashes.'SHA-256' = '%s']"
                   % (i // 65536 % 256, i // 256 % 256, i % 256, h)})
    if i % 500 == 0:
        objects.append({"type": "malware", "name": "family-%d" % (i // 500), "is_family": True})
json.dump({"type": "bundle", "id": "bundle--bench", "objects": objects}, sys.stdout)
PY
bytes=$(wc -c <bundle.json)

measure() {
  local label="$1" db="$2"
  shift 2
  VORNE_TI_DB="$db" /usr/bin/time -f "%e %M %U %S" -o time.txt "$bin" "$@" >out.txt 2>err.txt || {
    cat err.txt >&2
    exit 1
  }
  read -r secs kb user sys <time.txt
  echo "$label: ${secs} s (cpu ${user} user + ${sys} sys), peak ${kb} KB"
}

measure "list (start-up only)" stix.db list --limit 1
measure "ingest-stix $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), $indicators indicators" stix.db \
  ingest-stix bundle.json
echo "  $(cat out.txt); $(awk -v b="$bytes" -v s="$secs" 'BEGIN { printf "%.1f", b / 1e6 / (s > 0 ? s : 0.01) }') MB/s"
measure "ingest-stix again" stix.db ingest-stix bundle.json
echo "  $(cat out.txt)"

seed() {  # seed DB DAYS: M items spread over DAYS days, with their rows
  VORNE_TI_DB="$1" "$bin" list --limit 1 >/dev/null 2>&1
  sqlite3 "$1" <<SQL
INSERT INTO tags(id, name, kind) VALUES (1, 'APT-bench', 'actor');
INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, country, confidence, summary)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $items)
  SELECT i, 'Source ' || (i % 50), 'https://bench.example/feed', 'https://bench.example/a/' || i,
         'Report, part ' || i || ' "quoted"', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || (i * $2 * 86400 / $items) || ' seconds'),
         strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || (i * $2 * 86400 / $items) || ' seconds'),
         'US', 'Medium', 'Line one.' || char(10) || 'Line two, with a comma.'
  FROM n;
INSERT INTO iocs(item_id, type, value, first_seen_at) SELECT id, 'ip', '10.' || (id / 65536 % 256) || '.' || (id / 256 % 256) || '.' || (id % 256), first_seen_at FROM items;
INSERT INTO iocs(item_id, type, value, first_seen_at) SELECT id, 'sha256', lower(hex(randomblob(32))), first_seen_at FROM items;
INSERT INTO item_tags(item_id, tag_id) SELECT id, 1 FROM items;
INSERT INTO artifacts(item_id, kind, content) SELECT id, 'yara', 'rule r' || id || ' { condition: true }' FROM items;
INSERT INTO item_techniques(item_id, technique_id, technique_name) SELECT id, 'T1059', 'Scripting' FROM items;
SQL
}

seed retain.db 60
measure "retain, $items items over 60 days" retain.db retain
echo "  left: $(sqlite3 retain.db 'SELECT COUNT(*) FROM items') items ($(sqlite3 retain.db 'SELECT COUNT(*) FROM items WHERE is_junk = 1') junk)," \
     "$(sqlite3 retain.db 'SELECT COUNT(*) FROM iocs') iocs; orphans: $(sqlite3 retain.db 'PRAGMA foreign_key_check' | wc -l)"
measure "retain again (nothing left to age out)" retain.db retain

seed export.db 7
measure "export --limit $items" export.db export --limit "$items" --out items.csv
echo "  $(($(python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open("items.csv", newline=""))))') - 1)) records, $(wc -c <items.csv) bytes"
measure "export-iocs --limit $((2 * items))" export.db export-iocs --limit "$((2 * items))" --out iocs.csv
echo "  $(($(wc -l <iocs.csv) - 1)) records, $(wc -c <iocs.csv) bytes"
mkdir -p out
measure "auto-export (no feeds; retention and both files)" export.db auto-export --out-dir out --days 7
echo "  $(tail -n 2 out.txt | tr '\n' ' ')"
