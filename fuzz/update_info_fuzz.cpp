// Release documents from anywhere: the reader must end, in bounded memory, and what it accepts
// must compare and give its download host without fault.
#include "viewer/core/app_state.hpp"
#include "viewer/core/update_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto info = vt::viewer::parse_update_info(bytes);
  if (info) {
    (void)vt::viewer::compare_versions(vt::viewer::k_viewer_version, info->version);
    (void)vt::viewer::https_host(info->download_url);
  }
  (void)vt::viewer::compare_versions(bytes, vt::viewer::k_viewer_version);
  return 0;
}
