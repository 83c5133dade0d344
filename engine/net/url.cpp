/*
 * Turns URL text into a Url with a canonical serialisation and reads its parts back. Url::parse
 * and Url::join clean the text and hand it to a UrlParser; run() feeds step() one byte at a time,
 * and step() passes the authority states on to authority_or_host(). The states talk through the
 * cursor p, the buffer of the component being read and the half-built url. After the last step
 * run() must call finish(), because the path of a hierarchical URL and the full href are assembled
 * there. Errors end the run at once, so no partly built Url is returned.
 */
#include "engine/net/url.hpp"

#include "engine/net/url_host.hpp"
#include "shared/text.hpp"

#include <cstddef>

namespace vt::net {
namespace detail {
namespace {

// Input bytes are read as unsigned char, 0 to 255, so -1 cannot be mistaken for one of them, not
// even for 0xFF.
constexpr int k_eof = -1;

// Takes an int so that k_eof can be tested directly; it falls outside both ranges and gives false.
bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
// Changes ASCII letters alone, independent of the locale; bytes of 0x80 and above come back as
// they were.
char lower(int c) {
  return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

// Compares exactly, so the scheme must already be in lower case. "file" has no port and gives
// nullopt, like an unknown scheme.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  return std::nullopt;
}

// "file" is special but has no default port, so the port table alone would miss it.
bool is_special_scheme(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

// Exactly two bytes: "C:" and the older spelling "C|" match, "C:/" does not.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s) {
  return is_drive_letter(s) && s[1] == ':';
}

// The two bytes must end the text or be followed by a delimiter: "C:/x" and "C|?q" match, while
// "C:x" is an ordinary segment.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) {
    return false;
  }
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Lowers a but not b, so b must be given in lower case, as the "%2e" literals below are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != b[i]) {
      return false;
    }
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

// A dot may be written as "%2e" in either case. The path state leaves "%" alone, so such a
// spelling reaches this test intact and still climbs one level.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Outside text may be any bytes; URLs are Unicode, so bad sequences become U+FFFD first.
// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string preprocess(std::string_view raw) {
  // The repair comes before the trimming so that the scans below work on valid UTF-8, where a byte
  // up to 0x20 is a whole character and not part of a longer one.
  std::string text = text::is_valid_utf8(raw) ? std::string(raw) : text::repair_utf8(raw);
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) {
    ++begin;
  }
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) {
    --end;
  }
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') {
      out += text[i];
    }
  }
  return out;
}

Error parse_error(const char* message) {
  return Error(message, ErrorKind::parse);
}

}  // namespace

// The basic URL parser of the URL standard, one state per case of the switch, run byte by
// byte (every test is on ASCII; other bytes are copied or percent-encoded whole).
struct UrlParser {
  // The state tells how the byte at p is to be understood. A state that meets a byte belonging to
  // its successor sets the new state and moves p back one, so the same byte is read again there.
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  std::string input;
  // Borrowed and not owned; it must outlive run(). Null means there is nothing to resolve a
  // relative reference against.
  const Url* base = nullptr;
  Url url;
  State state = State::scheme_start;
  // Raw or encoded bytes of the component in progress. A state that finishes a component empties
  // it, except that a drive letter found in file_host is left in it for the path state.
  std::string buffer;
  // Set at the first "@" of the authority. A further "@" shows that the earlier one belonged to
  // the user information.
  bool at_sign_seen = false;
  // While set, ":" is part of an IPv6 address and does not introduce a port.
  bool inside_brackets = false;
  // Set at the first ":" of the user information; bytes after it go to the password.
  bool password_token_seen = false;
  // Signed because stepping back from the first byte, or restarting, leaves -1 here until run()
  // adds one.
  std::ptrdiff_t p = 0;

  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input.size()); }
  // Positions outside the input give k_eof, so the states can look ahead with at(p + 1) without a
  // bounds check.
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < size()) ? static_cast<unsigned char>(input[static_cast<size_t>(i)]) : k_eof;
  }
  std::string_view rest_from(std::ptrdiff_t i) const {
    return i >= size() ? std::string_view() : std::string_view(input).substr(static_cast<size_t>(i));
  }

  // Keeps m_special in step with m_scheme. The flag is worked out first because the move empties
  // the argument.
  void set_scheme(std::string scheme) {
    url.m_special = is_special_scheme(scheme);
    url.m_scheme = std::move(scheme);
  }

  // Takes over user information, host and port, but not the scheme, which the callers set
  // themselves.
  void copy_authority(const Url& from) {
    url.m_username = from.m_username;
    url.m_password = from.m_password;
    url.m_host_kind = from.m_host_kind;
    url.m_host = from.m_host;
    url.m_port = from.m_port;
  }

  // The host parser and Url have separate HostKind enums; this translates one to the other. Url's
  // extra value none, for a URL without an authority, has no counterpart here.
  void set_host(ParsedHost host) {
    switch (host.kind) {
      case HostKind::domain:
        url.m_host_kind = Url::HostKind::domain;
        break;
      case HostKind::ipv4:
        url.m_host_kind = Url::HostKind::ipv4;
        break;
      case HostKind::ipv6:
        url.m_host_kind = Url::HostKind::ipv6;
        break;
      case HostKind::opaque:
        url.m_host_kind = Url::HostKind::opaque;
        break;
      case HostKind::empty:
        url.m_host_kind = Url::HostKind::empty;
        break;
    }
    url.m_host = std::move(host.text);
  }

  void shorten_path() {
    auto& path = url.m_segments;
    if (url.m_scheme == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) {
      path.pop_back();
    }
  }

  Result<Url> run();
  Result<void> step(int c);
  Result<void> authority_or_host(int c);
};

