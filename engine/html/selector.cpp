/*
 * Parses a subset of CSS selectors and tests elements against them. parse() reads the text once
 * from left to right into a list of alternatives, each a chain of compounds. matches() tries the
 * alternatives in turn, and complex_matches() follows a chain from its last compound up through
 * the parents of the node, asking compound_matches() at each step. Syntax errors come back as an
 * Error, while fixed() ends the program on one.
 */
#include "engine/html/selector.hpp"

#include "engine/html/walk.hpp"
#include "shared/console.hpp"
#include "shared/text.hpp"

#include <gumbo.h>

#include <cstdlib>

namespace vt::html {
namespace {

// Also bounds the recursion of complex_matches(), which goes one level deeper per compound.
constexpr size_t k_max_compounds = 16;

// Bytes from 0x80 up count as name characters, so UTF-8 names are read whole. A backslash does
// not, so CSS escapes are not understood.
bool is_ident_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || u >= 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_space_separated_word(std::string_view list, std::string_view word) {
  // An empty word matches nothing, so [class~=""] selects no element.
  if (word.empty()) {
    return false;
  }
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_blank(list[i])) {
      ++i;
    }
    size_t start = i;
    while (i < list.size() && !is_blank(list[i])) {
      ++i;
    }
    if (i > start && list.substr(start, i - start) == word) {
      return true;
    }
  }
  return false;
}

// A cursor over the selector text. The views it returns point into that text, so parse() copies
// what it keeps. peek() gives '\0' at the end, which lets callers test the next character without
// asking done() first.
class Reader {
 public:
  explicit Reader(std::string_view s) : m_s(s) {}
  bool done() const { return m_pos >= m_s.size(); }
  char peek() const { return done() ? '\0' : m_s[m_pos]; }
  void next() { ++m_pos; }
  size_t pos() const { return m_pos; }
  bool skip_blanks() {
    size_t start = m_pos;
    while (!done() && is_blank(m_s[m_pos])) {
      ++m_pos;
    }
    return m_pos > start;
  }
  // Empty, with the position unchanged, when no name starts here; callers turn that into an error.
  std::string_view ident() {
    size_t start = m_pos;
    while (!done() && is_ident_char(m_s[m_pos])) {
      ++m_pos;
    }
    return m_s.substr(start, m_pos - start);
  }
  // A quoted string (without its quotes); nothing when unterminated.
  std::optional<std::string_view> quoted() {
    char q = peek();
    // Only the same kind of quote ends the string. On failure the position stays at the opening
    // quote, which is the offset the error reports.
    size_t end = m_s.find(q, m_pos + 1);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    std::string_view out = m_s.substr(m_pos + 1, end - m_pos - 1);
    m_pos = end + 1;
    return out;
  }

 private:
  std::string_view m_s;
  size_t m_pos = 0;
};

}  // namespace

// "div > p.x, a" gives two alternatives: div followed by p.x marked child_of_previous, and a
// alone. Empty text, a leading or trailing '>' and a trailing comma all fail with "expected a
// selector".
Result<Selector> Selector::parse(std::string_view text) {
  Selector out;
  Reader r(text);
  auto fail = [&](std::string_view what) {
    return Error(fmt::format("invalid selector \"{}\": {} at offset {}", text, what, r.pos()));
  };
  r.skip_blanks();
  Complex complex;
  // Carries a '>' over to the next round, since the relation is stored on the compound to its
  // right.
  bool child_next = false;
  while (true) {
    Compound c;
    c.child_of_previous = child_next;
    child_next = false;
    bool any = false;
    if (r.peek() == '*') {
      r.next();
      any = true;
    } else if (is_ident_char(r.peek())) {
      c.type = text::ascii_lower(r.ident());
      GumboTag tag = gumbo_tagn_enum(c.type.data(), static_cast<unsigned>(c.type.size()));
      // -1 marks a name gumbo does not know, such as a custom element; compound_matches() then
      // compares the spelling instead.
      c.tag = tag == GUMBO_TAG_UNKNOWN ? -1 : static_cast<int>(tag);
      any = true;
    }
    // Classes, ids and attribute tests may follow in any order and number, with or without a type
    // before them.
    while (true) {
      char ch = r.peek();
      if (ch == '.' || ch == '#') {
        r.next();
        std::string_view name = r.ident();
        if (name.empty()) {
          return fail("expected a name");
        }
        (ch == '.' ? c.classes : c.ids).emplace_back(name);
      } else if (ch == '[') {
        r.next();
        r.skip_blanks();
        AttrTest t;
        t.name = text::ascii_lower(r.ident());
        if (t.name.empty()) {
          return fail("expected an attribute name");
        }
        r.skip_blanks();
        char op = r.peek();
        if (op != ']') {
          if (op == '=') {
            t.op = AttrOp::equals;
          } else if (op == '~' || op == '^' || op == '$' || op == '*') {
            r.next();
            if (r.peek() != '=') {
              return fail("expected \"=\"");
            }
            t.op = op == '~' ? AttrOp::includes
                 : op == '^' ? AttrOp::prefix
                 : op == '$' ? AttrOp::suffix
                             : AttrOp::contains;
          } else {
            return fail("expected an attribute operator");
          }
          r.next();
          r.skip_blanks();
          // A quoted value may be empty, a bare one may not.
          if (r.peek() == '"' || r.peek() == '\'') {
            auto v = r.quoted();
            if (!v) {
              return fail("unterminated string");
            }
            t.value = std::string(*v);
          } else {
            t.value = std::string(r.ident());
            if (t.value.empty()) {
              return fail("expected an attribute value");
            }
          }
          r.skip_blanks();
        }
        if (r.peek() != ']') {
          return fail("expected \"]\"");
        }
        r.next();
        c.attrs.push_back(std::move(t));
      } else {
        break;
      }
      any = true;
    }
    if (!any) {
      return fail("expected a selector");
    }
    if (complex.parts.size() >= k_max_compounds) {
      return fail("too many compound selectors");
    }
    complex.parts.push_back(std::move(c));

    // Must be noted before the next character is judged, because blanks alone are the descendant
    // combinator. Blanks before a comma, a '>' or the end mean nothing.
    bool blanks = r.skip_blanks();
    if (r.done() || r.peek() == ',') {
      out.m_list.push_back(std::move(complex));
      complex = Complex{};
      if (r.done()) {
        break;
      }
      r.next();
      r.skip_blanks();
      continue;
    }
    if (r.peek() == '>') {
      r.next();
      r.skip_blanks();
      child_next = true;
      continue;
    }
    // Catches a compound followed directly by something it cannot contain, such as the ':' in
    // "a:hover".
    if (!blanks) {
      return fail("unexpected character");
    }
  }
  return out;
}

