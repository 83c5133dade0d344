/*
 * Reads one tag's attributes character by character through a state machine, and separately
 * searches for the next end tag of a given name. The scan reports where the tag ends, whether it
 * closes itself, which bytes hold attributes past a cap, and a hash that does not depend on
 * attribute order. Its state lives in locals shared by three lambdas: starting an attribute
 * finishes the one before it, and finishing the tag finishes the last one.
 */
#include "engine/html/tag_scan.hpp"

#include "engine/html/tag_keys.hpp"

namespace vt::html::detail {
namespace {

// The same two constants as in key(), so a lower-cased name hashed step by step with add() ends at
// the value key() gives for it.
constexpr uint64_t k_basis = 1469598103934665603ull;
constexpr uint64_t k_prime = 1099511628211ull;

// Does not lower-case: callers do that for names, while values are hashed as written because their
// case counts.
constexpr uint64_t add(uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * k_prime;
}

// Scrambles one attribute's hash before it is summed. Each step can be undone, so different inputs
// stay different.
constexpr uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

enum class State {
  before_name,
  name,
  after_name,
  before_value,
  quoted,
  unquoted,
  after_quoted,
  self_closing
};

}  // namespace

size_t find_end_tag(std::string_view s, size_t from, std::string_view name) {
  while (true) {
    size_t lt = s.find("</", from);
    // This is the earliest "</" left, so if the name does not fit behind it, it fits behind no
    // later one either.
    if (lt == k_npos || lt + 2 + name.size() > s.size()) {
      return k_npos;
    }
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      if (lower(s[lt + 2 + i]) != lower(name[i])) {
        same = false;
        break;
      }
    }
    if (same) {
      return lt;
    }
    from = lt + 2;
  }
}

TagScan scan_tag(std::string_view s, size_t pos, size_t max_attributes, bool hash_attributes) {
  TagScan out;
  size_t count = 0;
  bool in_attribute = false;
  uint64_t name_hash = k_basis;
  uint64_t value_hash = k_basis;
  // An attribute without a value and one with an empty value are the same attribute.
  auto finish_attribute = [&] {
    if (in_attribute && hash_attributes) {
      // A sum ignores order, and unlike XOR it does not cancel two equal attributes. The factor 31
      // keeps name and value apart: a=b and b=a would otherwise hash alike.
      out.attributes += mix(name_hash * 31 + value_hash);
      in_attribute = false;
    }
  };
  auto start_attribute = [&](size_t at, char first) {
    finish_attribute();
    // The equality holds once per tag, so the cut stays at the first surplus attribute. With a cap
    // of 2 the third one sets it and the fourth leaves it alone.
    if (++count == max_attributes + 1) {
      out.cut = at;
    }
    in_attribute = true;
    name_hash = add(k_basis, lower(first));
    value_hash = k_basis;
  };
  auto finish_tag = [&](size_t at, bool self_closing) {
    finish_attribute();
    out.end = at;
    out.self_closing = self_closing;
    if (out.cut != k_npos) {
      // A self-closing tag has its '/' directly before the '>', so stepping back one keeps "/>"
      // out of the dropped bytes.
      out.cut_end = self_closing ? at - 1 : at;
    }
    return out;
  };

  State state = State::before_name;
  char quote = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    const char c = s[i];
    switch (state) {
      case State::before_name:
        if (is_space(c)) {
          break;
        }
        if (c == '/') {
          state = State::self_closing;
        } else if (c == '>') {
          return finish_tag(i, false);
        } else {
          start_attribute(i, c);  // '=' here starts a name too
          state = State::name;
        }
        break;
      case State::name:
      case State::after_name:
        if (is_space(c)) {
          state = State::after_name;
        } else if (c == '/') {
          state = State::self_closing;
        } else if (c == '=') {
          state = State::before_value;
        } else if (c == '>') {
          return finish_tag(i, false);
        } else if (state == State::name) {
          name_hash = add(name_hash, lower(c));
        } else {
          start_attribute(i, c);
          state = State::name;
        }
        break;
      case State::before_value:
        if (is_space(c)) {
          break;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          state = State::quoted;
        } else if (c == '>') {
          return finish_tag(i, false);
        } else {
          // A '/' lands here too: in a=/> it is the value, and the tag does not count as
          // self-closing.
          value_hash = add(value_hash, c);
          state = State::unquoted;
        }
        break;
      case State::quoted:
        if (c == quote) {
          state = State::after_quoted;
        } else if (hash_attributes) {
          value_hash = add(value_hash, c);
        } else {
          // Only the end of the value matters here.
          size_t close = s.find(quote, i);
          // Stops one short of the closing quote so that the loop's ++i lands on it; with no
          // closing quote the loop ends.
          i = (close == k_npos ? s.size() : close) - 1;
        }
        break;
      case State::unquoted:
        if (is_space(c)) {
          state = State::before_name;
        } else if (c == '>') {
          return finish_tag(i, false);
        } else {
          value_hash = add(value_hash, c);
        }
        break;
      case State::after_quoted:
      case State::self_closing:
        if (c == '>') {
          return finish_tag(i, state == State::self_closing);
        }
        if (c == '/') {
          state = State::self_closing;
        } else {
          // Anything else is read again as the start of the next attribute.
          state = State::before_name;
          if (!is_space(c)) {
            // Steps back so that before_name sees this character: in a="x"b the b starts a second
            // attribute.
            --i;
          }
        }
        break;
    }
  }
  // The text ended inside the tag: end stays npos, but the open attribute is still hashed.
  finish_attribute();
  if (out.cut != k_npos) {
    out.cut_end = s.size();
  }
  return out;
}

}  // namespace vt::html::detail
