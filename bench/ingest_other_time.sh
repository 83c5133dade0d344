#!/usr/bin/env bash
# Timed tool run: `ingest-other` over a folder of N rule files (default 2000: YARA and Sigma
# in nested folders, three of them 1 MB, one of those a hostile dotted run), then
# `extract-iocs-from-rules` over what was stored; files/s and peak memory of each.
# Usage: bench/ingest_other_time.sh [N] (after a build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/bin/vorne-ti"
files="${1:-2000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/feeds.yaml" "$root/attack_map.yaml" "$work/"
cd "$work"
export VORNE_TI_DB="$work/ti.db"
python3 - "$work/rules" "$files" <<'PY'
import os, random, sys
out, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
yara = ('rule Loader_{i} {{\n  meta:\n    author = "lab"\n    reference = "https://blog.example.com/{i}"\n'
        '  strings:\n    $u = "http://c2-{i}.evil.example/gate.php"\n    $ip = "203.0.{a}.{b}"\n'
        '    $h = "{h}"\n  condition:\n    any of them\n}}\n')
sigma = ('title: Beacon {i}\nid: {h}\nlogsource:\n  category: proxy\ndetection:\n  sel:\n'
         "    c-uri|contains: '/gate-{i}.php'\n    cs-host: 'c2-{i}.evil.example'\n  condition: sel\nlevel: high\n")
for i in range(n):
    folder = os.path.join(out, f"set{i % 20}", f"sub{i % 7}")
    os.makedirs(folder, exist_ok=True)
    text = (yara if i % 2 else sigma).format(i=i, a=i // 256 % 256, b=i % 256, h="%032x" % rng.getrandbits(128))
    if i in (1, 2):  # two rule sets of 1 MB
        text = text * (1000000 // len(text))
    if i == 3:  # 1 MB of one dotted run: no indicator, the scanners' hardest text
        text = "a." * 500000
    with open(os.path.join(folder, f"rule_{i}.{'yar' if i % 2 else 'yml'}"), "w") as f:
        f.write(text)
PY
echo "rule files: $(find "$work/rules" -type f | wc -l), $(du -sh "$work/rules" | cut -f1)"
"$bin" list >/dev/null 2>&1  # creates the database, so the timed run measures the import

measure() {
  local label="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin" "$@" >"$work/out" 2>/dev/null
  read -r secs kb <"$work/time"
  echo "$label: ${secs} s, peak ${kb} KB, $(awk -v n="$files" -v s="$secs" 'BEGIN { printf "%.0f", n / (s > 0 ? s : 0.01) }') files/s: $(cat "$work/out")"
}
measure "ingest-other" ingest-other --dir rules --kind yara
measure "extract-iocs-from-rules" extract-iocs-from-rules
