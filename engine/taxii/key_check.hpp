#pragma once

// The bearer key of the TAXII server: where it comes from and how a request is checked.

#include <optional>
#include <string>
#include <string_view>

namespace vt::taxii {

// The --api-key value when given (empty text included), else VORNE_TAXII_API_KEY when it is
// set and valid UTF-8 (empty text included), else none. Nothing is trimmed.
std::optional<std::string> default_taxii_api_key(const std::optional<std::string>& api_key_option);

// Whether a request may pass: always with no key configured; otherwise `authorization` (the
// first Authorization header, none when absent) must hold only tab and 0x20-0x7E, begin with
// exactly "Bearer " or "bearer ", and continue with exactly the key. The key comparison takes
// the same time whatever the bytes and lengths are.
bool check_bearer_key(std::optional<std::string_view> authorization, const std::optional<std::string>& key);

}  // namespace vt::taxii
