#pragma once

// Typed reading of pack records out of a strictly parsed JSON tree (internal to ref_intel).
// Texts are moved out of the tree, so each field is read once.

#include "shared/result.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ref_intel::detail {

using nlohmann::json;

// How a record may be written as a JSON array of its values: not at all, or with at least
// `min_values` of them (never more than the record has fields).
struct ArrayForm {
  bool allowed = false;
  size_t min_values = 0;
};

// Where a value sits in the pack ("actors[2].malware[0]"), kept as a chain of stack frames and
// turned into text only for an error message.
struct Where {
  const Where* parent = nullptr;
  std::string_view field;        // set for a member
  size_t index = std::string::npos;  // set for a list element
  std::string text() const;
};

// Adds " at <where>" to a reader error (nothing for the root).
Error located(Error e, const Where& where);

// One record: its fields by position, from an object (by name) or an array (by index).
class Record {
 public:
  static constexpr size_t k_max_fields = 16;

  static Result<Record> open(json& value, std::string_view type_name, std::initializer_list<std::string_view> fields,
                             ArrayForm form, const Where& where);

  bool has(size_t i) const { return m_values[i] != nullptr; }
  Error missing(size_t i) const;

  Result<std::string> text(size_t i);                     // required
  Result<std::string> text_or_empty(size_t i);            // absent = "", null refused
  Result<std::optional<std::string>> opt_text(size_t i);  // absent or null = nothing
  Result<std::optional<bool>> opt_bool(size_t i);
  Result<std::vector<std::string>> text_list(size_t i);  // absent = empty, null refused

  // A list of records: absent = empty, null refused; `read` turns one element (with its
  // location) into a value or an error.
  template <typename T, typename F>
  Result<std::vector<T>> list(size_t i, F&& read) {
    std::vector<T> out;
    json* v = m_values[i];
    if (v == nullptr) {
      return out;
    }
    const Where field = field_where(i);
    if (!v->is_array()) {
      return located(invalid_type_error(*v, "a sequence"), field);
    }
    out.reserve(v->size());
    for (size_t k = 0; k < v->size(); ++k) {
      const Where element{&field, {}, k};
      auto item = read((*v)[k], element);
      if (!item) {
        return std::move(item).error();
      }
      out.push_back(std::move(item).value());
    }
    return out;
  }

 private:
  static Error invalid_type_error(const json& v, std::string_view expected);
  Where field_where(size_t i) const { return Where{&m_where, m_names[i]}; }

  std::array<json*, k_max_fields> m_values{};  // nullptr = absent
  std::array<std::string_view, k_max_fields> m_names{};
  Where m_where;
};

}  // namespace vt::ref_intel::detail
