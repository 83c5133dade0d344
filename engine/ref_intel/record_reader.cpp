#include "engine/ref_intel/record_reader.hpp"

#include "shared/strict_json.hpp"

namespace vt::ref_intel::detail {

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

Error Record::invalid_type_error(const json& v, std::string_view expected) {
  return strict_json::invalid_type(v, expected);
}

Result<Record> Record::open(json& value, std::string_view type_name, std::initializer_list<std::string_view> fields,
                            ArrayForm form, const Where& where) {
  Record r;
  const size_t count = std::min(fields.size(), k_max_fields);
  std::copy_n(fields.begin(), count, r.m_names.begin());
  r.m_where = where;
  if (value.is_object()) {
    for (size_t i = 0; i < count; ++i) {
      auto it = value.find(r.m_names[i]);
      if (it != value.end()) {
        r.m_values[i] = &*it;
      }
    }
    return r;
  }
  if (value.is_array() && form.allowed) {
    size_t n = value.size();
    if (n < form.min_values || n > count) {
      std::string expected = form.min_values == count
                                 ? fmt::format("struct {} with {} elements", type_name, count)
                                 : fmt::format("struct {} with {} to {} elements", type_name, form.min_values, count);
      return located(Error(fmt::format("invalid length {}, expected {}", n, expected), ErrorKind::parse), where);
    }
    for (size_t i = 0; i < n; ++i) {
      r.m_values[i] = &value[i];
    }
    return r;
  }
  return located(invalid_type_error(value, fmt::format("struct {}", type_name)), where);
}

Error Record::missing(size_t i) const {
  return located(Error(fmt::format("missing field `{}`", m_names[i]), ErrorKind::parse), m_where);
}

Result<std::string> Record::text(size_t i) {
  json* v = m_values[i];
  if (v == nullptr) {
    return missing(i);
  }
  if (!v->is_string()) {
    return located(invalid_type_error(*v, "a string"), field_where(i));
  }
  return std::move(v->get_ref<std::string&>());
}

Result<std::string> Record::text_or_empty(size_t i) {
  if (m_values[i] == nullptr) {
    return std::string();
  }
  return text(i);
}

Result<std::optional<std::string>> Record::opt_text(size_t i) {
  json* v = m_values[i];
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>{};
  }
  if (!v->is_string()) {
    return located(invalid_type_error(*v, "a string"), field_where(i));
  }
  return std::optional<std::string>(std::move(v->get_ref<std::string&>()));
}

Result<std::optional<bool>> Record::opt_bool(size_t i) {
  json* v = m_values[i];
  if (v == nullptr || v->is_null()) {
    return std::optional<bool>{};
  }
  if (!v->is_boolean()) {
    return located(invalid_type_error(*v, "a boolean"), field_where(i));
  }
  return std::optional<bool>(v->get<bool>());
}

Result<std::vector<std::string>> Record::text_list(size_t i) {
  return list<std::string>(i, [](json& item, const Where& where) -> Result<std::string> {
    if (!item.is_string()) {
      return located(strict_json::invalid_type(item, "a string"), where);
    }
    return std::move(item.get_ref<std::string&>());
  });
}

}  // namespace vt::ref_intel::detail
