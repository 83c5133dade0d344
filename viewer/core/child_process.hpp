#pragma once

// Starting programs without a shell: an argument vector, a working directory and environment
// additions set for the child only, standard input from /dev/null. Every pipe is close-on-exec
// so a child never holds another child's pipe open.

#include "shared/result.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vt::viewer {

struct ChildSpec {
  std::string program;  // a path, or a bare name searched on PATH
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env_add;  // set (or replaced) in the inherited environment
};

// How a child ended: its exit code, or the signal that killed it.
struct ChildExit {
  bool signaled = false;
  int code = 0;  // exit code, or signal number when signaled
  bool success() const { return !signaled && code == 0; }
  friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

struct ChildOutcome {
  ChildExit exit;
  std::string out;
  std::string err;
};

// Starts the child with both outputs captured, drains the two pipes together with poll (a child
// that fills one cannot stall), then reaps it. The error is the start failure's system text
// ("No such file or directory").
Result<ChildOutcome> run_child(const ChildSpec& spec);

// Starts the child with its outputs on ours and does not wait: a detached thread reaps it, so
// it never stays a zombie. The error is the start failure's system text.
Result<void> start_detached(const ChildSpec& spec);

// "exit code: 1"; a code with bit 31 set in lower-case hex ("exit code: 0xc0000005"); a signal
// as "killed by signal 9 (SIGKILL)".
std::string render_exit_status(const ChildExit& exit);

}  // namespace vt::viewer
