/*
 * Checks STIX JSON and returns its findings as a list of texts, so one run can report several
 * problems. A bundle check runs the object check on each entry, which looks for empty values, then
 * the common properties, then the indicator rules when the type is "indicator". The identifier,
 * timestamp and pattern parsers underneath work on plain text and keep no state between calls.
 * Each finding begins with the path of the value it concerns, built up by passing `where` down the
 * calls.
 */
#include "tests/support/stix_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

namespace vt::test {

namespace {

using nlohmann::json;

// True for an empty text too, so callers check the length themselves. The '\0' test is needed
// because strchr also finds the terminator of `allowed` and would accept a NUL character.
bool all_of(std::string_view s, const char* allowed) {
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return c != '\0' && std::strchr(allowed, c) != nullptr; });
}

constexpr const char* k_lower_hex = "0123456789abcdef";

// Property names of STIX 2.1 custom properties: ASCII a-z, 0-9 and "_", 3 to 250 characters.
bool is_custom_property_name(const std::string& name) {
  return name.size() >= 3 && name.size() <= 250 && all_of(name, "abcdefghijklmnopqrstuvwxyz0123456789_");
}

// Nulls, empty lists and empty dictionaries are not allowed anywhere in STIX content.
void find_empty_values(const json& v, const std::string& where, std::vector<std::string>& out) {
  // Recurses depth first and extends `where` on the way down, so a null second label in the first
  // object of a bundle is reported as "objects[0].labels[1]: null". Empty strings are not reported
  // here.
  if (v.is_null()) {
    out.push_back(where + ": null");
  } else if (v.is_array()) {
    if (v.empty()) {
      out.push_back(where + ": empty list");
    }
    for (size_t i = 0; i < v.size(); ++i) {
      find_empty_values(v[i], fmt::format("{}[{}]", where, i), out);
    }
  } else if (v.is_object()) {
    if (v.empty()) {
      out.push_back(where + ": empty dictionary");
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
      find_empty_values(it.value(), where + "." + it.key(), out);
    }
  }
}

// An empty list fails, and so does a list holding an empty string.
bool is_string_list(const json& v) {
  return v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), [](const json& e) {
           return e.is_string() && !e.get<std::string>().empty();
         });
}

// STIX object paths of one comparison: object-type ":" property, then ".name" or ".'name'";
// a bare name is an identifier of the patterning grammar (hashes.MD5), a quoted one anything.
bool is_object_path(std::string_view path) {
  // Compiled once, on first use. file:hashes.'SHA-256' matches, but file:hashes.SHA-256 does not,
  // because a bare name may not hold a hyphen.
  static const std::regex re(R"(^[a-z0-9-]+:[a-z0-9_]+(\.([A-Za-z_][A-Za-z0-9_]*|'[^'\\]+'))*$)");
  return std::regex_match(path.begin(), path.end(), re);
}

