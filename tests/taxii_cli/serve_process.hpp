/*
 * Spawns a program with its standard output on a pipe and keeps the process id and the read end
 * for the life of the object. The constructor reports no error: if the pipe or the spawn fails,
 * m_pid stays -1 and first_line() returns an empty string. Call first_line() to wait for the
 * start; the destructor sends SIGTERM and blocks until the process has ended.
 */
#pragma once

// `vorne-ti taxii-serve` started in the background: its start line read from its standard
// output, the process ended by its own id when the test is done.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vt::test {

class ServeProcess {
 public:
  ServeProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> env_text;
    // Inherited variables named in `env` are dropped here and added below only if they have a
    // value, so std::nullopt removes one.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (env.count(entry.substr(0, entry.find('='))) == 0) {
        env_text.push_back(entry);
      }
    }
    for (const auto& [name, value] : env) {
      if (value) {
        env_text.push_back(name + "=" + *value);
      }
    }
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in argv_text, which must not change before the spawn.
    for (std::string& a : argv_text) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed, so read() can report the end of output once the child
    // exits.
    m_out = out[0];
  }
  ~ServeProcess() {
    // The guard matters: kill() with -1 would signal every process it may reach.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) {
      ::close(m_out);
    }
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The first line of standard output, waiting up to `wait`; empty when none came.
  std::string first_line(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::string text;
    auto until = std::chrono::steady_clock::now() + wait;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        continue;
      }
      char buf[512];
      ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
    // Without a newline this is all the text so far. Bytes read after the newline are dropped.
    return text.substr(0, text.find('\n'));
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

}  // namespace vt::test
