// Hostile pages against every reader of page markup: article text, site rules, the summary
// section, the research-blog clean-up and page metadata. Each case runs at 100 KB and 1 MB in a
// child process of its own, so that its peak resident memory is its own; the table gives time,
// peak memory and the 1 MB / 100 KB time ratio (about 10 when the cost is linear).
//
//   html_hostile_bench [case-name-part ...]     (all cases without arguments)

#include "engine/feeds/page_meta.hpp"
#include "engine/feeds/research_blog.hpp"
#include "engine/feeds/site_rules.hpp"
#include "engine/summarizer/article_text.hpp"
#include "shared/host_settings.hpp"

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Crosses a table of page generators with a table of markup readers and prints one row per pair.
// main keeps the pairs whose joined label matches an argument and measures each at both sizes. The
// child of each measurement builds the page, times the reader and writes two numbers to a pipe,
// while the parent reads them and takes the memory figure from wait4. No state passes from one
// measurement to the next, so a reader that crashes or hangs spoils only its own cell.
constexpr size_t k_small = 100 * 1024;
constexpr size_t k_large = 1024 * 1024;
constexpr unsigned k_timeout_s = 60;
// The cast comes before the shift because 4 << 30 does not fit in an int.
constexpr rlim_t k_memory_cap = rlim_t{4} << 30;

// Appends whole pieces, so the page can pass size by up to one byte less than a piece. An empty
// piece would loop for ever.
std::string repeat_to(std::string page, std::string_view piece, size_t size) {
  while (page.size() < size) {
    page.append(piece);
  }
  return page;
}

std::string words_to(std::string page, size_t size) {
  size_t i = 0;
  while (page.size() < size) {
    page += fmt::format("word{} of the quoted report ", i++ % 1000);
  }
  return page;
}

// 600 formatting elements with distinct attributes left open in one paragraph; every later
// paragraph re-opens all of them.
std::string formatting_page(size_t size) {
  static constexpr std::string_view k_tags[] = {"b", "i", "em", "strong", "font", "u", "s", "small"};
  std::string page = "<html><body><p>";
  for (size_t i = 0; i < 600; ++i) {
    // The HTML standard keeps at most three identical entries in its list of active formatting
    // elements, so each class must differ for all 600 to stay there.
    page += fmt::format("<{} class=c{}>", k_tags[i % 8], i);
  }
  return repeat_to(std::move(page), "<p>x</p>", size);
}

// The depth is fixed and takes only 6,000 bytes, so work repeated for each ancestor slows both
// sizes alike and shows in the times rather than in the ratio.
std::string nested_blockquotes_page(size_t size) {
  std::string page = "<html><body><article>";
  for (size_t i = 0; i < 500; ++i) {
    page += "<blockquote>";
  }
  return words_to(std::move(page), size);
}

// Every name is new, about 116,000 of them at 1 MB, so a duplicate check that scans the earlier
// names would take quadratic time.
std::string distinct_attributes_page(size_t size) {
  std::string page = "<html><body><div";
  for (size_t i = 0; page.size() < size; ++i) {
    page += fmt::format(" a{}=x", i);
  }
  return page + ">text</div>";
}

std::string repeated_attribute_page(size_t size) {
  return repeat_to("<html><body><div", " a=x", size) + ">text</div>";
}

// No tag ever gets its ">", so a search for it from each opening would run to the end of the page.
std::string meta_openings_page(size_t size) {
  return repeat_to("", "<meta ", size);
}

std::string div_br_page(size_t size) {
  std::string page = "<html><body>";
  for (size_t i = 0; i < 500; ++i) {
    page += "<div><br>";
  }
  return repeat_to(std::move(page), "<br>", size);
}

// Each table sits in the cell of the one before, so depth grows with size: 15 bytes a level gives
// about 69,900 levels at 1 MB.
std::string table_cells_page(size_t size) {
  return repeat_to("<html><body>", "<table><tr><td>", size);
}

// Found by fuzzing: HTML inside an SVG title, and formatting that ends SVG content, nest without
// end.
std::string svg_title_divs_page(size_t size) {
  // An SVG title is an HTML integration point, so the div elements nest inside it instead of
  // ending the SVG content.
  return repeat_to("<html><body><svg><title>", "<div>", size);
}

std::string svg_formatting_page(size_t size) {
  return repeat_to("<html><body><svg>", "<a><b>", size);
}

// An ordinary article page, the yardstick.
std::string normal_page(size_t size) {
  std::string page = "<html><head><title>Report</title></head><body><article>";
  for (size_t i = 0; page.size() < size; ++i) {
    page += fmt::format(
        "<p>Paragraph {}: the loader contacts 203.0.113.{} every ten minutes and fetches "
        "<a href=\"https://example.com/{}\">stage{}.dll</a>, described <b>below</b>.</p>\n",
        i, i % 250, i, i);
  }
  return page + "</article></body></html>";
}

