// VirusTotal answer bodies from anywhere: the reader must end with an outcome, never crash.
#include "engine/enrich/vt_provider.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first byte picks the type, whose date members differ.
  std::string_view type = !bytes.empty() && (bytes.front() & 1) ? "ip" : "sha256";
  (void)vt::enrich::read_vt_answer(type, bytes);
  return 0;
}
