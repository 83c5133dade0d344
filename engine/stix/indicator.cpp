#include "engine/stix/indicator.hpp"

#include "engine/stix/common.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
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
  // `,"key":` in one append; the keys are our own short constants, with nothing to escape.
  void name(std::string_view key) {
    char text[32];
    size_t n = 0;
    if (!m_first) {
      text[n++] = ',';
    }
    m_first = false;
    text[n++] = '"';
    key = key.substr(0, sizeof text - 4);
    std::memcpy(text + n, key.data(), key.size());
    n += key.size();
    text[n++] = '"';
    text[n++] = ':';
    m_out.append(text, n);
  }
  std::string& m_out;
  bool m_first = true;
};

// The JSON escape of one ASCII byte that cannot stand as it is, as nlohmann writes it.
void append_escape(std::string& out, unsigned char c) {
  static constexpr char k_hex[] = "0123456789abcdef";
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
    default: {
      const char u[6] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 15]};
      out.append(u, sizeof u);
    }
  }
}

// Printable ASCII but the quote and the backslash: bytes a JSON string holds as they are.
constexpr auto k_plain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    t[static_cast<size_t>(c)] = c != '"' && c != '\\';
  }
  return t;
}();

// True when none of the eight bytes at `p` is below 0x20, at or above 0x80, '"' or '\\'.
bool plain_word(const char* p) {
  constexpr uint64_t k_ones = 0x0101010101010101ULL;
  constexpr uint64_t k_highs = 0x8080808080808080ULL;
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  auto has_zero = [&](uint64_t v) { return (v - k_ones) & ~v & k_highs; };
  const uint64_t below_space = (x - k_ones * 0x20) & ~x & k_highs;
  return ((x & k_highs) | below_space | has_zero(x ^ (k_ones * '"')) | has_zero(x ^ (k_ones * '\\'))) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out += '"';
  bool rest_is_utf8 = false;  // set at the first non-ASCII byte, for everything after it
  size_t run = 0;             // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none of them needs a look of its own.
    while (i + 8 <= text.size() && plain_word(text.data() + i)) {
      i += 8;
    }
    if (i >= text.size()) {
      break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (k_plain[c]) {
      continue;
    }
    if (c >= 0x80) {
      if (!rest_is_utf8 && !text::is_valid_utf8(text.substr(i))) {
        out.resize(start);
        append_json_string(out, text::repair_utf8(text));  // valid now: this goes no deeper
        return;
      }
      rest_is_utf8 = true;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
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
