/*
 * Turns the feed list and the site records from YAML into values, finds the records file on disk
 * and builds the lookup by host. The parsers return their errors, while load_sources prints them
 * and tries the next candidate. Hosts keep the file's spelling until build_source_meta_index
 * normalizes them, so a key for the index must go through normalize_host first.
 */
#include "engine/store/sources.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "shared/yaml.hpp"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace vt::store {

namespace fs = std::filesystem;

Result<Feeds> parse_feeds(std::string_view yaml_text) {
  YAML::Node root = TRY(yaml::parse_document(yaml_text));
  TRY(yaml::expect_record(root, "struct Feeds"));
  Feeds f;
  f.feeds = TRY(yaml::required_string_list(root, "feeds"));
  return f;
}

namespace {

Result<SourceMeta> parse_source_meta(const YAML::Node& node) {
  SourceMeta m;
  // A host with nothing after its colon yields a record with all three fields absent and never
  // reaches the mapping check.
  if (node.IsNull()) {
    return m;
  }
  TRY(yaml::expect_record(node, "struct SourceMeta"));
  m.publisher = TRY(yaml::optional_string(node, "publisher"));
  m.country = TRY(yaml::optional_string(node, "country"));
  m.confidence = TRY(yaml::optional_string(node, "confidence"));
  return m;
}

}  // namespace

Result<Sources> parse_sources(std::string_view yaml_text) {
  YAML::Node root = TRY(yaml::parse_document(yaml_text));
  TRY(yaml::expect_record(root, "struct Sources"));
  YAML::Node meta = yaml::find(root, "meta");
  if (!meta.IsDefined()) {
    return yaml::missing_field("meta");
  }
  Sources s;
  // A meta key without a value means no records; only a missing key is the error above.
  if (meta.IsNull()) {
    return s;
  }
  if (!meta.IsMap()) {
    return Error(fmt::format("meta: {}", yaml::invalid_type(meta, "a map").message()), ErrorKind::parse);
  }
  std::unordered_map<std::string, size_t> at;  // host -> its place in s.meta
  for (const auto& kv : meta) {
    std::string host = kv.first.IsScalar() ? kv.first.Scalar() : std::string();
    auto rec = parse_source_meta(kv.second);
    if (!rec) {
      return Error(fmt::format("meta.{}: {}", host, rec.error().message()), ErrorKind::parse);
    }
    // A host given twice keeps its later record.
    auto [it, added] = at.emplace(host, s.meta.size());
    if (added) {
      s.meta.emplace_back(std::move(host), std::move(rec).value());
    } else {
      // The host keeps the place of its first appearance: a, b, a gives a with the third record,
      // then b.
      s.meta[it->second].second = std::move(rec).value();
    }
  }
  return s;
}

Sources load_sources(const std::string& sources_arg) {
  return load_sources(sources_arg, paths::executable_dir().value_or(fs::path(".")));
}

Sources load_sources(const std::string& sources_arg, const fs::path& program_dir) {
  std::vector<fs::path> candidates;
  std::error_code ec;
  // The argument joins the list only if the path exists, so a mistyped one gets no message of its
  // own. The error_code form reports a failed check as false instead of throwing.
  if (!sources_arg.empty() && fs::exists(fs::path(sources_arg), ec)) {
    candidates.emplace_back(sources_arg);
  }
  candidates.push_back(program_dir / "config" / "sources.yaml");
  candidates.push_back(program_dir / "config" / "sources.yml");
  candidates.push_back(program_dir / "sources.yaml");
  candidates.push_back(program_dir / "sources.yml");

  for (const auto& path : candidates) {
    auto text = paths::read_file(path);
    if (!text) {
      continue;  // missing or unreadable (a folder, no permission): the next candidate
    }
    auto parsed = parse_sources(*text);
    if (parsed) {
      // The first file that parses ends the search, even with no records in it; candidates are
      // never merged.
      return std::move(parsed).value();
    }
    err("[sources] parse error in {}: {}", paths::path_text(path), parsed.error().message());
  }
  err_line("[sources] no sources.yaml found or all failed to parse; using empty meta");
  return Sources{};
}

std::string normalize_host(std::string_view host) {
  std::string h = text::ascii_lower(text::trim_ws(host));
  std::string_view v = h;
  while (v.substr(0, 4) == "www.") {
    v.remove_prefix(4);
  }
  return std::string(v);
}

std::string confidence_label(std::string_view value) {
  std::string v = text::ascii_lower(text::trim_ws(value));
  if (v == "high" || v == "hi") {
    return "High";
  }
  if (v == "low" || v == "lo") {
    return "Low";
  }
  return "Medium";
}

SourceMetaIndex build_source_meta_index(Sources sources) {
  SourceMetaIndex index;
  for (auto& [host, meta] : sources.meta) {
    // An absent confidence stays absent, while a present but blank one becomes "Medium".
    if (meta.confidence) {
      meta.confidence = confidence_label(*meta.confidence);
    }
    index.insert_or_assign(normalize_host(host), std::move(meta));
  }
  return index;
}

std::vector<std::string> dedup_feed_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& u : urls) {
    if (seen.insert(u).second) {
      out.push_back(u);
    }
  }
  return out;
}

}  // namespace vt::store
