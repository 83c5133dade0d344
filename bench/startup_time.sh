#!/usr/bin/env bash
# Timed tool run: the whole start-up of `vorne-ti list` (schema, reference packs, configs) on a
# warm cache, median of N runs, into a fresh database and into one that already holds the packs.
# The shipped packs (beside the program) and, when VORNE_TI_REFERENCE_DIR names a pack folder
# (the full-size packs, say), those packs, side by side.
# Usage: [VORNE_TI_REFERENCE_DIR=DIR] bench/startup_time.sh [N] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
runs="${1:-7}"
full_dir="${VORNE_TI_REFERENCE_DIR:-}"
unset VORNE_TI_REFERENCE_DIR
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"

# Milliseconds of one run.
one_run() {
  local start end
  start=$(date +%s%N)
  "$bin" list >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Prints "<fresh ms> <existing ms>" for the packs in $1 ("" = shipped).
measure() {
  local dir="$1" db="$work/ti.db" fresh existing
  if [ -n "$dir" ]; then export VORNE_TI_REFERENCE_DIR="$dir"; else unset VORNE_TI_REFERENCE_DIR; fi
  export VORNE_TI_DB="$db"
  "$bin" list >/dev/null 2>&1  # warms the file cache
  fresh=$(for _ in $(seq "$runs"); do rm -f "$db" "$db-wal" "$db-shm"; one_run; done | median)
  "$bin" list >/dev/null 2>&1
  existing=$(for _ in $(seq "$runs"); do one_run; done | median)
  rm -f "$db" "$db-wal" "$db-shm"
  echo "$fresh $existing"
}

read -r shipped_fresh shipped_existing < <(measure "")
echo "start-up + list, median of $runs runs (load $(cut -d' ' -f1 /proc/loadavg)):"
printf '  %-28s fresh database %5s ms   existing database %5s ms\n' "shipped packs" "$shipped_fresh" "$shipped_existing"
if [ -n "$full_dir" ]; then
  read -r full_fresh full_existing < <(measure "$full_dir")
  printf '  %-28s fresh database %5s ms   existing database %5s ms\n' "$(basename "$full_dir")" "$full_fresh" \
    "$full_existing"
  awk -v a="$full_existing" -v b="$shipped_existing" \
    'BEGIN { printf "  existing database: %.2fx the shipped-pack start-up\n", a / b }'
fi
