/*
 * Reads threat actors and their related records from the reference tables and keeps the Actors
 * page's state in step with them. Each query has a row mapper that turns columns into a struct by
 * position, and `read_all` runs the two together. `load_actors` fills the list,
 * `load_actor_detail` gathers one actor with its aliases, techniques, malware and sectors, and
 * `select_actor_row` and `refresh_actors` store the outcome in `app`. The remaining functions
 * filter, sort and link what was loaded.
 */
#include "viewer/core/ref_intel_ui.hpp"

#include "shared/text.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/strict_columns.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::viewer {
namespace {

// The column order is what `map_actor_row` counts on, so change both together. The trailing blank
// lets callers append their own WHERE or ORDER BY.
constexpr const char* k_actor_columns =
    "SELECT id, canonical_name, short_name, description, origin_country, motivation, first_seen, last_seen, "
    "active, confidence, source_pack, created_at, updated_at FROM ref_actors ";
constexpr const char* k_aliases =
    "SELECT alias FROM ref_actor_aliases WHERE actor_id = ?1 ORDER BY alias COLLATE NOCASE ASC";
// The inner join leaves out a link whose technique has no row in `ref_techniques`; the malware and
// sector queries below do the same with their tables.
constexpr const char* k_techniques =
    "SELECT t.technique_id, t.technique_name, t.tactic, t.platform, at.prevalence, at.confidence, at.note "
    "FROM ref_actor_techniques at JOIN ref_techniques t ON t.technique_id = at.technique_id "
    "WHERE at.actor_id = ?1 ORDER BY t.technique_id ASC";
constexpr const char* k_malware =
    "SELECT m.id, m.family_name, m.malware_type, am.confidence, am.note FROM ref_actor_malware am "
    "JOIN ref_malware m ON m.id = am.malware_id WHERE am.actor_id = ?1 ORDER BY m.family_name COLLATE NOCASE "
    "ASC";
constexpr const char* k_sectors =
    "SELECT s.id, s.sector_name, asec.confidence, asec.note FROM ref_actor_sectors asec "
    "JOIN ref_sectors s ON s.id = asec.sector_id WHERE asec.actor_id = ?1 ORDER BY s.sector_name COLLATE "
    "NOCASE ASC";

// `TRY` hands the first column error straight back, so a single unreadable column fails the row
// and, through `read_all`, the whole list.
Result<UiActor> map_actor_row(const db::Statement& st) {
  UiActor a;
  a.id = TRY(int_column(st, 0));
  a.canonical_name = TRY(text_column(st, 1));
  a.short_name = TRY(optional_text_column(st, 2));
  a.description = TRY(optional_text_column(st, 3));
  a.origin_country = TRY(optional_text_column(st, 4));
  a.motivation = TRY(optional_text_column(st, 5));
  a.first_seen = TRY(optional_text_column(st, 6));
  a.last_seen = TRY(optional_text_column(st, 7));
  a.active = TRY(int_column(st, 8)) != 0;
  a.confidence = TRY(optional_text_column(st, 9));
  a.source_pack = TRY(optional_text_column(st, 10));
  a.created_at = TRY(optional_text_column(st, 11));
  a.updated_at = TRY(optional_text_column(st, 12));
  return a;
}

Result<UiActorTechnique> map_technique_row(const db::Statement& st) {
  // The values fill the struct by position, so the column order in `k_techniques` and the field
  // order of `UiActorTechnique` must agree.
  return UiActorTechnique{TRY(text_column(st, 0)),          TRY(text_column(st, 1)),
                          TRY(optional_text_column(st, 2)), TRY(optional_text_column(st, 3)),
                          TRY(optional_text_column(st, 4)), TRY(optional_text_column(st, 5)),
                          TRY(optional_text_column(st, 6))};
}

Result<UiActorMalware> map_malware_row(const db::Statement& st) {
  return UiActorMalware{TRY(int_column(st, 0)), TRY(text_column(st, 1)), TRY(optional_text_column(st, 2)),
                        TRY(optional_text_column(st, 3)), TRY(optional_text_column(st, 4))};
}

Result<UiActorSector> map_sector_row(const db::Statement& st) {
  return UiActorSector{TRY(int_column(st, 0)), TRY(text_column(st, 1)), TRY(optional_text_column(st, 2)),
                       TRY(optional_text_column(st, 3))};
}

// Prepares anew (no statement cache), binds the actor id when given, reads every row.
template <typename T, typename Map>
Result<std::vector<T>> read_all(db::Database& db, const std::string& sql, std::optional<int64_t> actor_id,
                                Map map) {
  db::Statement st = TRY(db.prepare(sql));
  if (actor_id) {
    st.bind(1, *actor_id);
  }
  std::vector<T> rows;
  // The loop ends when a step reports no further row; an error in a step or in the mapper returns
  // at once and drops the rows read so far.
  while (TRY(st.step())) {
    rows.push_back(TRY(map(st)));
  }
  return rows;
}

// A missing field becomes an empty text, in which a non-empty needle is never found.
std::string lowered(const std::optional<std::string>& s) {
  return s ? text::to_lower(*s) : std::string();
}

}  // namespace

