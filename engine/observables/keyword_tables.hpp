#pragma once

// The three keyword tables of behaviour inference (actions, host artifact categories and
// intents) and the choice of a table's best row for a sentence.

#include <functional>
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
std::optional<std::string_view> best_row(const KeywordTable& table,
                                         const std::function<bool(size_t row, size_t keyword)>& found);

}  // namespace vt::observables
