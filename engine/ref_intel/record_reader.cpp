/*
 * Parses pack texts with simdjson and gives typed access to their records under the strict
 * reader's rules. PackJson::parse tries simdjson first and lets the strict reader decide on a text
 * that fails. Record::open then sorts an element's values into slots by field position, and the
 * getters check presence and type when a field is asked for. Error locations come from a chain of
 * Where frames linked by plain pointers, so the outer frames must live while an inner record is
 * read.
 */
#include "engine/ref_intel/record_reader.hpp"

#include "engine/ref_intel/packs.hpp"
#include "shared/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace vt::ref_intel::detail {
namespace {

using simdjson::SUCCESS;

// Callers that leave k_pack_read_ahead bytes count on in-place parsing; a smaller constant would
// make every parse copy its text.
static_assert(k_pack_read_ahead >= simdjson::SIMDJSON_PADDING);
using simdjson::dom::element_type;

// The keys of one object seen so far: a short list for the usual handful, a hash set past that.
class KeySet {
 public:
  // Returns false for a key already seen. The views are not copied, so the document must outlive
  // the set.
  bool insert(std::string_view key) {
    if (m_count > k_small) {
      return m_large.insert(key).second;
    }
    if (std::find(m_small.begin(), m_small.begin() + m_count, key) != m_small.begin() + m_count) {
      return false;
    }
    // The 17th distinct key moves the 16 stored ones into the hash set and raises the count to 17,
    // where it stays; from then on the first branch handles every key.
    if (m_count == k_small) {
      m_large.insert(m_small.begin(), m_small.end());
      m_large.insert(key);
    } else {
      m_small[m_count] = key;
    }
    ++m_count;
    return true;
  }

 private:
  static constexpr size_t k_small = 16;
  std::array<std::string_view, k_small> m_small;
  size_t m_count = 0;
  std::unordered_set<std::string_view> m_large;
};

bool is_container(Element v) {
  element_type t = v.type();
  return t == element_type::OBJECT || t == element_type::ARRAY;
}

}  // namespace

// Depth is bounded by the parser's depth limit.
Result<void> check_unique_keys(Element v) {
  // Walks depth first and tests a key before entering its value, which gives document order. A
  // scalar has no keys and passes.
  simdjson::dom::object members;
  if (v.get_object().get(members) == SUCCESS) {
    KeySet seen;
    for (auto [key, value] : members) {
      if (!seen.insert(key)) {
        return Error(fmt::format("duplicate field `{}`", key), ErrorKind::parse);
      }
      if (is_container(value)) {
        TRY(check_unique_keys(value));
      }
    }
    return ok();
  }
  simdjson::dom::array items;
  if (v.get_array().get(items) != SUCCESS) {
    return ok();
  }
  for (Element item : items) {
    if (is_container(item)) {
      TRY(check_unique_keys(item));
    }
  }
  return ok();
}

// The unchecked reads are valid because each case has just established the type.
nlohmann::json tree_value(Element v) {
  switch (v.type()) {
    case element_type::INT64:
      return v.get_int64().value_unsafe();
    case element_type::UINT64:
      return v.get_uint64().value_unsafe();
    case element_type::DOUBLE:
      return v.get_double().value_unsafe();
    case element_type::STRING:
      return std::string(v.get_string().value_unsafe());
    case element_type::BOOL:
      return v.get_bool().value_unsafe();
    case element_type::ARRAY:
      return nlohmann::json::array();
    case element_type::OBJECT:
      return nlohmann::json::object();
    case element_type::NULL_VALUE:
      break;
  }
  return nullptr;
}

Result<PackJson> PackJson::parse(std::string_view text, size_t read_ahead) {
  PackJson doc;
  // Elements point to the document inside the parser. Keeping the parser on the heap leaves them
  // valid when the PackJson is moved.
  doc.m_parser = std::make_unique<simdjson::dom::parser>();
  // simdjson skips a byte-order mark; the strict reader refuses it.
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  const bool copy = read_ahead < simdjson::SIMDJSON_PADDING;
  if (!bom && doc.m_parser->parse(text.data(), text.size(), copy).get(doc.m_root) == SUCCESS) {
    return doc;
  }
  // What simdjson refuses, the strict reader may still accept (integers beyond 64 bits, nesting
  // beyond simdjson's depth limit). It decides, and its error says why; a text it accepts is
  // read again in its own serialisation, which simdjson takes.
  nlohmann::json tree = TRY(strict_json::parse_strict(text));
  // This string may go at return, since the parsed document keeps its own copies of the texts.
  const std::string canonical = tree.dump();
  doc.m_parser = std::make_unique<simdjson::dom::parser>();
  // Each nesting level takes at least two characters, so half the length bounds the depth:
  // "[[[]]]" has 6 characters and depth 3, and gets a limit of 5. This must come before parse,
  // which would otherwise use the default limit.
  simdjson::error_code error = doc.m_parser->allocate(canonical.size(), canonical.size() / 2 + 2);
  if (error == SUCCESS) {
    error = doc.m_parser->parse(canonical.data(), canonical.size()).get(doc.m_root);
  }
  if (error != SUCCESS) {
    return Error(fmt::format("invalid JSON: {}", simdjson::error_message(error)), ErrorKind::parse);
  }
  return doc;
}