Result<std::vector<UiActor>> load_actors(db::Database& db) {
  return read_all<UiActor>(db, std::string(k_actor_columns) + "ORDER BY canonical_name COLLATE NOCASE ASC",
                           std::nullopt, map_actor_row);
}

Result<std::optional<UiActorDetail>> load_actor_detail(db::Database& db, int64_t actor_id) {
  std::optional<UiActorDetail> detail;
  {
    // The inner block ends this statement before the related lists are queried on the same
    // connection.
    db::Statement st = TRY(db.prepare(std::string(k_actor_columns) + "WHERE id = ?1"));
    st.bind(1, actor_id);
    if (!TRY(st.step())) {
      // An unknown id is a success holding nothing, which lets callers tell "not found" from a
      // database error.
      return detail;
    }
    detail.emplace();
    detail->actor = TRY(map_actor_row(st));
  }
  detail->aliases = TRY(read_all<std::string>(db, k_aliases, actor_id,
                                              [](const db::Statement& st) { return text_column(st, 0); }));
  detail->techniques = TRY(read_all<UiActorTechnique>(db, k_techniques, actor_id, map_technique_row));
  detail->malware = TRY(read_all<UiActorMalware>(db, k_malware, actor_id, map_malware_row));
  detail->sectors = TRY(read_all<UiActorSector>(db, k_sectors, actor_id, map_sector_row));
  return detail;
}

std::string actor_filter_needle(std::string_view filter) {
  return text::to_lower(text::trim_ws(filter));
}

bool actor_matches_filter(const UiActor& actor, std::string_view needle) {
  if (needle.empty()) {
    return true;
  }
  // Only these four fields are searched. The needle has to be lower-cased already, as
  // `actor_filter_needle` returns it.
  for (const std::string& field : {text::to_lower(actor.canonical_name), lowered(actor.short_name),
                                   lowered(actor.origin_country), lowered(actor.motivation)}) {
    if (field.find(needle) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The pointers refer into `app.actors`, so they hold only until that list is replaced, as
// `refresh_actors` does.
std::vector<const UiActor*> filtered_actors(const ViewerApp& app) {
  const std::string needle = actor_filter_needle(app.actor_filter);
  std::vector<const UiActor*> shown;
  for (const UiActor& a : app.actors) {
    if (actor_matches_filter(a, needle)) {
      shown.push_back(&a);
    }
  }
  return shown;
}

void select_actor_row(ViewerApp& app, int64_t actor_id) {
  // The selection is set before loading and stays even when loading fails. Both failure branches
  // clear the old detail, so another actor's data is not shown under the new id.
  app.selected_actor_id = actor_id;
  auto detail = load_actor_detail(app.db, actor_id);
  if (!detail) {
    app.actor_detail.reset();
    app.actor_message = fmt::format("Failed to load actor detail: {}", detail.error().message());
  } else if (!*detail) {
    app.actor_detail.reset();
    app.actor_message = "Actor not found";
  } else {
    // The first star opens the `Result`, the second the optional; both were checked above.
    app.actor_detail = std::move(**detail);
    app.actor_message.reset();
  }
}

void refresh_actors(ViewerApp& app) {
  auto actors = load_actors(app.db);
  if (!actors) {
    // On failure the old list, selection and detail all stay, with only the message added.
    app.actor_message = fmt::format("Failed to refresh actors: {}", actors.error().message());
    return;
  }
  app.actors = std::move(actors).value();
  app.actor_message.reset();
  if (!app.selected_actor_id) {
    return;
  }
  auto detail = load_actor_detail(app.db, *app.selected_actor_id);
  if (!detail) {
    // Unlike in `select_actor_row`, the detail already loaded stays here, since it belongs to the
    // same actor and is merely older.
    app.actor_message = fmt::format("Failed to refresh selected actor: {}", detail.error().message());
  } else if (!*detail) {
    // The selected actor is no longer in the table, so the selection is dropped without a message.
    app.selected_actor_id.reset();
    app.actor_detail.reset();
  } else {
    app.actor_detail = std::move(**detail);
  }
}

std::string technique_page_url(std::string_view base, std::string_view technique_id) {
  std::string path(technique_id);
  // Sub-techniques have a page below their parent's: "T1059.001" gives "/techniques/T1059/001/"
  // after the base. The base must not end in a slash, or the link gets two.
  std::replace(path.begin(), path.end(), '.', '/');
  return fmt::format("{}/techniques/{}/", base, path);
}

// The result points into `techniques`, which must outlive it and stay unchanged meanwhile.
std::vector<const UiActorTechnique*> techniques_by_prevalence(
    const std::vector<UiActorTechnique>& techniques) {
  std::vector<const UiActorTechnique*> rows;
  rows.reserve(techniques.size());
  for (const UiActorTechnique& t : techniques) {
    rows.push_back(&t);
  }
  // Sorts in descending order of the prevalence text, compared as plain strings. A missing
  // prevalence counts as empty and goes last, and the stable sort keeps rows of equal prevalence
  // in the order they came in, which for a loaded actor is by technique id.
  std::stable_sort(rows.begin(), rows.end(), [](const UiActorTechnique* a, const UiActorTechnique* b) {
    return a->prevalence.value_or("") > b->prevalence.value_or("");
  });
  return rows;
}

}  // namespace vt::viewer
