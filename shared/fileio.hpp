#pragma once

#include "shared/result.hpp"

#include <filesystem>
#include <string_view>

namespace vt::fileio {

// A file descriptor closed when it goes away.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes now; the errno of a failed close, 0 on success.
  int close_now();

 private:
  int m_fd;
};

// The operating system's message for an errno value: "No such file or directory (os error 2)",
// kind io (not_found for ENOENT), code = errno.
Error os_error(int e);

// Writes every byte, retrying after EINTR; the error is os_error of the failed write.
Result<void> write_all(int fd, std::string_view bytes);

// Flushes a folder's entries (after a rename or link into it); failures are ignored.
void fsync_dir(const std::filesystem::path& dir);

}  // namespace vt::fileio
