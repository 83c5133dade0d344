#include "engine/net/feed_detail.hpp"

#include <algorithm>
#include <vector>

namespace vt::net::detail {
namespace {

// The XML parser pops one element per end tag whatever its name, so an unclosed <br> in a
// description would pull every later item into that description.

// Deeper documents are refused by the XML parser anyway; past this the text is left alone.
constexpr size_t k_max_open = 1024;
// An end tag looks this far down the open elements for its match.
constexpr size_t k_match_depth = 256;
// The XML parser compares each attribute of a start tag with those before it, and looks names
// up through every namespace declaration in scope: past these counts the rest of a tag's
// attributes (or declarations) are dropped. Real feeds stay far below them.
constexpr size_t k_max_attributes = 64;
constexpr size_t k_max_namespaces_in_scope = 256;

bool starts_name(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

std::string_view name_at(std::string_view s, size_t from) {
  size_t end = from;
  while (end < s.size() && !ends_name(s[end])) {
    ++end;
  }
  return s.substr(from, end - from);
}

// End of the construct "<!...", "<?...", comment or CDATA at s[0] (one past it), or npos.
size_t skip_declaration(std::string_view s) {
  std::string_view close;
  if (s.starts_with("<![CDATA[")) {
    close = "]]>";
  } else if (s.starts_with("<!--")) {
    close = "-->";
  } else if (s.starts_with("<?")) {
    close = "?>";
  } else if (s.starts_with("<!")) {
    // A DOCTYPE may carry an internal subset in brackets, with ">" inside. Only a "[" before the
    // first ">" opens one, so each declaration is read once.
    size_t gt = s.find('>');
    size_t bracket = s.substr(0, gt).find('[');
    if (bracket != std::string_view::npos) {
      size_t end = s.find(']', bracket);
      gt = end == std::string_view::npos ? end : s.find('>', end);
    }
    return gt == std::string_view::npos ? s.size() : gt + 1;
  } else {
    return std::string_view::npos;
  }
  size_t end = s.find(close);
  return end == std::string_view::npos ? s.size() : end + close.size();
}

// One past the ">" that ends the start tag at s[0], quotes respected; s.size() when none.
size_t start_tag_end(std::string_view s) {
  char quote = 0;
  for (size_t j = 1; j < s.size(); ++j) {
    char c = s[j];
    if (quote) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return j + 1;
    }
  }
  return s.size();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One past the end of a run in a start tag that starts at tag[j]: a quoted text when tag[j] is
// a quote (the same reading as start_tag_end), else one character.
size_t skip_unit(std::string_view tag, size_t j) {
  if (tag[j] == '"' || tag[j] == '\'') {
    size_t close = tag.find(tag[j], j + 1);
    return close == std::string_view::npos ? tag.size() : close + 1;
  }
  return j + 1;
}

// The attributes of a start tag, each with the white space before it: [begin, end) positions
// and whether it declares a namespace.
struct Attribute {
  size_t begin;
  size_t end;
  bool declares_namespace;
};

template <typename F>
void for_each_attribute(std::string_view tag, size_t from, size_t body_end, F&& f) {
  size_t i = from;
  while (i < body_end) {
    size_t j = i;
    while (j < body_end && is_space(tag[j])) {
      ++j;
    }
    if (j >= body_end) {
      return;
    }
    size_t k = j;
    while (k < body_end && !is_space(tag[k]) && tag[k] != '=') {
      k = std::min(skip_unit(tag, k), body_end);
    }
    std::string_view name = tag.substr(j, k - j);
    size_t end = k;
    size_t m = k;
    while (m < body_end && is_space(tag[m])) {
      ++m;
    }
    if (m < body_end && tag[m] == '=') {
      ++m;
      while (m < body_end && is_space(tag[m])) {
        ++m;
      }
      if (m < body_end && (tag[m] == '"' || tag[m] == '\'')) {
        m = std::min(skip_unit(tag, m), body_end);
      } else {
        while (m < body_end && !is_space(tag[m])) {
          m = std::min(skip_unit(tag, m), body_end);
        }
      }
      end = m;
    }
    f(Attribute{i, end, name == "xmlns" || name.starts_with("xmlns:")});
    i = end;
  }
}

// Appends the start tag with at most k_max_attributes attributes, of which at most
// `namespace_room` namespace declarations; returns the number of declarations kept. A tag
// within the limits is appended as it is.
size_t append_start_tag(std::string& out, std::string_view tag, bool closed, size_t namespace_room) {
  const size_t name_end = 1 + name_at(tag, 1).size();
  size_t body_end = tag.size();
  if (closed) {
    body_end -= tag.ends_with("/>") ? 2 : 1;
  }
  body_end = std::max(body_end, name_end);
  size_t attributes = 0;
  size_t namespaces = 0;
  for_each_attribute(tag, name_end, body_end, [&](const Attribute& a) {
    ++attributes;
    namespaces += a.declares_namespace ? 1 : 0;
  });
  if (attributes <= k_max_attributes && namespaces <= namespace_room) {
    out.append(tag);
    return namespaces;
  }
  out.append(tag.substr(0, name_end));
  attributes = 0;
  namespaces = 0;
  for_each_attribute(tag, name_end, body_end, [&](const Attribute& a) {
    if (attributes == k_max_attributes || (a.declares_namespace && namespaces == namespace_room)) {
      return;
    }
    ++attributes;
    namespaces += a.declares_namespace ? 1 : 0;
    out.append(tag.substr(a.begin, a.end - a.begin));
  });
  out.append(tag.substr(body_end));
  return namespaces;
}

}  // namespace

std::string balance_tags(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + 64);
  struct Open {
    std::string_view name;
    size_t namespaces;  // declared on this element
  };
  std::vector<Open> open;
  size_t namespaces_in_scope = 0;
  auto pop = [&] {
    namespaces_in_scope -= open.back().namespaces;
    open.pop_back();
  };
  size_t i = 0;
  while (i < xml.size()) {
    size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(xml.substr(i));
      break;
    }
    out.append(xml.substr(i, lt - i));
    std::string_view rest = xml.substr(lt);
    if (size_t n = skip_declaration(rest); n != std::string_view::npos) {
      out.append(rest.substr(0, n));
      i = lt + n;
      continue;
    }
    if (rest.size() > 2 && rest[1] == '/' && starts_name(rest[2])) {
      std::string_view name = name_at(rest, 2);
      size_t gt = rest.find('>');
      size_t n = gt == std::string_view::npos ? rest.size() : gt + 1;
      size_t depth = 0;
      while (depth < open.size() && depth < k_match_depth && open[open.size() - 1 - depth].name != name) {
        ++depth;
      }
      if (depth < open.size() && depth < k_match_depth) {
        for (; depth > 0; --depth) {
          out += "</";
          out += open.back().name;
          out += '>';
          pop();
        }
        out.append(rest.substr(0, n));
        pop();
      }
      i = lt + n;
      continue;
    }
    if (rest.size() > 1 && starts_name(rest[1])) {
      size_t n = start_tag_end(rest);
      std::string_view tag = rest.substr(0, n);
      const bool closed = n < rest.size() || (n > 1 && rest[n - 1] == '>');
      size_t declared = append_start_tag(out, tag, closed, k_max_namespaces_in_scope - namespaces_in_scope);
      if (!tag.ends_with("/>")) {
        open.push_back(Open{name_at(rest, 1), declared});
        namespaces_in_scope += declared;
        if (open.size() > k_max_open) {
          return std::string(xml);
        }
      }
      i = lt + n;
      continue;
    }
    out += "&lt;";  // "a < b": no markup starts here
    i = lt + 1;
  }
  return out;
}

}  // namespace vt::net::detail
