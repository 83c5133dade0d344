#!/usr/bin/env bash
# Load run of `taxii-serve` on loopback (after a build): the objects route with 1,000 stored
# indicators with 1 and 16 connections (requests/s, latency percentiles), the same while 500
# idle connections, a client that sends a byte a second and one that never sends its announced
# body are held open, and `limit=5000` over 1,000, 10,000 and 100,000 stored indicators (time
# per answer and the server's peak memory). Every run is bounded: SECONDS each (default 10).
# Usage: bench/taxii_load.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
load="$root/build/bench/taxii_load"
secs="${1:-10}"
work="$(mktemp -d)"
server_pid=""
stop_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"
export VORNE_TI_DB="$work/ti.db"
"$bin" list >/dev/null 2>&1  # creates the database with its schema

# Stored indicators 1..$1: enriched IOCs for the curated collection, and as many indicator
# objects (as a pull stores them) for the OSINT collection.
fill_to() {
  sqlite3 "$VORNE_TI_DB" <<SQL
INSERT OR IGNORE INTO items(id, source, source_url, item_url, first_seen_at)
  VALUES (1, 'bench', 'https://bench.example/feed', 'https://bench.example/1', '2024-01-01T00:00:00+00:00');
CREATE TABLE IF NOT EXISTS stix_objects (id TEXT PRIMARY KEY, type TEXT, raw TEXT);
INSERT INTO iocs(item_id, type, value, first_seen_at)
  WITH RECURSIVE n(i) AS (SELECT (SELECT COUNT(*) FROM iocs) + 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
  SELECT 1,
         CASE i % 4 WHEN 0 THEN 'ip' WHEN 1 THEN 'domain' WHEN 2 THEN 'url' ELSE 'sha256' END,
         CASE i % 4 WHEN 0 THEN '198.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || (i % 256)
                    WHEN 1 THEN 'host-' || i || '.evil-domain.example'
                    WHEN 2 THEN 'http://c2-' || i || '.example/gate.php?id=''' || i || ''''
                    ELSE lower(hex(randomblob(32))) END,
         '2024-01-0' || (1 + i % 9) || 'T12:00:00+00:00'
  FROM n;
INSERT OR IGNORE INTO ioc_enrichment(ioc, ioc_type, vt_hits, enriched_at)
  SELECT value, type, 3 + id % 20, '2024-02-01 00:00:00' FROM iocs;
INSERT OR IGNORE INTO stix_objects(id, type, raw)
  SELECT printf('indicator--%08x-0000-4000-8000-%012d', id, id), 'indicator',
         json_object('created', '2024-02-01T00:00:00.000Z',
                     'id', printf('indicator--%08x-0000-4000-8000-%012d', id, id),
                     'labels', json_array('malicious-activity'), 'modified', '2024-02-01T00:00:00.000Z',
                     'pattern', '[domain-name:value = ''host-' || id || '.evil-domain.example'']',
                     'pattern_type', 'stix', 'spec_version', '2.1', 'type', 'indicator',
                     'valid_from', '2024-01-01T12:00:00.000Z')
  FROM iocs;
SQL
}

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
start_server() {
  "$bin" taxii-serve --bind "127.0.0.1:$port" --api-key bench-key --db-path "$VORNE_TI_DB" >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  for _ in $(seq 1 200); do
    if python3 -c "import socket; socket.create_connection(('127.0.0.1',$port)).close()" 2>/dev/null; then
      return
    fi
    sleep 0.05
  done
  echo "server did not start" >&2
  exit 1
}
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }
curated="/taxii2/api/collections/vorne-public-iocs/objects/"
osint="/taxii2/api/collections/osint-taxii-iocs/objects/"

echo "== machine: $(nproc) CPUs, $(uptime)"
fill_to 1000
start_server
echo "== 1,000 stored indicators, whole answers (1,000 objects each)"
for path in "$curated" "$osint"; do
  for conns in 1 16; do
    echo "$path: $("$load" load "$port" "$path" bench-key "$conns" "$secs")"
  done
done

echo "== the same with 500 idle connections, a byte-a-second client and a body that never comes"
"$load" hold "$port" 500 $((secs * 2 + 4)) >"$work/hold.out" &
hold_pid=$!
sleep 2
echo "$curated: $("$load" load "$port" "$curated" bench-key 16 "$secs")"
echo "/taxii2/: $("$load" load "$port" /taxii2/ bench-key 1 "$secs")"
wait "$hold_pid"
echo "hold: $(cat "$work/hold.out")"
echo "server peak memory: $(peak_kb) KB"
stop_server

echo "== limit=5000 over growing stores (1 connection, $secs s each; server restarted for its peak)"
for n in 1000 10000 100000; do
  fill_to "$n"
  start_server
  for path in "$curated" "$osint"; do
    echo "$n stored, ${path}?limit=5000: $("$load" load "$port" "${path}?limit=5000" bench-key 1 "$secs")"
  done
  echo "$n stored: server peak memory $(peak_kb) KB"
  stop_server
done
echo "== after: $(uptime)"
