#pragma once

// What every STIX 2.1 object carries: an identifier and its timestamps.

#include "shared/time.hpp"

#include <string>
#include <string_view>

namespace vt::stix {

// A random (version 4) UUID in lower-case hyphenated form, 36 characters.
std::string new_uuid_v4();

// "{type}--{new_uuid_v4()}", the identifier of a new object of that type.
std::string new_stix_id(std::string_view type);

// The STIX timestamp form of a time, in UTC with exactly millisecond precision:
// YYYY-MM-DDTHH:MM:SS.sssZ (the sub-millisecond part is cut off, not rounded).
std::string stix_timestamp(Timestamp t);

}  // namespace vt::stix
