/*
 * Turns the YAML list of technique rules into TechRule values and works out which file to read
 * them from. Loading goes from a file read and a UTF-8 check through the YAML reader to one
 * read_rule call per list element, which pulls its fields through text_field and phrases_field.
 * The first failure ends the parse, so a caller gets the complete list or an error, not a partial
 * list.
 */
#include "engine/mitre_tech/attack_map.hpp"

#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "shared/yaml.hpp"

#include <yaml-cpp/yaml.h>

#include <set>
#include <system_error>

namespace vt::mitre_tech {

namespace fs = std::filesystem;

namespace {

// The reader's message with the element and the place in the file.
Error at(const Error& e, size_t index, const YAML::Node& node) {
  // yaml-cpp marks count lines and columns from zero, so both get one added. A node without a
  // position reports just its index, which stays zero-based.
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) {
    return Error(fmt::format("[{}]: {}", index, e.message()), ErrorKind::parse);
  }
  return Error(fmt::format("[{}]: {} at line {} column {}", index, e.message(), mark.line + 1, mark.column + 1),
               ErrorKind::parse);
}

// yaml-cpp tags a quoted scalar "!", so a quoted "null" stays text while the bare word counts as
// null.
bool is_plain_null(const YAML::Node& node) { return yaml::kind_of(node) == yaml::Kind::null && node.Tag() != "!"; }

Result<std::string> text_field(const YAML::Node& rule, std::string_view key) {
  YAML::Node v = yaml::find(rule, key);
  if (!v.IsDefined()) {
    return yaml::missing_field(key);
  }
  if (!v.IsScalar() || is_plain_null(v)) {
    return yaml::invalid_type(v, "a string");
  }
  // The raw scalar is returned, so an unquoted 123 or true is accepted as the text "123" or
  // "true".
  return v.Scalar();
}

Result<std::vector<std::string>> phrases_field(const YAML::Node& rule) {
  YAML::Node v = yaml::find(rule, "phrases");
  if (!v.IsDefined()) {
    return yaml::missing_field("phrases");
  }
  std::vector<std::string> out;
  if (v.IsNull() || (v.IsScalar() && is_plain_null(v))) {
    return out;
  }
  if (!v.IsSequence()) {
    return yaml::invalid_type(v, "a sequence");
  }
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.IsScalar() || is_plain_null(item)) {
      return yaml::invalid_type(item, "a string");
    }
    out.push_back(item.Scalar());
  }
  return out;
}

Result<TechRule> read_rule(const YAML::Node& node) {
  if (!node.IsMap()) {
    return yaml::invalid_type(node, "struct TechRule");
  }
  // Keys are checked before any field is read, so a repeated key is an error even when it is one
  // the rule ignores.
  std::set<std::string> seen;
  for (const auto& kv : node) {
    if (!kv.first.IsScalar()) {
      return yaml::invalid_type(kv.first, "field identifier");
    }
    if (!seen.insert(kv.first.Scalar()).second) {
      return yaml::duplicate_field(kv.first.Scalar());
    }
  }
  TechRule rule;
  rule.technique_id = TRY(text_field(node, "technique_id"));
  rule.technique_name = TRY(text_field(node, "technique_name"));
  rule.phrases = TRY(phrases_field(node));
  return rule;
}

}  // namespace

Result<std::vector<TechRule>> parse_attack_map(std::string_view text) {
  std::optional<YAML::Node> doc = TRY(yaml::parse_optional_document(text));
  if (!doc) {
    return Error("the file holds no YAML document", ErrorKind::parse);
  }
  const YAML::Node& root = *doc;
  if (!root.IsSequence()) {
    return yaml::invalid_type(root, "a sequence");
  }
  std::vector<TechRule> rules;
  rules.reserve(root.size());
  for (size_t i = 0; i < root.size(); ++i) {
    auto rule = read_rule(root[i]);
    if (!rule) {
      return at(rule.error(), i, root[i]);
    }
    rules.push_back(std::move(rule).value());
  }
  return rules;
}

namespace {

// The whole file as UTF-8 text.
Result<std::string> read_utf8(const std::string& path) {
  std::string text = TRY(paths::read_file(path));
  if (!text::is_valid_utf8(text)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::parse);
  }
  return text;
}

}  // namespace

Result<std::vector<TechRule>> load_attack_map(const std::string& path) {
  std::string text = TRY_CTX(read_utf8(path), "failed to read attack map yaml at '{}'", path);
  return TRY_CTX(parse_attack_map(text), "failed to parse attack_map.yaml");
}

std::string resolve_attack_map_path(const std::string& name, const std::optional<fs::path>& config_dir) {
  if (config_dir) {
    fs::path candidate = *config_dir / name;
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; the plain name is used then. An
    // absolute name replaces config_dir in the join above.
    if (fs::exists(fs::status(candidate, ec)) && !ec) {
      return paths::path_text(candidate);
    }
  }
  return name;
}

}  // namespace vt::mitre_tech
