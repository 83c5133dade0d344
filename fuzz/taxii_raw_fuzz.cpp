// Stored raw texts as the objects route serves them: the fast way (simdjson, copying text that
// is already in sorted compact form) must write exactly what the tree's way writes, for any
// bytes, and never fail.
#include "engine/taxii/raw_objects.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string fast;
  std::string tree;
  vt::taxii::append_normalised_raw(fast, raw);
  vt::taxii::append_normalised_raw_by_tree(tree, raw);
  if (fast != tree) {
    std::abort();
  }
  // What is served is itself in the form the fast way copies.
  std::string again;
  vt::taxii::append_normalised_raw(again, fast);
  if (again != fast) {
    std::abort();
  }
  return 0;
}
