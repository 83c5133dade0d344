#pragma once

#include <array>
#include <string_view>

namespace vt::ioc {

// Hosts whose links are page furniture or reference material, never indicators: structured
// data vocabulary, tag manager, real-user-monitoring beacon, comment widget, and two OS
// documentation hosts. Each covers itself and every name below it.
inline constexpr std::array<std::string_view, 6> k_noise_url_domains{
    "schema.org",         "googletagmanager.com", "cloudflareinsights.com",
    "disqus.com",         "learn.microsoft.com",  "docs.microsoft.com",
};

// Substrings of a lower-cased path that mark a site's own assets.
inline constexpr std::array<std::string_view, 8> k_asset_path_parts{
    "/wp-content/", "/wp-includes/", "/themes/", "/assets/", "/static/", "/images/", "/img/", "/fonts/",
};

// Endings of a lower-cased path that mark a static file.
inline constexpr std::array<std::string_view, 13> k_static_file_extensions{
    ".css", ".js", ".jpg", ".jpeg", ".png", ".gif", ".svg", ".webp", ".woff", ".woff2", ".ttf", ".ico", ".map",
};

}  // namespace vt::ioc
