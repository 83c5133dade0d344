/*
 * Byte-level helpers for text analysis: a substring search that reports offsets from the start of
 * the whole text, a scan for sentence ends, an ASCII test, and a UTF-8 repair that copies only
 * when it must.
 */
#include "engine/textscan/bytes.hpp"

#include <cstring>

namespace vt::textscan {

size_t find_bytes(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) {
    return std::string_view::npos;
  }
  if (needle.empty()) {
    return from;
  }
  const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  if (hit == nullptr) {
    return std::string_view::npos;
  }
  return static_cast<size_t>(static_cast<const char*>(hit) - hay.data());
}

size_t next_sentence_mark(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (is_sentence_mark(text[i])) {
      return i;
    }
  }
  return text.size();
}

std::string_view valid_utf8(std::string_view input, std::string& storage) {
  if (text::is_valid_utf8(input)) {
    return input;
  }
  // The returned view points into `storage` from here on, so the caller must keep that string
  // alive and unchanged while using it.
  storage = text::repair_utf8(input);
  return storage;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace vt::textscan
