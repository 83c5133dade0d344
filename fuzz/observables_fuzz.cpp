// Article text from anywhere: observable extraction and behaviour inference must end, keep
// their bounds, and never fail.
#include "engine/observables/behaviours.hpp"
#include "engine/observables/observables.hpp"
#include "shared/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Extraction runs first and its list feeds the inference, so one input exercises both; a broken
// bound in either aborts, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto observables = vt::observables::extract_observables(text);
  for (const auto& o : observables) {
    // Value length counts bytes, so 3 and 260 pass while 2 and 261 abort; evidence must be valid
    // UTF-8 even when the input is not.
    if (o.value.size() < 3 || o.value.size() > 260 || vt::text::char_count(o.evidence) > 323 ||
        !vt::text::is_valid_utf8(o.evidence)) {
      std::abort();
    }
  }
  for (const auto& b : vt::observables::infer_behaviors(text, observables)) {
    // Both ends are inclusive: 45 and 100 pass, 44 aborts. The f suffixes matter for a float
    // confidence, since 0.45f is slightly below the double 0.45.
    if (b.score < 45 || b.score > 100 || b.confidence < 0.45f || b.confidence > 0.95f ||
        vt::text::char_count(b.evidence) > 903) {
      std::abort();
    }
  }
  return 0;
}
