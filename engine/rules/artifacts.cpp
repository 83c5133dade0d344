#include "engine/rules/artifacts.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

namespace vt::rules {

namespace {

constexpr std::array<std::pair<ArtifactKind, std::string_view>, 7> k_kind_texts{{
    {ArtifactKind::yara, "yara"},
    {ArtifactKind::sigma, "sigma"},
    {ArtifactKind::snort, "snort"},
    {ArtifactKind::suricata, "suricata"},
    {ArtifactKind::kql, "kql"},
    {ArtifactKind::splunk, "splunk"},
    {ArtifactKind::other, "other"},
}};

}  // namespace

std::string_view artifact_kind_text(ArtifactKind kind) {
  for (const auto& [k, text] : k_kind_texts) {
    if (k == kind) {
      return text;
    }
  }
  return "";
}

std::optional<ArtifactKind> parse_artifact_kind(std::string_view text) {
  for (const auto& [k, name] : k_kind_texts) {
    if (name == text) {
      return k;
    }
  }
  return std::nullopt;
}

Result<ArtifactKind> require_artifact_kind(std::string_view text) {
  if (auto kind = parse_artifact_kind(text)) {
    return *kind;
  }
  std::string names;
  for (const auto& [k, name] : k_kind_texts) {
    names += names.empty() ? "" : ", ";
    names += name;
  }
  return Error(fmt::format("unknown artifact kind '{}' (one of: {})", text, names), ErrorKind::parse);
}

}  // namespace vt::rules
