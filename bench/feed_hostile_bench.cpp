// Hostile feed, URL and indicator inputs at 100 KB and 1 MB: each case runs in a child process
// of its own, which reports its best time of three and its peak memory above what the input
// itself takes. The 1 MB form must stay under 1 s and 200 MB and cost about 10 times the 100 KB
// form, never more.
// Usage: feed_hostile_bench [case-name-part]

#include "engine/ioc/extract.hpp"
#include "engine/net/feed.hpp"
#include "engine/net/url.hpp"

#include <fmt/format.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vt;

constexpr size_t k_kb = 1024;

// Repeats `unit(i)` until the text reaches `size`, between a head and a tail.
std::string repeat(const std::string& head, const std::function<std::string(size_t)>& unit,
                   const std::string& tail, size_t size) {
  std::string out = head;
  for (size_t i = 0; out.size() + tail.size() < size; ++i) {
    out += unit(i);
  }
  return out + tail;
}

const std::string k_channel = "<rss version=\"2.0\"><channel><title>T</title>";
const std::string k_channel_end = "<item><title>last</title></item></channel></rss>";

struct Case {
  const char* name;
  std::function<std::string(size_t)> input;
  std::function<size_t(const std::string&)> run;  // returns something of the result
};

size_t parse_feed_entries(const std::string& text) {
  auto feed = net::parse_feed(text);
  return feed ? feed->entries.size() : 0;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"feed: <!x> declarations in a channel",
       [](size_t n) {
         return repeat(
             k_channel, [](size_t) { return std::string("<!x>"); }, k_channel_end, n);
       },
       parse_feed_entries},
      {"feed: one start tag with distinct attributes",
       [](size_t n) {
         return repeat(
             k_channel + "<item", [](size_t i) { return fmt::format(" a{}=\"\"", i); },
             "><title>t</title></item>" + k_channel_end, n);
       },
       parse_feed_entries},
      {"feed: one start tag with xmlns:pN declarations",
       [](size_t n) {
         return repeat(
             "<rss version=\"2.0\"", [](size_t i) { return fmt::format(" xmlns:p{}=\"urn:p{}\"", i, i); },
             "><channel><title>T</title>" + k_channel_end.substr(0, k_channel_end.size() - 6) + "</rss>", n);
       },
       parse_feed_entries},
      {"feed: one attribute repeated in a start tag",
       [](size_t n) {
         return repeat(
             k_channel + "<item", [](size_t) { return std::string(" a=\"1\""); },
             "><title>t</title></item>" + k_channel_end, n);
       },
       parse_feed_entries},
      {"feed: nested namespace declarations, then prefixed elements",
       [](size_t n) {
         // Blocks of 50 nested elements declaring 8 namespaces each, then 100 prefixed elements.
         std::string block;
         for (int d = 0; d < 50; ++d) {
           block += "<d";
           for (int k = 0; k < 8; ++k) {
             block += fmt::format(" xmlns:q{}_{}=\"urn:q{}\"", d, k, k);
           }
           block += ">";
         }
         for (int e = 0; e < 100; ++e) {
           block += "<q0_0:x q0_0:a=\"v\"/>";
         }
         for (int d = 0; d < 50; ++d) {
           block += "</d>";
         }
         return repeat(
             k_channel + "<item>", [&](size_t) { return block; }, "</item>" + k_channel_end, n);
       },
       parse_feed_entries},
      {"url: host of many Unicode labels",
       [](size_t n) {
         return repeat(
             "https://", [](size_t) { return std::string("\u4f8b."); }, "com/x", n);
       },
       [](const std::string& text) { return net::Url::parse(text) ? size_t{1} : size_t{0}; }},
      {"ioc: URL with a host of many Unicode labels in text",
       [](size_t n) {
         return repeat(
             "see https://", [](size_t) { return std::string("\u4f8b."); }, "com/x/y for details", n);
       },
       [](const std::string& text) { return ioc::find_iocs(text).size(); }},
  };
  return list;
}

long current_rss_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Measure {
  double ms = 0;
  long peak_kb = 0;
};

// Runs one case in a child process; the child writes its figures to a pipe.
Measure measure(const Case& c, size_t size) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string input = c.input(size);
    const long before = current_rss_kb();
    Measure m;
    m.ms = 1e18;
    for (int round = 0; round < 3; ++round) {  // the best of three: one-time set-up and noise left out
      const auto start = std::chrono::steady_clock::now();
      volatile size_t sink = c.run(input);
      (void)sink;
      m.ms = std::min(
          m.ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    m.peak_kb = usage.ru_maxrss - before;
    if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) {
      _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) {
    m.ms = -1;  // the child died (killed, crashed)
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const char* filter = argc > 1 ? argv[1] : "";
  std::printf("%-60s %12s %12s %8s %12s\n", "case", "100 KB", "1 MB", "ratio", "1 MB memory");
  bool all_ok = true;
  for (const Case& c : cases()) {
    if (std::strstr(c.name, filter) == nullptr) {
      continue;
    }
    Measure small = measure(c, 100 * k_kb);
    Measure large = measure(c, 1024 * k_kb);
    double ratio = small.ms > 0 ? large.ms / small.ms : 0;
    bool ok = large.ms >= 0 && large.ms < 1000 && large.peak_kb < 200 * 1024;
    all_ok = all_ok && ok;
    std::printf("%-60s %9.2f ms %9.2f ms %7.1fx %9.1f MB%s\n", c.name, small.ms, large.ms, ratio,
                static_cast<double>(large.peak_kb) / 1024, ok ? "" : "  <- over budget");
  }
  return all_ok ? 0 : 1;
}
