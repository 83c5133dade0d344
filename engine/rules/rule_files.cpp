#include "engine/rules/rule_files.hpp"

#include "shared/fileio.hpp"
#include "shared/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vt::rules {

namespace fs = std::filesystem;

void walk_regular_files(const fs::path& root,
                        const std::function<bool(const fs::path&, bool is_root)>& on_file) {
  std::error_code ec;
  fs::file_status root_status = fs::status(root, ec);
  if (ec) {
    return;
  }
  if (fs::is_regular_file(root_status)) {
    on_file(root, true);
    return;
  }
  if (!fs::is_directory(root_status)) {
    return;
  }
  // One open listing per folder on the way down; an explicit stack, so depth costs no stack.
  std::vector<fs::directory_iterator> stack;
  stack.emplace_back(root, ec);
  if (ec) {
    return;
  }
  while (!stack.empty()) {
    fs::directory_iterator& it = stack.back();
    if (it == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    const fs::path path = it->path();
    fs::file_status status = it->symlink_status(ec);
    it.increment(ec);
    if (ec) {
      // The rest of this folder cannot be listed; its entries so far were handled.
      stack.pop_back();
      ec.clear();
    }
    if (fs::is_regular_file(status)) {
      if (!on_file(path, false)) {
        return;
      }
    } else if (fs::is_directory(status)) {
      fs::directory_iterator sub(path, ec);
      if (!ec) {
        stack.push_back(std::move(sub));
      }
      ec.clear();
    }
  }
}

Result<void> check_rule_text(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) {
    return Error("not UTF-8 text", ErrorKind::parse);
  }
  if (text::is_blank(bytes)) {
    return Error("empty file", ErrorKind::parse);
  }
  return ok();
}

Result<std::string> read_rule_file(const fs::path& path, bool follow_link) {
  // Non-blocking, so a fifo put in the file's place cannot stall the import.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
  fileio::UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    return fileio::os_error(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return fileio::os_error(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return Error("not a regular file");
  }
  auto too_large = [](uint64_t size) {
    return Error(fmt::format("{} bytes, above the {} MiB limit for a rule file", size,
                             k_max_rule_file_bytes / (1024 * 1024)));
  };
  if (static_cast<uint64_t>(st.st_size) > k_max_rule_file_bytes) {
    return too_large(static_cast<uint64_t>(st.st_size));
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fileio::os_error(errno);
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (out.size() > k_max_rule_file_bytes) {
      return too_large(out.size());
    }
  }
  TRY(check_rule_text(out));
  return out;
}

}  // namespace vt::rules
