// Article text from anywhere: rule detection (YARA, Sigma with its YAML reads, Snort) must end,
// in bounded memory, and what it stores as Sigma must read as Sigma again.
#include "engine/rules/detect.hpp"
#include "engine/rules/sigma.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const vt::rules::FoundRule& rule : vt::rules::find_rules(text)) {
    if (rule.kind == vt::rules::ArtifactKind::sigma && !vt::rules::is_sigma_candidate(rule.content)) {
      __builtin_trap();
    }
  }
  return 0;
}
