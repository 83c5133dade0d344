/*
 * Turns twitter.yaml into TwitterSettings and settles which bearer token a run uses.
 * load_twitter_settings reads and parses the file, then read_twitter_settings takes each key
 * through a small reader that answers a wrong type with an empty value, so one bad key does not
 * spoil the others. The token is looked for on the command line, then in the file by
 * read_bearer_setting, then in the environment by default_twitter_bearer, so the second call takes
 * the result of the first.
 */
#include "engine/twitter/settings.hpp"

#include "shared/paths.hpp"
#include "shared/yaml.hpp"

#include <charconv>

namespace vt::twitter {
namespace {

bool is_string(const YAML::Node& node) {
  return node.IsDefined() && yaml::kind_of(node) == yaml::Kind::string;
}

std::optional<std::string> string_value(const YAML::Node& doc, std::string_view key) {
  YAML::Node v = yaml::find(doc, key);
  return is_string(v) ? std::optional<std::string>(v.Scalar()) : std::nullopt;
}

std::vector<std::string> string_entries(const YAML::Node& doc, std::string_view key) {
  std::vector<std::string> out;
  YAML::Node v = yaml::find(doc, key);
  if (!v.IsSequence()) {
    return out;
  }
  for (const auto& entry : v) {
    if (is_string(entry)) {
      out.push_back(entry.Scalar());
    }
  }
  return out;
}

// A failed read becomes an absent value here, so the caller's own default applies and the rest of
// the file still loads.
std::optional<bool> bool_value(const YAML::Node& doc, std::string_view key) {
  auto r = yaml::optional_bool(doc, key);
  return r ? *r : std::nullopt;
}

}  // namespace

// The prefix picks the base and is cut off, since from_chars takes neither 0x, 0o nor a plus sign:
// "0x1F" is parsed as "1F" in base 16 and gives 31.
std::optional<uint64_t> yaml_value_as_u64(const YAML::Node& node) {
  if (!node.IsDefined() || !node.IsScalar() || yaml::kind_of(node) != yaml::Kind::integer) {
    return std::nullopt;
  }
  std::string_view s = node.Scalar();
  int base = 10;
  if (s.starts_with("0x")) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.starts_with("0o")) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.starts_with("+")) {
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The end check refuses text that was read only in part, such as digits followed by a letter.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;  // negative, or beyond 64 bits
  }
  return value;
}

TwitterSettings read_twitter_settings(const YAML::Node& doc) {
  TwitterSettings s;
  if (!doc.IsMap()) {
    return s;
  }
  s.hashtags = string_entries(doc, "hashtags");
  s.accounts = string_entries(doc, "accounts");
  s.users = string_entries(doc, "users");
  s.lang = string_value(doc, "lang");
  s.max_results = yaml_value_as_u64(yaml::find(doc, "max_results"));
  s.exclude_retweets = bool_value(doc, "exclude_retweets");
  s.exclude_replies = bool_value(doc, "exclude_replies");
  s.bearer = string_value(doc, "bearer");
  return s;
}

Result<TwitterSettings> load_twitter_settings(const std::filesystem::path& path) {
  std::string text = TRY(paths::read_file(path));
  YAML::Node doc = TRY(yaml::parse_document(text));
  return read_twitter_settings(doc);
}

std::optional<std::string> read_bearer_setting(const std::optional<std::string>& cli_bearer,
                                               const TwitterSettings& settings) {
  return cli_bearer ? cli_bearer : settings.bearer;
}

std::optional<std::string> default_twitter_bearer(std::optional<std::string> given) {
  return given ? given : paths::env_var("TWITTER_BEARER");
}

Error missing_bearer_error() {
  return Error("Twitter Bearer token not provided");
}

}  // namespace vt::twitter
