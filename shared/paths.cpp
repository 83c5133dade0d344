/*
 * Resolves paths against the folder of the running executable instead of the current working
 * directory, and loads files and environment values as checked text. Failures travel up as Result
 * errors through TRY, while the lookups that return an optional turn them into an empty answer.
 * File text comes through one byte reader and is tested for UTF-8 only afterwards.
 */
#include "shared/paths.hpp"

#include "shared/fileio.hpp"
#include "shared/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vt::paths {

namespace fs = std::filesystem;

Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Error(ec.message(), ErrorKind::io);
  }
  return p;
}

Result<fs::path> executable_dir() {
  fs::path exe = TRY(executable_path());
  if (!exe.has_parent_path()) {
    return Error("Could not resolve executable directory");
  }
  return exe.parent_path();
}

// With the executable in /opt/app, "data/x" becomes /opt/app/data/x.
Result<fs::path> absolute_path(const fs::path& p) {
  if (p.is_absolute()) {
    return p;
  }
  fs::path dir = TRY(executable_dir());
  return dir / p;
}

std::optional<fs::path> config_file_path(const std::string& name) {
  auto dir = executable_dir();
  if (!dir) {
    return std::nullopt;
  }
  fs::path p = *dir / "config" / name;
  // The metadata of what the path names: a dangling link is nothing there.
  std::error_code ec;
  if (!fs::exists(fs::status(p, ec)) || ec) {
    return std::nullopt;
  }
  return p;
}

std::string path_text(const fs::path& p) {
  return text::repair_utf8(p.native());
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) {
    return std::nullopt;
  }
  std::string s(v);
  if (!text::is_valid_utf8(s)) {
    return std::nullopt;
  }
  return s;
}

Result<std::string> read_file(const fs::path& p, size_t spare) {
  // Plain reads, so a folder or a read error is reported instead of reading as empty text.
  fileio::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    return fileio::os_error(errno);
  }
  // Read straight into the text, sized from the file when it tells (packs are megabytes).
  std::string out;
  struct stat st {};
  size_t capacity = 65536;
  // Pipes, devices and files that report size 0 keep the 64 KiB start and grow by doubling.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The one extra byte leaves room for the read that returns 0: a 10-byte file with spare 0 gets
    // an 11-byte buffer, so its end is seen without doubling.
    capacity = static_cast<size_t>(st.st_size) + 1 + spare;
  }
  size_t used = 0;
  while (true) {
    if (out.size() - used == 0) {
      out.resize(std::max(capacity, out.size() * 2));
    }
    ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fileio::os_error(errno);
    }
    if (n == 0) {
      // The size goes up and back down so that the spare bytes are allocated and zeroed while the
      // returned length counts only what was read.
      out.resize(used + spare);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(used), out.end(), '\0');
      out.resize(used);
      return out;
    }
    used += static_cast<size_t>(n);
  }
}

Result<std::string> read_text_file(const fs::path& p) {
  std::string bytes = TRY(read_file(p));
  if (!text::is_valid_utf8(bytes)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::parse);
  }
  return bytes;
}

}  // namespace vt::paths
