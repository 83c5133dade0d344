// Rule text from anywhere: the indicator scan must end in linear time, and its two hand-written
// scanners must find exactly what their patterns find.
#include "engine/rules/rule_ioc_scan.hpp"
#include "engine/rules/rule_iocs.hpp"
#include "shared/regex.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<vt::ioc::scan::Span> spans(const vt::Regex& re, std::string_view text) {
  std::vector<vt::ioc::scan::Span> out;
  for (const vt::Match& m : re.find_all(text)) {
    out.emplace_back(m.start(), m.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vt::rules::extract_rule_text_iocs(text);
  // The domain pattern itself is quadratic, so the comparison runs on short inputs only.
  if (size <= 2048) {
    static const vt::Regex domain = vt::Regex::fixed(R"((?i)\b([a-z0-9][a-z0-9\-]{0,62}\.)+[a-z]{2,}\b)");
    static const vt::Regex email = vt::Regex::fixed(R"((?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)");
    if (vt::rules::domain_matches(text) != spans(domain, text) ||
        vt::rules::email_matches(text) != spans(email, text)) {
      std::abort();
    }
  }
  return 0;
}