Result<Url> UrlParser::run() {
  while (true) {
    // The end of input is also passed to step(), as k_eof, so that the current state can finish
    // its component. The size test comes afterwards: a state that moved p back at the end gets
    // k_eof once more in its successor.
    auto r = step(at(p));
    if (!r) {
      return std::move(r).error();
    }
    if (p >= size()) {
      break;
    }
    ++p;
  }
  url.finish();
  return std::move(url);
}

Result<void> UrlParser::step(int c) {
  // Both flags are taken before the switch, so a set_scheme() call inside a case does not change
  // them for this step.
  bool special = url.m_special;
  bool slash = c == '/' || (special && c == '\\');
  switch (state) {
    case State::scheme_start:
      if (is_alpha(c)) {
        buffer += lower(c);
        state = State::scheme;
      } else {
        state = State::no_scheme;
        // Cancels the ++p in run(), so no_scheme sees this same byte.
        --p;
      }
      break;
    case State::scheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer += lower(c);
      } else if (c == ':') {
        set_scheme(std::move(buffer));
        buffer.clear();
        // "file" is tested before the other special schemes because its slashes, host and drive
        // letters follow their own states.
        if (url.m_scheme == "file") {
          state = State::file;
        } else if (url.m_special && base != nullptr && base->m_scheme == url.m_scheme) {
          state = State::special_relative_or_authority;
        } else if (url.m_special) {
          state = State::special_authority_slashes;
        } else if (at(p + 1) == '/') {
          state = State::path_or_authority;
          ++p;
        } else {
          // No slash after a scheme that is not special, as in "mailto:x": the rest is plain text
          // without segments.
          url.m_opaque_path = true;
          state = State::opaque_path;
        }
      } else {
        buffer.clear();
        state = State::no_scheme;
        // What looked like a scheme had no ":", as in "a/b". Parsing starts over from the first
        // byte, since run() turns -1 into 0.
        p = -1;
      }
      break;
    case State::no_scheme:
      if (base == nullptr) {
        return parse_error("relative URL without a base");
      }
      // An opaque path has no segments to resolve against, so such a base accepts a bare fragment
      // and nothing else: "#x" on "mailto:a" gives "mailto:a#x".
      if (base->m_opaque_path && c != '#') {
        return parse_error("relative URL with a cannot-be-a-base base");
      }
      if (base->m_opaque_path) {
        set_scheme(base->m_scheme);
        url.m_opaque_path = true;
        url.m_path = base->m_path;
        url.m_query = base->m_query;
        url.m_fragment = "";
        state = State::fragment;
      } else {
        state = base->m_scheme == "file" ? State::file : State::relative;
        --p;
      }
      break;
    case State::special_relative_or_authority:
      if (c == '/' && at(p + 1) == '/') {
        state = State::special_authority_ignore_slashes;
        ++p;
      } else {
        state = State::relative;
        --p;
      }
      break;
    case State::path_or_authority:
      if (c == '/') {
        state = State::authority;
      } else {
        state = State::path;
        --p;
      }
      break;
    case State::relative:
      set_scheme(base->m_scheme);
      // Reads url.m_special again, because the local flag was taken before set_scheme() ran.
      if (c == '/' || (url.m_special && c == '\\')) {
        state = State::relative_slash;
      } else {
        // An empty reference keeps the base's path and query and loses its fragment. "?q" replaces
        // the query, and other text also replaces the last segment: "c" on "/a/b" drops "b" and
        // gives "/a/c".
        copy_authority(*base);
        url.m_segments = base->m_segments;
        url.m_query = base->m_query;
        if (c == '?') {
          url.m_query = "";
          state = State::query;
        } else if (c == '#') {
          url.m_fragment = "";
          state = State::fragment;
        } else if (c != k_eof) {
          url.m_query.reset();
          shorten_path();
          state = State::path;
          --p;
        }
      }
      break;
    case State::relative_slash:
      // Two leading slashes start a new authority. After a single one the base's authority stays,
      // but its segments are not copied, so "/x" replaces the whole path.
      if (special && (c == '/' || c == '\\')) {
        state = State::special_authority_ignore_slashes;
      } else if (c == '/') {
        state = State::authority;
      } else {
        copy_authority(*base);
        state = State::path;
        --p;
      }
      break;
    case State::special_authority_slashes:
      if (c == '/' && at(p + 1) == '/') {
        ++p;
      } else {
        --p;
      }
      state = State::special_authority_ignore_slashes;
      break;
    case State::special_authority_ignore_slashes:
      if (c != '/' && c != '\\') {
        state = State::authority;
        --p;
      }
      break;
    case State::authority:
    case State::host:
    case State::port:
    case State::file_host:
      return authority_or_host(c);
    case State::file:
      set_scheme("file");
      url.m_host_kind = Url::HostKind::empty;
      url.m_host.clear();
      if (c == '/' || c == '\\') {
        state = State::file_slash;
      } else if (base != nullptr && base->m_scheme == "file") {
        url.m_host_kind = base->m_host_kind;
        url.m_host = base->m_host;
        url.m_segments = base->m_segments;
        url.m_query = base->m_query;
        if (c == '?') {
          url.m_query = "";
          state = State::query;
        } else if (c == '#') {
          url.m_fragment = "";
          state = State::fragment;
        } else if (c != k_eof) {
          url.m_query.reset();
          // A reference such as "C:/x" names its own drive, so the whole base path goes; otherwise
          // just the last segment gives way.
          if (!starts_with_drive_letter(rest_from(p))) {
            shorten_path();
          } else {
            url.m_segments.clear();
          }
          state = State::path;
          --p;
        }
      } else {
        state = State::path;
        --p;
      }
      break;
    case State::file_slash:
      if (c == '/' || c == '\\') {
        state = State::file_host;
      } else {
        if (base != nullptr && base->m_scheme == "file") {
          url.m_host_kind = base->m_host_kind;
          url.m_host = base->m_host;
          if (!starts_with_drive_letter(rest_from(p)) && !base->m_segments.empty() &&
              is_normalized_drive_letter(base->m_segments[0])) {
            url.m_segments.push_back(base->m_segments[0]);
          }
        }
        state = State::path;
        --p;
      }
      break;
    case State::path_start:
      if (special) {
        state = State::path;
        if (c != '/' && c != '\\') {
          --p;
        }
      } else if (c == '?') {
        url.m_query = "";
        state = State::query;
      } else if (c == '#') {
        url.m_fragment = "";
        state = State::fragment;
      } else if (c != k_eof) {
        state = State::path;
        if (c != '/') {
          --p;
        }
      }
      break;
    case State::path:
      if (c == k_eof || slash || c == '?' || c == '#') {
        // Without a following slash, a dot segment leaves an empty segment behind to keep the
        // trailing "/": "/a/b/.." pops "b", adds the empty segment and gives "/a/", whereas
        // "/a/../b" gives "/b".
        if (is_double_dot(buffer)) {
          shorten_path();
          if (!slash) {
            url.m_segments.emplace_back();
          }
        } else if (is_single_dot(buffer)) {
          if (!slash) {
            url.m_segments.emplace_back();
          }
        } else {
          if (url.m_scheme == "file" && url.m_segments.empty() && is_drive_letter(buffer)) {
            // Rewrites "C|" as "C:", the form shorten_path() and the file states look for. Only
            // the first segment of a file URL can be a drive.
            buffer[1] = ':';
          }
          // Empty segments count: "/a//b" is stored as "a", "" and "b".
          url.m_segments.push_back(std::move(buffer));
        }
        buffer.clear();
        if (c == '?') {
          url.m_query = "";
          state = State::query;
        } else if (c == '#') {
          url.m_fragment = "";
          state = State::fragment;
        }
      } else {
        // "%" is passed through unchanged, so text that is already escaped is not escaped twice.
        percent_encode_append(buffer, static_cast<unsigned char>(c), EncodeSet::path);
      }
      break;
    case State::opaque_path:
      if (c == '?') {
        url.m_query = "";
        state = State::query;
      } else if (c == '#') {
        url.m_fragment = "";
        state = State::fragment;
      } else if (c != k_eof) {
        // Written straight to m_path, which finish() leaves alone for opaque paths.
        percent_encode_append(url.m_path, static_cast<unsigned char>(c), EncodeSet::c0_control);
      }
      break;
    case State::query:
      if (c == '#' || c == k_eof) {
        // The bytes are held back until the query ends and then encoded in one go. The set depends
        // on the scheme: a single quote becomes "%27" in a special URL and stays as it is in
        // others.
        EncodeSet set = special ? EncodeSet::special_query : EncodeSet::query;
        for (char b : buffer) {
          percent_encode_append(*url.m_query, static_cast<unsigned char>(b), set);
        }
        buffer.clear();
        if (c == '#') {
          url.m_fragment = "";
          state = State::fragment;
        }
      } else {
        buffer += static_cast<char>(c);
      }
      break;
    case State::fragment:
      if (c != k_eof) {
        // Dereferencing is valid because each transition into this state first sets m_fragment to
        // an empty string; m_query is prepared the same way.
        percent_encode_append(*url.m_fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
      }
      break;
  }
  return ok();
}