// Builds the path from the outermost frame inwards: "actors", "actors[2]", "actors[2].malware",
// "actors[2].malware[0]". The root adds nothing, so its members get no leading dot.
std::string Where::text() const {
  std::string head = parent != nullptr ? parent->text() : std::string();
  if (index != std::string::npos) {
    return fmt::format("{}[{}]", head, index);
  }
  if (field.empty()) {
    return head;
  }
  return head.empty() ? std::string(field) : fmt::format("{}.{}", head, field);
}

Error located(Error e, const Where& where) {
  std::string at = where.text();
  if (at.empty()) {
    return e;
  }
  return Error(fmt::format("{} at {}", e.message(), at), ErrorKind::parse);
}

Error invalid_type_error(Element v, std::string_view expected) {
  return strict_json::invalid_type(tree_value(v), expected);
}

Result<Record> Record::open(Element value, std::string_view type_name,
                            std::initializer_list<std::string_view> fields, ArrayForm form,
                            const Where& where) {
  Record r;
  const size_t count = std::min(fields.size(), k_max_fields);
  std::copy_n(fields.begin(), count, r.m_names.begin());
  // Copies the frame but not its parents, which stay on the callers' stacks.
  r.m_where = where;
  simdjson::dom::object members;
  if (value.get_object().get(members) == SUCCESS) {
    std::optional<KeySet> unknown;  // most records have no other keys
    for (auto [key, v] : members) {
      // Finds the key's position; reaching `count` means the key is unknown. Absent fields are no
      // error here, as the getters decide which ones are required.
      size_t i = 0;
      while (i < count && key != r.m_names[i]) {
        ++i;
      }
      bool repeated = false;
      if (i < count) {
        repeated = r.m_present[i];
        r.m_values[i] = v;
        r.m_present[i] = true;
      } else {
        repeated = !(unknown ? *unknown : unknown.emplace()).insert(key);
        // A skipped value is not read, but it must not hide a repeated key either.
        if (!repeated && is_container(v)) {
          TRY(check_unique_keys(v));
        }
      }
      if (repeated) {
        return Error(fmt::format("duplicate field `{}`", key), ErrorKind::parse);
      }
    }
    return r;
  }
  simdjson::dom::array items;
  if (form.allowed && value.get_array().get(items) == SUCCESS) {
    // Counts past the last field without storing, so the error can name the real length.
    size_t n = 0;
    for (Element item : items) {
      if (n < count) {
        r.m_values[n] = item;
        r.m_present[n] = true;
      }
      ++n;
    }
    // For a record of 4 fields with a minimum of 1, five values give "invalid length 5, expected
    // struct MalwareJsonEntry with 1 to 4 elements".
    if (n < form.min_values || n > count) {
      std::string expected =
          form.min_values == count
              ? fmt::format("struct {} with {} elements", type_name, count)
              : fmt::format("struct {} with {} to {} elements", type_name, form.min_values, count);
      return located(Error(fmt::format("invalid length {}, expected {}", n, expected), ErrorKind::parse),
                     where);
    }
    return r;
  }
  return located(invalid_type_error(value, fmt::format("struct {}", type_name)), where);
}

size_t Record::list_size(size_t i) const {
  simdjson::dom::array items;
  // Gives 0 instead of an error for a wrong type, leaving the report to list().
  return m_present[i] && m_values[i].get_array().get(items) == SUCCESS ? items.size() : 0;
}

Error Record::missing(size_t i) const {
  // Located at the record, as the field itself has no place in the file; a wrong type is located
  // at the field.
  return located(Error(fmt::format("missing field `{}`", m_names[i]), ErrorKind::parse), m_where);
}

Result<std::string_view> Record::view(size_t i) const {
  if (!m_present[i]) {
    return missing(i);
  }
  std::string_view s;
  if (m_values[i].get_string().get(s) != SUCCESS) {
    return located(invalid_type_error(m_values[i], "a string"), field_where(i));
  }
  return s;
}

Result<std::optional<std::string_view>> Record::opt_view(size_t i) const {
  // Checking null first is what separates optional from required texts: view() would refuse it as
  // a wrong type.
  if (!m_present[i] || m_values[i].is_null()) {
    return std::optional<std::string_view>{};
  }
  return std::optional<std::string_view>(TRY(view(i)));
}

Result<std::string> Record::text_or_empty(size_t i) const {
  // Only absence gives the empty text; null goes on to text() and fails there.
  if (!m_present[i]) {
    return std::string();
  }
  return text(i);
}

Result<std::optional<bool>> Record::opt_bool(size_t i) const {
  if (!m_present[i] || m_values[i].is_null()) {
    return std::optional<bool>{};
  }
  bool b = false;
  if (m_values[i].get_bool().get(b) != SUCCESS) {
    return located(invalid_type_error(m_values[i], "a boolean"), field_where(i));
  }
  return std::optional<bool>(b);
}

Result<std::vector<std::string>> Record::text_list(size_t i) const {
  // One item that is not a text, null included, fails the whole list and is located by index, as
  // in "aliases[1]".
  return list<std::string>(i, [](Element item, const Where& where) -> Result<std::string> {
    std::string_view s;
    if (item.get_string().get(s) != SUCCESS) {
      return located(invalid_type_error(item, "a string"), where);
    }
    return std::string(s);
  });
}

}  // namespace vt::ref_intel::detail
