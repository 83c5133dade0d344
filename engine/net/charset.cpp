/*
 * Finds out which encoding a body of bytes is in and converts it to UTF-8 through ICU.
 * choose_charset asks its sources in turn and returns a name that has not been checked.
 * decode_to_utf8 takes such a name, maps it to a converter label and falls back to reading the
 * bytes as UTF-8 when ICU cannot open it, so decoding gives back text rather than an error. The
 * functions keep no state between calls.
 */
#include "engine/net/charset.hpp"

#include "shared/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>

namespace vt::net {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_utf8_name(std::string_view name) {
  return text::iequals_ascii(name, "utf-8") || text::iequals_ascii(name, "utf8");
}

// Labels that browsers read as windows-1252: feeds labelled Latin-1 or ASCII nearly always
// carry cp1252 punctuation.
std::string normalise_label(std::string_view label) {
  static constexpr std::string_view k_cp1252_labels[] = {"iso-8859-1", "iso8859-1", "iso_8859-1",
                                                         "latin1",     "l1",        "us-ascii",
                                                         "ascii",      "cp819",     "ansi_x3.4-1968"};
  std::string_view t = trim_ascii(label);
  for (std::string_view l : k_cp1252_labels) {
    if (text::iequals_ascii(t, l)) {
      return "windows-1252";
    }
  }
  return text::ascii_lower(t);
}

// The value after "name" "=" at `pos` (quoted or bare), or empty.
std::string read_attr_value(std::string_view s, size_t pos) {
  while (pos < s.size() && is_space(s[pos])) {
    ++pos;
  }
  if (pos >= s.size() || s[pos] != '=') {
    return {};
  }
  ++pos;
  while (pos < s.size() && is_space(s[pos])) {
    ++pos;
  }
  if (pos >= s.size()) {
    return {};
  }
  if (s[pos] == '"' || s[pos] == '\'') {
    char q = s[pos++];
    // A quote that is never closed gives an empty value, which the callers treat as no
    // declaration.
    size_t end = s.find(q, pos);
    return end == std::string_view::npos ? std::string{} : std::string(trim_ascii(s.substr(pos, end - pos)));
  }
  size_t end = pos;
  // Quotes end a bare value too, because it may sit inside another attribute: in
  // content="text/html; charset=utf-8" the closing quote belongs to content.
  while (end < s.size() && !is_space(s[end]) && s[end] != ';' && s[end] != '>' && s[end] != '"' &&
         s[end] != '\'' && s[end] != '/') {
    ++end;
  }
  return std::string(s.substr(pos, end - pos));
}

size_t ifind(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.size() > hay.size()) {
    return std::string_view::npos;
  }
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (text::iequals_ascii(hay.substr(i, needle.size()), needle)) {
      return i;
    }
  }
  return std::string_view::npos;
}

void to_u_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
  // ICU calls this for a sequence it cannot convert with err already set to a failure; clearing it
  // lets the conversion go on after one U+FFFD is written. Other reasons, such as reset and close,
  // need no output.
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    static const UChar k_sub = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &k_sub, 1, 0, err);
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::optional<std::string> charset_from_content_type(std::string_view content_type) {
  size_t pos = 0;
  while ((pos = ifind(content_type, "charset", pos)) != std::string_view::npos) {
    // Only a parameter name: preceded by ';' (with optional blanks).
    size_t before = pos;
    while (before > 0 && is_space(content_type[before - 1])) {
      --before;
    }
    // In "text/html; charset=ISO-8859-1" the name starts at index 11, the blank before it is
    // stepped over, and index 9 holds the ';'. The 7 is the length of "charset", so reading starts
    // at the '='.
    std::string value = read_attr_value(content_type, pos + 7);
    if (before > 0 && content_type[before - 1] == ';' && !value.empty()) {
      return value;
    }
    pos += 7;
  }
  return std::nullopt;
}