// Expects `o` to be an object and appends to `out`. The common properties are left to
// stix_object_problems(), which calls this one last.
void check_indicator(const json& o, const std::string& where, std::vector<std::string>& out) {
  static const std::set<std::string> k_known = {
      "type",
      "spec_version",
      "id",
      "created",
      "modified",
      "created_by_ref",
      "revoked",
      "labels",
      "confidence",
      "lang",
      "external_references",
      "object_marking_refs",
      "granular_markings",
      "extensions",
      "name",
      "description",
      "indicator_types",
      "pattern",
      "pattern_type",
      "pattern_version",
      "valid_from",
      "valid_until",
      "kill_chain_phases",
  };
  for (const char* key : {"pattern", "pattern_type", "valid_from"}) {
    if (!o.contains(key)) {
      out.push_back(fmt::format("{}: indicator without \"{}\"", where, key));
    }
  }
  // contains() has to come before each o[key]: on a const json, operator[] with an absent key is
  // undefined behaviour. Absent properties pass here, as the loop above has reported the required
  // ones.
  for (const char* key : {"pattern", "pattern_type", "name", "description", "pattern_version", "lang"}) {
    if (o.contains(key) && !o[key].is_string()) {
      out.push_back(fmt::format("{}.{}: not a string", where, key));
    }
  }
  if (o.contains("valid_from") &&
      !(o["valid_from"].is_string() && is_stix_timestamp(o["valid_from"].get<std::string>()))) {
    out.push_back(where + ".valid_from: not a timestamp");
  }
  if (o.contains("valid_until")) {
    if (!(o["valid_until"].is_string() && is_stix_timestamp(o["valid_until"].get<std::string>()))) {
      out.push_back(where + ".valid_until: not a timestamp");
    } else if (o.contains("valid_from") && o["valid_from"].is_string() &&
               o["valid_until"].get<std::string>() <= o["valid_from"].get<std::string>()) {
      out.push_back(where + ".valid_until: not later than valid_from");
    }
  }
  for (const char* key : {"labels", "indicator_types"}) {
    if (o.contains(key) && !is_string_list(o[key])) {
      out.push_back(fmt::format("{}.{}: not a list of texts", where, key));
    }
  }
  if (o.contains("confidence")) {
    const json& c = o["confidence"];
    // The type test comes first because get<int64_t>() throws on a value that is not a number. A
    // float such as 50.0 is refused although its value is in range.
    if (!c.is_number_integer() || c.get<int64_t>() < 0 || c.get<int64_t>() > 100) {
      out.push_back(where + ".confidence: not an integer from 0 to 100");
    }
  }
  if (o.contains("revoked") && !o["revoked"].is_boolean()) {
    out.push_back(where + ".revoked: not a boolean");
  }
  // Patterns in other languages are not parsed. For "stix" only a single comparison is accepted,
  // so a pattern that joins two with AND is reported as well.
  if (o.value("pattern_type", "") == "stix" && o.contains("pattern") && o["pattern"].is_string()) {
    auto c = parse_comparison_pattern(o["pattern"].get<std::string>());
    if (!c || !is_object_path(c->path)) {
      out.push_back(fmt::format("{}.pattern: not a STIX comparison pattern: {}", where, o["pattern"].dump()));
    }
  }
  for (auto it = o.begin(); it != o.end(); ++it) {
    // "id" passes only through k_known, as two characters are too few for a custom name.
    if (!k_known.count(it.key()) && !is_custom_property_name(it.key())) {
      out.push_back(fmt::format("{}: property name \"{}\" is neither an indicator property nor a custom one",
                                where, it.key()));
    }
  }
}

}  // namespace

bool is_stix_identifier(std::string_view id, std::string_view type) {
  // The length is compared first, so the substr calls and fixed indexes below stay in range. For
  // "indicator" it must be 9 + 2 + 36 = 47.
  if (id.size() != type.size() + 2 + 36 || id.substr(0, type.size()) != type ||
      id.substr(type.size(), 2) != "--") {
    return false;
  }
  std::string_view uuid = id.substr(type.size() + 2);
  for (size_t i = 0; i < uuid.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Hyphens must stand at 8, 13, 18 and 23, and a lower-case hex digit everywhere else. NUL is
    // refused separately because strchr would match it against the terminator.
    if (dash ? uuid[i] != '-' : std::strchr(k_lower_hex, uuid[i]) == nullptr || uuid[i] == '\0') {
      return false;
    }
  }
  // Index 14 opens the third group and holds the version digit; index 19 opens the fourth, where
  // the RFC 4122 variant allows only 8, 9, a or b.
  return uuid[14] == '4' && std::strchr("89ab", uuid[19]) != nullptr;
}

bool is_stix_timestamp(std::string_view text, bool millis) {
  // The regex fixes the shape and digit counts, which keeps the stoi calls below from failing.
  // Group 8 holds the fraction digits without the dot.
  static const std::regex re(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.(\d+))?Z$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, re)) {
    return false;
  }
  int y = std::stoi(m[1].str());
  int mo = std::stoi(m[2].str());
  int d = std::stoi(m[3].str());
  int h = std::stoi(m[4].str());
  int mi = std::stoi(m[5].str());
  int s = std::stoi(m[6].str());
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes `days`. February 29 passes for 2000 and 2024 but not for
  // 1900 or 2023. Second 60 is let through for leap seconds.
  if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h > 23 || mi > 59 || s > 60) {
    return false;
  }
  // Without a fraction group 8 is unmatched and its length is 0, so "12:00:00Z" fails when
  // `millis` is set and "12:00:00.120Z" passes.
  return !millis || m[8].length() == 3;
}

