#pragma once

// Typed reading of pack records out of a strictly parsed JSON tree (internal to ref_intel).

#include "shared/result.hpp"

#include <nlohmann/json.hpp>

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

// Adds " at <where>" to a reader error (nothing for the root).
Error located(Error e, const std::string& where);

// One record: its fields by position, from an object (by name) or an array (by index).
class Record {
 public:
  static Result<Record> open(const json& value, std::string_view type_name,
                             std::initializer_list<std::string_view> fields, ArrayForm form, std::string where);

  bool has(size_t i) const { return m_values[i] != nullptr; }
  Error missing(size_t i) const;

  Result<std::string> text(size_t i) const;                     // required
  Result<std::string> text_or_empty(size_t i) const;            // absent = "", null refused
  Result<std::optional<std::string>> opt_text(size_t i) const;  // absent or null = nothing
  Result<std::optional<bool>> opt_bool(size_t i) const;
  Result<std::vector<std::string>> text_list(size_t i) const;  // absent = empty, null refused

  // A list of records: absent = empty, null refused; `read` turns one element (with its
  // location text) into a value or an error.
  template <typename T, typename F>
  Result<std::vector<T>> list(size_t i, F&& read) const {
    std::vector<T> out;
    const json* v = m_values[i];
    if (v == nullptr) {
      return out;
    }
    std::string where = field_where(i);
    if (!v->is_array()) {
      return located(invalid_type_error(*v, "a sequence"), where);
    }
    out.reserve(v->size());
    for (size_t k = 0; k < v->size(); ++k) {
      auto item = read((*v)[k], where + "[" + std::to_string(k) + "]");
      if (!item) {
        return std::move(item).error();
      }
      out.push_back(std::move(item).value());
    }
    return out;
  }

 private:
  static Error invalid_type_error(const json& v, std::string_view expected);
  std::string field_where(size_t i) const;

  std::vector<const json*> m_values;  // nullptr = absent
  std::vector<std::string_view> m_names;
  std::string m_where;
};

}  // namespace vt::ref_intel::detail
