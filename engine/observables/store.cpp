/*
 * Turns the text of one item into database rows: observables are extracted first, behaviours are
 * inferred from the text and those observables, and then both lists are written. All extraction is
 * finished before the first insert. Observable rows go in before behaviour rows, and both carry
 * the item id given by the caller.
 */
#include "engine/observables/store.hpp"

#include "engine/observables/behaviours.hpp"
#include "engine/observables/observables.hpp"

#include <string>
#include <vector>

namespace vt::observables {
namespace {

// OR IGNORE lets a row that breaks a uniqueness constraint be dropped without an error, so the
// call can go on to the next row.
constexpr const char* k_insert_observable_sql =
    "INSERT OR IGNORE INTO item_observables(item_id, kind, value, confidence, evidence) VALUES (?1, ?2, ?3, "
    "?4, ?5)";

constexpr const char* k_insert_behavior_sql =
    "INSERT OR IGNORE INTO item_behaviors(item_id, behavior_type, logsource_product, logsource_category, "
    "sigma_fields, attack_tags, confidence, score, evidence, source_observables, command_lines, artifacts) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// Puts the separator between elements only: "a" and "b" with "," give "a,b", and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& list, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += list[i];
  }
  return out;
}

}  // namespace

Result<size_t> store_item_behaviors(db::Database& db, int64_t item_id, std::string_view text) {
  const std::vector<Observable> observables = extract_observables(text);
  const std::vector<Behavior> behaviors = infer_behaviors(text, observables);

  size_t added = 0;
  for (const Observable& o : observables) {
    auto st = TRY(db.cached(k_insert_observable_sql));
    st.bind(1, item_id)
        .bind(2, o.kind)
        .bind(3, o.value)
        .bind(4, static_cast<double>(o.confidence))
        .bind(5, o.evidence);
    TRY(st.run());
    // An ignored insert changes no row and adds 0, so the sum counts new rows and not extracted
    // ones.
    added += static_cast<size_t>(db.changes());
  }
  // Behaviour rows are left out of the returned count. Their lists are flattened into one text
  // column each, with "," for the Sigma fields and tags and " | " for the longer texts.
  for (const Behavior& b : behaviors) {
    auto st = TRY(db.cached(k_insert_behavior_sql));
    st.bind(1, item_id)
        .bind(2, b.behavior_type)
        .bind(3, b.logsource_product)
        .bind(4, b.logsource_category)
        .bind(5, join(b.sigma_fields, ","))
        .bind(6, join(b.attack_tags, ","))
        .bind(7, static_cast<double>(b.confidence))
        .bind(8, static_cast<int64_t>(b.score))
        .bind(9, b.evidence)
        .bind(10, join(b.source_observables, " | "))
        .bind(11, join(b.command_lines, " | "))
        .bind(12, join(b.artifacts, " | "));
    TRY(st.run());
  }
  return added;
}

}  // namespace vt::observables
