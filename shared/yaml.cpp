/*
 * Reads typed fields out of yaml-cpp nodes and reports mismatches as parse errors. A scalar's kind
 * comes from its tag or, failing that, from patterns over its text; the boolean and integer
 * readers and the error texts rely on that kind. The field readers look their key up with find,
 * which takes the first match, so expect_record has to run on a mapping beforehand if repeated
 * keys are to be refused. Errors about a field's value are prefixed with its key.
 */
#include "shared/yaml.hpp"

#include "shared/regex.hpp"

#include <set>

namespace vt::yaml {
namespace {

// The pattern is built on the first call and shared afterwards, as in the three functions below.
// Its last alternative is empty, so an empty plain scalar counts as null.
const Regex& null_re() {
  static const Regex re = Regex::fixed("^(?:null|Null|NULL|~|)$");
  return re;
}
const Regex& bool_re() {
  static const Regex re = Regex::fixed("^(?:true|True|TRUE|false|False|FALSE)$");
  return re;
}
const Regex& int_re() {
  static const Regex re = Regex::fixed("^(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$");
  return re;
}
// This also matches plain integers such as "12", so it must be tried after int_re.
const Regex& float_re() {
  static const Regex re = Regex::fixed(
      "^(?:[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\\.(?:inf|Inf|INF)|"
      "\\.nan|\\.NaN|\\.NAN)$");
  return re;
}

// yaml-cpp gives quoted scalars the tag "!", which is what separates "5" in quotes from a plain 5.
bool is_quoted(const YAML::Node& node) { return node.Tag() == "!"; }

}  // namespace

// A known tag decides before the text is looked at, so a quoted "true" stays a string. Otherwise
// the first matching pattern wins, and text that matches none, such as "yes", is a string.
Kind scalar_kind(std::string_view tag, const std::string& s) {
  if (tag == "!" || tag == "tag:yaml.org,2002:str") {
    return Kind::string;
  }
  if (tag == "tag:yaml.org,2002:null") return Kind::null;
  if (tag == "tag:yaml.org,2002:bool") return Kind::boolean;
  if (tag == "tag:yaml.org,2002:int") return Kind::integer;
  if (tag == "tag:yaml.org,2002:float") return Kind::floating;
  if (null_re().is_match(s)) return Kind::null;
  if (bool_re().is_match(s)) return Kind::boolean;
  if (int_re().is_match(s)) return Kind::integer;
  if (float_re().is_match(s)) return Kind::floating;
  return Kind::string;
}

Kind kind_of(const YAML::Node& node) {
  switch (node.Type()) {
    // An undefined node counts as null, so an error text about one reads "unit value".
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return Kind::null;
    case YAML::NodeType::Sequence:
      return Kind::sequence;
    case YAML::NodeType::Map:
      return Kind::mapping;
    case YAML::NodeType::Scalar:
      break;
  }
  return scalar_kind(node.Tag(), node.Scalar());
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::null: return "unit value";
    case Kind::boolean: return "boolean";
    case Kind::integer: return "integer";
    case Kind::floating: return "floating point";
    case Kind::string: return "string";
    case Kind::sequence: return "sequence";
    case Kind::mapping: return "map";
  }
  return "value";
}

Error missing_field(std::string_view name) {
  return Error(fmt::format("missing field `{}`", name), ErrorKind::parse);
}

Error duplicate_field(std::string_view name) {
  return Error(fmt::format("duplicate field `{}`", name), ErrorKind::parse);
}

Error invalid_type(const YAML::Node& node, std::string_view expected) {
  Kind k = kind_of(node);
  std::string what(kind_name(k));
  // Only scalars have a text to quote, giving for example "invalid type: integer `5`, expected a
  // boolean"; a null is named by its kind alone.
  if (node.IsScalar() && k != Kind::null) {
    what += fmt::format(" `{}`", node.Scalar());
  }
  return Error(fmt::format("invalid type: {}, expected {}", what, expected), ErrorKind::parse);
}

Result<void> expect_record(const YAML::Node& node, std::string_view expected) {
  if (!node.IsMap()) {
    return invalid_type(node, expected);
  }
  std::set<std::string> seen;
  for (const auto& kv : node) {
    // Keys are compared by their text, so 1 and "1" count as the same key. Keys that are not
    // scalars are passed over.
    if (kv.first.IsScalar() && !seen.insert(kv.first.Scalar()).second) {
      return duplicate_field(kv.first.Scalar());
    }
  }
  return ok();
}

