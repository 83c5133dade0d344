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
// The kind of a scalar with this tag as yaml-cpp gives it ("?" plain, "!" quoted or block).
Kind scalar_kind(std::string_view tag, const std::string& text);
// The reader's name for a kind in error texts ("integer", "sequence", ...).
std::string_view kind_name(Kind kind);

// Parses one document strictly (YAML 1.2; anything after the document's end, such as a line
// of prose after a mapping, is an error). Parse errors come back as errors (kind parse), never
// as exceptions, with their line and column. A text without a document is a null node; a
// text of two or more documents is an error, found before the second is read. A text over
// 1 MiB, nesting deeper than 512 collections, or flow collections deeper than 64 or longer
// than 50 000 entries are refused as well.
Result<YAML::Node> parse_document(std::string_view text);
// The same, except that a text without any document (empty, or only comments) gives nothing.
Result<std::optional<YAML::Node>> parse_optional_document(std::string_view text);

// One entry of a document's root mapping: its key, the kind of its value, and the value's
// text when the value is a scalar.
struct RootEntry {
  std::string key;
  Kind kind = Kind::null;
  std::string text;
};

// The root mapping of a text read as parse_document reads it, but without building nodes and
// stricter still: a key repeated in any mapping (keys compared by their text) refuses the
// text. Nothing when the text is refused, holds no document or its root is not a mapping.
// Entries whose key is not a scalar are left out.
std::optional<std::vector<RootEntry>> strict_root_entries(std::string_view text);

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
