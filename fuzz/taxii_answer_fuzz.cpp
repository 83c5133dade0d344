// Answer bodies of an outside TAXII server, as taxii-ingest reads them: the JSON reader with its
// depth and duplicate rules, the collections document and the objects envelope. Whatever the
// bytes, reading ends in bounded time and memory, and a read page is what gets stored.
#include "engine/taxii/fetch.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = vt::taxii::parse_taxii_body("http://fuzz.example/", body);
  if (!value) {
    return 0;
  }
  (void)vt::taxii::read_collection_list(*value);
  (void)vt::taxii::read_collection(*value);
  auto page = vt::taxii::read_objects_page(*value, "http://fuzz.example/");
  if (page) {
    for (const vt::taxii::PulledObject& o : page->objects) {
      // The stored text reads back as the same object.
      auto again = vt::taxii::parse_taxii_body("http://fuzz.example/", o.raw);
      if (!again || !again->is_object()) {
        std::abort();
      }
    }
    if (page->next && page->next->empty()) {
      std::abort();
    }
  }
  return 0;
}
