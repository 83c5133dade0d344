#include "engine/rules/sigma.hpp"

#include "engine/rules/rule_text.hpp"
#include "engine/rules/yaml_lines.hpp"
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

bool starts_detection(std::string_view line) { return text::trim_ws_start(line).starts_with("detection:"); }

// Title-led blocks end at the first of these markers (one at position 0 does not count).
constexpr std::array<std::string_view, 6> k_block_end_markers{
    "\n```", "\n---", "\nrule ", "\nalert ", "\nprivate rule ", "\nglobal rule ",
};

void collect_fenced(std::string_view text, std::vector<std::string>& list) {
  for (std::string_view block : fenced_yaml_blocks(text)) {
    // The fence pattern takes the first line's indentation with the white space before the
    // block; it is given back (when the block starts on a line of its own) for the dedent.
    size_t at = static_cast<size_t>(block.data() - text.data());
    size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    if (lf != std::string_view::npos &&
        text.substr(lf + 1, at - lf - 1).find_first_not_of(' ') == std::string_view::npos) {
      block = text.substr(lf + 1, at - lf - 1 + block.size());
    }
    std::string yaml = dedent(block);
    std::string_view trimmed = text::trim_ws(yaml);
    if (is_sigma_candidate(trimmed)) {
      list.push_back(normalize_newlines(trimmed));
    }
  }
}

// Where a title-led block's YAML ends: before the first prose paragraph after its title line.
size_t prose_cut(std::string_view segment) {
  size_t lf = segment.find('\n', segment.size() - text::trim_ws_start(segment).size());
  bool after_blank = false;
  while (lf != std::string_view::npos) {
    size_t start = lf + 1;
    lf = segment.find('\n', start);
    std::string_view line =
        segment.substr(start, (lf == std::string_view::npos ? segment.size() : lf) - start);
    LineFacts facts = line_facts(line);
    if (is_yaml_boundary(line, facts, after_blank)) {
      return start;
    }
    after_blank = facts.shape == LineShape::blank;
  }
  return segment.size();
}

// The first and last content line of a stored title-led block, counted in the text's lines.
struct LineRange {
  size_t first;
  size_t last;
};

