#include "shared/strict_json.hpp"

#include <vector>

namespace vt::strict_json {
namespace {

using nlohmann::json;

// Builds the same tree as nlohmann's own DOM parser, but stops at a duplicated key instead of
// silently keeping the last value, bounds the nesting, and leaves out what `keep` refuses (such
// values are still read and checked, just not stored).
class StrictDomSax {
 public:
  StrictDomSax(const DuplicatePolicy& rejects, size_t max_depth, const KeepPolicy& keep)
      : m_rejects(rejects), m_max_depth(max_depth), m_keep(keep) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t&) {
    m_error = "binary values are not JSON";
    return false;
  }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    if (m_skip > 0) {
      return true;
    }
    if (m_keep) {
      m_path.push_back(k);
      bool kept = m_keep(m_path);
      m_path.pop_back();
      if (!kept) {
        m_slot = nullptr;
        return true;
      }
      m_pending = k;
    }
    auto& members = m_stack.back()->get_ref<json::object_t&>();
    auto [it, inserted] = members.try_emplace(std::move(k), nullptr);
    if (!inserted) {
      if (!m_rejects || m_rejects(m_stack.size(), it->first)) {
        m_error = fmt::format("duplicate field `{}`", it->first);
        return false;
      }
      it->second = nullptr;
    }
    m_slot = &it->second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    m_error = parse_error_text(ex);
    return false;
  }

  json& root() { return m_root; }
  const std::string& error() const { return m_error; }

 private:
  // Whether the value now arriving is stored; decides array elements with the policy (the
  // members of an object were decided at their key).
  bool arriving_kept() {
    if (m_skip > 0) {
      return false;
    }
    if (m_stack.empty()) {
      return true;
    }
    if (!m_stack.back()->is_array()) {
      return m_slot != nullptr;
    }
    if (!m_keep) {
      return true;
    }
    m_path.emplace_back("[]");
    bool kept = m_keep(m_path);
    m_path.pop_back();
    m_pending = "[]";
    return kept;
  }

  bool open(json container) {
    if (m_max_depth != 0 && m_open >= m_max_depth) {
      m_error = fmt::format("recursion limit exceeded (more than {} levels)", m_max_depth);
      return false;
    }
    ++m_open;
    if (!arriving_kept()) {
      ++m_skip;
      return true;
    }
    if (!m_stack.empty() && m_keep) {
      m_path.push_back(m_pending);
    }
    m_stack.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    --m_open;
    if (m_skip > 0) {
      --m_skip;
      return true;
    }
    m_stack.pop_back();
    if (!m_stack.empty() && m_keep) {
      m_path.pop_back();
    }
    return true;
  }

  template <typename V>
  bool put(V&& v) {
    if (arriving_kept()) {
      place(json(std::forward<V>(v)));
    }
    return true;
  }

  // Where the next value goes: the root, the end of the open array or the slot of the last key.
  json* place(json v) {
    if (m_stack.empty()) {
      m_root = std::move(v);
      return &m_root;
    }
    json& top = *m_stack.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *m_slot = std::move(v);
    return m_slot;
  }

  const DuplicatePolicy& m_rejects;
  size_t m_max_depth;
  const KeepPolicy& m_keep;
  json m_root;
  std::vector<json*> m_stack;       // the stored containers now open
  std::vector<std::string> m_path;  // the key or "[]" under which each of them but the root sits
  std::string m_pending;            // that of the value now arriving
  json* m_slot = nullptr;           // the last key's slot; none when its value is left out
  size_t m_open = 0;                // containers now open, stored or not
  size_t m_skip = 0;                // of them, those inside a value left out
  std::string m_error;
};

}  // namespace

Result<nlohmann::json> parse_strict(std::string_view text, const DuplicatePolicy& rejects, size_t max_depth,
                                    const KeepPolicy& keep) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error("expected value at line 1 column 1 (byte-order mark)", ErrorKind::parse);
  }
  // nlohmann checks UTF-8 inside strings, and outside them any non-ASCII byte is a syntax error.
  StrictDomSax sax(rejects, max_depth, keep);
  bool ok = false;
  try {
    ok =
        nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return Error(e.what(), ErrorKind::parse);
  }
  if (!ok) {
    return Error(sax.error().empty() ? std::string("invalid JSON") : sax.error(), ErrorKind::parse);
  }
  return std::move(sax.root());
}

std::string parse_error_text(const std::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    if (size_t end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  return std::string(what);
}

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const nlohmann::json& value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe(value), expected), ErrorKind::parse);
}

}  // namespace vt::strict_json
