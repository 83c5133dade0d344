#pragma once

// Hostile-input timing: each case runs in a child process of its own, so its peak resident
// memory is its own, and a case that hangs or runs out of memory is stopped and reported
// instead of taking the whole run with it.

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vt::bench {

struct CaseLimits {
  unsigned seconds = 20;
  size_t bytes = size_t{2} << 30;  // address-space limit of the child
};

struct CaseResult {
  bool finished = false;
  double ms = 0;
  double peak_mib = 0;
  std::string note;  // what the work reported, or why it was stopped
};

// Builds the input and runs `work` on it in a child; only `work` is timed. `work` returns a
// short note (how much it found) for the report.
inline CaseResult run_forked(const std::function<std::string()>& make_input,
                             const std::function<std::string(const std::string&)>& work,
                             CaseLimits limits = {}) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {false, 0, 0, "pipe failed"};
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit as{limits.bytes, limits.bytes};
    setrlimit(RLIMIT_AS, &as);
    std::string input = make_input();
    alarm(limits.seconds);
    auto t0 = std::chrono::steady_clock::now();
    std::string note = work(input);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::string msg = fmt::format("{:.3f} {}", ms, note);
    ssize_t w = write(fds[1], msg.data(), msg.size());
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  std::string msg;
  char buf[512];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    msg.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  CaseResult r;
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !msg.empty()) {
    r.finished = true;
    size_t sp = msg.find(' ');
    r.ms = std::stod(msg.substr(0, sp));
    r.note = sp == std::string::npos ? "" : msg.substr(sp + 1);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    r.note = fmt::format("stopped after {} s", limits.seconds);
  } else if (WIFSIGNALED(status)) {
    r.note = fmt::format("killed by signal {} (memory limit {} MiB)", WTERMSIG(status), limits.bytes >> 20);
  } else {
    r.note = fmt::format("failed (status {}, memory limit {} MiB)", WEXITSTATUS(status), limits.bytes >> 20);
  }
  return r;
}

struct HostileCase {
  std::string name;
  std::function<std::string(size_t)> make;  // an input of about that many bytes
};

// Runs every case at 100 KB and 1 MB and prints one line per case: time and peak memory at
// each size and the 1 MB / 100 KB time ratio.
inline void report_cases(const std::vector<HostileCase>& cases,
                         const std::function<std::string(const std::string&)>& work, CaseLimits limits = {}) {
  std::printf("%-44s %12s %10s %12s %10s %7s  %s\n", "case", "100KB ms", "MiB", "1MB ms", "MiB", "ratio",
              "note");
  for (const HostileCase& c : cases) {
    CaseResult small = run_forked([&] { return c.make(100 * 1000); }, work, limits);
    CaseResult large = run_forked([&] { return c.make(1000 * 1000); }, work, limits);
    auto ms = [](const CaseResult& r) { return r.finished ? fmt::format("{:.1f}", r.ms) : std::string("-"); };
    std::string ratio =
        small.finished && large.finished && small.ms > 0 ? fmt::format("{:.1f}", large.ms / small.ms) : "-";
    std::string note =
        large.finished ? large.note : (small.finished ? large.note : small.note + "; " + large.note);
    std::printf("%-44s %12s %10.1f %12s %10.1f %7s  %s\n", c.name.c_str(), ms(small).c_str(), small.peak_mib,
                ms(large).c_str(), large.peak_mib, ratio.c_str(), note.c_str());
    std::fflush(stdout);
  }
}

}  // namespace vt::bench