// The states that collect an authority: user information, host, port, and the file host.
Result<void> UrlParser::authority_or_host(int c) {
  bool special = url.m_special;
  bool end_of_authority = c == k_eof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  switch (state) {
    case State::authority:
      if (c == '@') {
        if (at_sign_seen) {
          // Restores the previous "@" in escaped form. For "a@b@h" the username is first "a", then
          // "%40b" is added, and the host is "h".
          buffer.insert(0, "%40");
        }
        at_sign_seen = true;
        for (char b : buffer) {
          // The first ":" alone separates name and password. Later ones are data and get encoded:
          // "u:p:q@h" has the password "p%3Aq".
          if (b == ':' && !password_token_seen) {
            password_token_seen = true;
            continue;
          }
          percent_encode_append(password_token_seen ? url.m_password : url.m_username,
                                static_cast<unsigned char>(b), EncodeSet::userinfo);
        }
        buffer.clear();
      } else if (end_of_authority) {
        if (at_sign_seen && buffer.empty()) {
          return parse_error("empty host");
        }
        p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
        buffer.clear();
        state = State::host;
      } else {
        buffer += static_cast<char>(c);
      }
      break;
    case State::host:
      if (c == ':' && !inside_brackets) {
        if (buffer.empty()) {
          return parse_error("empty host");
        }
        // The second argument asks for an opaque host, which applies when the scheme is not
        // special.
        auto host = parse_host(buffer, !special);
        if (!host) {
          return std::move(host).error();
        }
        set_host(std::move(*host));
        buffer.clear();
        state = State::port;
      } else if (end_of_authority) {
        --p;
        if (special && buffer.empty()) {
          return parse_error("empty host");
        }
        auto host = parse_host(buffer, !special);
        if (!host) {
          return std::move(host).error();
        }
        set_host(std::move(*host));
        buffer.clear();
        state = State::path_start;
      } else {
        if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        buffer += static_cast<char>(c);
      }
      break;
    case State::port:
      if (is_digit(c)) {
        buffer += static_cast<char>(c);
      } else if (end_of_authority) {
        if (!buffer.empty()) {
          unsigned long value = 0;
          for (char d : buffer) {
            value = value * 10 + static_cast<unsigned long>(d - '0');
            // Tested after each digit, so a long run of digits stops here before value can
            // overflow. Leading zeros do no harm: "00080" is 80.
            if (value > 65535) {
              return parse_error("invalid port number");
            }
          }
          auto port = static_cast<uint16_t>(value);
          url.m_port = (port == default_port(url.m_scheme)) ? std::nullopt : std::optional<uint16_t>(port);
          buffer.clear();
        }
        state = State::path_start;
        --p;
      } else {
        return parse_error("invalid port number");
      }
      break;
    case State::file_host:
      if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p;
        if (is_drive_letter(buffer)) {
          // "file://C:/x" names a drive, not a host: the buffer goes on as the first segment.
          state = State::path;
        } else if (buffer.empty()) {
          url.m_host_kind = Url::HostKind::empty;
          url.m_host.clear();
          state = State::path_start;
        } else {
          auto host = parse_host(buffer, !special);
          if (!host) {
            return std::move(host).error();
          }
          if (host->text == "localhost") {
            host->kind = HostKind::empty;
            host->text.clear();
          }
          set_host(std::move(*host));
          buffer.clear();
          state = State::path_start;
        }
      } else {
        buffer += static_cast<char>(c);
      }
      break;
    default:
      break;
  }
  return ok();
}

}  // namespace detail

