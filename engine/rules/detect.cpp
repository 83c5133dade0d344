/*
 * Finds YARA, Sigma and Snort rules in free text and writes them to the artifacts table. The YARA
 * search is done here: the text is split at rule starts, each piece is cut at the end of its
 * condition, tested, normalized and deduplicated. Sigma and Snort rules come from their own
 * finders and are moved into the same FoundRule form. Storing finishes the whole search first,
 * then inserts rule by rule.
 */
#include "engine/rules/detect.hpp"

#include "engine/rules/rule_text.hpp"
#include "engine/rules/sigma.hpp"
#include "engine/rules/snort.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <array>

namespace vt::rules {

namespace {

// Case-insensitive search of an ASCII needle (no other character lower-cases to one of its
// letters, so this equals searching the fully lower-cased text).
size_t ifind_ascii(std::string_view hay, std::string_view needle, size_t from = 0) {
  if (needle.empty() || hay.size() < needle.size()) {
    return std::string_view::npos;
  }
  // Candidates are the needle's first byte in either case. Each case's next occurrence is kept
  // and searched again only once passed, so no stretch of the text is searched twice.
  const char first = needle[0];
  const bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
  const char lower = letter ? static_cast<char>(first | 0x20) : first;
  const char upper = letter ? static_cast<char>(first & ~0x20) : first;
  // The last position where the needle still fits; the size check above keeps the subtraction from
  // wrapping.
  const size_t last = hay.size() - needle.size();
  size_t a = hay.find(lower, from);
  size_t b = upper == lower ? std::string_view::npos : hay.find(upper, from);
  while (true) {
    size_t p = std::min(a, b);
    if (p == std::string_view::npos || p > last) {
      return std::string_view::npos;
    }
    if (text::iequals_ascii(hay.substr(p, needle.size()), needle)) {
      return p;
    }
    // Only the case just tried moves on. For "rule" in "RrULE", a is 1 and b is 0: "RrUL" fails at
    // 0, b becomes npos, and "rULE" matches at 1.
    if (p == a) {
      a = hay.find(lower, p + 1);
    } else {
      b = hay.find(upper, p + 1);
    }
  }
}

// Stricter than yara_starts, which takes any run of spaces: here a plain space must follow each
// keyword, so a lone "rule\tx" is refused. The lead is trimmed because a start can lie before
// blank lines and indentation.
bool has_yara_shape(std::string_view block) {
  std::string_view lead = text::trim_ws_start(block);
  for (std::string_view kw : {std::string_view("rule "), std::string_view("private rule "),
                              std::string_view("global rule ")}) {
    if (text::istarts_with_ascii(lead, kw)) {
      return true;
    }
  }
  for (std::string_view kw : {std::string_view("\nrule "), std::string_view("\nprivate rule "),
                              std::string_view("\nglobal rule ")}) {
    if (ifind_ascii(block, kw) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// One marker anywhere is enough. This turns away prose such as "rule of thumb", which opens a line
// just as a rule does.
bool has_yara_content(std::string_view block) {
  constexpr std::array<std::string_view, 6> markers{"meta:", "strings:", "condition:", "$s", "$1", "sha256"};
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view m) { return ifind_ascii(block, m) != std::string_view::npos; });
}

constexpr std::string_view k_insert_yara_sql =
    "INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1, 'yara', ?2, ?3)";
constexpr std::string_view k_insert_sigma_sql =
    "INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1, 'sigma', ?2, ?3)";
constexpr std::string_view k_insert_snort_sql =
    "INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1, 'snort', ?2, ?3)";

// find_rules yields only yara, sigma and snort, so the default case serves snort; a further kind
// would be stored as snort unless it gets its own case.
std::string_view insert_sql(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::yara: return k_insert_yara_sql;
    case ArtifactKind::sigma: return k_insert_sigma_sql;
    default: return k_insert_snort_sql;
  }
}

}  // namespace

std::vector<FoundRule> find_yara_rules(std::string_view text) {
  std::vector<YaraStart> starts = yara_starts(text, true);
  std::vector<std::string> list;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1].start : text.size();
    std::string_view chunk = text.substr(starts[k].start, end - starts[k].start);
    std::string_view block = chunk;
    // Searching for the brace from "condition:" on passes over braces in the strings section. In
    // "rule a { condition: true }\nnote\nrule b ..." the first chunk includes "note", and the cut
    // leaves "rule a { condition: true }". Without a condition or a brace after it, the chunk
    // stays whole.
    size_t cond = ifind_ascii(chunk, "condition:");
    if (cond != std::string_view::npos) {
      size_t brace = chunk.find('}', cond);
      if (brace != std::string_view::npos) {
        block = chunk.substr(0, brace + 1);
      }
    }
    if (has_yara_shape(block) && has_yara_content(block)) {
      list.push_back(normalize_newlines(block));
    }
  }
  // Runs after normalizing, so copies that differ only in line endings or trailing spaces merge
  // into one.
  sort_unique(list);
  std::vector<FoundRule> out;
  for (std::string& content : list) {
    auto name = yara_name(content);
    // yara_name returns a view into content, so the name is copied before content is moved away.
    std::string n = name ? std::string(*name) : std::string("yara_rule");
    out.push_back({ArtifactKind::yara, std::move(n), std::move(content)});
  }
  return out;
}

std::vector<FoundRule> find_rules(std::string_view text) {
  std::vector<FoundRule> out = find_yara_rules(text);
  for (SigmaRule& r : find_sigma_rules(text)) {
    out.push_back({ArtifactKind::sigma, std::move(r.name), std::move(r.content)});
  }
  for (SnortRule& r : find_snort_rules(text)) {
    out.push_back({ArtifactKind::snort, std::move(r.name), std::move(r.content)});
  }
  return out;
}

Result<size_t> detect_and_store_rules(db::Database& db, int64_t item_id, std::string_view text) {
  size_t added = 0;
  for (const FoundRule& rule : find_rules(text)) {
    auto st = TRY(db.cached(std::string(insert_sql(rule.kind))));
    st.bind(1, item_id).bind(2, rule.name).bind(3, rule.content);
    TRY(st.run());
    // An ignored insert changes no row, so only new artifacts count; this must be read before
    // another write on the connection.
    if (db.changes() != 0) {
      ++added;
    }
  }
  return added;
}

}  // namespace vt::rules
