/*
 * Scans raw markup with plain searches and copies it into new strings, holding no state between
 * calls. The element-block functions rest on find_element_block(), which returns byte offsets into
 * the input. Each replacing scan copies the text between matches, puts the replacement in place of
 * a match and appends the tail once nothing more matches. Inserted text is therefore not scanned
 * again within a pass.
 */
#include "engine/html/markup_scan.hpp"

#include <array>

namespace vt::html {
namespace {

// Other bytes pass unchanged, whatever the locale, so UTF-8 sequences stay intact.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// First position at or after `from` where `needle` occurs, ASCII case ignored.
size_t ifind(std::string_view s, std::string_view needle, size_t from) {
  // The early return also protects the read of needle[0] below.
  if (needle.empty()) {
    return from <= s.size() ? from : std::string_view::npos;
  }
  // With both cases of the first byte at hand, a position is rejected by two comparisons. For a
  // non-letter such as '<' the two are the same.
  const char first_lo = lower(needle[0]);
  const char first_up = (first_lo >= 'a' && first_lo <= 'z') ? static_cast<char>(first_lo - 'a' + 'A') : first_lo;
  // Written as a sum because s.size() - needle.size() would wrap when the needle is longer than
  // the text.
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (s[i] != first_lo && s[i] != first_up) {
      continue;
    }
    bool same = true;
    for (size_t k = 1; k < needle.size(); ++k) {
      if (lower(s[i + k]) != lower(needle[k])) {
        same = false;
        break;
      }
    }
    if (same) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba". `from` must not be empty, or
// pos would never advance.
std::string replace_literal(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
}

std::string break_block_tags(std::string_view s) {
  static constexpr std::array<std::string_view, 14> k_block_tags = {
      "</p>",  "</div>", "</li>", "</section>", "<br>", "<br/>", "<br />",
      "</h1>", "</h2>",  "</h3>", "</h4>",      "<p>",  "<div>", "<section>"};
  std::string out(s);
  // One pass per tag. No two of these tags can overlap and the inserted newlines cannot form a new
  // one, so their order does not matter. "a</p><p>b" gets four newlines.
  for (std::string_view tag : k_block_tags) {
    out = replace_literal(out, tag, "\n\n");
  }
  return out;
}

// For "<p id=1>hi</p>" with "<p" and "</p>" the result is start 0, inner_start 8, inner_end 10,
// end 14. The block ends at the first closing tag, even when blocks of the same name are nested.
std::optional<BlockMatch> find_element_block(std::string_view s, std::string_view open_tag,
                                             std::string_view close_tag, size_t from) {
  size_t start = ifind(s, open_tag, from);
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  // The tag ends at the first '>' after its name; when there is none, or no closing tag after
  // it, no later start can match either.
  size_t gt = s.find('>', start + open_tag.size());
  if (gt == std::string_view::npos) {
    return std::nullopt;
  }
  size_t close = ifind(s, close_tag, gt + 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return BlockMatch{start, gt + 1, close, close + close_tag.size()};
}

void for_each_element_block(std::string_view s, std::string_view open_tag,
                            std::string_view close_tag,
                            const std::function<void(const BlockMatch&)>& f) {
  size_t pos = 0;
  while (auto m = find_element_block(s, open_tag, close_tag, pos)) {
    f(*m);
    // The end lies past the start of the match, so each round moves forward.
    pos = m->end;
  }
}

std::string replace_element_blocks(std::string_view s, std::string_view open_tag,
                                   std::string_view close_tag, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  for_each_element_block(s, open_tag, close_tag, [&](const BlockMatch& m) {
    out.append(s.substr(last, m.start - last));
    out.append(replacement);
    last = m.end;
  });
  out.append(s.substr(last));
  return out;
}

std::string replace_tags(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  size_t pos = 0;
  while (true) {
    size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos || lt + 1 >= s.size()) {
      break;
    }
    // `last` stays where it is, so "<>" is copied along with the text around it.
    if (s[lt + 1] == '>') {
      pos = lt + 1;  // "<>" is no tag; the '>' may not start one either
      continue;
    }
    size_t gt = s.find('>', lt + 1);
    // Without a '>' ahead no later '<' can form a tag either.
    if (gt == std::string_view::npos) {
      break;
    }
    out.append(s.substr(last, lt - last));
    out.append(replacement);
    last = gt + 1;
    pos = gt + 1;
  }
  out.append(s.substr(last));
  return out;
}

}  // namespace vt::html

namespace vt::html {

// Needs no closing tag, unlike the block functions; whatever follows the '>' is kept.
std::string replace_start_tags(std::string_view s, std::string_view open_tag,
                               std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  while (true) {
    size_t start = ifind(s, open_tag, last);
    if (start == std::string_view::npos) {
      break;
    }
    size_t gt = s.find('>', start + open_tag.size());
    // A start tag that is never closed stays in the output with all that follows it.
    if (gt == std::string_view::npos) {
      break;
    }
    out.append(s.substr(last, start - last));
    out.append(replacement);
    last = gt + 1;
  }
  out.append(s.substr(last));
  return out;
}

std::string replace_delimited(std::string_view s, std::string_view open, std::string_view close,
                              std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  while (true) {
    size_t start = s.find(open, last);
    if (start == std::string_view::npos) {
      break;
    }
    // The search begins after the whole opening delimiter, so the two cannot share characters:
    // "<!-->" alone is no match for "<!--" and "-->".
    size_t end = s.find(close, start + open.size());
    if (end == std::string_view::npos) {
      break;
    }
    out.append(s.substr(last, start - last));
    out.append(replacement);
    last = end + close.size();
  }
  out.append(s.substr(last));
  return out;
}

}  // namespace vt::html