// The parser gets no base, so a relative reference fails in the no_scheme state.
Result<Url> Url::parse(std::string_view input) {
  detail::UrlParser parser;
  parser.input = detail::preprocess(input);
  return parser.run();
}

// This Url serves as the base by pointer for the length of the call and is only read; the result
// is built in the parser's own Url.
Result<Url> Url::join(std::string_view reference) const {
  detail::UrlParser parser;
  parser.input = detail::preprocess(reference);
  parser.base = this;
  return parser.run();
}

// Equality and str() rest on m_href, so this has to run after the last change to the other fields.
void Url::finish() {
  if (!m_opaque_path) {
    m_path.clear();
    for (const auto& segment : m_segments) {
      m_path += '/';
      m_path += segment;
    }
  }
  m_href = m_scheme;
  m_href += ':';
  // An empty host still gets its "//"; only none, as in "mailto:x", leaves it out.
  if (m_host_kind != HostKind::none) {
    m_href += "//";
    if (!m_username.empty() || !m_password.empty()) {
      m_href += m_username;
      if (!m_password.empty()) {
        m_href += ':';
        m_href += m_password;
      }
      m_href += '@';
    }
    m_href += m_host;
    if (m_port) {
      m_href += fmt::format(":{}", *m_port);
    }
  } else if (!m_opaque_path && m_segments.size() > 1 && m_segments[0].empty()) {
    // Without a host, a path that starts with an empty segment would read back as an authority.
    m_href += "/.";
  }
  m_href += m_path;
  if (m_query) {
    m_href += '?';
    m_href += *m_query;
  }
  if (m_fragment) {
    m_href += '#';
    m_href += *m_fragment;
  }
}

