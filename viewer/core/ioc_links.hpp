#pragma once

// The IOC page's filter and its lookup links to the VirusTotal web interface.

#include "viewer/core/rows.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vt::viewer {

// The web interface the lookup links point at; VORNE_TI_VT_WEB_BASE replaces it.
inline constexpr std::string_view k_vt_web_base = "https://www.virustotal.com";

// The filter text as the table compares it: trimmed and lower-cased.
std::string ioc_filter_needle(std::string_view filter);

// True when the needle is empty or is part of the lower-cased value, the lower-cased type or the
// item id in decimal.
bool ioc_matches_filter(std::string_view needle, const UiIocRow& row);

// The value percent-encoded as one path segment: only letters, digits, "-", ".", "_", "~" and
// ":" stay ("." and ".." alone are encoded too), so text taken from an article cannot change the link's path,
// query or fragment.
std::string encode_path_segment(std::string_view value);

// The lookup page of an "ip", "md5", "sha1", "sha256" or "domain" IOC (type compared exactly);
// none for any other type.
std::optional<std::string> ioc_lookup_url(std::string_view base, std::string_view type,
                                          std::string_view value);

}  // namespace vt::viewer
