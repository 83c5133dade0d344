#pragma once

// Typed reading of pack records out of a strictly parsed JSON document (internal to ref_intel).
// The packs are read at every start and the MITRE pack alone is megabytes, so the document is
// parsed by simdjson; the rules (and the error texts) are those of shared/strict_json.

#include "shared/result.hpp"

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ref_intel::detail {

using Element = simdjson::dom::element;

// One pack text parsed strictly: UTF-8 without a byte-order mark, only JSON white space around
// one value. Elements point into the document, which must outlive them.
//
// Keys given twice are found on the way: Record::open refuses them in every record and in the
// values it skips, and every other value of a pack is read, so a repeated key cannot pass
// unseen. The text of the error is that of the strict reader, which reports the first repeated
// key in document order before anything else: on any error, `read_pack` asks
// `check_unique_keys` first.
class PackJson {
 public:
  // `read_ahead`: bytes allocated after the text's end; with enough of them (SIMDJSON_PADDING)
  // the text is parsed in place, else copied.
  static Result<PackJson> parse(std::string_view text, size_t read_ahead);
  Element root() const { return m_root; }

 private:
  std::unique_ptr<simdjson::dom::parser> m_parser;
  Element m_root;
};

// The first key given twice in one object, in document order, as the strict reader reports it.
Result<void> check_unique_keys(Element v);

// Reads one parsed pack with `read` (root element -> value or error).
template <typename T, typename F>
Result<T> read_pack(const PackJson& doc, F&& read) {
  Result<T> pack = read(doc.root());
  if (!pack) {
    TRY(check_unique_keys(doc.root()));
  }
  return pack;
}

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
  std::string_view field;            // set for a member
  size_t index = std::string::npos;  // set for a list element
  std::string text() const;
};

// Adds " at <where>" to a reader error (nothing for the root).
Error located(Error e, const Where& where);

// A value as the strict reader's tree holds it (a list or an object comes back empty), for its
// description in an error text.
nlohmann::json tree_value(Element v);

// "invalid type: <value as strict_json describes it>, expected <expected>"
Error invalid_type_error(Element v, std::string_view expected);

// One record: its fields by position, from an object (by name) or an array (by index).
class Record {
 public:
  static constexpr size_t k_max_fields = 16;

  static Result<Record> open(Element value, std::string_view type_name,
                             std::initializer_list<std::string_view> fields, ArrayForm form,
                             const Where& where);

  bool has(size_t i) const { return m_present[i]; }
  // The number of values of a list field (0 when absent or not a list; saturates at 2^24 - 1).
  size_t list_size(size_t i) const;
  Error missing(size_t i) const;

  // Texts are copied (Text = std::string) or point into the document (std::string_view).
  template <typename Text = std::string>
  Result<Text> text(size_t i) const {  // required
    return Text(TRY(view(i)));
  }
  template <typename Text = std::string>
  Result<std::optional<Text>> opt_text(size_t i) const {  // absent or null = nothing
    std::optional<std::string_view> v = TRY(opt_view(i));
    return v ? std::optional<Text>(Text(*v)) : std::optional<Text>();
  }
  Result<std::string> text_or_empty(size_t i) const;  // absent = "", null refused
  Result<std::optional<bool>> opt_bool(size_t i) const;
  Result<std::vector<std::string>> text_list(size_t i) const;  // absent = empty, null refused

  // A list of records: absent = empty, null refused; `read` turns one element (with its
  // location) into a value or an error. Reads only, so lists may be read on several threads.
  template <typename T, typename F>
  Result<std::vector<T>> list(size_t i, F&& read) const {
    std::vector<T> out;
    if (!m_present[i]) {
      return out;
    }
    const Where field = field_where(i);
    simdjson::dom::array items;
    if (m_values[i].get_array().get(items) != simdjson::SUCCESS) {
      return located(invalid_type_error(m_values[i], "a sequence"), field);
    }
    out.reserve(items.size());
    size_t k = 0;
    for (Element item : items) {
      const Where element{&field, {}, k++};
      auto value = read(item, element);
      if (!value) {
        return std::move(value).error();
      }
      out.push_back(std::move(value).value());
    }
    return out;
  }

 private:
  Result<std::string_view> view(size_t i) const;
  Result<std::optional<std::string_view>> opt_view(size_t i) const;
  Where field_where(size_t i) const { return Where{&m_where, m_names[i]}; }

  std::array<Element, k_max_fields> m_values{};
  std::array<bool, k_max_fields> m_present{};
  std::array<std::string_view, k_max_fields> m_names{};
  Where m_where;
};

}  // namespace vt::ref_intel::detail
