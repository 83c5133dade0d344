// URLhaus answer bodies from anywhere: each of the three readers must end, and a decoded answer
// must map to a record.
#include "engine/enrich/urlhaus_answer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto r = vt::enrich::decode_url_resp(bytes)) {
    (void)vt::enrich::urlhaus_result(*r);
  }
  if (auto r = vt::enrich::decode_host_resp(bytes)) {
    (void)vt::enrich::urlhaus_result(*r);
  }
  if (auto r = vt::enrich::decode_payload_resp(bytes)) {
    (void)vt::enrich::urlhaus_result(*r);
  }
  return 0;
}
