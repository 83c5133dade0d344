#pragma once

#include "engine/ioc/ioc_types.hpp"
#include "shared/db.hpp"
#include "shared/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ioc {

// One indicator found in free text: its type and the text to store.
struct FoundIoc {
  IocType type;
  std::string value;

  bool operator==(const FoundIoc&) const = default;
};

// The free-text refanging: "hxxps://", "hxxp://", "[.]", "(.)", "[dot]" replaced in that
// order, case-sensitively, each over the whole text.
std::string refang_free_text(std::string_view text);

// The indicators of a text in the order they are written: the ip, md5, sha1, sha256 and url
// passes one after another, each left to right, one entry per match that passed its filter
// (repeats included). Pure; never fails.
std::vector<FoundIoc> find_iocs(std::string_view text);

// A dotted quad with four decimal parts of 1 to 3 ASCII digits, each 0-255, no leading zero
// on a part of two or more digits, at most 15 characters; nothing otherwise.
std::optional<std::array<uint8_t, 4>> parse_strict_ipv4(std::string_view text);

// False for limited broadcast, this-network, private, loopback, link-local, multicast,
// reserved, shared, documentation and benchmarking ranges; true for every other address.
bool is_public_ipv4(const std::array<uint8_t, 4>& address);

// A url match with white space trimmed and quotes, ")", ",", ".", ">" and "]" stripped from
// both ends.
std::string_view clean_url_match(std::string_view match);

// True when a cleaned http(s) URL is page furniture: loopback host, a noise domain or one
// below it, a bare site address, an asset folder or a static-file ending. A text that does
// not parse as a URL is no noise.
bool is_noise_url(std::string_view url);

// Finds the indicators of `text` and inserts each into iocs with `first_seen` and no
// ingested_at, on the caller's connection (inside its transaction when there is one).
// Returns the number found, stored or not. A row refused by a constraint (unknown item) is
// skipped; any other database error (busy, I/O, disk full) is returned.
Result<size_t> extract_and_store_iocs(db::Database& db, int64_t item_id, std::string_view text,
                                      std::string_view first_seen);

}  // namespace vt::ioc
