/*
 * Seals and opens values with libsodium's secretbox, using one key file per user. Both directions
 * initialise the library and load the key into a guard that wipes it on every exit; only sealing
 * may create the folder and key. Loading checks the folder, then the opened file, before a key
 * byte is read. A new key is written under a temporary name and then linked, and the loader reads
 * it back from the final path. The base64 helpers work apart from the key.
 */
#include "shared/protect.hpp"

#include "shared/fileio.hpp"

#include "shared/paths.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vt::secrets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_magic = "VTK1";
constexpr size_t k_key_size = crypto_secretbox_KEYBYTES;
constexpr size_t k_nonce_size = crypto_secretbox_NONCEBYTES;
static_assert(k_key_size == 32 && k_nonce_size == 24);

using Key = std::array<unsigned char, k_key_size>;

// Wipes the key bytes when it goes out of scope.
struct KeyGuard {
  Key key{};
  ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};


// The default for e is evaluated at each call, so errno must still be untouched there; callers
// that clean up first pass a saved value.
Error os_error(std::string_view what, const fs::path& p, int e = errno) {
  return Error(fmt::format("{} {}: {} (os error {})", what, paths::path_text(p), std::strerror(e), e),
               e == ENOENT ? ErrorKind::not_found : ErrorKind::io, e);
}

Result<void> ensure_sodium() {
  // The static runs sodium_init once even with several threads, and a failure is remembered for
  // the rest of the process.
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    return Error("libsodium could not be initialised");
  }
  return ok();
}

// Only the user may own and reach the key: no group or other bits, no symbolic link.
Result<void> check_private(const struct stat& st, const fs::path& p, bool want_dir) {
  bool right_type = want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  // Mode 0640 gives 0640 & 077 = 040 and is refused, while a stricter 0400 passes.
  if (!right_type || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Error(fmt::format("{} must be a {} owned by the current user with mode {}", paths::path_text(p),
                             want_dir ? "folder" : "file", want_dir ? "0700" : "0600"),
                 ErrorKind::io);
  }
  return ok();
}

// Tries the folder itself first and climbs only when a parent is missing, creating the parents
// with 0700 on the way back. EEXIST counts as success because another process may have made the
// folder meanwhile; what exists at the key folder's path is judged later by check_key_dir.
Result<void> make_dirs_private(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    return ok();
  }
  if (errno != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir) {
    return os_error("cannot create folder", dir);
  }
  TRY(make_dirs_private(dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_error("cannot create folder", dir);
  }
  return ok();
}

Result<void> check_key_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return os_error("cannot inspect", dir);
  }
  return check_private(st, dir, true);
}

Result<void> read_key(const fs::path& path, Key& key) {
  fileio::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    return os_error("cannot open", path);
  }
  struct stat st {};
  // Checking the open descriptor instead of the path ensures that the file inspected is the file
  // read.
  if (::fstat(fd.get(), &st) != 0) {
    return os_error("cannot inspect", path);
  }
  TRY(check_private(st, path, false));
  if (st.st_size != static_cast<off_t>(k_key_size)) {
    return Error(fmt::format("{} does not hold a {}-byte key", paths::path_text(path), k_key_size), ErrorKind::io);
  }
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return os_error("cannot read", path);
    }
    got += static_cast<size_t>(n);
  }
  return ok();
}


// Writes a fresh key beside the final name and links it into place; link() never replaces a
// key that another process created meanwhile, so every process ends up with the same key.
Result<void> create_key(const fs::path& path) {
  fs::path dir = path.parent_path();
  std::string tmpl = (dir / ".protect.key.XXXXXX").string();
  fileio::UniqueFd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) {
    return os_error("cannot create", tmpl);
  }
  KeyGuard fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  // The data is synced before the link is made, so the final name does not appear over a
  // half-written key; a short write counts as failure.
  bool written = ::fchmod(fd.get(), 0600) == 0 &&
                 ::write(fd.get(), fresh.key.data(), fresh.key.size()) == static_cast<ssize_t>(fresh.key.size()) &&
                 ::fsync(fd.get()) == 0;
  int saved = errno;
  ::close(fd.release());
  if (!written) {
    ::unlink(tmpl.c_str());
    return os_error("cannot write", tmpl, saved);
  }
  int linked = ::link(tmpl.c_str(), path.c_str());
  saved = errno;
  ::unlink(tmpl.c_str());
  if (linked != 0 && saved != EEXIST) {
    return os_error("cannot create", path, saved);
  }
  fileio::fsync_dir(dir);
  return ok();
}

