/*
 * Moves API keys between environment variables, a JSON record on disk and their protected form.
 * Reading a key tries the environment first, then loads the record and opens the stored text; a
 * plain key found there is protected and saved, so a read can write to disk. Setting a key loads
 * the whole record, replaces one field and saves it. Both paths write through save_secret_cfg,
 * which deals with an unparsable old file before it swaps in the new one. The record is not cached
 * between calls.
 */
#include "shared/secret_store.hpp"

#include "shared/fileio.hpp"

#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/protect.hpp"
#include "shared/strict_json.hpp"
#include "shared/text.hpp"
#include "shared/time.hpp"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace vt::secrets {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The order counts: an index here is also the position in the array form of the record and in
// values[] of parse_secret_cfg.
constexpr const char* k_fields[] = {"vt_api_key", "urlhaus_api_key", "ver"};

Error parse_error(std::string message) { return Error(std::move(message), ErrorKind::parse); }

Result<std::optional<std::string>> read_key_field(const json* v, std::string_view name) {
  // A missing field and a JSON null both mean no key, which is a success holding nothing, not an
  // error. An empty string is kept as a value.
  if (v == nullptr || v->is_null()) {
    return std::optional<std::string>{};
  }
  if (!v->is_string()) {
    return parse_error(fmt::format("{}: {}", name, strict_json::invalid_type(*v, "a string").message()));
  }
  return std::optional<std::string>(v->get<std::string>());
}

Result<uint32_t> read_ver(const json* v) {
  if (v == nullptr) {
    return parse_error("missing field `ver`");
  }
  // The type is tested before the value is read. Negative numbers, fractions and null fail the
  // first test; 4294967295 is the highest ver accepted and 4294967296 is an error.
  if (!v->is_number_unsigned() || v->get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    return parse_error(fmt::format("ver: {}", strict_json::invalid_type(*v, "u32").message()));
  }
  return static_cast<uint32_t>(v->get<uint64_t>());
}

Error io_error(std::string_view what, const fs::path& p, int e) {
  return Error(fmt::format("{} {}: {} (os error {})", what, paths::path_text(p), std::strerror(e), e), ErrorKind::io, e);
}

// Writes every byte, makes the file 0600 (whatever the umask), syncs and closes it; 0, or the
// errno of the step that failed.
int write_private(fileio::UniqueFd& fd, std::string_view bytes) {
  // Callers take 0 as success, so write_all must put a nonzero errno in its error's code.
  if (Result<void> written = fileio::write_all(fd.get(), bytes); !written) {
    return written.error().code();
  }
  if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0) {
    return errno;
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  return fd.close_now();
}

// Writes `bytes` to a new file <config_dir>/secrets.json.unreadable-<UTC time>, mode 0600; a
// second copy within the same second gets "-2", "-3", ... after the time.
Result<fs::path> write_unreadable_copy(const fs::path& config_dir, std::string_view bytes) {
  const std::string stamp =
      date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(utc_now()));
  for (int n = 1; n <= 100; ++n) {
    const std::string suffix = n == 1 ? stamp : fmt::format("{}-{}", stamp, n);
    const fs::path aside = config_dir / ("secrets.json.unreadable-" + suffix);
    // O_EXCL makes an existing name fail with EEXIST instead of being overwritten, which moves the
    // loop on to the next suffix. The mode is given at creation too, so others have no access
    // before write_private sets it.
    fileio::UniqueFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) {
        continue;
      }
      return io_error("cannot create", aside, errno);
    }
    if (int e = write_private(fd, bytes); e != 0) {
      ::unlink(aside.c_str());
      return io_error("cannot write", aside, e);
    }
    fileio::fsync_dir(config_dir);
    return aside;
  }
  return io_error("cannot create", config_dir / fmt::format("secrets.json.unreadable-{}", stamp), EEXIST);
}

// A store file that is there but does not parse was read as empty; it may still hold keys (a
// value out of range, a file cut short), so it is kept beside the store before it is replaced.
// The line printed names files only: the old text may hold keys.
Result<void> keep_unparsable_file(const fs::path& config_dir) {
  const fs::path path = secrets_file_path(config_dir);
  auto old = paths::read_file(path);
  // A first save finds no file and goes straight on. An error returned further down stops
  // save_secret_cfg before it creates its temporary file.
  if (!old || parse_secret_cfg(*old)) {
    return ok();
  }
  auto aside = write_unreadable_copy(config_dir, *old);
  if (!aside) {
    err("[secrets] {} cannot be read as a key store and cannot be kept aside ({}); it is left as it is",
        paths::path_text(path), aside.error().message());
    return std::move(aside).error();
  }
  err("[secrets] {} cannot be read as a key store; the old file is kept as {} and a new one is written",
      paths::path_text(path), paths::path_text(*aside));
  return ok();
}