// Gives an undefined node both when the key is absent and when `map` is no mapping, so callers
// test IsDefined before using the result. The search is linear.
YAML::Node find(const YAML::Node& map, std::string_view key) {
  if (!map.IsMap()) {
    return YAML::Node(YAML::NodeType::Undefined);
  }
  for (const auto& kv : map) {
    if (kv.first.IsScalar() && kv.first.Scalar() == key) {
      return kv.second;
    }
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

// An absent key and a null value both give an empty optional. Other scalars are returned as
// written whatever their kind, so a plain 5 gives "5".
Result<std::optional<std::string>> optional_string(const YAML::Node& map, std::string_view key) {
  YAML::Node v = find(map, key);
  if (!v.IsDefined() || v.IsNull()) {
    return std::optional<std::string>{};
  }
  if (!v.IsScalar()) {
    return Error(fmt::format("{}: {}", key, invalid_type(v, "a string").message()), ErrorKind::parse);
  }
  if (kind_of(v) == Kind::null && !is_quoted(v)) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>(v.Scalar());
}

Result<std::string> required_string(const YAML::Node& map, std::string_view key) {
  YAML::Node v = find(map, key);
  if (!v.IsDefined()) {
    return missing_field(key);
  }
  if (!v.IsScalar() && !v.IsNull()) {
    return Error(fmt::format("{}: {}", key, invalid_type(v, "a string").message()), ErrorKind::parse);
  }
  // A key that is present but null satisfies the requirement and gives an empty string; only an
  // absent key is a missing field.
  return v.IsNull() ? std::string() : v.Scalar();
}

Result<std::vector<std::string>> string_list(const YAML::Node& node) {
  if (!node.IsSequence()) {
    return invalid_type(node, "a sequence");
  }
  std::vector<std::string> out;
  out.reserve(node.size());
  for (const auto& item : node) {
    // A null item is not a scalar to yaml-cpp and fails the whole list, while a quoted empty
    // string is accepted. Numbers and booleans are kept as their text.
    if (!item.IsScalar()) {
      return invalid_type(item, "a string");
    }
    out.push_back(item.Scalar());
  }
  return out;
}

Result<std::vector<std::string>> required_string_list(const YAML::Node& map, std::string_view key) {
  YAML::Node v = find(map, key);
  if (!v.IsDefined()) {
    return missing_field(key);
  }
  auto list = string_list(v);
  if (!list) {
    // Rebuilt so that the message starts with the key, which string_list does not know.
    return Error(fmt::format("{}: {}", key, list.error().message()), ErrorKind::parse);
  }
  return list;
}

Result<std::optional<bool>> optional_bool(const YAML::Node& map, std::string_view key) {
  YAML::Node v = find(map, key);
  if (!v.IsDefined() || v.IsNull()) {
    return std::optional<bool>{};
  }
  if (kind_of(v) != Kind::boolean) {
    return Error(fmt::format("{}: {}", key, invalid_type(v, "a boolean").message()), ErrorKind::parse);
  }
  char c = v.Scalar()[0];
  // The first letter is enough, because the spellings bool_re accepts start with t or T only when
  // they mean true.
  return std::optional<bool>(c == 't' || c == 'T');
}

Result<std::optional<int64_t>> optional_int(const YAML::Node& map, std::string_view key) {
  YAML::Node v = find(map, key);
  if (!v.IsDefined() || v.IsNull()) {
    return std::optional<int64_t>{};
  }
  if (kind_of(v) != Kind::integer) {
    return Error(fmt::format("{}: {}", key, invalid_type(v, "an integer").message()), ErrorKind::parse);
  }
  const std::string& s = v.Scalar();
  try {
    // The prefix is cut off because std::stoll does not know "0o". 0x1F gives 31 and 0o17 gives
    // 15.
    if (s.rfind("0x", 0) == 0) return std::optional<int64_t>(std::stoll(s.substr(2), nullptr, 16));
    if (s.rfind("0o", 0) == 0) return std::optional<int64_t>(std::stoll(s.substr(2), nullptr, 8));
    // The explicit base 10 keeps leading zeros from meaning octal: 010 is 10.
    return std::optional<int64_t>(std::stoll(s, nullptr, 10));
  } catch (const std::exception&) {
    return Error(fmt::format("{}: invalid value: integer `{}` out of range", key, s), ErrorKind::parse);
  }
}

}  // namespace vt::yaml
