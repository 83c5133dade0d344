#pragma once

// Hand-written scanners that find exactly what two rule-text indicator patterns find:
//   domain: (?i)\b([a-z0-9][a-z0-9\-]{0,62}\.)+[a-z]{2,}\b
//   email:  (?i)\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b
// with PCRE2's UTF and UCP rules (caseless [a-z] also takes U+212A KELVIN SIGN and U+017F
// LATIN SMALL LETTER LONG S; \b is the Unicode word boundary), leftmost-first and
// non-overlapping. The patterns backtrack over every start in a long dotted run and go
// quadratic ("a.a.a.a..." with no ending); these run in one pass.

#include "engine/ioc/scan.hpp"

#include <string_view>
#include <vector>

namespace vt::rules {

// Matches of the domain pattern, left to right.
std::vector<ioc::scan::Span> domain_matches(std::string_view text);

// Matches of the email pattern, left to right.
std::vector<ioc::scan::Span> email_matches(std::string_view text);

}  // namespace vt::rules