using Field = std::optional<std::string> SecretCfg::*;

// Serves both keys: field picks the member of cfg to update. stored must not refer to that member
// itself, because the assignment below would change it before it is returned.
Result<std::string> reveal_stored(const std::string& stored, SecretCfg& cfg, Field field, std::string_view name,
                                  const fs::path& config_dir) {
  std::optional<std::string> blob = base64_decode(stored);
  // Both tests are needed: a plain key of 64 hex digits is valid base64 too and decodes to 48
  // bytes, and only the missing prefix shows that it is not a blob.
  if (blob && has_blob_prefix(*blob)) {
    auto plain = dpapi_unprotect(*blob);
    if (!plain) {
      // Never taken for a plain key: re-protecting it would lose the real one for good.
      err("[secrets] stored {} cannot be opened with this user's protection key ({}); it is left as it is",
          name, plain.error().root().message());
      return std::move(plain).error();
    }
    return text::repair_utf8(*plain);
  }
  // Protection comes before cfg is touched, so a failure here leaves the record as it was. Once
  // saved, the next load finds a blob and takes the branch above.
  std::string protected_text = TRY(dpapi_protect_base64(stored));
  cfg.*field = std::move(protected_text);
  TRY(save_secret_cfg(cfg, config_dir));
  return stored;
}

std::optional<std::string> non_blank_env(const char* name) {
  auto v = paths::env_var(name);
  if (!v || text::is_blank(*v)) {
    return std::nullopt;
  }
  return v;
}

Result<void> set_key(std::string_view key, Field field, const fs::path& config_dir) {
  // Loading the record first is what keeps the other key and ver. After an unparsable file it
  // starts empty, and its ver of 0 is what gets saved.
  SecretCfg cfg = load_secret_cfg(config_dir);
  std::string protected_text = TRY(dpapi_protect_base64(key));
  cfg.*field = std::move(protected_text);
  return save_secret_cfg(cfg, config_dir);
}

}  // namespace

fs::path default_config_dir() {
  auto dir = paths::executable_dir();
  return (dir ? *dir : fs::path(".")) / "config";
}

fs::path secrets_file_path(const fs::path& config_dir) { return config_dir / "secrets.json"; }

Result<SecretCfg> parse_secret_cfg(std::string_view text) {
  // Only the record's own keys may not repeat; unknown keys are skipped whatever they hold.
  auto known_key = [](size_t depth, std::string_view key) {
    return depth == 1 && (key == k_fields[0] || key == k_fields[1] || key == k_fields[2]);
  };
  json root = TRY(strict_json::parse_strict(text, known_key));
  const json* values[3] = {nullptr, nullptr, nullptr};
  if (root.is_object()) {
    for (size_t i = 0; i < 3; ++i) {
      auto it = root.find(k_fields[i]);
      values[i] = it == root.end() ? nullptr : &*it;
    }
  } else if (root.is_array()) {
    // Here position replaces the name: [null, null, 1] is a record with no keys and ver 1, while
    // [null, 1] is an error, since no field may be left out.
    if (root.size() != 3) {
      return parse_error(fmt::format("invalid length {}, expected struct SecretCfg with 3 elements", root.size()));
    }
    for (size_t i = 0; i < 3; ++i) {
      values[i] = &root[i];
    }
  } else {
    return strict_json::invalid_type(root, "struct SecretCfg");
  }
  SecretCfg cfg;
  cfg.vt_api_key = TRY(read_key_field(values[0], k_fields[0]));
  cfg.urlhaus_api_key = TRY(read_key_field(values[1], k_fields[1]));
  cfg.ver = TRY(read_ver(values[2]));
  return cfg;
}

std::string encode_secret_cfg(const SecretCfg& cfg) {
  // ordered_json writes keys in the order they are added; plain json would sort them.
  nlohmann::ordered_json doc;
  doc["vt_api_key"] = cfg.vt_api_key ? nlohmann::ordered_json(*cfg.vt_api_key) : nlohmann::ordered_json(nullptr);
  doc["urlhaus_api_key"] =
      cfg.urlhaus_api_key ? nlohmann::ordered_json(*cfg.urlhaus_api_key) : nlohmann::ordered_json(nullptr);
  doc["ver"] = cfg.ver;
  // With the default handler dump throws on bytes that are not UTF-8; replace writes U+FFFD for
  // them instead.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SecretCfg load_secret_cfg(const fs::path& config_dir) {
  std::error_code ec;
  // Given an error code, the call does not throw when the folder cannot be made; the read below
  // then fails and gives the empty record.
  fs::create_directories(config_dir, ec);
  auto text = paths::read_file(secrets_file_path(config_dir));
  if (!text) {
    return SecretCfg{std::nullopt, std::nullopt, 1};
  }
  auto cfg = parse_secret_cfg(*text);
  if (!cfg) {
    return SecretCfg{std::nullopt, std::nullopt, 0};
  }
  return std::move(cfg).value();
}