std::optional<Bom> sniff_bom(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
    return Bom{"UTF-8", 3};
  }
  if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") {
    return Bom{"UTF-16LE", 2};
  }
  if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") {
    return Bom{"UTF-16BE", 2};
  }
  return std::nullopt;
}

std::optional<std::string> sniff_declared_charset(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 1024);
  std::string found;
  if (head.starts_with("<?xml")) {
    size_t end = head.find("?>");
    // Without "?>" in the head, end is npos and the declaration runs to the end of the head.
    std::string_view decl = head.substr(0, end);
    size_t at = decl.find("encoding");
    if (at != std::string_view::npos) {
      found = read_attr_value(decl, at + 8);
    }
  } else {
    size_t pos = 0;
    while (found.empty() && (pos = ifind(head, "<meta", pos)) != std::string_view::npos) {
      size_t end = head.find('>', pos);
      std::string_view tag =
          head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      // Looking for "charset" in the whole tag serves both meta charset="..." and the http-equiv
      // form, where it stands inside content.
      size_t at = ifind(tag, "charset", 0);
      if (at != std::string_view::npos) {
        found = read_attr_value(tag, at + 7);
      }
      // Steps past "<meta", so a tag without a charset does not stop the search.
      pos += 5;
    }
  }
  if (found.empty()) {
    return std::nullopt;
  }
  // A declaration readable as ASCII cannot really be UTF-16.
  if (text::istarts_with_ascii(found, "utf-16")) {
    return std::string("UTF-8");
  }
  return found;
}

std::string choose_charset(std::string_view bytes, std::optional<std::string_view> hint) {
  if (auto bom = sniff_bom(bytes)) {
    return bom->charset;
  }
  // A blank hint counts as none, so that the document's own declaration is still looked at.
  if (hint && !trim_ascii(*hint).empty()) {
    return std::string(trim_ascii(*hint));
  }
  if (auto declared = sniff_declared_charset(bytes)) {
    return *declared;
  }
  return "UTF-8";
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
  std::string label = normalise_label(charset);
  if (label.empty() || is_utf8_name(label)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      bytes.remove_prefix(3);
    }
    return text::is_valid_utf8(bytes) ? std::string(bytes) : text::repair_utf8(bytes);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(label.c_str(), &status));
  // The size limit keeps the lengths cast to int32_t below, including the 16 spare units, in
  // range.
  if (U_FAILURE(status) || !conv || bytes.size() > static_cast<size_t>(INT32_MAX / 2)) {
    return text::is_valid_utf8(bytes) ? std::string(bytes) : text::repair_utf8(bytes);
  }
  ucnv_setToUCallBack(conv.get(), to_u_replacement, nullptr, nullptr, nullptr, &status);
  // One UTF-16 unit per byte plus some spare is the first guess. On overflow ICU still reports the
  // full length in n, so the second round gets a buffer of that size and one more for the
  // terminator.
  std::u16string wide(bytes.size() + 16, u'\0');
  int32_t n = 0;
  for (int round = 0; round < 2; ++round) {
    status = U_ZERO_ERROR;
    n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) {
      break;
    }
    wide.resize(static_cast<size_t>(n) + 1);
  }
  if (U_FAILURE(status)) {
    return text::repair_utf8(bytes);
  }
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  // The first call just measures: without a buffer ICU sets out_len and reports an overflow, which
  // is why status is reset before the second call. That one fills the string exactly; having no
  // room for a terminator is a warning to ICU, not a failure.
  u_strToUTF8WithSub(nullptr, 0, &out_len, wide.data(), n, 0xFFFD, nullptr, &status);
  std::string out(static_cast<size_t>(out_len), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), out_len, &out_len, wide.data(), n, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) {
    return text::repair_utf8(bytes);
  }
  // ICU keeps a U+FEFF at the start of UTF-16 without a byte order in the name.
  if (out.starts_with("\xEF\xBB\xBF")) {
    out.erase(0, 3);
  }
  return out;
}

}  // namespace vt::net
