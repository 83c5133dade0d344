// User lookup answers from anywhere: the reader must end and never throw.
#include "engine/twitter/answers.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vt::twitter::read_user_id_answer(bytes);
  return 0;
}