Result<void> save_secret_cfg(const SecretCfg& cfg, const fs::path& config_dir) {
  const fs::path path = secrets_file_path(config_dir);
  const std::string body = encode_secret_cfg(cfg);
  TRY(keep_unparsable_file(config_dir));
  // A temporary file in the same folder, renamed over the old one: a reader or a crash never
  // sees half a file, which a later load would take for an empty store and overwrite.
  std::string tmp = (config_dir / ".secrets.json.XXXXXX").string();
  // mkstemp fills in the X's in tmp itself, so tmp afterwards holds the real name for the unlink
  // and the rename.
  fileio::UniqueFd fd(::mkstemp(tmp.data()));
  if (!fd.valid()) {
    return io_error("cannot create", tmp, errno);
  }
  // The data is synced before the rename; otherwise a crash could leave the store's name on a file
  // whose contents never reached the disk.
  if (int e = write_private(fd, body); e != 0) {
    ::unlink(tmp.c_str());
    return io_error("cannot write", tmp, e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // unlink may change errno, so it is saved first.
    int e = errno;
    ::unlink(tmp.c_str());
    return io_error("cannot replace", path, e);
  }
  fileio::fsync_dir(config_dir);
  return ok();
}

Result<std::string> dpapi_protect_base64(std::string_view bytes) {
  auto blob = protect_bytes(bytes);
  if (!blob) {
    return std::move(blob).error().context("CryptProtectData failed");
  }
  return base64_encode(*blob);
}

Result<std::string> dpapi_unprotect(std::string_view bytes) {
  auto plain = unprotect_bytes(bytes);
  if (!plain) {
    return std::move(plain).error().context("CryptUnprotectData failed");
  }
  return plain;
}

Result<std::string> reveal_stored_vt_key(const std::string& stored, SecretCfg& cfg, const fs::path& config_dir) {
  return reveal_stored(stored, cfg, &SecretCfg::vt_api_key, "vt_api_key", config_dir);
}

Result<std::string> reveal_stored_urlhaus_key(const std::string& stored, SecretCfg& cfg, const fs::path& config_dir) {
  return reveal_stored(stored, cfg, &SecretCfg::urlhaus_api_key, "urlhaus_api_key", config_dir);
}

std::optional<std::string> get_vt_api_key(const fs::path& config_dir) {
  if (auto env = non_blank_env("VT_API_KEY")) {
    return env;
  }
  SecretCfg cfg = load_secret_cfg(config_dir);
  if (!cfg.vt_api_key) {
    return std::nullopt;
  }
  // A copy is passed because a plain key makes reveal_stored overwrite cfg.vt_api_key while it
  // still needs the old text.
  auto key = reveal_stored_vt_key(std::string(*cfg.vt_api_key), cfg, config_dir);
  return key ? std::optional<std::string>(std::move(key).value()) : std::nullopt;
}

std::optional<std::string> get_urlhaus_auth_key(const fs::path& config_dir) {
  if (auto env = non_blank_env("URLHAUS_AUTH_KEY")) {
    return env;
  }
  SecretCfg cfg = load_secret_cfg(config_dir);
  if (!cfg.urlhaus_api_key) {
    return std::nullopt;
  }
  auto key = reveal_stored_urlhaus_key(std::string(*cfg.urlhaus_api_key), cfg, config_dir);
  return key ? std::optional<std::string>(std::move(key).value()) : std::nullopt;
}

Result<void> set_vt_api_key(std::string_view key, const fs::path& config_dir) {
  return set_key(key, &SecretCfg::vt_api_key, config_dir);
}

Result<void> set_urlhaus_auth_key(std::string_view key, const fs::path& config_dir) {
  return set_key(key, &SecretCfg::urlhaus_api_key, config_dir);
}

void persist_env_api_keys(const fs::path& config_dir) {
  // Each set loads and saves the file on its own, so the second builds on what the first wrote and
  // still runs when the first fails.
  if (auto vt = non_blank_env("VT_API_KEY")) {
    (void)set_vt_api_key(text::trim_ws(*vt), config_dir);
  }
  if (auto urlhaus = non_blank_env("URLHAUS_AUTH_KEY")) {
    (void)set_urlhaus_auth_key(text::trim_ws(*urlhaus), config_dir);
  }
}

}  // namespace vt::secrets
