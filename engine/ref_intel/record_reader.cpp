#include "engine/ref_intel/record_reader.hpp"

#include "shared/strict_json.hpp"

namespace vt::ref_intel::detail {

Error located(Error e, const std::string& where) {
  if (where.empty()) {
    return e;
  }
  return Error(fmt::format("{} at {}", e.message(), where), ErrorKind::parse);
}

Error Record::invalid_type_error(const json& v, std::string_view expected) {
  return strict_json::invalid_type(v, expected);
}

std::string Record::field_where(size_t i) const {
  if (m_where.empty()) {
    return std::string(m_names[i]);
  }
  return fmt::format("{}.{}", m_where, m_names[i]);
}

Result<Record> Record::open(const json& value, std::string_view type_name,
                            std::initializer_list<std::string_view> fields, ArrayForm form, std::string where) {
  Record r;
  r.m_names.assign(fields.begin(), fields.end());
  r.m_values.assign(fields.size(), nullptr);
  r.m_where = std::move(where);
  if (value.is_object()) {
    for (size_t i = 0; i < r.m_names.size(); ++i) {
      auto it = value.find(r.m_names[i]);
      if (it != value.end()) {
        r.m_values[i] = &*it;
      }
    }
    return r;
  }
  if (value.is_array() && form.allowed) {
    size_t n = value.size();
    if (n < form.min_values || n > r.m_names.size()) {
      std::string expected = form.min_values == r.m_names.size()
                                 ? fmt::format("struct {} with {} elements", type_name, r.m_names.size())
                                 : fmt::format("struct {} with {} to {} elements", type_name,
                                               form.min_values, r.m_names.size());
      return located(Error(fmt::format("invalid length {}, expected {}", n, expected), ErrorKind::parse),
                     r.m_where);
    }
    for (size_t i = 0; i < n; ++i) {
      r.m_values[i] = &value[i];
    }
    return r;
  }
  return located(invalid_type_error(value, fmt::format("struct {}", type_name)), r.m_where);
}

Error Record::missing(size_t i) const {
  return located(Error(fmt::format("missing field `{}`", m_names[i]), ErrorKind::parse), m_where);
}

Result<std::string> Record::text(size_t i) const {
  const json* v = m_values[i];
  if (v == nullptr) {
    return missing(i);
  }
  if (!v->is_string()) {
    return located(invalid_type_error(*v, "a string"), field_where(i));
  }
  return v->get_ref<const std::string&>();
}

Result<std::string> Record::text_or_empty(size_t i) const {
  if (m_values[i] == nullptr) {
    return std::string();
  }
  return text(i);
}

Result<std::optional<std::string>> Record::opt_text(size_t i) const {
  const json* v = m_values[i];
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>{};
  }
  if (!v->is_string()) {
    return located(invalid_type_error(*v, "a string"), field_where(i));
  }
  return std::optional<std::string>(v->get_ref<const std::string&>());
}

Result<std::optional<bool>> Record::opt_bool(size_t i) const {
  const json* v = m_values[i];
  if (v == nullptr || v->is_null()) {
    return std::optional<bool>{};
  }
  if (!v->is_boolean()) {
    return located(invalid_type_error(*v, "a boolean"), field_where(i));
  }
  return std::optional<bool>(v->get<bool>());
}

Result<std::vector<std::string>> Record::text_list(size_t i) const {
  return list<std::string>(i, [](const json& item, const std::string& where) -> Result<std::string> {
    if (!item.is_string()) {
      return located(strict_json::invalid_type(item, "a string"), where);
    }
    return item.get_ref<const std::string&>();
  });
}

}  // namespace vt::ref_intel::detail