// run returns only the length of the output, which lets readers with different result types share
// one table.
struct Reader {
  std::string_view name;
  std::function<size_t(std::string_view)> run;
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"article_text", [](std::string_view p) { return vt::summarizer::html_to_article_text(p).size(); }},
      {"site_rules",
       [](std::string_view p) { return vt::feeds::extract_article_text(std::nullopt, p).size(); }},
      {"site_rules_news_host",
       [](std::string_view p) {
         // Same function as site_rules, so the two rows differ only in the host argument.
         return vt::feeds::extract_article_text(vt::settings::k_site_rule_news_host, p).size();
       }},
      {"blocks_to_text",
       [](std::string_view p) { return vt::summarizer::html_blocks_to_text(p).value_or("").size(); }},
      {"research_blog", [](std::string_view p) { return vt::feeds::clean_research_blog_html(p).size(); }},
      {"page_meta",
       [](std::string_view p) {
         auto m = vt::feeds::extract_page_metadata(p);
         return m.title.value_or("").size() + m.author.value_or("").size();
       }},
  };
  return all;
}

struct Case {
  std::string_view name;
  std::function<std::string(size_t)> page;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"normal", normal_page},
      {"formatting_reopened", formatting_page},
      {"nested_blockquotes", nested_blockquotes_page},
      {"distinct_attributes", distinct_attributes_page},
      {"repeated_attribute", repeated_attribute_page},
      {"meta_openings", meta_openings_page},
      {"div_br", div_br_page},
      {"table_cells", table_cells_page},
      {"svg_title_divs", svg_title_divs_page},
      {"svg_formatting", svg_formatting_page},
  };
  return all;
}

struct Outcome {
  double ms = -1;  // negative: the child did not finish
  double peak_mib = 0;
  size_t out_bytes = 0;
  // Set when ms is negative; cell prints it in place of the figures.
  std::string failure;
};

// Runs one reader over one page in a child process, under a time and memory cap.
Outcome measure(const Case& c, const Reader& r, size_t size) {
  int fds[2];
  if (pipe(fds) != 0) {
    return {.failure = "pipe failed"};
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit cap{k_memory_cap, k_memory_cap};
    // Limits address space, not resident memory. Past the cap allocations fail, and a
    // std::bad_alloc that nothing catches ends the child by abort, reported as a signal.
    setrlimit(RLIMIT_AS, &cap);
    // The default action of SIGALRM kills the child. The limit also covers building the page,
    // which the clock below leaves out.
    alarm(k_timeout_s);
    std::string page = c.page(size);
    auto t0 = std::chrono::steady_clock::now();
    size_t out = r.run(page);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::string line = fmt::format("{} {}", ms, out);
    (void)!write(fds[1], line.data(), line.size());
    // _exit skips the flush of stdio buffers; with exit, table text still buffered at the fork
    // could be printed a second time by the child.
    _exit(0);
  }
  // The parent must drop its own write end first, or the read loop would never see end of file.
  close(fds[1]);
  std::string reply;
  char buf[128];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
  // children so far.
  wait4(pid, &status, 0, &usage);
  Outcome o;
  // Linux reports ru_maxrss in kilobytes.
  o.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (WIFSIGNALED(status)) {
    o.failure = WTERMSIG(status) == SIGALRM ? fmt::format("> {} s", k_timeout_s)
                                            : fmt::format("killed by signal {}", WTERMSIG(status));
    return o;
  }
  if (std::sscanf(reply.c_str(), "%lf %zu", &o.ms, &o.out_bytes) != 2) {
    o.failure = fmt::format("exit status {}", WEXITSTATUS(status));
    // sscanf may have stored a time before failing on the second number, so the failure mark is
    // set again.
    o.ms = -1;
  }
  return o;
}

std::string cell(const Outcome& o) {
  if (o.ms < 0) {
    return fmt::format("{:>22}", o.failure);
  }
  return fmt::format("{:>9.1f} ms {:>7.1f} MiB", o.ms, o.peak_mib);
}

// Arguments are alternatives, each a case-sensitive part of "case reader": "svg" picks both SVG
// cases, and the single quoted argument "normal page_meta" picks one pair.
bool wanted(std::string_view name, int argc, char** argv) {
  if (argc < 2) {
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (name.find(argv[i]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  fmt::print("{:<22} {:<22} {:>22} {:>22} {:>7}\n", "case", "reader", "100 KB", "1 MB", "ratio");
  for (const Case& c : cases()) {
    for (const Reader& r : readers()) {
      std::string label = fmt::format("{} {}", c.name, r.name);
      if (!wanted(label, argc, argv)) {
        continue;
      }
      Outcome small = measure(c, r, k_small);
      Outcome large = measure(c, r, k_large);
      // Needs a positive divisor and two finished runs: 12 ms and 131 ms give 10.9, while a failed
      // run, at -1, gives "-".
      std::string ratio = (small.ms > 0 && large.ms >= 0) ? fmt::format("{:.1f}", large.ms / small.ms) : "-";
      fmt::print("{:<22} {:<22} {} {} {:>7}\n", c.name, r.name, cell(small), cell(large), ratio);
      std::fflush(stdout);
    }
  }
  return 0;
}
