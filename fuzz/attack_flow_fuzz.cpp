// Article text from anywhere: the attack-flow builder must end, keep the step invariants, and
// write flow_json that a JSON reader accepts.
#include "engine/attack_flow/attack_flow.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto steps = vt::attack_flow::find_attack_flow_steps(text);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].order != i + 1 || steps[i].matched_terms.empty() || steps[i].evidence.size() > 2) {
      std::abort();
    }
    for (const auto& e : steps[i].evidence) {
      if (e.matched_terms.empty()) {
        std::abort();
      }
    }
  }
  auto parsed = nlohmann::json::parse(vt::attack_flow::flow_to_json(steps), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != steps.size()) {
    std::abort();
  }
  return 0;
}
