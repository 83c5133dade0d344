/*
 * Finds the techniques an item's text speaks of and records them in item_techniques.
 * map_item_techniques drives the chain: it loads the rules, reads the item, lets technique_body
 * reduce the text to a lower-cased window of sentences, matches the phrases against that and
 * stores the hits. Normalising has to come before cutting, since a mark inside a bracket span
 * would otherwise count as a sentence end. An item without text or without a match ends in a count
 * of zero, not an error.
 */
#include "engine/mitre_tech/techniques.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <unordered_set>

namespace vt::mitre_tech {

namespace {

constexpr char k_item_content[] = "SELECT content FROM items WHERE id = ?1";
constexpr char k_insert_technique[] =
    "INSERT OR IGNORE INTO item_techniques(item_id, technique_id, technique_name) VALUES (?1, ?2, ?3)";
constexpr char k_attack_map_name[] = "attack_map.yaml";

std::string collapse_ws(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  text::for_each_word(s, [&out](std::string_view word) {
    if (!out.empty()) {
      out += ' ';
    }
    out.append(word);
  });
  return out;
}

// Removes "[[" through the first "]]" after it, again and again from the start, in one pass:
// the output never holds a "[[", so the next span always begins where output and input meet.
std::string remove_bracket_spans(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    out += s[i];
    ++i;
    if (out.size() >= 2 && out[out.size() - 1] == '[' && out[out.size() - 2] == '[') {
      // For "a[[b]]c" the output is "a[[" here; the two brackets are dropped and reading resumes
      // after "]]", giving "ac". With no "]]" left, the rest is copied unchanged.
      size_t close = s.find("]]", i);
      if (close == std::string_view::npos) {
        out.append(s.substr(i));
        break;
      }
      out.resize(out.size() - 2);
      i = close + 2;
    }
  }
  return out;
}

Result<std::optional<std::string>> item_content(db::Database& db, int64_t item_id) {
  auto q = TRY(db.cached(k_item_content));
  q.bind(1, item_id);
  if (!TRY(q.step())) {
    return std::optional<std::string>{};
  }
  return q.get_optional_text(0);
}

Result<size_t> store_techniques(db::Database& db, int64_t item_id,
                                const std::vector<std::pair<std::string, std::string>>& found) {
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  size_t added = 0;
  for (const auto& [id, name] : found) {
    auto st = TRY(db.cached(k_insert_technique));
    st.bind(1, item_id).bind(2, id).bind(3, name);
    TRY(st.run());
    // The change count covers the latest statement, so it is read right after each run; an insert
    // skipped by OR IGNORE adds 0.
    added += static_cast<size_t>(db.changes());
  }
  TRY(tx.commit());
  return added;
}

}  // namespace

std::string normalize_item_text(std::string_view content) {
  // The second collapse closes the gap a removed span leaves: "a [[b]] c" has two blanks between
  // the letters until it runs.
  return collapse_ws(remove_bracket_spans(collapse_ws(content)));
}

std::vector<std::string> cut_sentences(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each mark ends a piece, so "v1.2" gives "v1." and "2", and "Wait..." gives three pieces. These
  // count toward the window too.
  auto take = [&](size_t end) {
    std::string_view piece = text::trim_ws(text.substr(start, end - start));
    if (!piece.empty()) {
      out.emplace_back(piece);
    }
    start = end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' || c == '!' || c == '?') {
      take(i + 1);
    }
  }
  // Text after the last mark counts as a sentence.
  take(text.size());
  return out;
}

std::optional<std::string> technique_body(std::string_view content, SentenceWindow window) {
  std::vector<std::string> sentences = cut_sentences(normalize_item_text(content));
  const size_t n = sentences.size();
  if (n == 0) {
    return std::nullopt;
  }
  size_t first = 0;
  // The test against n keeps the unsigned subtraction from wrapping. With 5 and 5, 12 sentences
  // leave indexes 5 and 6, while 10 give end 5, which fails the next test, so the whole text is
  // used.
  size_t end = window.skip_tail >= n ? 0 : n - window.skip_tail;
  if (window.skip_head < end) {
    first = window.skip_head;
  } else {
    end = n;
  }
  std::string joined;
  for (size_t i = first; i < end; ++i) {
    if (i > first) {
      joined += ' ';
    }
    joined += sentences[i];
  }
  return text::to_lower(joined);
}

std::vector<std::pair<std::string, std::string>> match_techniques(const std::vector<TechRule>& rules,
                                                                  std::string_view body) {
  std::vector<std::pair<std::string, std::string>> found;
  std::unordered_set<std::string> seen;
  for (const TechRule& rule : rules) {
    bool matched = false;
    for (const std::string& phrase : rule.phrases) {
      // The phrase "Spear-Phishing" is searched as "spear phishing", anywhere in the body, even
      // inside a longer word.
      std::string needle = text::to_lower(phrase);
      for (char& c : needle) {
        if (c == '-' || c == '_') {
          c = ' ';
        }
      }
      if (body.find(needle) != std::string_view::npos) {
        matched = true;
        break;
      }
    }
    // The id is marked as seen just on a match, so a later rule with the same id can still count
    // when an earlier one did not match.
    if (matched && seen.insert(rule.technique_id).second) {
      found.emplace_back(rule.technique_id, rule.technique_name);
    }
  }
  return found;
}

Result<size_t> map_item_techniques(db::Database& db, int64_t item_id, SentenceWindow window,
                                   const std::string& file_name) {
  std::optional<std::filesystem::path> config_dir;
  if (auto dir = paths::executable_dir()) {
    config_dir = *dir / "config";
  }
  // The map is read first, so a broken one is reported even when the item is unknown.
  std::vector<TechRule> rules = TRY(load_attack_map(resolve_attack_map_path(file_name, config_dir)));

  std::optional<std::string> content = TRY(item_content(db, item_id));
  if (!content) {
    return size_t{0};
  }
  std::optional<std::string> body = technique_body(*content, window);
  if (!body) {
    return size_t{0};
  }
  auto found = match_techniques(rules, *body);
  if (found.empty()) {
    return size_t{0};
  }
  return TRY_CTX(store_techniques(db, item_id, found), "failed to upsert item_techniques");
}

Result<void> run_update_techniques(db::Database& db, int64_t item_id) {
  size_t inserted = TRY(map_item_techniques(db, item_id, SentenceWindow{5, 5}, k_attack_map_name));
  out("Inserted {} techniques", inserted);
  return ok();
}

}  // namespace vt::mitre_tech
