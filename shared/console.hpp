#pragma once

#include <fmt/format.h>

#include <string_view>

namespace vt {

// Line-atomic console output: each call writes one whole line (a newline is added) under a
// process-wide lock, so lines of concurrent tasks never interleave.
void out_line(std::string_view line);
void err_line(std::string_view line);

// Writes text as it is (no newline added), under the same lock.
void out_text(std::string_view text);
void err_text(std::string_view text);

template <typename... Args>
void out(fmt::format_string<Args...> f, Args&&... args) {
  out_line(fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
void err(fmt::format_string<Args...> f, Args&&... args) {
  err_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace vt
