/*
 * Builds STIX comparison patterns around a quoted constant; both public functions send the value
 * through one escaping pass, so the bare and the bracketed form agree.
 */
#include "engine/stix/pattern.hpp"

namespace vt::stix {
namespace {

// Appends the escaped value; runs without a backslash or a quote are copied whole.
void append_escaped_value(std::string& out, std::string_view value) {
  size_t run = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' || value[i] == '\'') {
      out.append(value.data() + run, i - run);
      out += '\\';
      // The next run starts at the special character itself, which is thus copied after its
      // backslash: a'b goes out as a, a backslash, then 'b.
      run = i;
    }
  }
  out.append(value.data() + run, value.size() - run);
}

}  // namespace

std::string escape_stix_pattern_value(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  append_escaped_value(out, value);
  return out;
}

std::string comparison_pattern(std::string_view object_path, std::string_view value) {
  std::string out;
  out.reserve(object_path.size() + value.size() + 16);
  out += '[';
  out += object_path;
  out += " = '";
  append_escaped_value(out, value);
  out += "']";
  return out;
}

}  // namespace vt::stix
