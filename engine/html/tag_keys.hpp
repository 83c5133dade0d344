#pragma once

// Tag names as the markup guard compares them (not part of the module's interface).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::html::detail {

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A tag name's key: a hash of its ASCII-lower-cased form.
constexpr uint64_t key(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    h ^= static_cast<unsigned char>(lower(c));
    h *= 1099511628211ull;
  }
  return h;
}

// The keys of a list of names.
template <size_t N>
constexpr std::array<uint64_t, N> keys(const std::string_view (&names)[N]) {
  std::array<uint64_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = key(names[i]);
  }
  return out;
}

template <typename Set>
constexpr bool in(uint64_t k, const Set& set) {
  for (uint64_t v : set) {
    if (v == k) {
      return true;
    }
  }
  return false;
}

}  // namespace vt::html::detail
