/*
 * Rewrites feed text in one left-to-right pass so that a strict XML parser can read its
 * ampersands. HTML names found in the two tables become numeric references, which need no
 * declaration, and an ampersand that begins no complete reference is escaped. CDATA sections,
 * comments and processing instructions are copied through untouched. The parser entry runs this
 * step on trimmed UTF-8 text and hands the result to the tag balancer.
 */
#include "engine/net/feed_detail.hpp"

#include <array>
#include <utility>

namespace vt::net::detail {
namespace {

// Latin-1 names, U+00A0 to U+00FF in order.
constexpr std::array<std::string_view, 96> k_latin1 = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The other names feeds use in practice.
constexpr std::pair<std::string_view, int> k_other[] = {
    {"OElig", 338},   {"oelig", 339},   {"Scaron", 352},  {"scaron", 353},  {"Yuml", 376},
    {"fnof", 402},    {"circ", 710},    {"tilde", 732},   {"ensp", 8194},   {"emsp", 8195},
    {"thinsp", 8201}, {"zwnj", 8204},   {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},
    {"ndash", 8211},  {"mdash", 8212},  {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},
    {"ldquo", 8220},  {"rdquo", 8221},  {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},
    {"bull", 8226},   {"hellip", 8230}, {"permil", 8240}, {"prime", 8242},  {"Prime", 8243},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},
    {"trade", 8482},  {"larr", 8592},   {"uarr", 8593},   {"rarr", 8594},   {"darr", 8595},
    {"harr", 8596},   {"minus", 8722},  {"lowast", 8727}, {"le", 8804},     {"ge", 8805},
    {"ne", 8800},     {"infin", 8734},  {"hearts", 9829},
};

// Names are matched with case, since "Dagger" and "dagger" are different characters. The position
// in the first table gives the code point, so its order must not change: "copy" is at index 9 and
// gives 0xA0 + 9 = 0xA9. The result 0 means unknown, which lets the caller test it directly.
int html_entity(std::string_view name) {
  for (size_t i = 0; i < k_latin1.size(); ++i) {
    if (k_latin1[i] == name) {
      return 0xA0 + static_cast<int>(i);
    }
  }
  for (const auto& [n, cp] : k_other) {
    if (n == name) {
      return cp;
    }
  }
  return 0;
}

bool is_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of a well-formed character reference "&#123;" / "&#x1F;" at s[0], or 0.
size_t char_ref_length(std::string_view s) {
  // The caller has already seen "&#", so scanning starts behind it. For "&#x1F;" the digits start
  // at 3, the semicolon is at 5 and the length is 6. "&#;" has no digits and gives 0.
  size_t i = 2;
  bool hex = s.size() > 2 && (s[2] == 'x' || s[2] == 'X');
  if (hex) {
    ++i;
  }
  size_t start = i;
  while (i < s.size() && (hex ? is_hex(s[i]) : is_digit(s[i]))) {
    ++i;
  }
  return i > start && i < s.size() && s[i] == ';' ? i + 1 : 0;
}

}  // namespace

std::string repair_entities(std::string_view xml) {
  // A document that declares its own entities is left to the XML parser.
  if (xml.find("<!ENTITY") != std::string_view::npos) {
    return std::string(xml);
  }
  std::string out;
  // The extra 1/32 is only room for growth, as "&" becomes five characters; the string still grows
  // if that is not enough.
  out.reserve(xml.size() + xml.size() / 32);
  size_t i = 0;
  while (i < xml.size()) {
    char c = xml[i];
    if (c == '<') {
      std::string_view rest = xml.substr(i);
      std::string_view close;
      if (rest.starts_with("<![CDATA[")) {
        close = "]]>";
      } else if (rest.starts_with("<!--")) {
        close = "-->";
      } else if (rest.starts_with("<?")) {
        close = "?>";
      }
      // For an ordinary tag only the "<" is copied here, so the loop goes on through its
      // attributes and repairs them too: "?a=1&b=2" in a link becomes "?a=1&amp;b=2".
      if (!close.empty()) {
        size_t end = xml.find(close, i);
        // A construct that is never closed runs to the end of the text, so nothing after its start
        // is changed.
        size_t stop = end == std::string_view::npos ? xml.size() : end + close.size();
        out.append(xml.substr(i, stop - i));
        i = stop;
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string_view rest = xml.substr(i);
    if (rest.size() > 1 && rest[1] == '#') {
      // A malformed reference has length 0 and falls through to the escape below: "&#12 " becomes
      // "&amp;#12 ".
      if (size_t n = char_ref_length(rest)) {
        out.append(rest.substr(0, n));
        i += n;
        continue;
      }
    } else if (rest.size() > 1 && is_alpha(rest[1])) {
      size_t j = 1;
      // The limit keeps the look-ahead short when a long run of letters follows the ampersand; a
      // name can have at most 39 characters.
      while (j < rest.size() && j < 40 && (is_alpha(rest[j]) || is_digit(rest[j]))) {
        ++j;
      }
      if (j < rest.size() && rest[j] == ';') {
        std::string_view name = rest.substr(1, j - 1);
        // XML defines these five itself, so they stay as written. Moving past the semicolon also
        // keeps "&amp;nbsp;" intact, because its "nbsp;" is then read as plain text.
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
          out.append(rest.substr(0, j + 1));
        } else if (int cp = html_entity(name)) {
          out += "&#" + std::to_string(cp) + ";";
        } else {
          out.append(rest.substr(0, j + 1));  // unknown: the parser drops it
        }
        i += j + 1;
        continue;
      }
    }
    out += "&amp;";  // a bare ampersand ("AT&T", a query string)
    ++i;
  }
  return out;
}

}  // namespace vt::net::detail
