#!/usr/bin/env bash
# Timed tool run: the whole start-up of `vorne-ti list` (schema, reference packs, configs) on a
# warm cache, median of N runs, into a fresh database and into one that already holds the packs.
# The shipped packs (beside the program) and, when VORNE_TI_REFERENCE_DIR names a pack folder
# (the full-size packs, say), those packs, side by side; the runs of both alternate, so a change
# in the machine's load reaches both alike.
# Usage: [VORNE_TI_REFERENCE_DIR=DIR] bench/startup_time.sh [N] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
runs="${1:-7}"
other_dir="${VORNE_TI_REFERENCE_DIR:-}"
unset VORNE_TI_REFERENCE_DIR
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"

sets=(shipped)
[ -n "$other_dir" ] && sets+=(other)

# Milliseconds of one run with pack set $1, on a fresh database when $2 is "fresh".
one_run() {
  local db="$work/$1.db" start end
  if [ "$1" = other ]; then export VORNE_TI_REFERENCE_DIR="$other_dir"; else unset VORNE_TI_REFERENCE_DIR; fi
  export VORNE_TI_DB="$db"
  [ "$2" = fresh ] && rm -f "$db" "$db-wal" "$db-shm"
  start=$(date +%s%N)
  "$bin" list >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { tr ' ' '\n' | sort -n | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }

declare -A times
for set in "${sets[@]}"; do
  one_run "$set" fresh >/dev/null  # warms the file cache
done
for kind in fresh existing; do
  for _ in $(seq "$runs"); do
    for set in "${sets[@]}"; do
      times[$set.$kind]+="$(one_run "$set" "$kind") "
    done
  done
done

echo "start-up + list, median of $runs alternating runs (load $(cut -d' ' -f1 /proc/loadavg)):"
for set in "${sets[@]}"; do
  name="shipped packs"
  [ "$set" = other ] && name="$(basename "$other_dir")"
  printf '  %-28s fresh database %5s ms   existing database %5s ms\n' "$name" \
    "$(median <<<"${times[$set.fresh]}")" "$(median <<<"${times[$set.existing]}")"
done
if [ -n "$other_dir" ]; then
  awk -v a="$(median <<<"${times[other.existing]}")" -v b="$(median <<<"${times[shipped.existing]}")" \
    'BEGIN { printf "  existing database: %.2fx the shipped-pack start-up\n", a / b }'
fi
