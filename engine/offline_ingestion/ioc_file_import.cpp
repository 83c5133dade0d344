/*
 * Imports a list of indicators from a text file into one item row and its ioc rows. The first
 * non-blank line selects the format: with a comma in it, lines are read as type and value fields,
 * otherwise as one value per line. Both ways end in pairs of type and normalized value, which are
 * inserted one by one and counted. The whole import runs in a single transaction, and the
 * splitting and classifying functions work without the database.
 */
#include "engine/offline_ingestion/import_rows.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vt::offline_ingestion {
namespace {

using Pair = std::pair<std::string, std::string>;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Every leading and trailing double quote removed, then every leading and trailing apostrophe.
std::string_view unquote(std::string_view s) {
  // Double quotes go first, so "'x'" becomes x, while '"x"' keeps its double quotes.
  for (char q : {'"', '\''}) {
    while (!s.empty() && s.front() == q) {
      s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == q) {
      s.remove_suffix(1);
    }
  }
  return s;
}

// Four dot-separated parts of one to three ASCII digits, each at most 255 (leading zeros allowed).
bool is_dotted_quad(std::string_view s) {
  size_t parts = 0;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The limit of three digits also keeps the number below 1000, so the sum that follows cannot
    // overflow.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)) {
      return false;
    }
    int value = 0;
    for (char c : part) {
      value = value * 10 + (c - '0');
    }
    // A fifth part fails here, and too few parts fail at the last one: "1.2.3" ends with parts at
    // 3.
    if (value > 255 || ++parts > 4) {
      return false;
    }
    if (dot == std::string_view::npos) {
      return parts == 4;
    }
    start = dot + 1;
  }
}

bool contains(std::string_view s, char c) {
  return s.find(c) != std::string_view::npos;
}

// The non-blank lines of the text, trimmed, in order.
std::vector<std::string_view> content_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // With <=, an empty text or one ending in a line feed gets one more round on an empty line,
  // which is then dropped. The views returned point into the text, so it must outlive them.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text::trim_ws(text.substr(start, end - start));
    if (!line.empty()) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// Looks at the first two fields and ignores case, so "Type, Value, note" is a header too.
// pieces[0] exists because split_comma_fields adds exactly one row per call.
bool is_header(std::string_view line) {
  if (line.find(',') == std::string_view::npos) {
    return false;
  }
  std::vector<Pair> pieces;
  split_comma_fields(pieces, line);
  return text::iequals_ascii(pieces[0].first, "type") && text::iequals_ascii(pieces[0].second, "value");
}

std::vector<Pair> comma_mode_pairs(const std::vector<std::string_view>& lines) {
  std::vector<Pair> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A header is recognised on the first non-blank line only; further down the same words are
    // data.
    if (i == 0 && is_header(lines[0])) {
      continue;
    }
    split_comma_fields(rows, lines[i]);
  }
  return classify_import_fields(rows);
}

std::vector<Pair> plain_list_pairs(const std::vector<std::string_view>& lines) {
  std::vector<Pair> pairs;
  for (std::string_view line : lines) {
    // In a plain list a line starting with "#" is a remark.
    if (line.starts_with('#')) {
      continue;
    }
    const std::string_view value = unquote(line);
    const std::string type(infer_ioc_type(value).value_or("other"));
    std::string stored = normalize_ioc_type(type, value);
    // A line made of quotes alone is empty by now and is dropped here, so it does not show up in
    // the statistics.
    if (!stored.empty()) {
      pairs.emplace_back(type, std::move(stored));
    }
  }
  return pairs;
}

