/*
 * Fills a test database with raw SQL, so that page tests start from known rows. seed_week writes
 * items and the rows that hang on them into tables the database must already have, while
 * seed_actors creates the reference tables first and then runs k_actor_seed. Both report failure
 * through a fatal gtest assertion, which leaves only the helper: the calling test runs on unless
 * it checks. The ids are written out, so tests can name rows by number.
 */
#pragma once

// Databases for the page tests: a week of items around 2026-12-31 for the weekly report, and a
// small reference library (the console program's reference schema, five actors, one of them
// with aliases, techniques, malware and sectors) for the Actors page.

#include "engine/ref_intel/ref_schema.hpp"
#include "shared/db.hpp"

#include <gtest/gtest.h>

namespace vt::test {

// Items (in id order), their IOCs, techniques, CVEs and malware families around the week that
// ends on 2026-12-31 10:00 UTC: inside and outside the window, on the cut-off day before the
// cut-off time, undated, junk, blank source, links that must not become links.
inline void seed_week(db::Database& db) {
  // Counted back seven days from the end of the week, item 6 lies one hour before the start and
  // item 5 more than four days before it. Items 5 and 8 carry IOCs, techniques, CVEs or families
  // found on no other item, so a row that leaks into a report shows by its value. The CVE of items
  // 1 and 7 differs only in case and their family only in blanks, which tells raw comparison from
  // normalised. char(10) makes the line break because a raw string keeps a backslash as it is.
  const char* sql = R"sql(
INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, confidence, summary, is_junk)
VALUES
 (1, 'Vendor Blog', 'https://vendor.example/feed', 'https://vendor.example/a(1) b', 'Loader [beta]' || char(10) || 'second line',
  '2026-12-30T09:00:00+00:00', '2026-12-30T09:00:00+00:00', 'High', 'Sum.', 0),
 (2, 'Vendor Blog', 'https://vendor.example/feed', 'javascript:alert(1)', 'Click <here>',
  '2026-12-29T12:00:00Z', '2026-12-29T12:00:00Z', 'Medium', '   ', 0),
 (3, '   ', 'https://x.example/feed', '', 'No link', '2026-12-28T08:00:00+00:00', '2026-12-28T08:00:00+00:00', 'Low', NULL, 0),
 (4, 'News', 'https://news.example/feed', 'https://news.example/4', 'Unrated', '2026-12-27T00:00:00Z', '2026-12-27T00:00:00Z', NULL, NULL, 0),
 (5, 'Old', 'https://old.example/feed', 'https://old.example/5', 'Old', '2026-12-20T00:00:00Z', '2026-12-20T00:00:00Z', 'High', 'x', 0),
 (6, 'Edge', 'https://edge.example/feed', 'https://edge.example/6', 'Edge', '2026-12-24T09:00:00+00:00', '2026-12-24T09:00:00+00:00', 'High', NULL, 0),
 (7, 'Undated', 'https://undated.example/feed', 'https://undated.example/7', 'Undated', NULL, '2026-12-30 08:00:00', 'High', NULL, 0),
 (8, 'News', 'https://news.example/feed', 'https://news.example/8', 'Junk', '2026-12-30T10:00:00Z', '2026-12-30T10:00:00Z', NULL, NULL, 1),
 (9, 'Vendor Blog', 'https://vendor.example/feed', 'https://vendor.example/c', 'Third', '2026-12-26T00:00:00Z', '2026-12-26T00:00:00Z', NULL, NULL, 0);
INSERT INTO iocs(item_id, type, value, first_seen_at) VALUES
 (1, 'ip', '1.2.3.4', '2026-12-30T09:00:00+00:00'), (1, 'domain', 'a.example', '2026-12-30T09:00:00+00:00'),
 (1, 'url', 'https://a.example/x', '2026-12-30T09:00:00+00:00'), (2, 'ip', '5.6.7.8', '2026-12-29 12:00:00'),
 (2, 'domain', 'b.example', '2026-12-29 12:00:00'), (7, 'ip', '7.7.7.7', '2026-12-30 08:00:00'),
 (5, 'ip', '9.9.9.9', '2026-12-20T00:00:00Z');
INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES
 (1, 'T1566', 'Phishing'), (2, 'T1566', 'Phishing'), (9, 'T1566', 'Phishing'), (1, 'T1059.001', 'PowerShell'),
 (9, 'T1059.001', 'PowerShell'), (2, 'T1105', ''), (5, 'T1000', 'Old');
INSERT INTO item_cves(item_id, cve) VALUES
 (6, 'CVE-2026-0001'), (7, 'cve-2026-0002'), (1, 'CVE-2026-0002'), (8, 'CVE-2026-0003'), (5, 'CVE-2025-9999');
INSERT INTO item_malware(item_id, family) VALUES
 (7, ' Emotet '), (1, 'Emotet'), (2, ''), (8, 'Qakbot'), (6, 'LockBit');
)sql";
  auto r = db.exec(sql);
  ASSERT_TRUE(r) << r.error().message();
}

