#pragma once

// The API-key store shared by both programs: secrets.json in the `config` folder beside the
// executable, each key kept as base64 of a protected blob (shared/protect.hpp). Every operation
// takes the store's folder, defaulting to the one beside the running executable.

#include "shared/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::secrets {

struct SecretCfg {
  std::optional<std::string> vt_api_key;       // protected text form, or a hand-typed plain key
  std::optional<std::string> urlhaus_api_key;
  uint32_t ver = 1;
};

// <executable dir>/config, or ./config when the executable's folder is unknown.
std::filesystem::path default_config_dir();

// <config_dir>/secrets.json
std::filesystem::path secrets_file_path(const std::filesystem::path& config_dir = default_config_dir());

// Reads the file's record. Errors are kind parse: a duplicated known key, a wrong type, `ver`
// missing or out of range, trailing text; an array must hold exactly the three values.
Result<SecretCfg> parse_secret_cfg(std::string_view text);
// The file's text: pretty JSON (two-blank indent), vt_api_key, urlhaus_api_key, ver; absent
// keys as null; no newline at the end.
std::string encode_secret_cfg(const SecretCfg& cfg);

// Creates the folder when missing, then reads the record; an unreadable file gives an empty
// record with ver 1, an unparsable one an empty record with ver 0. Never fails.
SecretCfg load_secret_cfg(const std::filesystem::path& config_dir = default_config_dir());

// Replaces the file atomically (temporary file in the same folder, fsync, rename), mode 0600.
// A file there that does not parse is first kept as secrets.json.unreadable-<UTC time> (mode
// 0600, one line on standard error naming it); when it cannot be kept, nothing is written.
Result<void> save_secret_cfg(const SecretCfg& cfg, const std::filesystem::path& config_dir = default_config_dir());

// Protects bytes for the current user and returns the base64 text ("CryptProtectData failed").
Result<std::string> dpapi_protect_base64(std::string_view bytes);
// Opens protected bytes ("CryptUnprotectData failed").
Result<std::string> dpapi_unprotect(std::string_view bytes);

// The key behind a stored text. A value in our protected form is opened; when it cannot be
// (another user's store, a lost key file) the result is an error, the file stays as it is and one
// line goes to standard error. Any other value is a plain-text key: it is protected, written
// back into `cfg` and saved, and returned as it stands.
Result<std::string> reveal_stored_vt_key(const std::string& stored, SecretCfg& cfg,
                                         const std::filesystem::path& config_dir = default_config_dir());
Result<std::string> reveal_stored_urlhaus_key(const std::string& stored, SecretCfg& cfg,
                                              const std::filesystem::path& config_dir = default_config_dir());

// VT_API_KEY (untrimmed) when it is not blank, else the stored key; nothing on any failure.
std::optional<std::string> get_vt_api_key(const std::filesystem::path& config_dir = default_config_dir());
// URLHAUS_AUTH_KEY when it is not blank, else the stored key; nothing on any failure.
std::optional<std::string> get_urlhaus_auth_key(const std::filesystem::path& config_dir = default_config_dir());

// Protects and stores a key, keeping the other key and ver. A protection failure writes nothing.
Result<void> set_vt_api_key(std::string_view key, const std::filesystem::path& config_dir = default_config_dir());
Result<void> set_urlhaus_auth_key(std::string_view key,
                                  const std::filesystem::path& config_dir = default_config_dir());

// Stores the trimmed VT_API_KEY and URLHAUS_AUTH_KEY when not blank; prints nothing, drops errors.
void persist_env_api_keys(const std::filesystem::path& config_dir = default_config_dir());

}  // namespace vt::secrets
