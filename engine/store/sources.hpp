#pragma once

#include "shared/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vt::store {

// Root of feeds.yaml: the feed URLs in the order to use.
struct Feeds {
  std::vector<std::string> feeds;
};

// One site of sources.yaml.
struct SourceMeta {
  std::optional<std::string> publisher;
  std::optional<std::string> country;
  std::optional<std::string> confidence;
};

// Root of sources.yaml: host as written in the file, and its record (file order kept).
struct Sources {
  std::vector<std::pair<std::string, SourceMeta>> meta;
};

// Host key -> record with the confidence already a label.
using SourceMetaIndex = std::unordered_map<std::string, SourceMeta>;

// Parses a feed list document; errors are the YAML reader's (e.g. "missing field `feeds`").
Result<Feeds> parse_feeds(std::string_view yaml_text);

// Parses a source-records document; a missing `meta` is "missing field `meta`".
Result<Sources> parse_sources(std::string_view yaml_text);

// Searches the --sources value, then config/sources.yaml|yml and sources.yaml|yml beside the
// executable; the first that parses wins. Never fails: at worst an empty record set.
Sources load_sources(const std::string& sources_arg);
// The same search with the program folder given (the executable's folder in the form above).
Sources load_sources(const std::string& sources_arg, const std::filesystem::path& program_dir);

// Unicode-trimmed, ASCII-lower-cased, every leading "www." removed.
std::string normalize_host(std::string_view host);

// "High" for high/hi, "Low" for low/lo, "Medium" for anything else (after trim and lower-case).
std::string confidence_label(std::string_view value);

SourceMetaIndex build_source_meta_index(Sources sources);

// Exact de-duplication: the first occurrence of each byte-identical URL, in order.
std::vector<std::string> dedup_feed_urls(const std::vector<std::string>& urls);

}  // namespace vt::store
