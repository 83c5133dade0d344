#include "engine/stix/common.hpp"

#include <date/date.h>
#include <fmt/format.h>
#include <uuid/uuid.h>

namespace vt::stix {

std::string new_uuid_v4() {
  uuid_t id;
  // uuid_generate_random sets the version (4) and variant bits itself.
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

std::string new_stix_id(std::string_view type) {
  return fmt::format("{}--{}", type, new_uuid_v4());
}

std::string stix_timestamp(Timestamp t) {
  using namespace std::chrono;
  auto ms = floor<milliseconds>(t);
  auto day = floor<days>(ms);
  date::year_month_day ymd{day};
  date::hh_mm_ss<milliseconds> tod{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     tod.hours().count(), tod.minutes().count(), tod.seconds().count(),
                     tod.subseconds().count());
}

}  // namespace vt::stix