// Meant for selectors known to be valid: a syntax error is logged and aborts the program.
Selector Selector::fixed(std::string_view text) {
  auto s = parse(text);
  if (!s) {
    err("internal error: {}", s.error().message());
    std::abort();
  }
  return std::move(s).value();
}

bool Selector::compound_matches(const Compound& c, const GumboNode* node) {
  // Template nodes keep their data in v.element like ordinary elements. The document node fails
  // here, which matters when the walk up the parents reaches it.
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
    return false;
  }
  Element el(node);
  const GumboElement& e = node->v.element;
  // The type is empty for "*" and for compounds such as ".x"; any tag passes then.
  if (!c.type.empty()) {
    // Known tags compare as integers. For other names the tag must be unknown too, which is tested
    // before tag_name() builds a string.
    if (c.tag >= 0) {
      if (static_cast<int>(e.tag) != c.tag) {
        return false;
      }
    } else if (e.tag != GUMBO_TAG_UNKNOWN || el.tag_name() != c.type) {
      return false;
    }
  }
  if (!c.classes.empty()) {
    auto cls = el.attr("class");
    if (!cls) {
      return false;
    }
    for (const auto& name : c.classes) {
      if (!is_space_separated_word(*cls, name)) {
        return false;
      }
    }
  }
  // Every listed id must equal the whole attribute, so "#a#b" matches nothing.
  for (const auto& id : c.ids) {
    auto v = el.attr("id");
    if (!v || *v != id) {
      return false;
    }
  }
  for (const auto& t : c.attrs) {
    auto v = el.attr(t.name);
    if (!v) {
      return false;
    }
    switch (t.op) {
      case AttrOp::exists:
        break;
      case AttrOp::equals:
        if (*v != t.value) {
          return false;
        }
        break;
      case AttrOp::includes:
        if (!is_space_separated_word(*v, t.value)) {
          return false;
        }
        break;
      case AttrOp::prefix:
        // An empty value would otherwise match every attribute. substr() shortens itself when the
        // attribute is shorter than the value, so no length test is needed here.
        if (t.value.empty() || v->substr(0, t.value.size()) != t.value) {
          return false;
        }
        break;
      case AttrOp::suffix:
        // Here the length test must come first, as the subtraction below would wrap for a shorter
        // attribute.
        if (t.value.empty() || v->size() < t.value.size() ||
            v->substr(v->size() - t.value.size()) != t.value) {
          return false;
        }
        break;
      case AttrOp::contains:
        if (t.value.empty() || v->find(t.value) == std::string_view::npos) {
          return false;
        }
        break;
    }
  }
  return true;
}

// Tests parts[0] to parts[index] with `node` as the match for parts[index].
bool Selector::complex_matches(const Complex& cx, size_t index, const GumboNode* node) {
  const Compound& c = cx.parts[index];
  if (!compound_matches(c, node)) {
    return false;
  }
  if (index == 0) {
    return true;
  }
  const GumboNode* up = node->parent;
  if (c.child_of_previous) {
    return up != nullptr && complex_matches(cx, index - 1, up);
  }
  // Trying only the nearest match would miss some: for "a > b c" the closest b may not be a child
  // of a, while one further up is.
  for (; up != nullptr; up = up->parent) {
    if (complex_matches(cx, index - 1, up)) {
      return true;
    }
  }
  return false;
}

bool Selector::matches(Element element) const {
  for (const auto& cx : m_list) {
    // Starts at the last compound, the one that describes the element itself. parse() stores no
    // chain without parts, so the subtraction cannot wrap.
    if (complex_matches(cx, cx.parts.size() - 1, element.node())) {
      return true;
    }
  }
  return false;
}

}  // namespace vt::html
