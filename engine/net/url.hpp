#pragma once

#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::net {

namespace detail {
struct UrlParser;
}

// A URL parsed the way browsers parse it (the WHATWG URL standard): lower-cased and IDNA-mapped
// hosts, canonical IPv4/IPv6, default ports dropped, dot segments resolved, percent-encoding
// of the characters a browser would encode. Immutable; copies are independent.
class Url {
 public:
  // Parses an absolute URL. Fails with a parser text such as "relative URL without a base",
  // "empty host", "invalid port number", "invalid domain character" or "invalid IPv6 address".
  static Result<Url> parse(std::string_view input);

  // Resolves a reference (absolute or relative) against this URL as its base.
  Result<Url> join(std::string_view reference) const;

  // Lower-case scheme without the ":".
  std::string_view scheme() const { return m_scheme; }
  // Percent-encoded user information; empty when absent.
  std::string_view username() const { return m_username; }
  std::string_view password() const { return m_password; }

  // The serialised host: a lower-case ASCII domain (punycode for IDN), a dotted IPv4 address,
  // an IPv6 address in brackets, or an opaque host. None for "mailto:x" and for the empty host
  // of "file:///x" or "file://localhost/x".
  std::optional<std::string_view> host() const;
  // The host when it is a domain name (not an IP address, not empty); none otherwise.
  std::optional<std::string_view> domain() const;
  bool host_is_ip() const { return m_host_kind == HostKind::ipv4 || m_host_kind == HostKind::ipv6; }

  // The port written in the URL, none when absent or equal to the scheme's default.
  std::optional<uint16_t> port() const { return m_port; }
  // The port, or the default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
  std::optional<uint16_t> port_or_known_default() const;

  // The serialised path: "/a/b" for hierarchical URLs ("/" at least for special schemes), the
  // opaque text for URLs such as "mailto:x" or "data:,x".
  const std::string& path() const { return m_path; }
  // True for URLs that cannot serve as a base for relative paths ("mailto:", "javascript:").
  bool has_opaque_path() const { return m_opaque_path; }
  // The path's segments, none for an opaque path.
  std::optional<std::vector<std::string_view>> path_segments() const;

  // Query without "?" and fragment without "#"; none when the URL has no "?" / "#".
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  // True for http, https, ws, wss, ftp and file.
  bool is_special() const { return m_special; }

  // The full serialisation (href).
  const std::string& str() const { return m_href; }

  friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

 private:
  friend struct detail::UrlParser;
  enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

  Url() = default;
  void finish();

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  HostKind m_host_kind = HostKind::none;
  std::string m_host;
  std::optional<uint16_t> m_port;
  bool m_special = false;
  bool m_opaque_path = false;
  std::vector<std::string> m_segments;  // hierarchical paths
  std::string m_path;                   // serialised path (the opaque text for opaque paths)
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
  std::string m_href;
};

}  // namespace vt::net
