#include "engine/rules/sigma.hpp"

#include "engine/rules/rule_text.hpp"
#include "shared/text.hpp"
#include "shared/yaml.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace vt::rules {

namespace {

bool has_key(const std::vector<yaml::RootEntry>& entries, std::string_view key) {
  return std::any_of(entries.begin(), entries.end(), [&](const yaml::RootEntry& e) { return e.key == key; });
}

std::optional<std::string> yaml_title(std::string_view text) {
  auto entries = yaml::strict_root_entries(text);
  if (!entries) {
    return std::nullopt;
  }
  for (const yaml::RootEntry& e : *entries) {
    if (e.key == "title" && e.kind == yaml::Kind::string) {
      std::string name(text::trim_ws(e.text));
      if (!name.empty()) {
        return name;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> fallback_title(std::string_view text) {
  auto group = sigma_fallback_title(text);
  if (!group) {
    return std::nullopt;
  }
  std::string name(text::trim_ws(*group));
  if (name.empty()) {
    return std::nullopt;
  }
  return name;
}

std::string sigma_name(std::string_view text) {
  if (auto t = yaml_title(text)) {
    return *t;
  }
  if (auto t = fallback_title(text)) {
    return *t;
  }
  return "sigma_rule";
}

bool starts_detection(std::string_view line) {
  return text::trim_ws_start(line).starts_with("detection:");
}

// Title-led blocks end at the first of these markers (one at position 0 does not count).
constexpr std::array<std::string_view, 6> k_block_end_markers{
    "\n```", "\n---", "\nrule ", "\nalert ", "\nprivate rule ", "\nglobal rule ",
};

void collect_fenced(std::string_view text, std::vector<std::string>& list) {
  for (std::string_view block : fenced_yaml_blocks(text)) {
    std::string_view trimmed = text::trim_ws(block);
    if (is_sigma_candidate(trimmed)) {
      list.push_back(normalize_newlines(trimmed));
    }
  }
}

void collect_title_led(std::string_view text, std::vector<std::string>& list) {
  std::string copy;
  copy.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      copy.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
    } else {
      copy.push_back(text[i]);
    }
  }
  std::vector<size_t> starts = sigma_title_starts(copy);
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : copy.size();
    std::string_view segment = std::string_view(copy).substr(starts[k], end - starts[k]);
    size_t cut = segment.size();
    for (std::string_view marker : k_block_end_markers) {
      size_t at = segment.find(marker);
      if (at != std::string_view::npos && at > 0) {
        cut = std::min(cut, at);
      }
    }
    std::string block = normalize_newlines(segment.substr(0, cut));
    if (is_sigma_candidate(block)) {
      list.push_back(std::move(block));
    }
  }
}

void collect_detection_led(std::string_view text, std::vector<std::string>& list) {
  if (text.find("detection:") == std::string_view::npos) {
    return;
  }
  std::vector<std::string_view> lines = split_lines(text);
  const size_t n = lines.size();
  // Per-line facts as prefix sums, so each window costs O(1) until it is joined.
  std::vector<uint8_t> blank(n);
  std::vector<size_t> colons(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    blank[i] = text::is_blank(lines[i]) ? 1 : 0;
    colons[i + 1] = colons[i] + static_cast<size_t>(std::count(lines[i].begin(), lines[i].end(), ':'));
  }
  // The first i >= x where lines i-1 and i are both blank (n when none).
  std::vector<size_t> double_blank(n + 1, n);
  for (size_t i = n; i-- > 1;) {
    double_blank[i] = (blank[i] && blank[i - 1]) ? i : double_blank[i + 1];
  }
  // Runs of equal lines give runs of equal windows; a window equal to the one before adds
  // nothing to the de-duplicated list and is skipped. Only that one window is kept, so memory
  // does not grow with the number of distinct windows.
  std::string joined;
  std::string last_joined;
  bool have_last = false;
  for (size_t l = 0; l < n; ++l) {
    if (!starts_detection(lines[l])) {
      continue;
    }
    size_t limit = std::min(n, l + 200);
    size_t end = l + 1 < n ? std::min(limit, double_blank[l + 1]) : limit;
    end = std::max(end, std::min(limit, l + 1));
    size_t begin = l < 40 ? 0 : l - 40;
    if (colons[end] - colons[begin] <= 5) {
      continue;
    }
    joined.clear();
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) {
        joined.push_back('\n');
      }
      joined.append(lines[i]);
    }
    if (have_last && joined == last_joined) {
      continue;
    }
    if (is_sigma_candidate(joined)) {
      list.push_back(normalize_newlines(joined));
    }
    last_joined.swap(joined);
    have_last = true;
  }
}

}  // namespace

bool is_sigma_candidate(std::string_view text) {
  if (text.find("\ndetection:") == std::string_view::npos &&
      !text::trim_ws_start(text).starts_with("detection:")) {
    return false;
  }
  auto entries = yaml::strict_root_entries(text);
  return entries && has_key(*entries, "detection") &&
         (has_key(*entries, "title") || has_key(*entries, "logsource"));
}

std::vector<SigmaRule> find_sigma_rules(std::string_view text) {
  std::vector<std::string> list;
  collect_fenced(text, list);
  collect_title_led(text, list);
  collect_detection_led(text, list);
  sort_unique(list);
  std::vector<SigmaRule> out;
  out.reserve(list.size());
  for (std::string& content : list) {
    std::string name = sigma_name(content);
    out.push_back({std::move(name), std::move(content)});
  }
  return out;
}

}  // namespace vt::rules
