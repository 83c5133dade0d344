#pragma once

// A check of STIX 2.1 content against the rules of the standard that the exports rely on:
// identifiers, timestamps, required and typed properties, no nulls and no empty lists, and
// the form of single-comparison patterns. Tests of every writer of STIX objects use it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::test {

// "{type}--" and a version 4 UUID (RFC 4122 variant) in lower-case hyphenated form.
bool is_stix_identifier(std::string_view id, std::string_view type);

// YYYY-MM-DDTHH:MM:SS[.fraction]Z with a real date and time; `millis` asks for exactly three
// fraction digits.
bool is_stix_timestamp(std::string_view text, bool millis = false);

// The object path and the value of a pattern "[{path} = '{escaped value}']" whose string
// constant uses only the two escapes \\ and \'; nothing for any other text.
struct Comparison {
  std::string path;
  std::string value;
};
std::optional<Comparison> parse_comparison_pattern(std::string_view pattern);

// What is wrong with one STIX object (common properties, and those of an indicator), each
// problem prefixed with `where`. Empty when nothing is.
std::vector<std::string> stix_object_problems(const nlohmann::json& object, const std::string& where);

// What is wrong with a bundle and every object in it.
std::vector<std::string> stix_bundle_problems(const nlohmann::json& bundle);

}  // namespace vt::test
