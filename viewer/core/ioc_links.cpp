/*
 * Matches IOC rows against the filter text and builds lookup links, with the IOC's value encoded
 * before it enters the path.
 */
#include "viewer/core/ioc_links.hpp"

#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::viewer {

std::string ioc_filter_needle(std::string_view filter) {
  return text::to_lower(text::trim_ws(filter));
}

// The needle must come from `ioc_filter_needle`: the row's text is lower-cased here but the needle
// is not, so a capital letter in it would never match. "12" finds item 312 as well.
bool ioc_matches_filter(std::string_view needle, const UiIocRow& row) {
  if (needle.empty()) {
    return true;
  }
  return text::to_lower(row.value).find(needle) != std::string::npos ||
         text::to_lower(row.type).find(needle) != std::string::npos ||
         std::to_string(row.item_id).find(needle) != std::string::npos;
}

std::string encode_path_segment(std::string_view value) {
  // "." and ".." alone would be read as "this" and "parent" folder.
  if (value == "." || value == "..") {
    return value.size() == 1 ? "%2E" : "%2E%2E";
  }
  std::string out;
  out.reserve(value.size());
  // Going byte by byte as `unsigned char` keeps values above 127 positive, so each gives two hex
  // digits: "/" becomes "%2F", and "é" in UTF-8 becomes "%C3%A9".
  for (unsigned char c : value) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::optional<std::string> ioc_lookup_url(std::string_view base, std::string_view type,
                                          std::string_view value) {
  std::string_view prefix;
  if (type == "ip") {
    prefix = "/gui/ip-address/";
  } else if (type == "md5" || type == "sha1" || type == "sha256") {
    prefix = "/gui/file/";
  } else if (type == "domain") {
    prefix = "/gui/domain/";
  } else {
    return std::nullopt;
  }
  return fmt::format("{}{}{}", base, prefix, encode_path_segment(value));
}

}  // namespace vt::viewer
