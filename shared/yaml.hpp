#pragma once

#include "shared/result.hpp"

#include <yaml-cpp/yaml.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::yaml {

// Scalar and node kinds as YAML 1.2's core schema resolves them (yaml-cpp's own conversions
// take yes/on as booleans; ours do not). Quoted scalars are always strings.
enum class Kind { null, boolean, integer, floating, string, sequence, mapping };

Kind kind_of(const YAML::Node& node);
// The reader's name for a kind in error texts ("integer", "sequence", ...).
std::string_view kind_name(Kind kind);

// Parses one document. Parse errors come back as errors (kind parse), never as exceptions.
// An empty document is a null node; a text of two or more documents is an error.
Result<YAML::Node> parse_document(std::string_view text);

// The reader's error texts for record fields.
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error invalid_type(const YAML::Node& node, std::string_view expected);

// The node must be a mapping whose scalar keys are all distinct ("duplicate field `x`").
Result<void> expect_record(const YAML::Node& node, std::string_view expected = "a mapping");

// The value of a key in a mapping, or an undefined node when absent.
YAML::Node find(const YAML::Node& map, std::string_view key);

// A scalar read as text (any scalar's text, as a string field accepts it). A null value or a
// missing key gives nothing; a sequence or mapping is an invalid-type error.
Result<std::optional<std::string>> optional_string(const YAML::Node& map, std::string_view key);
Result<std::string> required_string(const YAML::Node& map, std::string_view key);

// A sequence of scalars read as texts; a missing key is the missing-field error.
Result<std::vector<std::string>> required_string_list(const YAML::Node& map, std::string_view key);
Result<std::vector<std::string>> string_list(const YAML::Node& node);

// Core-schema booleans and integers (true/True/TRUE, decimal, 0x, 0o).
Result<std::optional<bool>> optional_bool(const YAML::Node& map, std::string_view key);
Result<std::optional<int64_t>> optional_int(const YAML::Node& map, std::string_view key);

}  // namespace vt::yaml
