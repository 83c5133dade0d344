#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt::net {

// The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1"), unquoted;
// none when it names none.
std::optional<std::string> charset_from_content_type(std::string_view content_type);

// The encoding a byte-order mark names ("UTF-8", "UTF-16LE", "UTF-16BE"), and its length.
struct Bom {
  std::string charset;
  size_t length = 0;
};
std::optional<Bom> sniff_bom(std::string_view bytes);

// The encoding an XML declaration or an HTML meta tag names within the first KiB; none when
// there is neither.
std::optional<std::string> sniff_declared_charset(std::string_view bytes);

// The bytes decoded from the named charset into UTF-8, every malformed or unmapped byte as
// U+FFFD. A leading BOM of that charset is dropped. An unknown name decodes as UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

// The charset to read a body with: BOM, then the hint (Content-Type), then a declaration in
// the document, then UTF-8.
std::string choose_charset(std::string_view bytes, std::optional<std::string_view> hint);

}  // namespace vt::net
