# Sourced by the viewer benchmarks: viewer_seed DB ITEMS CONTENT_BYTES IOCS_PER_ITEM makes a
# database with the viewer's schema and that many items (distinct dates, CONTENT_BYTES of text
# each) and IP IOCs, with sqlite3.
viewer_seed() {
  local db="$1" items="$2" bytes="$3" iocs="$4"
  # Article-like text: random bytes as hex, each hex digit turned into a lower-case word.
  local words="hex(randomblob($bytes / 6))"
  local w
  for w in 0:the 1:loader 2:campaign 3:actors 4:payload 5:phishing 6:network 7:server 8:domain 9:access \
    A:report B:group C:malware D:attack E:data F:credential; do
    words="replace($words, '${w%%:*}', ' ${w#*:}')"
  done
  VORNE_TI_DB="$db" VORNE_TI_UI_SCRIPT=/dev/null DISPLAY= "$bin" >/dev/null 2>&1 || true
  sqlite3 "$db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $items)
INSERT INTO items(source, source_url, item_url, title, published_at, first_seen_at, confidence, content)
SELECT 'Source ' || (i % 40), 'https://src' || (i % 40) || '.example/feed', 'https://src.example/item/' || i,
       'Report number ' || i || ' on a new campaign',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 60, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 60, 'unixepoch'), 'Medium',
       substr('Threat actors used a new loader in report ' || i || '. ' || $words, 1, $bytes)
FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $items * $iocs - 1)
INSERT INTO iocs(item_id, type, value)
SELECT i / $iocs + 1, 'ip', '10.' || (i / 65536 % 256) || '.' || (i / 256 % 256) || '.' || (i % 256) FROM n;
SQL
}
