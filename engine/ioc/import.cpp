/*
 * Reads a pasted or uploaded indicator list line by line and inserts the result for one item. Each
 * line is refanged and gets its type either from a "value,type" pair or from the value's shape;
 * lines that yield neither are dropped silently. Inserting is a separate step that puts the whole
 * batch in one transaction.
 */
#include "engine/ioc/import.hpp"

#include "engine/ioc/ioc_types.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"
#include "shared/time.hpp"

#include <array>
#include <utility>

namespace vt::ioc {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> k_refang_table{{
    {"[.]", "."},
    {"(.)", "."},
    {" dot ", "."},
    {"[dot]", "."},
    {" . ", "."},
    {"hxxps://", "https://"},
    {"hxxp://", "http://"},
    {"hxxps", "https"},
    {"hxxp", "http"},
    {"[:]", ":"},
    {"[/]", "/"},
    {"[://]", "://"},
    {"[at]", "@"},
    {" at ", "@"},
}};

// `from` must not be empty, or the loop would never advance.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  size_t pos = s.find(from);
  while (pos != std::string_view::npos) {
    out.append(s.substr(last, pos - last));
    out.append(to);
    last = pos + from.size();
    pos = s.find(from, last);
  }
  out.append(s.substr(last));
  return out;
}

// The type a bare value's shape gives, tested in a fixed order; nothing when none fits.
std::optional<std::string> classify(std::string_view v) {
  static const Regex ipv4 = Regex::fixed(R"(^\d{1,3}(\.\d{1,3}){3}$)");
  static const Regex url = Regex::fixed(R"((?i)^(https?|ftp)://[^\s/$.?#].[^\s]*$)");
  static const Regex email = Regex::fixed(R"((?i)^[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}$)");
  static const Regex cve = Regex::fixed(R"((?i)^CVE-\d{4}-\d{4,7}$)");
  static const Regex domain = Regex::fixed(R"((?i)^[a-z0-9][a-z0-9\-\.]+\.[a-z]{2,}$)");
  static const Regex hex = Regex::fixed(R"((?i)^[0-9a-f]+$)");
  if (ipv4.is_match(v)) {
    return "ip";
  }
  if (url.is_match(v)) {
    return "url";
  }
  if (email.is_match(v)) {
    return "email";
  }
  if (cve.is_match(v)) {
    return "cve";
  }
  if (domain.is_match(v)) {
    return "domain";
  }
  // Only the length tells the digests apart; a hex string of any other length has no type and its
  // line is dropped.
  if (hex.is_match(v)) {
    switch (v.size()) {
      case 32: return "md5";
      case 40: return "sha1";
      case 64: return "sha256";
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

constexpr std::string_view k_insert_item_ioc_sql =
    "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at, ingested_at) VALUES (?1, ?2, ?3, ?4, ?5)";

}  // namespace

// The spaced entries such as " at " match only inside the text, since the ends are trimmed first.
std::string refang_ioc(std::string_view text) {
  std::string s(text::trim_ws(text));
  for (const auto& [from, to] : k_refang_table) {
    if (s.find(from) != std::string::npos) {
      s = replace_all(s, from, to);
    }
  }
  return s;
}

std::optional<ParsedIoc> parse_ioc_import_line(std::string_view line) {
  std::string_view trimmed = text::trim_ws(line);
  if (trimmed.empty() || trimmed.front() == '#') {
    return std::nullopt;
  }
  size_t comma = trimmed.find(',');
  if (comma != std::string_view::npos && trimmed.find(',', comma + 1) == std::string_view::npos) {
    std::string_view first = text::trim_ws(trimmed.substr(0, comma));
    std::string type = text::to_lower(text::trim_ws(trimmed.substr(comma + 1)));
    if (!first.empty() && parse_ioc_type(type)) {
      // The stated type is taken as given and not checked against the value's shape. The text
      // before refanging is kept beside the value.
      return ParsedIoc{refang_ioc(first), std::string(first), std::move(type)};
    }
  }
  std::string v = refang_ioc(trimmed);
  auto type = classify(v);
  if (!type) {
    return std::nullopt;
  }
  return ParsedIoc{std::move(v), std::string(trimmed), std::move(*type)};
}

std::vector<ParsedIoc> parse_ioc_lines(std::string_view text) {
  std::vector<ParsedIoc> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (auto p = parse_ioc_import_line(line)) {
      out.push_back(std::move(*p));
    }
    // Without this break, npos + 1 would wrap to 0 and the text would be read from the start again
    // without end.
    if (lf == std::string_view::npos) {
      break;
    }
    start = lf + 1;
  }
  return out;
}

Result<size_t> insert_item_iocs(db::Database& db, int64_t item_id, const std::vector<ParsedIoc>& iocs) {
  if (iocs.empty()) {
    return size_t{0};
  }
  // One time for the whole batch, used as both first seen and ingested.
  std::string now = format_time_text(utc_now());
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  auto st = TRY(db.prepare(k_insert_item_ioc_sql));
  size_t count = 0;
  for (const ParsedIoc& p : iocs) {
    st.reset();
    st.bind(1, item_id).bind(2, p.type).bind(3, p.value).bind(4, now).bind(5, now);
    // Any error, a refused item included, returns before the commit, unlike in
    // extract_and_store_iocs().
    TRY(st.run());
    // An ignored duplicate changes no row, so three entries of which one is already stored count
    // as 2.
    count += static_cast<size_t>(db.changes());
  }
  // Ends the last insert first, because SQLite refuses to commit while a write is still pending.
  st.reset();
  TRY(tx.commit());
  return count;
}

}  // namespace vt::ioc
