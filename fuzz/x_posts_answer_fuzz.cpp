// Search and timeline answers from anywhere: the reader must end in one pass, in memory that
// grows with what it keeps, and every post it keeps must have its id and text.
#include "engine/twitter/answers.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto answer = vt::twitter::read_posts_answer(bytes);
  if (answer) {
    if (answer->posts.size() > answer->data_count ||
        (answer->data != vt::twitter::DataMember::list && !answer->posts.empty())) {
      std::abort();
    }
  }
  return 0;
}