inline constexpr const char* k_actor_seed = R"sql(
PRAGMA foreign_keys = OFF;
INSERT INTO ref_actors(id, canonical_name, short_name, description, origin_country, motivation, first_seen,
                       last_seen, active, confidence, source_pack) VALUES
 (1, 'APT29', 'Cozy Bear', 'Russian espionage group.', 'Russia', 'Espionage', '2008', '   ', 1, 'High', 'pack'),
 (2, 'Sandworm Team', NULL, 'Its description says APT.', ' Russia ', 'Sabotage', NULL, NULL, 0, NULL, 'pack'),
 (3, 'Lazarus Group', '', NULL, 'North Korea', 'Financial gain', NULL, NULL, 2, 'Medium', 'pack'),
 (4, 'Equation', NULL, '', NULL, NULL, NULL, NULL, 0, NULL, 'pack'),
 (5, 'Élan Vital', NULL, NULL, NULL, NULL, NULL, NULL, 1, NULL, 'pack');
INSERT INTO ref_actor_aliases(actor_id, alias, alias_norm) VALUES
 (1, 'beta', 'beta'), (1, 'Alpha', 'alpha'), (1, 'gamma', 'gamma'), (4, 'APT-EQ', 'apt-eq');
INSERT INTO ref_techniques(technique_id, technique_name, tactic, platform) VALUES
 ('T1566', 'Phishing', 'Initial Access', 'Windows'),
 ('T1059.001', 'PowerShell', 'Execution', NULL),
 ('T1105', 'Ingress Tool Transfer', NULL, NULL);
INSERT INTO ref_actor_techniques(actor_id, technique_id, prevalence, confidence, note) VALUES
 (1, 'T1566', '9', 'High', NULL),
 (1, 'T1059.001', '10', 'HIGH', 'Seen in 2024.'),
 (1, 'T1105', NULL, ' high', ''),
 (1, 'T9999', '99', 'High', 'no such technique');
INSERT INTO ref_malware(id, family_name, malware_type) VALUES (1, 'MiniDuke', NULL), (2, 'CozyCar', 'backdoor');
INSERT INTO ref_actor_malware(actor_id, malware_id, confidence, note) VALUES
 (1, 1, NULL, NULL), (1, 2, 'High', 'First used 2010.');
INSERT INTO ref_sectors(id, sector_name) VALUES (1, 'Think tanks'), (2, 'Government');
INSERT INTO ref_actor_sectors(actor_id, sector_id, confidence, note) VALUES
 (1, 1, NULL, 'Policy research'), (1, 2, 'High', NULL);
PRAGMA foreign_keys = ON;
)sql";

// Creates the reference tables as the console program does and fills them.
inline void seed_actors(db::Database& db) {
  // The inserts below need these tables, so this step goes first; stopping here shows the schema
  // error itself instead of a later "no such table".
  auto schema = ref_intel::ensure_ref_schema(db);
  ASSERT_TRUE(schema) << schema.error().message();
  auto seeded = db.exec(k_actor_seed);
  ASSERT_TRUE(seeded) << seeded.error().message();
}

}  // namespace vt::test