Result<IocImportStats> import_in_transaction(db::Database& db, const std::filesystem::path& path,
                                             const std::string& source, const std::string& source_url,
                                             const std::string& now) {
  const std::string shown_path = paths::path_text(path);
  // The file is read before anything is inserted, so an unreadable file ends the import with no
  // rows written.
  const std::string text = TRY_CTX(paths::read_text_file(path), "read IOC file: {}", shown_path);
  const std::string file_name = path_file_name(path).value_or("iocs");
  const ImportItem item{
      source, source_url, "iocs://import/" + sanitize_identifier(file_name), "IOC Import: " + file_name,
      fmt::format("Imported IOC file.\n\nfile: {}\nsource_url: {}\n", shown_path, source_url)};

  IocImportStats stats;
  stats.item_id = TRY(store_import_item(db, item, now));
  const std::vector<std::string_view> lines = content_lines(text);
  // Decided once for the whole file. In comma mode a later line without a comma is still accepted,
  // as a value whose type is inferred.
  const bool comma_mode = !lines.empty() && contains(lines.front(), ',');
  const std::vector<Pair> pairs = comma_mode ? comma_mode_pairs(lines) : plain_list_pairs(lines);
  for (const auto& [raw_type, raw_value] : pairs) {
    const std::string_view type = text::trim_ws(raw_type);
    const std::string_view value = text::trim_ws(raw_value);
    // An empty value can still arrive from comma mode: a quoted blank passes the empty test in
    // classify_import_fields and is trimmed to nothing afterwards.
    if (type.empty() || value.empty()) {
      ++stats.skipped;
      continue;
    }
    if (TRY(insert_import_ioc(db, stats.item_id, type, value, now))) {
      ++stats.inserted;
    } else {
      // An ioc that is stored already counts as skipped, as do repeats within the file that meet
      // the same constraint.
      ++stats.skipped;
    }
  }
  // Counts the pairs and not the raw lines, so it equals inserted plus skipped; headers, blank
  // lines and remarks are not in it.
  stats.lines_seen = pairs.size();
  return stats;
}

}  // namespace

void split_comma_fields(std::vector<Pair>& rows, std::string_view line) {
  const size_t comma = line.find(',');
  if (comma == std::string_view::npos) {
    rows.emplace_back(std::string(), std::string(text::trim_ws(line)));
    return;
  }
  std::string_view rest = line.substr(comma + 1);
  // When there is no second comma, find returns npos and substr takes the whole rest.
  const std::string_view second = rest.substr(0, rest.find(','));
  rows.emplace_back(std::string(text::trim_ws(line.substr(0, comma))), std::string(text::trim_ws(second)));
}

std::vector<Pair> classify_import_fields(const std::vector<Pair>& rows) {
  std::vector<Pair> pairs;
  pairs.reserve(rows.size());
  for (const auto& [first, second] : rows) {
    const std::string_view value = unquote(text::trim_ws(second));
    if (value.empty()) {
      continue;
    }
    const std::string_view declared = text::trim_ws(first);
    // A declared type wins over the inferred one and is kept as written, even if the value looks
    // like something else.
    const std::string type(!declared.empty() ? declared : infer_ioc_type(value).value_or("other"));
    std::string stored = normalize_ioc_type(type, value);
    pairs.emplace_back(type, std::move(stored));
  }
  return pairs;
}

std::optional<std::string_view> infer_ioc_type(std::string_view value) {
  const std::string_view s = text::trim_ws(value);
  if (s.size() >= 4 && (s.starts_with("CVE-") || s.starts_with("cve-"))) {
    return "cve";
  }
  // The three hash types are told apart by their length alone.
  if ((s.size() == 64 || s.size() == 40 || s.size() == 32) && std::all_of(s.begin(), s.end(), is_hex_digit)) {
    return s.size() == 64 ? "sha256" : s.size() == 40 ? "sha1" : "md5";
  }
  if (s.starts_with("http://") || s.starts_with("https://")) {
    return "url";
  }
  if (is_dotted_quad(s)) {
    return "ip";
  }
  if (contains(s, '.') && !contains(s, ' ') && !contains(s, '/') && !contains(s, '@')) {
    return "domain";
  }
  if (contains(s, '@') && contains(s, '.')) {
    return "email";
  }
  return std::nullopt;
}

// Lower-cases the types listed here, so that the same hash in upper and lower case becomes one
// value and the insert can see the repeat. Other types, such as "url", keep their case and are
// only trimmed. The type itself is compared exactly.
std::string normalize_ioc_type(std::string_view type, std::string_view value) {
  const std::string_view v = text::trim_ws(value);
  if (type == "md5" || type == "sha1" || type == "sha256" || type == "email" || type == "domain") {
    return text::ascii_lower(v);
  }
  return std::string(v);
}

Result<IocImportStats> import_ioc_file(db::Database& db, const std::filesystem::path& path,
                                       const std::string& source, const std::string& source_url,
                                       const std::string& now) {
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  const IocImportStats stats = TRY(import_in_transaction(db, path, source, source_url, now));
  // The item and its iocs become permanent together; an error in the step before returns without
  // reaching this commit.
  TRY(tx.commit());
  return stats;
}

}  // namespace vt::offline_ingestion
