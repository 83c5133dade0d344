// The release document's reader. It reads the JSON events as they come instead of building a
// tree: the document's own four values are kept, everything else is only checked for being
// well-formed, so a large or deeply nested document costs time in proportion to its size and
// next to no memory.

#include "shared/strict_json.hpp"
#include "viewer/core/update_check.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <vector>

namespace vt::viewer {
namespace {

using nlohmann::json;

enum class Field { version, download_url, changelog_url, notes, other };

constexpr std::string_view k_field_names[] = {"version", "download_url", "changelog_url", "notes"};

class UpdateInfoSax {
 public:
  bool null() { return value(nullptr, "null"); }
  bool boolean(bool) { return value(nullptr, "boolean"); }
  bool number_integer(json::number_integer_t) { return value(nullptr, "integer"); }
  bool number_unsigned(json::number_unsigned_t) { return value(nullptr, "integer"); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(nullptr, "floating point"); }
  bool string(json::string_t& s) { return value(&s, "string"); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() {
    if (m_depth == 1 && !m_root_object && m_index != 4) {
      return fail(fmt::format("invalid length {}, expected an array of 4 values", m_index));
    }
    return close();
  }
  bool key(json::string_t& k) {
    if (m_depth == 1) {
      m_keys.push_back({std::hash<std::string_view>{}(k), m_key_text.size(), k.size()});
      m_key_text += k;
      m_field = Field::other;
      for (size_t i = 0; i < 4; ++i) {
        if (k == k_field_names[i]) {
          m_field = static_cast<Field>(i);
        }
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(strict_json::parse_error_text(ex));
  }

  Result<UpdateInfo> finish() {
    if (!m_error.empty()) {
      return Error(m_error, ErrorKind::parse);
    }
    if (auto twice = duplicate_key()) {
      return Error(fmt::format("duplicate field `{}`", *twice), ErrorKind::parse);
    }
    if (!m_version || !m_download_url) {
      return Error(fmt::format("missing field `{}`", m_version ? "download_url" : "version"),
                   ErrorKind::parse);
    }
    return UpdateInfo{std::move(*m_version), std::move(*m_download_url), std::move(m_changelog_url),
                      std::move(m_notes)};
  }

 private:
  struct Key {
    size_t hash;
    size_t offset;
    size_t size;
  };

  std::string_view key_text(const Key& k) const {
    return std::string_view(m_key_text).substr(k.offset, k.size);
  }

  // A key of the document given twice. The keys are sorted by hash once the text is read: a
  // hash set would cost a cache miss per key on a document of many keys.
  std::optional<std::string> duplicate_key() {
    std::sort(m_keys.begin(), m_keys.end(), [this](const Key& a, const Key& b) {
      return a.hash != b.hash ? a.hash < b.hash : key_text(a) < key_text(b);
    });
    for (size_t i = 1; i < m_keys.size(); ++i) {
      if (m_keys[i].hash == m_keys[i - 1].hash && key_text(m_keys[i]) == key_text(m_keys[i - 1])) {
        return std::string(key_text(m_keys[i]));
      }
    }
    return std::nullopt;
  }

  bool fail(std::string message) {
    if (m_error.empty()) {
      m_error = std::move(message);
    }
    return false;
  }

  // Which field a value at the document's own level fills (other for a skipped key); none
  // inside a skipped value. A fifth element of the array form fails.
  bool slot(std::optional<Field>& field) {
    field.reset();
    if (m_depth != 1) {
      return true;
    }
    if (m_root_object) {
      field = m_field;
      return true;
    }
    if (m_index >= 4) {
      return fail("invalid length, expected an array of 4 values");
    }
    field = static_cast<Field>(m_index++);
    return true;
  }

  Error type_error(Field field, std::string_view kind) const {
    return Error(fmt::format("{}: invalid type: {}, expected a string",
                             k_field_names[static_cast<size_t>(field)], kind));
  }

  bool value(json::string_t* s, std::string_view kind) {
    if (m_depth == 0) {
      return fail(fmt::format("invalid type: {}, expected an UpdateInfo object", kind));
    }
    std::optional<Field> field;
    if (!slot(field)) {
      return false;
    }
    if (!field || *field == Field::other) {
      return true;
    }
    const bool optional = *field == Field::changelog_url || *field == Field::notes;
    if (s == nullptr && !(optional && kind == "null")) {
      return fail(type_error(*field, kind).message());
    }
    std::optional<std::string> text = s != nullptr ? std::optional<std::string>(std::move(*s)) : std::nullopt;
    switch (*field) {
      case Field::version:
        m_version = std::move(text);
        break;
      case Field::download_url:
        m_download_url = std::move(text);
        break;
      case Field::changelog_url:
        m_changelog_url = std::move(text);
        break;
      case Field::notes:
        m_notes = std::move(text);
        break;
      case Field::other:
        break;
    }
    return true;
  }

  bool open(bool object) {
    if (m_depth == 0) {
      m_root_object = object;
    } else {
      std::optional<Field> field;
      if (!slot(field)) {
        return false;
      }
      if (field && *field != Field::other) {
        return fail(type_error(*field, object ? "map" : "sequence").message());
      }
    }
    ++m_depth;
    return true;
  }

  bool close() {
    --m_depth;
    return true;
  }

  size_t m_depth = 0;
  bool m_root_object = true;
  Field m_field = Field::other;
  size_t m_index = 0;       // next element of the array form
  std::vector<Key> m_keys;  // the document's own keys, their text one after another in m_key_text
  std::string m_key_text;
  std::optional<std::string> m_version;
  std::optional<std::string> m_download_url;
  std::optional<std::string> m_changelog_url;
  std::optional<std::string> m_notes;
  std::string m_error;
};

}  // namespace

Result<UpdateInfo> parse_update_info(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) {
    return Error("expected value at line 1 column 1 (byte-order mark)", ErrorKind::parse);
  }
  UpdateInfoSax sax;
  try {
    // Strict: the whole text must be the one value, with only JSON white space around it.
    (void)json::sax_parse(body.begin(), body.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return Error(e.what(), ErrorKind::parse);
  }
  return sax.finish();
}

}  // namespace vt::viewer