// Strips the brackets, splits at the first " = '" and undoes the escapes. From [file:name =
// 'it\'s'] the body has 19 characters and eq is 9, so `quoted` is the 5 characters it\'s and the
// value becomes it's. The path is returned unchecked; check_indicator() tests its form.
std::optional<Comparison> parse_comparison_pattern(std::string_view pattern) {
  if (pattern.size() < 2 || pattern.front() != '[' || pattern.back() != ']') {
    return std::nullopt;
  }
  std::string_view body = pattern.substr(1, pattern.size() - 2);
  size_t eq = body.find(" = '");
  // For "[]" the body is empty, but find() then gives npos and back() is not reached.
  if (eq == std::string_view::npos || body.back() != '\'') {
    return std::nullopt;
  }
  Comparison c{std::string(body.substr(0, eq)), {}};
  std::string_view quoted = body.substr(eq + 4, body.size() - eq - 5);
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\'') {
      return std::nullopt;  // an unescaped quote would end the string early
    }
    if (quoted[i] == '\\') {
      // A backslash must be followed by a backslash or a quote. The index then moves on to that
      // character, so an escaped quote never reaches the test above.
      if (i + 1 >= quoted.size() || (quoted[i + 1] != '\\' && quoted[i + 1] != '\'')) {
        return std::nullopt;
      }
      ++i;
    }
    c.value += quoted[i];
  }
  return c;
}

std::vector<std::string> stix_object_problems(const json& o, const std::string& where) {
  std::vector<std::string> out;
  if (!o.is_object()) {
    // Returns at once, because the property lookups below need an object.
    return {where + ": not an object"};
  }
  find_empty_values(o, where, out);
  // Absent properties read as "", which fails the format checks below, so a missing one and a
  // malformed one give the same message.
  std::string type = o.value("type", "");
  if (type.size() < 3 || !all_of(type, "abcdefghijklmnopqrstuvwxyz0123456789-")) {
    out.push_back(where + ".type: missing or malformed");
  }
  if (o.value("spec_version", "") != "2.1") {
    out.push_back(where + ".spec_version: not \"2.1\"");
  }
  // The id is measured against the object's own type, so an "indicator--" id on an object of
  // another type is a problem.
  if (!is_stix_identifier(o.value("id", ""), type)) {
    out.push_back(where + ".id: not \"" + type + "--\" and a version 4 UUID");
  }
  std::string created = o.value("created", "");
  std::string modified = o.value("modified", "");
  if (!is_stix_timestamp(created)) {
    out.push_back(where + ".created: not a timestamp");
  }
  if (!is_stix_timestamp(modified)) {
    out.push_back(where + ".modified: not a timestamp");
  } else if (modified < created) {
    out.push_back(where + ".modified: earlier than created");
  }
  if (type == "indicator") {
    check_indicator(o, where, out);
  }
  return out;
}

std::vector<std::string> stix_bundle_problems(const json& bundle) {
  std::vector<std::string> out;
  if (!bundle.is_object()) {
    return {"bundle: not an object"};
  }
  if (bundle.value("type", "") != "bundle") {
    out.push_back("bundle.type: not \"bundle\"");
  }
  if (!is_stix_identifier(bundle.value("id", ""), "bundle")) {
    out.push_back("bundle.id: not \"bundle--\" and a version 4 UUID");
  }
  for (auto it = bundle.begin(); it != bundle.end(); ++it) {
    // A bundle may hold only these three properties; a spec_version on the bundle itself is
    // reported.
    if (it.key() != "type" && it.key() != "id" && it.key() != "objects") {
      out.push_back("bundle: unexpected property \"" + it.key() + "\"");
    }
  }
  // A bundle without "objects" passes, but one with an empty list does not.
  if (bundle.contains("objects")) {
    const json& objects = bundle["objects"];
    if (!objects.is_array() || objects.empty()) {
      out.push_back("bundle.objects: not a list of one or more objects");
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        for (std::string& p : stix_object_problems(objects[i], fmt::format("objects[{}]", i))) {
          out.push_back(std::move(p));
        }
      }
    }
  }
  return out;
}

}  // namespace vt::test
