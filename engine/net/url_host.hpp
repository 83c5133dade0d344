#pragma once

// Pieces of the URL parser that do not depend on its state machine: percent-encoding and the
// host parser (domains through IDNA, IPv4 in all its number forms, IPv6, opaque hosts).

#include "shared/result.hpp"

#include <string>
#include <string_view>

namespace vt::net::detail {

// The percent-encode sets of the URL standard; each one contains the one before it
// (special_query and path both extend query).
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Appends byte c, percent-encoded when it is in the set (every byte >= 0x80 is).
void percent_encode_append(std::string& out, unsigned char c, EncodeSet set);

// Every %XX decoded to its byte; a "%" not followed by two hex digits stays as it is. The
// result is bytes, UTF-8 or not.
std::string percent_decode(std::string_view s);

enum class HostKind { domain, ipv4, ipv6, opaque, empty };

struct ParsedHost {
  HostKind kind = HostKind::empty;
  std::string text;  // serialised: lower-case ASCII domain, dotted IPv4, "[...]" IPv6, opaque as encoded
};

// Parses the host part of an authority; opaque for schemes that are not special. Fails with the
// texts "empty host", "invalid domain character", "invalid international domain name" (also
// for a host that needs IDNA and is longer than a DNS name, 253 bytes), "invalid IPv4 address"
// or "invalid IPv6 address".
Result<ParsedHost> parse_host(std::string_view input, bool opaque);

}  // namespace vt::net::detail
