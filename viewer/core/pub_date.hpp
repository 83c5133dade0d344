#pragma once

#include "shared/time.hpp"

#include <string>
#include <string_view>

namespace vt::viewer {

// The list form of a publication time: RFC 3339 text ("T", "t" or a blank between date and
// time; zone "Z", a numeric offset or "UTC" in any case; trailing white space allowed) as UTC
// whole seconds "YYYY-MM-DDTHH:MM:SSZ". Text that does not read so (no zone, RFC 2822, ...)
// becomes `now` in the same form.
std::string normalise_pub_date(std::string_view text, Timestamp now);

// "YYYY-MM-DDTHH:MM:SSZ" of an instant, the fraction of a second cut off.
std::string utc_seconds_text(Timestamp t);

}  // namespace vt::viewer