void collect_title_led(std::string_view text, std::vector<std::string>& list,
                       std::vector<LineRange>& blocks) {
  // The copy's lines are the text's lines unless a CR stands alone; then no ranges are kept.
  bool same_lines = true;
  for (size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
    same_lines = same_lines && i + 1 < text.size() && text[i + 1] == '\n';
  }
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
  size_t counted = 0;  // line feeds before `counted_to`
  size_t counted_to = 0;
  auto line_of = [&](size_t pos) {
    counted += static_cast<size_t>(std::count(copy.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                              copy.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    counted_to = pos;
    return counted;
  };
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : copy.size();
    std::string_view segment = std::string_view(copy).substr(starts[k], end - starts[k]);
    size_t cut = prose_cut(segment);
    for (std::string_view marker : k_block_end_markers) {
      size_t at = segment.find(marker);
      if (at != std::string_view::npos && at > 0) {
        cut = std::min(cut, at);
      }
    }
    std::string block = normalize_newlines(dedent(segment.substr(0, cut)));
    if (is_sigma_candidate(block)) {
      list.push_back(std::move(block));
      std::string_view region = segment.substr(0, cut);
      std::string_view content = text::trim_ws(region);
      if (same_lines && !content.empty()) {
        size_t at = starts[k] + (region.size() - text::trim_ws_start(region).size());
        size_t first = line_of(at);
        blocks.push_back({first, line_of(at + content.size() - 1)});
      }
    }
  }
}

// Windows read by the YAML reader in one call stop at this many times the text's size (plus
// the floor). Real articles read each line in a window about once or twice; only text made
// to look like endless overlapping rules reaches the limit, and the rest of it is skipped.
constexpr size_t k_window_budget_factor = 4;
constexpr size_t k_window_budget_floor = 256 * 1024;

// A window whose YAML lies inside a stored title-led block holds that rule or a piece of it (its
// "detection:" line more than 40 lines below the title, a window cut short by two blank lines
// or its 200-line end, comments above the title): it is not stored beside the block.
class FragmentCheck {
 public:
  explicit FragmentCheck(const std::vector<LineRange>& blocks) : m_blocks(blocks) {}

  // Windows come with non-decreasing first lines.
  bool is_fragment(size_t first, size_t last) {
    while (m_next < m_blocks.size() && m_blocks[m_next].last < first) {
      ++m_next;
    }
    if (m_next == m_blocks.size()) {
      return false;
    }
    const LineRange& b = m_blocks[m_next];
    return b.first <= first && last <= b.last;
  }

 private:
  const std::vector<LineRange>& m_blocks;
  size_t m_next = 0;
};

void collect_detection_led(std::string_view text, std::vector<std::string>& list,
                           const std::vector<LineRange>& blocks) {
  if (text.find("detection:") == std::string_view::npos) {
    return;
  }
  std::vector<std::string_view> lines = text::split_lines(text);
  const size_t n = lines.size();
  // Per-line facts as prefix sums and nearest boundaries, so each window costs O(1) until
  // its lines are looked at.
  std::vector<LineFacts> facts(n);
  std::vector<size_t> colons(n + 1, 0);
  std::vector<size_t> run_start(n, 0);  // the line after the last boundary at or before i
  for (size_t i = 0; i < n; ++i) {
    facts[i] = line_facts(lines[i]);
    colons[i + 1] = colons[i] + static_cast<size_t>(std::count(lines[i].begin(), lines[i].end(), ':'));
    const bool after_blank = i == 0 || facts[i - 1].shape == LineShape::blank;
    const bool boundary = is_yaml_boundary(lines[i], facts[i], after_blank);
    run_start[i] = boundary ? i + 1 : (i > 0 ? run_start[i - 1] : 0);
  }
  // The first i >= x where lines i-1 and i are both blank, and the first boundary at or after
  // x (n when none).
  std::vector<size_t> double_blank(n + 1, n);
  std::vector<size_t> next_boundary(n + 1, n);
  for (size_t i = n; i-- > 0;) {
    const bool blank = facts[i].shape == LineShape::blank;
    double_blank[i] = (i > 0 && blank && facts[i - 1].shape == LineShape::blank) ? i : double_blank[i + 1];
    next_boundary[i] = run_start[i] == i + 1 ? i : next_boundary[i + 1];
  }
  FragmentCheck fragments(blocks);
  const size_t budget = k_window_budget_factor * text.size() + k_window_budget_floor;
  size_t spent = 0;
  // Runs of equal lines give runs of equal windows; a window equal to the one before adds
  // nothing to the de-duplicated list and is skipped. Only that one window is kept, so memory
  // does not grow with the number of distinct windows.
  std::string joined;
  std::string last_joined;
  bool have_last = false;
  std::pair<size_t, size_t> last_range{n, n};
  for (size_t l = 0; l < n; ++l) {
    if (!starts_detection(lines[l])) {
      continue;
    }
    size_t limit = std::min(n, l + 200);
    size_t end = l + 1 < n ? std::min(limit, double_blank[l + 1]) : limit;
    end = std::max(end, std::min(limit, l + 1));
    // Cut to the YAML run around line l: no prose paragraph before or after it.
    end = std::min(end, std::max(next_boundary[l + 1], l + 1));
    size_t begin = std::max(l < 40 ? size_t{0} : l - 40, run_start[l]);
    if (std::pair(begin, end) == last_range) {
      continue;
    }
    last_range = {begin, end};
    if (colons[end] - colons[begin] <= 5 || !may_have_sigma_root(facts, begin, end)) {
      continue;
    }
    size_t first = begin;
    size_t last = end - 1;
    auto outside_yaml = [&](size_t i) {
      return facts[i].shape == LineShape::blank || facts[i].shape == LineShape::comment;
    };
    while (first < last && outside_yaml(first)) {
      ++first;
    }
    while (last > first && outside_yaml(last)) {
      --last;
    }
    if (fragments.is_fragment(first, last)) {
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
    spent += joined.size();
    if (spent > budget) {
      break;
    }
    if (std::string yaml = dedent(joined); is_sigma_candidate(yaml)) {
      list.push_back(normalize_newlines(yaml));
    }
    last_joined.swap(joined);
    have_last = true;
  }
}

}  // namespace

bool is_sigma_candidate(std::string_view text) {
  if (text.find("\ndetection:") == std::string_view::npos && !text::trim_ws_start(text).starts_with("detection:")) {
    return false;
  }
  auto entries = yaml::strict_root_entries(text);
  return entries && has_key(*entries, "detection") &&
         (has_key(*entries, "title") || has_key(*entries, "logsource"));
}

std::vector<SigmaRule> find_sigma_rules(std::string_view text) {
  std::vector<std::string> list;
  collect_fenced(text, list);
  std::vector<LineRange> blocks;
  collect_title_led(text, list, blocks);
  collect_detection_led(text, list, blocks);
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