// The view points into this Url and is valid only while the object lives unchanged.
std::optional<std::string_view> Url::host() const {
  if (m_host_kind == HostKind::none || m_host_kind == HostKind::empty) {
    return std::nullopt;
  }
  return std::string_view(m_host);
}

// Opaque hosts, those of schemes that are not special, count as names here.
std::optional<std::string_view> Url::domain() const {
  if (m_host_kind == HostKind::domain || m_host_kind == HostKind::opaque) {
    return std::string_view(m_host);
  }
  return std::nullopt;
}

// A port kept in the URL wins. A file URL or an unknown scheme without a port gives none.
std::optional<uint16_t> Url::port_or_known_default() const {
  return m_port ? m_port : detail::default_port(m_scheme);
}

// The vector is new, but its views point into m_segments, so they must not outlive this Url. The
// path "/" gives one empty segment.
std::optional<std::vector<std::string_view>> Url::path_segments() const {
  if (m_opaque_path) {
    return std::nullopt;
  }
  return std::vector<std::string_view>(m_segments.begin(), m_segments.end());
}

// A query that is present but empty gives an empty view, not nullopt; fragment() makes the same
// distinction.
std::optional<std::string_view> Url::query() const {
  return m_query ? std::optional<std::string_view>(*m_query) : std::nullopt;
}

std::optional<std::string_view> Url::fragment() const {
  return m_fragment ? std::optional<std::string_view>(*m_fragment) : std::nullopt;
}

}  // namespace vt::net
