#pragma once

#include "shared/result.hpp"

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::twitter {

// What twitter.yaml says. Every key is optional; a value of another type counts as absent and
// list entries that are not strings are skipped. Nothing is trimmed.
struct TwitterSettings {
  std::vector<std::string> hashtags;
  std::vector<std::string> accounts;
  std::vector<std::string> users;
  std::optional<std::string> lang;
  std::optional<uint64_t> max_results;
  std::optional<bool> exclude_retweets;
  std::optional<bool> exclude_replies;
  std::optional<std::string> bearer;
};

// The settings of a parsed document; a document that is not a mapping gives no settings.
TwitterSettings read_twitter_settings(const YAML::Node& doc);

// Reads and parses the file. The error is the OS or YAML reader's message, without context.
Result<TwitterSettings> load_twitter_settings(const std::filesystem::path& path);

// A non-negative integer (decimal, 0x or 0o) that fits 64 bits; nothing for any other value.
std::optional<uint64_t> yaml_value_as_u64(const YAML::Node& node);

// The --bearer value when given (even empty), else the file's bearer, else nothing.
std::optional<std::string> read_bearer_setting(const std::optional<std::string>& cli_bearer,
                                               const TwitterSettings& settings);

// The given token, else TWITTER_BEARER when it is set and valid UTF-8 (even empty), else nothing.
std::optional<std::string> default_twitter_bearer(std::optional<std::string> given);

// The error of a run without any token.
Error missing_bearer_error();

}  // namespace vt::twitter
