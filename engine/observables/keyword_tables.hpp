#pragma once

// The three keyword tables of behaviour inference (actions, host artifact categories and
// intents) and the choice of a table's best row for a sentence.

#include <optional>
#include <string_view>
#include <vector>

namespace vt::observables {

struct KeywordCategory {
  std::string_view name;
  std::vector<std::string_view> keywords;  // lower case
};

using KeywordTable = std::vector<KeywordCategory>;

const KeywordTable& action_table();    // 10 rows
const KeywordTable& category_table();  // 17 rows
const KeywordTable& intent_table();    // 7 rows

// The row with the most keywords contained in the lower-cased text; ties go to the larger sum
// of the found keywords' lengths, then to the earlier row. Nothing when no keyword occurs.
std::optional<std::string_view> best_keyword_category(std::string_view text, const KeywordTable& table);

// The same choice with the containment test given: found(row, keyword index).
template <typename Found>
std::optional<std::string_view> best_row(const KeywordTable& table, Found&& found) {
  std::optional<std::string_view> best;
  size_t best_hits = 0;
  size_t best_weight = 0;
  for (size_t r = 0; r < table.size(); ++r) {
    size_t hits = 0;
    size_t weight = 0;
    for (size_t k = 0; k < table[r].keywords.size(); ++k) {
      if (found(r, k)) {
        ++hits;
        weight += table[r].keywords[k].size();
      }
    }
    if (hits > 0 && (hits > best_hits || (hits == best_hits && weight > best_weight))) {
      best = table[r].name;
      best_hits = hits;
      best_weight = weight;
    }
  }
  return best;
}

}  // namespace vt::observables
