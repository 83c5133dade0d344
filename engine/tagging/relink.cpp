/*
 * Rebuilds the CVE and family rows of one item from its present text. The text is read and
 * searched before the transaction begins, so the write lock is held just for the deletes and
 * inserts that replace the old rows. The task form wraps this in a connection of its own. The CVE
 * pattern and the joined text are shared with the backfill, so both passes search the same input.
 */
#include "engine/tagging/relink.hpp"

#include "engine/ref_intel/ref_intel.hpp"
#include "engine/tagging/family_suffix.hpp"
#include "engine/tagging/tagging.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <utility>

namespace vt::tagging {
namespace {

// A NULL column reads as empty text, so a missing summary or content does not stop the relink.
constexpr std::string_view k_select_item =
    "SELECT IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'') FROM items WHERE id=?1";
constexpr std::string_view k_delete_cves = "DELETE FROM item_cves WHERE item_id=?1";
constexpr std::string_view k_delete_families = "DELETE FROM item_malware WHERE item_id=?1";
// Unlike the backfill's insert this has no UPPER: `find_relink_mentions` has already upper-cased
// the ids.
constexpr std::string_view k_insert_cve = "INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, ?2)";
constexpr std::string_view k_insert_family =
    "INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)";

Result<std::string> read_scan_text(db::Database& db, int64_t item_id) {
  auto st = TRY(db.prepare(k_select_item));
  st.bind(1, item_id);
  // An unknown id ends here, before anything is deleted.
  if (!TRY(st.step())) {
    return db::no_rows_error();
  }
  return scan_text(st.get_text(0), st.get_text(1), st.get_text(2));
}

// The set holds each value once, so a name repeated in the text costs one insert.
Result<size_t> insert_all(db::Database& db, std::string_view sql, int64_t item_id,
                          const std::set<std::string>& values) {
  auto st = TRY(db.prepare(sql));
  size_t inserted = 0;
  for (const std::string& value : values) {
    st.reset();
    st.bind(1, item_id).bind(2, value);
    TRY(st.run());
    inserted += static_cast<size_t>(db.changes());
  }
  return inserted;
}

}  // namespace

const Regex& cve_regex() {
  // The closing \b rejects longer numbers: "CVE-2024-1234567" matches, but "CVE-2024-12345678"
  // does not, as no boundary lies between two digits.
  static const Regex re = Regex::fixed(R"(\bCVE-\d{4}-\d{4,7}\b)");
  return re;
}

std::string scan_text(std::string_view title, std::string_view summary, std::string_view content) {
  std::string text;
  // The 2 is for the two line feeds. They keep fields apart: a title ending in "Smoke" and a
  // summary starting with "Loader" do not form a family name.
  text.reserve(title.size() + summary.size() + content.size() + 2);
  text.append(title).append("\n").append(summary).append("\n").append(content);
  return text;
}

Mentions find_relink_mentions(std::string_view text, const WordMatcherSet& families) {
  Mentions found;
  cve_regex().for_each(text, [&](const Match& m) {
    found.cves.insert(text::ascii_upper(m.str(text)));
    return true;
  });
  for (size_t index : families.find(text)) {
    found.families.insert(families.matchers()[index].term);
  }
  // With the hyphen refused, "-" ends a stem: "Trojan-FooLoader" gives "FooLoader" here, while the
  // backfill takes the whole word.
  for (std::string_view word : find_family_suffix_words(text, StemHyphen::refused)) {
    found.families.emplace(word);
  }
  return found;
}

WordMatcherSet build_family_matchers() {
  // The loaded names are handed over as owned strings, because the set keeps them after this call.
  return build_word_matchers_owned(
      ref_intel::load_malware_family_names(ref_intel::builtin_malware_family_names()));
}

const WordMatcherSet& family_matchers() {
  static const WordMatcherSet set = build_family_matchers();
  return set;
}

Result<size_t> relink_item_cves_malware(db::Database& db, int64_t item_id, const WordMatcherSet& families) {
  const std::string text = TRY(read_scan_text(db, item_id));
  const Mentions found = find_relink_mentions(text, families);

  // The delete comes first, so a deferred transaction takes the write lock (waiting with the
  // busy timeout) before it holds any read snapshot.
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  // Both tables are cleared even when the text names nothing, so rows from an earlier text go away
  // and the result is 0.
  for (std::string_view sql : {k_delete_cves, k_delete_families}) {
    auto st = TRY(db.prepare(sql));
    st.bind(1, item_id);
    TRY(st.run());
  }
  size_t total = TRY(insert_all(db, k_insert_cve, item_id, found.cves));
  total += TRY(insert_all(db, k_insert_family, item_id, found.families));
  TRY(tx.commit());
  return total;
}

Result<size_t> relink_item_cves_malware(db::Database& db, int64_t item_id) {
  return relink_item_cves_malware(db, item_id, family_matchers());
}

// The path is taken by value, so the task does not depend on the caller's string when it runs on
// another thread.
Result<void> relink_item_task(std::string db_path, int64_t item_id) {
  // SQLite takes the path as a C string and would stop at the NUL, opening a different file.
  if (db_path.find('\0') != std::string::npos) {
    return Error("database path holds a NUL character");
  }
  auto db = TRY(db::Database::open(db_path));
  // The schema batch does not run here, but its synchronous mode does: a full sync on every
  // commit would make the relink the slowest step of every stored item.
  TRY(db.exec("PRAGMA synchronous=NORMAL"));
  TRY(relink_item_cves_malware(db, item_id));
  return ok();
}

}  // namespace vt::tagging
