/*
 * Starts a program as a child process and turns its outcome into a plain status and two texts; a
 * failed start throws.
 */
#include "tests/cli_binary/run_program.hpp"

#include "shared/process.hpp"

#include <stdexcept>

namespace vt::test {

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  auto outcome = process::run_child(process::ChildSpec{program, args, options.cwd, options.env});
  if (!outcome) {
    throw std::runtime_error("posix_spawn failed: " + outcome.error().message());
  }
  RunResult result;
  // A signal gives -1, so a crash cannot pass for an expected status.
  result.status = outcome->exit.signaled ? -1 : outcome->exit.code;
  result.out = std::move(outcome->out);
  result.err = std::move(outcome->err);
  return result;
}

std::string vorne_ti_path() {
  return VT_BIN_DIR "/vorne-ti";
}

}  // namespace vt::test
