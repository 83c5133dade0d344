#pragma once

// Protection of stored secrets for the current user: libsodium secretbox under a per-user
// 32-byte key kept at ${XDG_CONFIG_HOME:-$HOME/.config}/vorne-ti/protect.key (folder 0700, file
// 0600, both owned by the user). A blob is "VTK1" + 24-byte nonce + ciphertext.

#include "shared/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::secrets {

// Where the protection key lives; fails when neither XDG_CONFIG_HOME (absolute) nor a home
// folder is known.
Result<std::filesystem::path> protect_key_path();

// Seals the bytes under the user's key, creating the key file (atomically) on first use. Fails
// when the key folder or file is not the user's own or is open to others.
Result<std::string> protect_bytes(std::string_view plain);

// Opens a blob made by protect_bytes. Fails when there is no usable key file (it is never
// created here), the blob is malformed, or it was sealed under another key.
Result<std::string> unprotect_bytes(std::string_view blob);

// True when the bytes start with the blob magic "VTK1".
bool has_blob_prefix(std::string_view bytes);

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string base64_encode(std::string_view bytes);
// Strict decoding: canonical padding, zero trailing bits, nothing outside the alphabet.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vt::secrets
