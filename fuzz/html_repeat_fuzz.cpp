// Hostile pages are mostly one piece of markup many times over. The input is a repeat count
// (two bytes), then head, piece and tail separated by 0x01 bytes; the page is head + piece x
// count + tail, at most 1 MB. The readers over it must stay within libFuzzer's time and memory
// limits (run with -timeout=5 -rss_limit_mb=1024): what is quadratic shows at this size.
#include "engine/feeds/site_rules.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/host_settings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t k_max_page = 1024 * 1024;
  if (size < 3) {
    return 0;
  }
  size_t count = static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t a = std::min(rest.find('\x01'), rest.size());
  std::string_view head = rest.substr(0, a);
  rest.remove_prefix(std::min(a + 1, rest.size()));
  size_t b = std::min(rest.find('\x01'), rest.size());
  std::string_view piece = rest.substr(0, b);
  std::string_view tail = rest.substr(std::min(b + 1, rest.size()));

  std::string page(head);
  if (!piece.empty()) {
    count = std::min(count * 16, (k_max_page - std::min(page.size(), k_max_page)) / piece.size());
    page.reserve(page.size() + count * piece.size() + tail.size());
    for (size_t i = 0; i < count; ++i) {
      page.append(piece);
    }
  }
  page.append(tail);
  (void)vt::summarizer::html_to_article_text(page);
  (void)vt::feeds::extract_article_text(vt::settings::k_site_rule_news_host, page);
  return 0;
}
