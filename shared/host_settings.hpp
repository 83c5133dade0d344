#pragma once

#include <string_view>

namespace vt::settings {

// Hosts whose pages get special treatment. They are settings of this build, kept together so a
// reader sees what each is for.

// Registered domain of the news site whose article pages are fetched one at a time, after a
// pause and with bounded retries (it answers bursts with 429/503).
inline constexpr std::string_view k_guarded_news_domain = "bleepingcomputer.com";

// Host suffix of the security magazine whose feeds carry URLs as titles; their items get the
// magazine's name as source.
inline constexpr std::string_view k_security_magazine_host_suffix = "infosecurity-magazine.com";

}  // namespace vt::settings
