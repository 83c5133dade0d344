#!/usr/bin/env bash
# Timed tool run: the whole start-up of `vorne-ti list` (schema, reference packs, configs) on a
# warm cache, averaged over N runs. Usage: bench/startup_time.sh [N] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
runs="${1:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"
export VORNE_TI_DB="$work/ti.db"
"$bin" list >/dev/null 2>&1  # first run creates the database and warms the cache
start=$(date +%s%N)
for _ in $(seq "$runs"); do
  "$bin" list >/dev/null 2>&1
done
end=$(date +%s%N)
echo "start-up + list: $(( (end - start) / runs / 1000000 )) ms per run over $runs runs"
