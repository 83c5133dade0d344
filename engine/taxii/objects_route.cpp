/*
 * Answers the objects route: after the key check, the collection id picks one of two SQLite reads,
 * and each usable row is appended as one object to an envelope built as text. The public
 * collection makes its indicators afresh from joined IOC rows, while the other copies out stored
 * JSON in normalised form. Failures travel up as a ready log line inside a Result, and
 * taxii_get_objects alone turns them into a 500. Rows are skipped before a slot in the envelope is
 * asked for, which keeps the commas right.
 */
#include "engine/taxii/objects_route.hpp"

#include "engine/net/dates.hpp"
#include "engine/stix/common.hpp"
#include "engine/stix/indicator.hpp"
#include "engine/stix/pattern.hpp"
#include "engine/taxii/key_check.hpp"
#include "engine/taxii/raw_objects.hpp"
#include "shared/console.hpp"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <unordered_map>

namespace vt::taxii {
namespace {

// The type list mirrors k_paths in indicator_pattern; a type added only here would be read and
// then skipped for want of a pattern. COALESCE takes the first time that is not null, so seen_at
// is null only when all four columns are. LIMIT counts rows before the loop skips any, so an
// answer can hold fewer objects than the limit.
constexpr std::string_view k_enriched_indicators_sql = R"(
    SELECT i.type, i.value,
           COALESCE(i.first_seen_at, i.ingested_at, e.first_seen, e.enriched_at) AS seen_at
    FROM iocs i
    JOIN ioc_enrichment e
      ON e.ioc = i.value
     AND e.ioc_type = i.type
    WHERE i.type IN ('domain','ip','url','md5','sha1','sha256','email','cve')
      AND e.vt_hits IS NOT NULL
      AND e.vt_hits > 2
    LIMIT ?1;)";

constexpr std::string_view k_stored_objects_table_sql =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'stix_objects'";
constexpr std::string_view k_stored_indicators_sql =
    "SELECT raw FROM stix_objects WHERE type = 'indicator' LIMIT ?1";

// Envelope text built as the objects come: {"objects":[...],"more":false}.
class EnvelopeWriter {
 public:
  // `expected` objects of about this size are reserved for at once.
  explicit EnvelopeWriter(size_t expected = 0) {
    // An estimate, not a bound: 100 expected objects reserve 32 + 100 * 360 = 36,032 bytes, and
    // longer text simply makes the string grow.
    m_out.reserve(32 + expected * 360);
    m_out = "{\"objects\":[";
  }
  // Writes the comma due before every object but the first, so the caller must append exactly one
  // object after each call. Asking for a slot and then leaving it empty would break the JSON.
  std::string& next_object() {
    if (m_count++ > 0) {
      m_out += ',';
    }
    return m_out;
  }
  // Callable only on a temporary or a moved writer, because the buffer is handed over and the
  // writer is spent afterwards.
  std::string finish() && {
    m_out += "],\"more\":false}";
    return std::move(m_out);
  }

 private:
  std::string m_out;
  size_t m_count = 0;
};

// Together with std::equal_to<> this lets the map be searched with a string_view, without building
// a std::string for each lookup. The standard guarantees that a string and a view of the same text
// hash alike.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

Error failure_line(std::string line) {
  return Error(std::move(line), ErrorKind::database);
}

// Steps to the next row: false at the end; a failed step is the route's failure line.
Result<bool> next_row(db::Statement& st) {
  auto row = st.step();
  if (!row) {
    return failure_line(fmt::format("[taxii] query_map failed err={}", row.error().message()));
  }
  return *row;
}

}  // namespace

std::string empty_envelope() {
  return EnvelopeWriter().finish();
}

