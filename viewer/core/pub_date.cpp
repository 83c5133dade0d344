/*
 * Brings publication times from varied sources to one UTC text form, falling back to the caller's
 * clock when the text cannot be read.
 */
#include "viewer/core/pub_date.hpp"

#include "engine/net/dates.hpp"
#include "shared/text.hpp"

#include <date/date.h>

namespace vt::viewer {

std::string utc_seconds_text(Timestamp t) {
  // `floor` goes to the earlier second even before 1970, where a plain cast would round towards
  // zero.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  return date::format("%Y-%m-%dT%H:%M:%SZ", seconds);
}

std::string normalise_pub_date(std::string_view text, Timestamp now) {
  std::string candidate(text);
  while (!candidate.empty() && (candidate.back() == ' ' || candidate.back() == '\t' ||
                                candidate.back() == '\r' || candidate.back() == '\n')) {
    candidate.pop_back();
  }
  // "UTC" as the zone is read as "Z".
  if (candidate.size() > 3 && text::iends_with_ascii(candidate, "utc")) {
    // "2024-05-01T10:00:00UTC" becomes "2024-05-01T10:00:00Z".
    candidate.replace(candidate.size() - 3, 3, "Z");
  }
  std::optional<net::ParsedTime> parsed = net::parse_rfc3339(candidate);
  return utc_seconds_text(parsed ? parsed->utc : now);
}

}  // namespace vt::viewer
