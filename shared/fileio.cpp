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
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

void fsync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) {
    (void)::fsync(fd.get());
  }
}

}  // namespace vt::fileio
