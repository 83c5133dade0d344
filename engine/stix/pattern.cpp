#include "engine/stix/pattern.hpp"

namespace vt::stix {

std::string escape_stix_pattern_value(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    if (c == '\\' || c == '\'') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string comparison_pattern(std::string_view object_path, std::string_view value) {
  std::string out;
  out.reserve(object_path.size() + value.size() + 10);
  out += '[';
  out += object_path;
  out += " = '";
  out += escape_stix_pattern_value(value);
  out += "']";
  return out;
}

}  // namespace vt::stix
