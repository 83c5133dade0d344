#include "engine/stix/indicator.hpp"

#include "engine/stix/common.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <utility>

namespace vt::stix {

namespace {

void put_text(nlohmann::json& object, const char* key, const std::string& value) {
  if (!value.empty()) {
    object[key] = value;
  }
}

void put_text(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) {
    put_text(object, key, *value);
  }
}

// Members of the text writer, kept in the byte order of their names as the tree keeps them.
class MemberWriter {
 public:
  explicit MemberWriter(std::string& out) : m_out(out) { m_out += '{'; }
  void text(std::string_view key, std::string_view value) {
    if (!value.empty()) {
      name(key);
      append_json_string(m_out, value);
    }
  }
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      text(key, *value);
    }
  }
  // Written whenever present, empty text included (the custom first_seen property).
  void present_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      name(key);
      append_json_string(m_out, *value);
    }
  }
  void list(std::string_view key, const std::vector<std::string>& values) {
    if (values.empty()) {
      return;
    }
    name(key);
    m_out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) {
        m_out += ',';
      }
      append_json_string(m_out, values[i]);
    }
    m_out += ']';
  }
  void integer(std::string_view key, const std::optional<int64_t>& value) {
    if (value) {
      name(key);
      fmt::format_to(std::back_inserter(m_out), "{}", *value);
    }
  }
  void finish() { m_out += '}'; }

 private:
  void name(std::string_view key) {
    if (!m_first) {
      m_out += ',';
    }
    m_first = false;
    m_out += '"';
    m_out += key;  // our own constants: nothing to escape
    m_out += "\":";
  }
  std::string& m_out;
  bool m_first = true;
};

void append_escaped(std::string& out, std::string_view valid) {
  static constexpr char k_hex[] = "0123456789abcdef";
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < valid.size(); ++i) {
    auto c = static_cast<unsigned char>(valid[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.append(valid.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += k_hex[c >> 4];
        out += k_hex[c & 15];
    }
  }
  out.append(valid.substr(run));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (text::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, text::repair_utf8(text));
  }
  out += '"';
}

void append_indicator_json(std::string& out, const Indicator& indicator) {
  MemberWriter w(out);
  w.integer("confidence", indicator.confidence);
  w.text("created", indicator.created);
  w.optional_text("description", indicator.description);
  w.present_text("first_seen", indicator.first_seen);
  w.text("id", indicator.id);
  w.list("labels", indicator.labels);
  w.text("modified", indicator.modified);
  w.optional_text("name", indicator.name);
  w.text("pattern", indicator.pattern);
  w.text("pattern_type", indicator.pattern_type);
  w.text("spec_version", "2.1");
  w.text("type", "indicator");
  w.text("valid_from", indicator.valid_from);
  w.finish();
}

nlohmann::json indicator_json(const Indicator& indicator) {
  // A plain json object keeps its members sorted by name, which is the order wanted.
  nlohmann::json object = nlohmann::json::object();
  object["type"] = "indicator";
  object["spec_version"] = "2.1";
  put_text(object, "id", indicator.id);
  put_text(object, "created", indicator.created);
  put_text(object, "modified", indicator.modified);
  put_text(object, "valid_from", indicator.valid_from);
  put_text(object, "pattern", indicator.pattern);
  put_text(object, "pattern_type", indicator.pattern_type);
  put_text(object, "name", indicator.name);
  put_text(object, "description", indicator.description);
  if (!indicator.labels.empty()) {
    object["labels"] = indicator.labels;
  }
  if (indicator.confidence) {
    object["confidence"] = *indicator.confidence;
  }
  if (indicator.first_seen) {
    object["first_seen"] = *indicator.first_seen;
  }
  return object;
}

nlohmann::ordered_json bundle_json(std::vector<nlohmann::json> objects) {
  nlohmann::ordered_json bundle = nlohmann::ordered_json::object();
  bundle["type"] = "bundle";
  bundle["id"] = new_stix_id("bundle");
  if (!objects.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (nlohmann::json& o : objects) {
      // The ordered copy takes the members in the sorted order the plain object holds them.
      list.push_back(nlohmann::ordered_json(std::move(o)));
    }
    bundle["objects"] = std::move(list);
  }
  return bundle;
}

}  // namespace vt::stix