Result<void> load_key(Key& key, bool create) {
  fs::path path = TRY(protect_key_path());
  fs::path dir = path.parent_path();
  if (create) {
    TRY(make_dirs_private(dir));
  }
  TRY(check_key_dir(dir));
  auto r = read_key(path, key);
  // Only a missing file leads to creation; a key with wrong permissions or size stays an error and
  // is not overwritten. The second read takes whichever key won the link, which may be another
  // process's.
  if (!r && create && r.error().kind() == ErrorKind::not_found) {
    TRY(create_key(path));
    return read_key(path, key);
  }
  return r;
}

}  // namespace

Result<fs::path> protect_key_path() {
  auto xdg = paths::env_var("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "vorne-ti" / "protect.key";
  }
  // HOME counts as absent when unset, empty or not valid UTF-8, and the password database is then
  // asked for the folder.
  std::optional<std::string> home = paths::env_var("HOME");
  if (!home || home->empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = std::string(found->pw_dir);
    }
  }
  if (!home || home->empty()) {
    return Error("no home folder for the protection key", ErrorKind::not_found);
  }
  return fs::path(*home) / ".config" / "vorne-ti" / "protect.key";
}

bool has_blob_prefix(std::string_view bytes) { return bytes.substr(0, k_magic.size()) == k_magic; }

Result<std::string> protect_bytes(std::string_view plain) {
  TRY(ensure_sodium());
  KeyGuard guard;
  TRY(load_key(guard.key, true));
  // The blob holds 4 bytes of magic, 24 of nonce, 16 of authentication tag, then ciphertext as
  // long as the plain text, so 5 bytes seal to 49.
  std::string blob(k_magic.size() + k_nonce_size + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  std::memcpy(out, k_magic.data(), k_magic.size());
  unsigned char* nonce = out + k_magic.size();
  // The key is reused, so each value needs a fresh nonce; it is not secret and travels in the
  // blob.
  randombytes_buf(nonce, k_nonce_size);
  if (crypto_secretbox_easy(nonce + k_nonce_size, reinterpret_cast<const unsigned char*>(plain.data()),
                            plain.size(), nonce, guard.key.data()) != 0) {
    return Error("sealing failed");
  }
  return blob;
}

Result<std::string> unprotect_bytes(std::string_view blob) {
  TRY(ensure_sodium());
  const size_t header = k_magic.size() + k_nonce_size;
  // The length test also keeps the subtraction below from wrapping: the shortest accepted blob is
  // 28 + 16 = 44 bytes and stands for an empty value.
  if (!has_blob_prefix(blob) || blob.size() < header + crypto_secretbox_MACBYTES) {
    return Error("not a protected value", ErrorKind::parse);
  }
  KeyGuard guard;
  TRY(load_key(guard.key, false));
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = in + k_magic.size();
  std::string plain(blob.size() - header - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + header, blob.size() - header,
                                 nonce, guard.key.data()) != 0) {
    sodium_memzero(plain.data(), plain.size());
    return Error("the value was sealed under another key or altered", ErrorKind::parse);
  }
  return plain;
}

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length macro counts the closing null: 2 bytes need 5, and the resize below trims the text
  // to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (ensure_sodium().has_value() == false) {
    return std::nullopt;
  }
  // This upper bound also covers lengths not divisible by 4: 8 characters reserve 9 bytes though
  // at most 6 result, and len then gives the true size.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  // No ignore set and no end pointer: any byte outside the alphabet or a short padding fails.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

}  // namespace vt::secrets
