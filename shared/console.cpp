/*
 * Joins text and newline into one buffer before taking the lock, so a single fwrite and flush emit
 * the whole line while it is held. Both streams share one mutex, so their lines take turns too.
 */
#include "shared/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace vt {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

void write_locked(std::FILE* stream, std::string_view text, bool newline) {
  std::string buf(text);
  if (newline) {
    buf += '\n';
  }
  std::lock_guard lock(console_mutex());
  std::fwrite(buf.data(), 1, buf.size(), stream);
  std::fflush(stream);
}

}  // namespace

void out_line(std::string_view line) { write_locked(stdout, line, true); }
void err_line(std::string_view line) { write_locked(stderr, line, true); }
void out_text(std::string_view text) { write_locked(stdout, text, false); }
void err_text(std::string_view text) { write_locked(stderr, text, false); }

}  // namespace vt
