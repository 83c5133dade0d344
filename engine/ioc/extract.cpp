/*
 * Finds addresses, digests and URLs in free text and stores them for an item. The text is refanged
 * first if it needs it, then the scanners propose matches by position; addresses and URLs must
 * also pass a filter, while digests are taken as matched. The storing step runs on the caller's
 * connection and opens no transaction of its own, so rows written before an error stay unless the
 * caller rolls back.
 */
#include "engine/ioc/extract.hpp"

#include "engine/ioc/noise.hpp"
#include "engine/ioc/scan.hpp"
#include "engine/net/url.hpp"
#include "shared/text.hpp"

namespace vt::ioc {

namespace {

// Searches only the original text, so a replacement is never matched again. `from` must not be
// empty, or the position would stop advancing and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = s.find(from);
  if (pos == std::string::npos) {
    return;
  }
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  while (pos != std::string::npos) {
    out.append(s, last, pos - last);
    out.append(to);
    last = pos + from.size();
    pos = s.find(from, last);
  }
  out.append(s, last, std::string::npos);
  s = std::move(out);
}

// Both bounds on the second part are inclusive; the last two parts do not matter.
bool in_range(const std::array<uint8_t, 4>& a, uint8_t first, uint8_t second_lo, uint8_t second_hi) {
  return a[0] == first && a[1] >= second_lo && a[1] <= second_hi;
}

bool is_url_strip_char(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ',' || c == '.' || c == '>' || c == ']';
}

// Must cover every form refang_free_text() replaces, because find_iocs() skips that call when this
// is false. "hxxp" also covers "hxxps"; a bare "hxxp" without "://" only costs a needless copy.
bool needs_refang(std::string_view text) {
  for (std::string_view form : {"hxxp", "[.]", "(.)", "[dot]"}) {
    if (text.find(form) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

constexpr std::string_view k_insert_ioc_sql =
    "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)";

}  // namespace

std::string refang_free_text(std::string_view text) {
  std::string s(text);
  replace_all(s, "hxxps://", "https://");
  replace_all(s, "hxxp://", "http://");
  replace_all(s, "[.]", ".");
  replace_all(s, "(.)", ".");
  replace_all(s, "[dot]", ".");
  return s;
}

std::optional<std::array<uint8_t, 4>> parse_strict_ipv4(std::string_view text) {
  if (text.size() > 15) {
    return std::nullopt;
  }
  std::array<uint8_t, 4> out{};
  size_t part = 0;
  size_t pos = 0;
  while (true) {
    size_t start = pos;
    unsigned value = 0;
    // Takes up to four digits, one more than allowed, so that "1234" is seen as too long and the
    // value cannot overflow.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    size_t len = pos - start;
    // "0" is accepted but "01" is not.
    if (len == 0 || len > 3 || value > 255 || (len > 1 && text[start] == '0')) {
      return std::nullopt;
    }
    out[part++] = static_cast<uint8_t>(value);
    if (part == 4) {
      break;
    }
    if (pos >= text.size() || text[pos] != '.') {
      return std::nullopt;
    }
    ++pos;
  }
  // Four parts were read; anything after them, as in "1.2.3.4.", makes the text invalid.
  if (pos != text.size()) {
    return std::nullopt;
  }
  return out;
}

bool is_public_ipv4(const std::array<uint8_t, 4>& a) {
  if (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255) {
    return false;
  }
  // From 224 up lie multicast and the reserved block, so no finer test is needed there.
  if (a[0] == 0 || a[0] == 10 || a[0] == 127 || a[0] >= 224) {
    return false;
  }
  if (in_range(a, 172, 16, 31) || in_range(a, 192, 168, 168) || in_range(a, 169, 254, 254) ||
      in_range(a, 100, 64, 127) || in_range(a, 198, 18, 19)) {
    return false;
  }
  if ((a[0] == 192 && a[1] == 0 && a[2] == 2) || (a[0] == 198 && a[1] == 51 && a[2] == 100) ||
      (a[0] == 203 && a[1] == 0 && a[2] == 113)) {
    return false;
  }
  return true;
}

// Returns a view into `match`, so it lives no longer than that text. It may come back empty when
// the match holds nothing but stripped characters.
std::string_view clean_url_match(std::string_view match) {
  std::string_view s = text::trim_ws(match);
  while (!s.empty() && is_url_strip_char(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_url_strip_char(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_noise_url(std::string_view url) {
  auto parsed = net::Url::parse(url);
  if (!parsed) {
    return false;
  }
  // Host and path are lower-cased because the comparisons below are exact; list entries have to be
  // lower case to match.
  std::string host = text::ascii_lower(parsed->host().value_or(""));
  std::string path = text::ascii_lower(parsed->path());
  if (host == "localhost" || host == "127.0.0.1") {
    return true;
  }
  for (std::string_view d : k_noise_url_domains) {
    if (host == d || (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.')) {
      return true;
    }
  }
  if (path.empty() || path == "/") {
    return true;
  }
  for (std::string_view part : k_asset_path_parts) {
    if (path.find(part) != std::string::npos) {
      return true;
    }
  }
  for (std::string_view ext : k_static_file_extensions) {
    if (path.ends_with(ext)) {
      return true;
    }
  }
  return false;
}

std::vector<FoundIoc> find_iocs(std::string_view text) {
  // Most texts carry no defanged form: scan them in place.
  std::string refanged;
  // Match positions refer to `s`, not to `text`: refanging shortens the text. `refanged` is
  // declared outside the branch because `s` may point into it until the end.
  std::string_view s = text;
  if (needs_refang(text)) {
    refanged = refang_free_text(text);
    s = refanged;
  }
  std::vector<FoundIoc> out;
  for (auto [b, e] : scan::ipv4_matches(s)) {
    std::string_view m(s.data() + b, e - b);
    auto addr = parse_strict_ipv4(m);
    if (addr && is_public_ipv4(*addr)) {
      out.push_back({IocType::ip, std::string(m)});
    }
  }
  // Pairs with the groups of digest_matches() by index, so the two orders must agree and there may
  // be no more than three groups.
  constexpr std::array<IocType, 3> digest_types{IocType::md5, IocType::sha1, IocType::sha256};
  auto digests = scan::digest_matches(s);
  for (size_t k = 0; k < digests.size(); ++k) {
    for (auto [b, e] : digests[k]) {
      out.push_back({digest_types[k], std::string(s.substr(b, e - b))});
    }
  }
  for (auto [b, e] : scan::url_matches(s)) {
    std::string_view cleaned = clean_url_match(s.substr(b, e - b));
    if (!cleaned.empty() && !is_noise_url(cleaned)) {
      out.push_back({IocType::url, std::string(cleaned)});
    }
  }
  return out;
}

Result<size_t> extract_and_store_iocs(db::Database& db, int64_t item_id, std::string_view text,
                                      std::string_view first_seen) {
  // Scanning comes first, so a text without indicators never touches the database.
  std::vector<FoundIoc> found = find_iocs(text);
  if (found.empty()) {
    return size_t{0};
  }
  auto st = TRY(db.cached(std::string(k_insert_ioc_sql)));
  for (const FoundIoc& f : found) {
    st.reset();
    st.bind(1, item_id).bind(2, ioc_type_text(f.type)).bind(3, f.value).bind(4, first_seen);
    auto r = st.run();
    // A row the constraints refuse (no such item) need not exist; anything else is a real failure.
    if (!r && !db::is_constraint_error(r.error())) {
      return r.error();
    }
  }
  return found.size();
}

}  // namespace vt::ioc
