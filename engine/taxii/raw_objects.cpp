#include "engine/taxii/raw_objects.hpp"

#include "engine/stix/indicator.hpp"
#include "shared/strict_json.hpp"

#include <fmt/format.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <iterator>

namespace vt::taxii {
namespace {

constexpr size_t k_max_depth = 100;

// Writes an element as the tree would, or gives up (false) where the tree's output could
// differ: members out of byte order or repeated (the tree sorts them and keeps the last), and
// nesting past the limit.
bool write_compact(std::string& out, simdjson::dom::element e, size_t depth) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::OBJECT: {
      if (depth >= k_max_depth) {
        return false;
      }
      simdjson::dom::object object;
      if (e.get(object) != simdjson::SUCCESS) {
        return false;
      }
      out += '{';
      bool first = true;
      std::string_view previous;
      for (simdjson::dom::key_value_pair field : object) {
        if (!first && !(previous < field.key)) {
          return false;
        }
        if (!first) {
          out += ',';
        }
        first = false;
        previous = field.key;
        stix::append_json_string(out, field.key);
        out += ':';
        if (!write_compact(out, field.value, depth + 1)) {
          return false;
        }
      }
      out += '}';
      return true;
    }
    case element_type::ARRAY: {
      if (depth >= k_max_depth) {
        return false;
      }
      simdjson::dom::array array;
      if (e.get(array) != simdjson::SUCCESS) {
        return false;
      }
      out += '[';
      bool first = true;
      for (simdjson::dom::element item : array) {
        if (!first) {
          out += ',';
        }
        first = false;
        if (!write_compact(out, item, depth + 1)) {
          return false;
        }
      }
      out += ']';
      return true;
    }
    case element_type::STRING: {
      std::string_view text;
      if (e.get(text) != simdjson::SUCCESS) {
        return false;
      }
      stix::append_json_string(out, text);
      return true;
    }
    case element_type::INT64: {
      int64_t n = 0;
      if (e.get(n) != simdjson::SUCCESS) {
        return false;
      }
      fmt::format_to(std::back_inserter(out), "{}", n);
      return true;
    }
    case element_type::UINT64: {
      uint64_t n = 0;
      if (e.get(n) != simdjson::SUCCESS) {
        return false;
      }
      fmt::format_to(std::back_inserter(out), "{}", n);
      return true;
    }
    case element_type::DOUBLE: {
      double d = 0;
      if (e.get(d) != simdjson::SUCCESS) {
        return false;
      }
      out += nlohmann::json(d).dump();  // the tree's own number form
      return true;
    }
    case element_type::BOOL: {
      bool b = false;
      if (e.get(b) != simdjson::SUCCESS) {
        return false;
      }
      out += b ? "true" : "false";
      return true;
    }
    case element_type::NULL_VALUE:
      out += "null";
      return true;
  }
  return false;
}

}  // namespace

void append_normalised_raw_by_tree(std::string& out, std::string_view raw) {
  static const strict_json::DuplicatePolicy k_keep_last = [](size_t, std::string_view) { return false; };
  auto value = strict_json::parse_strict(raw, k_keep_last, k_max_depth);
  if (!value) {
    out += "{}";
    return;
  }
  out += value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_normalised_raw(std::string& out, std::string_view raw) {
  // One parser per thread keeps its buffers from row to row. Its own depth limit lies above
  // ours, so that nesting just past ours is refused by the walk and deeper nesting by it.
  thread_local simdjson::dom::parser parser;
  thread_local bool ready = !parser.allocate(64 * 1024, k_max_depth + 8);
  const size_t start = out.size();
  simdjson::dom::element root;
  if (ready && !raw.starts_with("\xEF\xBB\xBF") && !parser.parse(raw.data(), raw.size()).get(root) &&
      write_compact(out, root, 0)) {
    return;
  }
  out.resize(start);
  append_normalised_raw_by_tree(out, raw);
}

}  // namespace vt::taxii
