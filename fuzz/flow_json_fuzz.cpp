// The attack-flow text from the database: the strict reader must end, in bounded memory, and
// whatever it accepts must draw, so the card texts and the evidence highlighting run on it too.
#include "viewer/core/attack_flow.hpp"
#include "viewer/core/flow_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto flow = vt::viewer::parse_flow_json(bytes);
  if (!flow) {
    return 0;
  }
  for (size_t i = 0; i < flow->size(); ++i) {
    const vt::viewer::UiFlowNode& node = (*flow)[i];
    (void)vt::viewer::flow_card_heading(node, i);
    (void)vt::viewer::flow_card_title(node);
    (void)vt::viewer::flow_card_terms_line(node);
    if (node.confidence) {
      (void)vt::viewer::confidence_bar(*node.confidence);
    }
    if (node.evidence) {
      for (const auto& snippet : *node.evidence) {
        (void)vt::viewer::highlight_runs(snippet.sentence, snippet.matched_terms);
      }
    }
  }
  return 0;
}
