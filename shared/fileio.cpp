/*
 * Writes files through raw descriptors and turns errno into Error values. OutputFile gathers small
 * writes in memory and hands them to write_all when the buffer would overflow, so a failure may
 * surface only in a later write, flush or close.
 */
#include "shared/fileio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vt::fileio {

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close_now();
    m_fd = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

int UniqueFd::close_now() {
  if (m_fd < 0) {
    return 0;
  }
  int rc = ::close(m_fd);
  // Forgotten even when close fails: Linux has already freed the number, and closing it again
  // could hit another file.
  m_fd = -1;
  return rc == 0 ? 0 : errno;
}

Error os_error(int e) {
  return Error(fmt::format("{} (os error {})", std::strerror(e), e),
               e == ENOENT ? ErrorKind::not_found : ErrorKind::io, e);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_error(errno);
    }
    // A write may take only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return os_error(errno);
  }
  return OutputFile(fd);
}

Result<void> OutputFile::write(std::string_view bytes) {
  // With 60,000 bytes held, 10,000 more exceed 65,536, so the old bytes go out first, which keeps
  // the order, and the new ones are buffered.
  if (m_buffer.size() + bytes.size() > k_buffer_bytes) {
    TRY(flush());
    if (bytes.size() >= k_buffer_bytes) {
      return write_all(m_fd.get(), bytes);
    }
  }
  m_buffer.append(bytes);
  return ok();
}

Result<void> OutputFile::flush() {
  if (m_buffer.empty()) {
    return ok();
  }
  Result<void> r = write_all(m_fd.get(), m_buffer);
  m_buffer.clear();
  return r;
}

Result<void> OutputFile::close() {
  Result<void> flushed = flush();
  // Closes even after a failed flush, whose error takes precedence.
  int e = m_fd.close_now();
  if (!flushed) {
    return flushed;
  }
  return e == 0 ? ok() : Result<void>(os_error(e));
}

void fsync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) {
    (void)::fsync(fd.get());
  }
}

}  // namespace vt::fileio
