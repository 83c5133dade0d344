#include "engine/net/feed_detail.hpp"

#include <vector>

namespace vt::net::detail {
namespace {

// The XML parser pops one element per end tag whatever its name, so an unclosed <br> in a
// description would pull every later item into that description.

// Deeper documents are refused by the XML parser anyway; past this the text is left alone.
constexpr size_t k_max_open = 1024;
// An end tag looks this far down the open elements for its match.
constexpr size_t k_match_depth = 256;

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
    // A DOCTYPE may carry an internal subset in brackets, with ">" inside.
    size_t gt = s.find('>');
    size_t bracket = s.find('[');
    if (bracket != std::string_view::npos && (gt == std::string_view::npos || bracket < gt)) {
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

}  // namespace

std::string balance_tags(std::string_view xml) {
  std::string out;
  out.reserve(xml.size() + 64);
  std::vector<std::string_view> open;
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
      while (depth < open.size() && depth < k_match_depth && open[open.size() - 1 - depth] != name) {
        ++depth;
      }
      if (depth < open.size() && depth < k_match_depth) {
        for (; depth > 0; --depth) {
          out += "</";
          out += open.back();
          out += '>';
          open.pop_back();
        }
        out.append(rest.substr(0, n));
        open.pop_back();
      }
      i = lt + n;
      continue;
    }
    if (rest.size() > 1 && starts_name(rest[1])) {
      size_t n = start_tag_end(rest);
      std::string_view tag = rest.substr(0, n);
      out.append(tag);
      if (!tag.ends_with("/>")) {
        open.push_back(name_at(rest, 1));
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
