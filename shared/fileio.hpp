#pragma once

#include "shared/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt::fileio {

// A file descriptor closed when it goes away.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;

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

// A file written from the start: created or truncated (mode 0666 less the umask; the folder is
// not created), written through a buffer, and closed by close(), which reports what the last
// writes and the close itself met. Destroyed unclosed, it drops what is buffered.
class OutputFile {
 public:
  static Result<OutputFile> create(const std::filesystem::path& path);

  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;

  Result<void> write(std::string_view bytes);
  // Writes what is buffered.
  Result<void> flush();
  Result<void> close();

 private:
  explicit OutputFile(int fd) : m_fd(fd) {}
  static constexpr size_t k_buffer_bytes = 64 * 1024;
  UniqueFd m_fd;
  std::string m_buffer;
};

// Flushes a folder's entries (after a rename or link into it); failures are ignored.
void fsync_dir(const std::filesystem::path& dir);

}  // namespace vt::fileio
