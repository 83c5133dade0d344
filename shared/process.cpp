/*
 * Runs programs through posix_spawn, either capturing their output or leaving them to finish on
 * their own. Both entry points fill a SpawnSetup, hand it to spawn, and end in reap, which
 * collects the exit status. The capturing path queues its pipe redirections before spawn, closes
 * its own write ends after it, reads until both pipes end, and reaps last.
 */
#include "shared/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vt::process {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& o) noexcept : m_fd(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

struct PipePair {
  Fd read;
  Fd write;
};

Result<PipePair> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return Error(std::strerror(errno), ErrorKind::io);
  }
  return PipePair{Fd(fds[0]), Fd(fds[1])};
}

// An inherited entry named in the changes is left out of the copy, so a replaced variable does not
// appear twice. With LANG=C and HOME=/h inherited, mapping LANG to none and X to "1" gives HOME=/h
// and X=1.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    if (changes.count(name) == 0) {
      env.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env.push_back(name + "=" + *value);
    }
  }
  return env;
}

// The result points into the given strings and ends with the null that exec-style arrays need, so
// the strings must stay alive and unchanged until the spawn call returns.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    ptrs.push_back(s.data());
  }
  ptrs.push_back(nullptr);
  return ptrs;
}

// Owns the spawn attribute objects for one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  explicit SpawnSetup(bool keep_sigpipe_ignored) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and nothing blocked, whatever the viewer's
    // threads have set for themselves.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so an ignored SIGPIPE returns to its default in
    // the child only if it is listed here.
    if (!keep_sigpipe_ignored) {
      sigaddset(&defaults, SIGPIPE);
    }
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the program; a bare name (no "/") is searched on PATH.
Result<pid_t> spawn(const ChildSpec& spec, SpawnSetup& setup) {
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The folder change happens in the child before the program is started, so a relative program
  // path containing a slash is resolved from the new folder.
  if (spec.cwd) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());
  }
  std::vector<std::string> argv_strings{spec.program};
  argv_strings.insert(argv_strings.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(spec.env);
  std::vector<char*> envp = pointers(env_strings);
  pid_t pid = 0;
  const bool search = spec.program.find('/') == std::string::npos;
  int rc =
      search ? posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data())
             : posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  // posix_spawn returns its error number directly instead of setting errno.
  if (rc != 0) {
    return Error(std::strerror(rc), ErrorKind::io, rc);
  }
  return pid;
}

ChildExit reap(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      // -1 lies outside the 0 to 255 that an exit status can hold, so success() is false and the
      // value cannot be mistaken for a real exit code.
      return ChildExit{false, -1};
    }
  }
  if (WIFSIGNALED(wstatus)) {
    return ChildExit{true, WTERMSIG(wstatus)};
  }
  return ChildExit{false, WEXITSTATUS(wstatus)};
}

}  // namespace

Result<ChildOutcome> run_child(const ChildSpec& spec) {
  PipePair out = TRY(make_pipe());
  PipePair err = TRY(make_pipe());
  SpawnSetup setup(spec.keep_sigpipe_ignored);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
  pid_t pid = TRY(spawn(spec, setup));
  // The parent's copies must go, or the pipes would keep a writer and the reads below would never
  // see end of file.
  out.write.reset();
  err.write.reset();

  ChildOutcome outcome;
  pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Whatever event is reported leads to a read, including a hang-up without data, where read
      // returns 0 and retires the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // a negative fd is skipped by poll
        --open_count;
      }
    }
  }
  // Reaping comes after draining: waiting first could block forever on a child stuck writing to a
  // full pipe.
  outcome.exit = reap(pid);
  return outcome;
}

Result<void> start_detached(const ChildSpec& spec) {
  SpawnSetup setup(spec.keep_sigpipe_ignored);
  pid_t pid = TRY(spawn(spec, setup));
  std::thread([pid] { reap(pid); }).detach();
  return ok();
}

}  // namespace vt::process
