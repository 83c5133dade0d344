// The pure half of the VirusTotal provider: lookup addresses and answer reading.
#include "engine/enrich/vt_provider.hpp"
#include "engine/net/http.hpp"
#include "shared/strict_json.hpp"
#include "shared/time.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace vt::enrich {
namespace {

using nlohmann::json;

// The length must match exactly, and upper and lower case digits may be mixed.
bool is_hex(std::string_view s, size_t length) {
  if (s.size() != length) {
    return false;
  }
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Four decimal parts of one to three digits, each at most 255.
bool is_dotted_quad(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    int value = 0;
    // Stopping after three digits keeps value at 999 or less, so it cannot overflow. A part "1234"
    // is read as 123, and the "4" left over then fails the test for a dot or for the end of the
    // text. Leading zeros are accepted.
    while (i < s.size() && i - start < 3 && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start || value > 255) {
      return false;
    }
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') {
        return false;
      }
      ++i;
    }
  }
  // Text left after the fourth part, such as a fifth part or a port, makes the value invalid.
  return i == s.size();
}

// ASCII letters, digits, "-" and "_" in dot-separated labels of 1 to 63 characters, 253 at most.
bool is_host_name(std::string_view s) {
  if (s.empty() || s.size() > 253) {
    return false;
  }
  // Counts the characters of the current label. A dot met at zero means an empty label, as in ".a"
  // or "a..b".
  size_t label = 0;
  for (char c : s) {
    if (c == '.') {
      if (label == 0) {
        return false;
      }
      label = 0;
      continue;
    }
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    // The count goes up only for an allowed character, and the 64th character of a label fails.
    if (!ok || ++label > 63) {
      return false;
    }
  }
  // Zero here means the name ended in a dot, which is refused too.
  return label > 0;
}

// Accepts null and returns null for a non-object or an absent name, so calls can be nested without
// checks between them. The pointer refers into the parsed tree and is valid only while that tree
// lives.
const json* member(const json* v, const char* name) {
  if (v == nullptr || !v->is_object()) {
    return nullptr;
  }
  auto it = v->find(name);
  return it == v->end() ? nullptr : &*it;
}

// An integer number that fits in 64 signed bits; anything else is none.
std::optional<int64_t> as_i64(const json* v) {
  if (v == nullptr) {
    return std::nullopt;
  }
  // nlohmann's is_number_integer is also true for unsigned numbers, so those are kept out here and
  // get their own range check below. A fraction, even 3.0, gives none.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    return v->get<int64_t>();
  }
  if (v->is_number_unsigned() &&
      v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v->get<uint64_t>());
  }
  return std::nullopt;
}

// Two's-complement wrap, as the service's counts are cut to 32 bits.
int32_t wrap32(uint64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Names are tried in order of preference. One that is absent, not an integer or outside the years
// vt_date_text accepts passes the turn to the next.
std::optional<std::string> first_date(const json* attributes, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto secs = as_i64(member(attributes, name))) {
      if (auto text = vt_date_text(*secs)) {
        return text;
      }
    }
  }
  return std::nullopt;
}

// Only the members read below are stored; answers carry long lists (names, results per engine)
// that nothing here needs.
bool keep_read_members(const std::vector<std::string>& path) {
  static constexpr std::string_view k_read[] = {
      "last_analysis_stats", "creation_date",         "whois_date",          "last_update_date",
      "last_analysis_date",  "first_submission_date", "last_submission_date"};
  switch (path.size()) {
    case 1:
      return path[0] == "data";
    case 2:
      return path[0] == "data" && path[1] == "attributes";
    case 3:
      return path[0] == "data" && path[1] == "attributes" &&
             std::ranges::find(k_read, path[2]) != std::end(k_read);
    case 4:
      return path[2] == "last_analysis_stats" && (path[3] == "malicious" || path[3] == "suspicious");
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> vt_lookup_address(std::string_view base, std::string_view ioc_type,
                                             std::string_view ioc) {
  std::string_view collection;
  // Stays false for an unknown type, so that case and a badly shaped value both end in the same
  // empty result.
  bool shaped = false;
  if (ioc_type == "ip") {
    collection = "ip_addresses/";
    shaped = is_dotted_quad(ioc);
  } else if (ioc_type == "domain") {
    collection = "domains/";
    shaped = is_host_name(ioc);
  } else if (ioc_type == "md5" || ioc_type == "sha1" || ioc_type == "sha256") {
    collection = "files/";
    shaped = is_hex(ioc, ioc_type == "md5" ? 32 : ioc_type == "sha1" ? 40 : 64);
  }
  if (!shaped) {
    return std::nullopt;
  }
  // The shapes accepted above contain no "/", "?" or "#", so the value cannot add segments or a
  // query to the address.
  return fmt::format("{}/api/v3/{}{}", base, collection, net::encode_path_segment(ioc));
}

std::optional<std::string> vt_date_text(int64_t seconds) {
  constexpr int64_t k_year_0 = -62'167'219'200;      // 0000-01-01T00:00:00
  constexpr int64_t k_year_10000 = 253'402'300'800;  // 10000-01-01T00:00:00
  // The range is half-open: 253402300799, the last second of year 9999, still passes. This keeps
  // the year at four digits.
  if (seconds < k_year_0 || seconds >= k_year_10000) {
    return std::nullopt;
  }
  return format_date_time_fraction(std::chrono::sys_seconds(std::chrono::seconds(seconds)), 0) + "+00:00";
}

EnrichOutcome read_vt_answer(std::string_view ioc_type, std::string_view body) {
  // Duplicate keys keep the last value, as most JSON readers do.
  auto parsed = strict_json::parse_strict(
      body, [](size_t, std::string_view) { return false; }, k_answer_max_depth, keep_read_members);
  if (!parsed) {
    return EnrichError::json(parsed.error().message());
  }
  const json& root = *parsed;
  // A missing level makes the pointers after it null. A body of "{}" therefore gives a result with
  // no score and no dates, not an error.
  const json* attributes = member(member(&root, "data"), "attributes");
  const json* stats = member(attributes, "last_analysis_stats");

  EnrichResult r;
  // Without a statistics object the score and hits stay unset, which differs from zero hits.
  if (stats != nullptr && stats->is_object()) {
    // Each count is cut to 32 bits, then added and multiplied with 32-bit wrap-around.
    auto count = [&](const char* name) {
      return static_cast<uint32_t>(static_cast<uint64_t>(as_i64(member(stats, name)).value_or(0)));
    };
    int32_t hits = wrap32(count("malicious") + count("suspicious"));
    // Five points per hit, capped at 100: 3 malicious and 1 suspicious give 4 hits and a score of
    // 20, and the cap is reached at 20 hits. Going through uint32_t first stops a negative hits
    // value from being sign-extended in the 64-bit product.
    int32_t five = wrap32(static_cast<uint64_t>(static_cast<uint32_t>(hits)) * 5u);
    r.vt_hits = hits;
    r.vt_score = five < 100 ? five : 100;
  }
  // Every type other than "ip" and "domain" is read with the file dates.
  if (ioc_type == "ip" || ioc_type == "domain") {
    r.first_seen = first_date(attributes, {"creation_date", "whois_date"});
    r.last_seen = first_date(attributes, {"last_update_date", "last_analysis_date"});
  } else {
    r.first_seen = first_date(attributes, {"first_submission_date"});
    r.last_seen = first_date(attributes, {"last_submission_date", "last_analysis_date"});
  }
  return r;
}

}  // namespace vt::enrich
