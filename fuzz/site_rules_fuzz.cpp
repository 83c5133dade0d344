// Article text by site rules; the first byte picks the site-rule news host or another page.
#include "engine/feeds/site_rules.hpp"
#include "shared/host_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::optional<std::string_view> domain;
  if ((data[0] & 1) != 0) {
    domain = vt::settings::k_site_rule_news_host;
  } else if ((data[0] & 2) != 0) {
    domain = "example.com";
  }
  std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)vt::feeds::extract_article_text(domain, page);
  return 0;
}
