/*
 * Turns one command-line word into a typed value, according to the kind asked for. convert_value
 * picks the case and hands integers to one of two parsers, unsigned or signed, whose failures come
 * back as the fixed messages below. Nothing is kept between calls, so the result depends on the
 * arguments alone.
 */
#include "engine/cli/values.hpp"

#include "shared/text.hpp"

#include <limits>

namespace vt::cli {
namespace {

constexpr std::string_view k_empty = "cannot parse integer from empty string";
constexpr std::string_view k_invalid_digit = "invalid digit found in string";
constexpr std::string_view k_too_large = "number too large to fit in target type";
constexpr std::string_view k_too_small = "number too small to fit in target type";

// Decimal digits with an optional leading "+"; a lone sign is an invalid digit.
Result<std::uint64_t> parse_unsigned(std::string_view s) {
  if (s.empty()) {
    return Error(std::string(k_empty));
  }
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty()) {
      return Error(std::string(k_invalid_digit));
    }
  }
  std::uint64_t value = 0;
  bool overflow = false;
  // Scanning goes on after an overflow, so a bad character further along still decides the
  // message: twenty 9s followed by an x report an invalid digit, not a number too large.
  for (char c : s) {
    if (c < '0' || c > '9') {
      return Error(std::string(k_invalid_digit));
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a 5 still fits and gives the maximum, while a 6 lowers the
    // bound to 1844674407370955160 and overflows.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      value = value * 10 + digit;
    }
  }
  if (overflow) {
    return Error(std::string(k_too_large));
  }
  return value;
}

Result<std::int64_t> parse_signed(std::string_view s) {
  if (s.empty()) {
    return Error(std::string(k_empty));
  }
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty()) {
      return Error(std::string(k_invalid_digit));
    }
  }
  // Accumulate the magnitude; the negative range reaches one further than the positive one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return Error(std::string(k_invalid_digit));
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflow || magnitude > (limit - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (overflow) {
    return Error(std::string(negative ? k_too_small : k_too_large));
  }
  if (negative) {
    // A magnitude of 2^63 does not fit in int64_t, so it cannot be cast and then negated; it maps
    // straight to the minimum.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

Result<Value> convert_value(Kind kind, std::string_view text) {
  switch (kind) {
    case Kind::text:
    case Kind::text_list:
      if (!text::is_valid_utf8(text)) {
        return Error("invalid UTF-8 was detected");
      }
      return Value(std::string(text));
    // Paths skip the UTF-8 check, so their bytes pass through as given.
    case Kind::path:
      return Value(std::string(text));
    case Kind::usize:
    case Kind::u64:
      return Value(TRY(parse_unsigned(text)));
    case Kind::i64:
      return Value(TRY(parse_signed(text)));
    case Kind::u8: {
      // Read as a signed number first, then held to the byte range.
      std::int64_t v = TRY(parse_signed(text));
      // -1 and 256 fail here with the number in the message; a word beyond 64 bits has already
      // failed in parse_signed.
      if (v < 0 || v > 255) {
        return make_error("{} is not in 0..=255", v);
      }
      return Value(static_cast<std::uint64_t>(v));
    }
    case Kind::flag:
      return Value(text == "true");
  }
  return Error("unknown value kind");
}

}  // namespace vt::cli
