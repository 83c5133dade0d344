#pragma once

// Starting programs without a shell (the viewer's console runs and desktop launches, the tests'
// runs of the built programs): an argument vector, a working directory and environment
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

namespace vt::process {

struct ChildSpec {
  std::string program;  // a path, or a bare name searched on PATH
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  // Changes to the inherited environment: a value sets (or replaces) a variable, none removes it.
  std::map<std::string, std::optional<std::string>> env;
  // Keeps SIGPIPE ignored in the child when this process ignores it, so a child whose reader
  // has gone (the viewer closed) gets write errors instead of being killed, and runs to its end.
  bool keep_sigpipe_ignored = false;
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

}  // namespace vt::process
