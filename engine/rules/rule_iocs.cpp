#include "engine/rules/rule_iocs.hpp"

#include "engine/ioc/scan.hpp"
#include "engine/rules/rule_ioc_scan.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <unordered_map>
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

  // Stable sort by (type, lower-cased value) done as grouping: hits with equal keys keep their
  // found order inside their group, and only the distinct keys are sorted, so a text that
  // repeats one indicator many times costs no more than hashing it.
  std::unordered_map<std::string, size_t> group_of;
  std::vector<std::pair<std::string, std::vector<size_t>>> groups;  // key, members in found order
  for (size_t i = 0; i < hits.size(); ++i) {
    std::string key(1, static_cast<char>(hits[i].type));
    key += text::to_lower(hits[i].value);
    auto [it, added] = group_of.try_emplace(std::move(key), groups.size());
    if (added) {
      groups.push_back({it->first, {}});
    }
    groups[it->second].second.push_back(i);
  }
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) {
    order[g] = g;
  }
  // The type byte leads the key, so byte order of keys is type order, then value order.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return groups[a].first < groups[b].first; });
  std::vector<IocHit> out;
  out.reserve(groups.size());
  for (size_t g : order) {
    for (size_t i : groups[g].second) {
      // Values that differ only in ASCII case share a key, so the hit kept before is in
      // the same group whenever it can equal this one.
      if (!out.empty() && out.back().type == hits[i].type &&
          text::iequals_ascii(out.back().value, hits[i].value)) {
        continue;
      }
      out.push_back(std::move(hits[i]));
    }
  }
  return out;
}

}  // namespace vt::rules
