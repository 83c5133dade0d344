#include "engine/rules/rule_iocs.hpp"

#include "engine/ioc/scan.hpp"
#include "engine/rules/rule_ioc_scan.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <utility>

namespace vt::rules {

namespace {

using ioc::IocType;
using ioc::scan::Span;

constexpr size_t k_max_domain_bytes = 253;

// These three cost constant work per start position, so the engine runs them as written.
const Regex& ip_re() {
  static const Regex re = Regex::fixed(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)");
  return re;
}
const Regex& url_re() {
  static const Regex re = Regex::fixed(R"((?i)\bhttps?://[^\s'"<>]+)");
  return re;
}
const Regex& cve_re() {
  static const Regex re = Regex::fixed(R"((?i)\bCVE-\d{4}-\d{3,7}\b)");
  return re;
}

void add_spans(std::vector<IocHit>& hits, IocType type, std::string_view text,
               const std::vector<Span>& spans) {
  for (const auto& [start, end] : spans) {
    hits.push_back({type, std::string(text.substr(start, end - start))});
  }
}

void add_regex(std::vector<IocHit>& hits, IocType type, std::string_view text, const Regex& re) {
  re.for_each(text, [&](const Match& m) {
    hits.push_back({type, std::string(m.str(text))});
    return true;
  });
}

}  // namespace

std::vector<IocHit> extract_rule_text_iocs(std::string_view text) {
  std::vector<IocHit> hits;
  for (const auto& [start, end] : domain_matches(text)) {
    if (end - start <= k_max_domain_bytes) {
      hits.push_back({IocType::domain, std::string(text.substr(start, end - start))});
    }
  }
  add_regex(hits, IocType::ip, text, ip_re());
  add_regex(hits, IocType::url, text, url_re());
  // (?i)\b[a-f0-9]{N}\b is the same set as the free-text digest pattern \b[a-fA-F0-9]{N}\b.
  auto digests = ioc::scan::digest_matches(text);
  add_spans(hits, IocType::md5, text, digests[0]);
  add_spans(hits, IocType::sha1, text, digests[1]);
  add_spans(hits, IocType::sha256, text, digests[2]);
  for (const auto& [start, end] : email_matches(text)) {
    hits.push_back({IocType::email, text::ascii_lower(text.substr(start, end - start))});
  }
  size_t cves = hits.size();
  add_regex(hits, IocType::cve, text, cve_re());
  for (size_t i = cves; i < hits.size(); ++i) {
    hits[i].value = text::ascii_upper(hits[i].value);
  }

  // Sort keys are computed once per hit; the sort is stable, so equal keys keep found order.
  std::vector<std::pair<std::string, IocHit>> keyed;
  keyed.reserve(hits.size());
  for (IocHit& h : hits) {
    std::string key = text::to_lower(h.value);
    keyed.emplace_back(std::move(key), std::move(h));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.type != b.second.type) {
      return a.second.type < b.second.type;
    }
    return a.first < b.first;
  });
  std::vector<IocHit> out;
  out.reserve(keyed.size());
  for (auto& [key, hit] : keyed) {
    if (!out.empty() && out.back().type == hit.type && text::iequals_ascii(out.back().value, hit.value)) {
      continue;
    }
    out.push_back(std::move(hit));
  }
  return out;
}

}  // namespace vt::rules
