/*
 * Turns stored indicators and their VirusTotal figures into one STIX bundle file. The export first
 * collects the rows in memory, then gives each a pattern with labels, a description and a
 * confidence, and serialises the lot into a single text. Only then does it touch the disk: parent
 * folders, file, write, close, and last the console line, so a failed step returns its error
 * without announcing success. Bytes that are not valid UTF-8 are replaced during serialising
 * instead of raising an exception.
 */
#include "engine/exports/ioc_exports.hpp"

#include "engine/stix/common.hpp"
#include "engine/stix/indicator.hpp"
#include "engine/stix/pattern.hpp"
#include "shared/console.hpp"
#include "shared/fileio.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace vt::exports {

namespace {

constexpr int64_t k_max_stix_indicators = 70;

// An indicator without enrichment has NULL in vt_hits, and NULL > 2 is not true, so the LEFT JOIN
// keeps only enriched rows here. That is why vt_hits can be read as a plain integer while vt_score
// stays optional. "Newest" means the highest iocs id, not the latest first_seen.
constexpr std::string_view k_stix_rows_sql =
    "SELECT i.value, i.type, e.vt_hits, e.vt_score, COALESCE(e.first_seen, i.first_seen_at) "
    "FROM iocs i LEFT JOIN ioc_enrichment e ON e.ioc = i.value AND e.ioc_type = i.type "
    "WHERE e.vt_hits > 2 ORDER BY i.id DESC LIMIT ?1";

struct StixRow {
  std::string value;
  std::string type;
  int64_t vt_hits = 0;
  std::optional<int64_t> vt_score;
  std::optional<std::string> first_seen;
};

// The fields are filled by position, so the order of the SELECT list and of the StixRow members
// must change together.
Result<std::vector<StixRow>> select_stix_rows(db::Database& db) {
  auto st = TRY(db.prepare(k_stix_rows_sql));
  st.bind(1, k_max_stix_indicators);
  std::vector<StixRow> rows;
  while (TRY(st.step())) {
    rows.push_back(
        {st.get_text(0), st.get_text(1), st.get_int64(2), st.get_optional_int64(3), st.get_optional_text(4)});
  }
  return rows;
}

Result<void> create_parent_folders(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // A bare file name such as "iocs.json" has no parent, and create_directories would be handed an
  // empty path. Folders that already exist are not an error.
  if (parent.empty()) {
    return ok();
  }
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) {
    return fileio::os_error(ec.value());
  }
  return ok();
}

}  // namespace

// Type names are matched exactly and in lower case: "md5" is known, "MD5" gives nothing.
std::optional<IocPattern> ioc_indicator_pattern(std::string_view type, std::string_view value) {
  auto make = [&](std::string_view path, std::initializer_list<std::string> labels) {
    return IocPattern{stix::comparison_pattern(path, value), std::vector<std::string>(labels)};
  };
  auto digest = [&](std::string_view path) {
    return IocPattern{stix::comparison_pattern(path, text::to_lower(value)), {"malware"}};
  };
  if (type == "ip") {
    bool v6 = value.find(':') != std::string_view::npos;
    return make(v6 ? "ipv6-addr:value" : "ipv4-addr:value", {"malicious-activity"});
  }
  if (type == "domain") {
    return make("domain-name:value", {"malicious-activity", "c2"});
  }
  if (type == "url") {
    return make("url:value", {"malicious-activity", "c2"});
  }
  if (type == "md5") {
    return digest("file:hashes.'MD5'");
  }
  if (type == "sha1") {
    return digest("file:hashes.'SHA-1'");
  }
  if (type == "sha256") {
    return digest("file:hashes.'SHA-256'");
  }
  if (type == "email") {
    return make("email-addr:value", {"phishing"});
  }
  if (type == "cve") {
    return make("vulnerability:name", {"vulnerability"});
  }
  return std::nullopt;
}

std::string build_indicator_description(std::optional<int64_t> vt_score, std::optional<int64_t> vt_hits,
                                        const std::optional<std::string>& anyrun_tags,
                                        const std::optional<std::string>& hybrid_tags) {
  std::vector<std::string> parts;
  if (vt_score) {
    parts.push_back(fmt::format("VT score: {}", *vt_score));
  }
  if (vt_hits) {
    parts.push_back(fmt::format("VT hits: {}", *vt_hits));
  }
  if (anyrun_tags && !anyrun_tags->empty()) {
    parts.push_back(fmt::format("ANY.RUN tags: {}", *anyrun_tags));
  }
  if (hybrid_tags && !hybrid_tags->empty()) {
    parts.push_back(fmt::format("Hybrid tags: {}", *hybrid_tags));
  }
  return fmt::format("{}", fmt::join(parts, " | "));
}

// The thresholds are tested from the top down, so the first match wins: 20 hits give 100, 10 give
// 80, 5 give 60 and 3 give 30.
int64_t indicator_confidence(int64_t vt_hits) {
  if (vt_hits > 19) {
    return 100;
  }
  if (vt_hits > 9) {
    return 80;
  }
  if (vt_hits > 4) {
    return 60;
  }
  return 30;
}

Result<void> export_iocs_stix(db::Database& db, const std::string& out) {
  // All rows are read before the file is touched, so a database error leaves no file.
  std::vector<StixRow> rows = TRY(select_stix_rows(db));
  std::vector<nlohmann::json> objects;
  objects.reserve(rows.size());
  for (const StixRow& row : rows) {
    std::optional<IocPattern> pattern = ioc_indicator_pattern(row.type, row.value);
    // The row limit was applied in the query, so a skipped row is not made up for: 70 rows with 4
    // of unknown type give 66 objects.
    if (!pattern) {
      continue;
    }
    // One reading of the clock serves created, modified and valid_from, so the three are equal
    // within an object.
    std::string now = stix::stix_timestamp(utc_now());
    stix::Indicator indicator;
    indicator.id = stix::new_stix_id("indicator");
    indicator.created = now;
    indicator.modified = now;
    indicator.valid_from = now;
    indicator.pattern = std::move(pattern->pattern);
    indicator.labels = std::move(pattern->labels);
    indicator.name = fmt::format("IOC {}: {}", row.type, row.value);
    indicator.description =
        build_indicator_description(row.vt_score, row.vt_hits, std::nullopt, std::nullopt);
    indicator.confidence = indicator_confidence(row.vt_hits);
    indicator.first_seen = row.first_seen;
    objects.push_back(stix::indicator_json(indicator));
  }
  // At most 70 objects: the bundle is small enough to build whole.
  std::string text =
      stix::bundle_json(std::move(objects)).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  TRY(create_parent_folders(out));
  auto file = TRY(fileio::OutputFile::create(out));
  TRY(file.write(text));
  TRY(file.close());
  out_line(fmt::format("[+] Exported STIX 2.1 bundle: {}", out));
  return ok();
}

}  // namespace vt::exports