std::optional<std::string> indicator_pattern(std::string_view type, std::string_view value) {
  struct Path {
    std::string_view type;
    std::string_view object_path;
  };
  static constexpr Path k_paths[] = {
      {"ip", "ipv4-addr:value"},     {"domain", "domain-name:value"}, {"url", "url:value"},
      {"md5", "file:hashes.MD5"},    {"sha1", "file:hashes.'SHA-1'"}, {"sha256", "file:hashes.'SHA-256'"},
      {"email", "email-addr:value"}, {"cve", "vulnerability:name"},
  };
  for (const Path& p : k_paths) {
    if (p.type == type) {
      // An IPv6 value in an ipv4-addr pattern would not be valid STIX.
      const bool v6 = type == "ip" && value.find(':') != std::string_view::npos;
      return stix::comparison_pattern(v6 ? "ipv6-addr:value" : p.object_path, value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> stix_time_of_stored(std::string_view stored) {
  if (auto t = net::parse_rfc3339(stored)) {
    return stix::stix_timestamp(t->utc);
  }
  // Reached only by texts that are not RFC 3339; a bare date, for one, lacks the time which that
  // format requires. The first pattern that fits decides.
  for (std::string_view pattern : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M:%S UTC", "%Y-%m-%d"}) {
    if (auto t = net::parse_with_pattern(stored, pattern)) {
      return stix::stix_timestamp(t->utc);
    }
  }
  return std::nullopt;
}

Result<std::string> public_indicators_envelope(db::Database& db, uint32_t limit) {
  auto st = db.prepare(k_enriched_indicators_sql);
  if (!st) {
    return failure_line(fmt::format("[taxii] prepare failed err={} (table/columns?)", st.error().message()));
  }
  // Widening from uint32_t keeps the number from turning negative, which SQLite would take as no
  // limit at all.
  st->bind(1, static_cast<int64_t>(limit));
  EnvelopeWriter envelope(limit);
  // One object serves all rows: the labels stay as set here, and the loop must overwrite every
  // other field that differs between rows.
  stix::Indicator indicator;
  indicator.labels = {"malicious-activity"};
  // Many indicators share a stored time: each text is converted once per answer.
  std::unordered_map<std::string, std::optional<std::string>, TextHash, std::equal_to<>> valid_from_of;
  while (TRY(next_row(*st))) {
    if (st->is_null(0) || st->is_null(1)) {
      continue;
    }
    std::optional<std::string> pattern = indicator_pattern(st->get_text_view(0), st->get_text_view(1));
    if (!pattern) {
      continue;
    }
    // Id and creation time are made per answer, not stored, so the same IOC carries another id in
    // the next answer.
    indicator.id = stix::new_stix_id("indicator");
    indicator.created = stix::stix_timestamp(utc_now());
    indicator.modified = indicator.created;
    // Stays null when the row has no time; otherwise it points at the cached conversion, which may
    // itself be empty. Both cases fall back to the creation time below.
    const std::optional<std::string>* valid_from = nullptr;
    if (!st->is_null(2)) {
      std::string_view seen = st->get_text_view(2);
      auto it = valid_from_of.find(seen);
      if (it == valid_from_of.end()) {
        // The key is copied because the view belongs to the current row, while the map lasts for
        // the whole loop. Unreadable times are cached too, as an empty optional, and are not
        // parsed again.
        it = valid_from_of.emplace(std::string(seen), stix_time_of_stored(seen)).first;
      }
      valid_from = &it->second;
    }
    indicator.valid_from = valid_from && *valid_from ? **valid_from : indicator.created;
    indicator.pattern = std::move(*pattern);
    stix::append_indicator_json(envelope.next_object(), indicator);
  }
  return std::move(envelope).finish();
}

Result<std::string> stored_indicators_envelope(db::Database& db, uint32_t limit) {
  auto table = db.prepare(k_stored_objects_table_sql);
  if (!table) {
    return failure_line(fmt::format("[taxii] prepare failed err={}", table.error().message()));
  }
  // Preparing the next statement on a database without this table would fail and end in a 500, so
  // the table is looked up first.
  if (!TRY(next_row(*table))) {
    return empty_envelope();  // no pull has run on this database yet
  }
  auto st = db.prepare(k_stored_indicators_sql);
  if (!st) {
    return failure_line(fmt::format("[taxii] prepare failed err={}", st.error().message()));
  }
  st->bind(1, static_cast<int64_t>(limit));
  EnvelopeWriter envelope(limit);
  while (TRY(next_row(*st))) {
    if (st->is_null(0)) {
      continue;
    }
    // Text that does not parse is appended as "{}", so one bad row cannot spoil the JSON of the
    // whole envelope.
    append_normalised_raw(envelope.next_object(), st->get_text_view(0));
  }
  return std::move(envelope).finish();
}

TaxiiAnswer taxii_get_objects(const TaxiiServerState& state, std::optional<std::string_view> authorization,
                              std::string_view id, const TaxiiObjectsQuery& query) {
  if (!check_bearer_key(authorization, state.api_key)) {
    return status_answer(401);
  }
  const bool is_public = id == k_public_collection_id;
  // An unknown id is answered with 200 and no objects, without opening the database.
  if (!is_public && id != k_osint_collection_id) {
    return taxii_answer(200, empty_envelope());
  }
  const uint32_t limit = effective_limit(query);
  // The lambda gathers a failed open and a failed read into one Result, so that logging and the
  // 500 are handled once. The database handle ends with it, and the body returned is a string of
  // its own.
  auto body = [&]() -> Result<std::string> {
    auto db = db::Database::open_read_only(state.db_path);
    if (!db) {
      return failure_line(fmt::format("[taxii] database open failed err={}", db.error().message()));
    }
    return is_public ? public_indicators_envelope(*db, limit) : stored_indicators_envelope(*db, limit);
  }();
  if (!body) {
    err_line(body.error().message());
    return taxii_answer(
        500, error_document("Internal Server Error", "the indicator database could not be read", 500));
  }
  return taxii_answer(200, std::move(*body));
}

}  // namespace vt::taxii
