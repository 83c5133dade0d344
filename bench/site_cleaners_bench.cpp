// Every site cleaner of `summarize-one` (and the whole site road) on hostile stored pages of
// 100 KB and 1 MB: one endless line of marks, digits, pipes and braces; thousands of short
// chrome lines; unclosed markup; Chinese portal lines. 100 KB -> 1 MB must cost about 10x.

#include "bench/report_text.hpp"
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/site_summary.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vt::summarizer;

// Binary sizes: 102,400 and 1,048,576 bytes, a factor of 10.24, so linear cost shows as slightly
// more than ten times.
constexpr size_t k_100k = 100 * 1024;
constexpr size_t k_1m = 1024 * 1024;

// A named page shape. Holding a function instead of a text gives both sizes the same shape and
// leaves the building to the moment of use.
struct Input {
  const char* name;
  std::function<std::string(size_t)> make;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"one_line",
       [](size_t n) {
         // The unit has no newline, so the whole page is a single line however large it gets.
         // "Jane Doe" is also the author name given to the blog header cleaner below.
         return vt::bench::whole_units(
             "Tags: Mar 4, 2024 the 2024 | report 20 e.g. U.S. by Jane Doe {\"a\": 1}; share Read ", n);
       }},
      {"short_lines",
       [](size_t n) {
         return vt::bench::whole_units("by\nJane Doe\nJane Doe Jane Doe\nMenu\n10:30\n-- --\n\n", n);
       }},
      {"unclosed_markup",
       [](size_t n) { return vt::bench::whole_units("<script <style <!-- <p x <h1 <div page-title ", n); }},
      {"long_paragraph",
       [](size_t n) {
         // After the heading comes one paragraph whose only full stop is its last character, so
         // there is no earlier sentence end to cut at.
         return "Executive Summary\n\n" + vt::bench::whole_units("threat actor word ", n) + ".";
       }},
      {"cjk_lines",
       [](size_t n) {
         // Sizes count bytes, and these characters take three bytes each in UTF-8. Whole units
         // keep the text valid, where a cut at the exact size could split a character.
         return vt::bench::whole_units(
             "主站 分类 特色 热点\n某黑客组织利用新型木马攻击能源企业，窃取了大量内部文件。\n阅读 1234\n", n);
       }},
  };
  return all;
}

// Brings cleaners with different parameters and return types under one signature. Returning the
// length of the result gives the benchmark a value to keep alive, so the call cannot be optimised
// away.
struct Cleaner {
  const char* name;
  std::function<size_t(const std::string&)> run;
};

const std::vector<Cleaner>& cleaners() {
  // The same words open the news line of the cjk_lines page, so there the title is repeated in the
  // body. The lambdas below copy it, because the list is static and outlives this local.
  const std::string title = "某黑客组织利用新型木马攻击能源企业";
  static const std::vector<Cleaner> all = {
      {"research_blog",
       [](const std::string& s) { return summarize_research_blog_page(s).value_or("").size(); }},
      {"news_page", [](const std::string& s) { return clean_news_page(s).size(); }},
      {"blog_header", [](const std::string& s) { return skip_blog_header_lines(s, "Jane Doe").size(); }},
      {"research_site", [](const std::string& s) { return filter_research_site_lines(s).size(); }},
      {"analytics_noise", [](const std::string& s) { return clean_analytics_noise(s).size(); }},
      {"advisory", [](const std::string& s) { return clean_advisory_page(s).size(); }},
      {"detection_content", [](const std::string& s) { return clean_detection_content_page(s).size(); }},
      {"threat_report", [](const std::string& s) { return clean_threat_report_page(s).size(); }},
      {"sectioned_research", [](const std::string& s) { return clean_sectioned_research_page(s).size(); }},
      {"cjk_portal", [title](const std::string& s) { return clean_cjk_portal_page(s, title).size(); }},
      {"cjk_summary",
       [title](const std::string& s) { return summarize_cjk_article(title, s, k_summary_limits).size(); }},
      {"site_threat_report",
       [](const std::string& s) {
         return summarize_item_by_site("Jane Doe", "https://www.fortinet.com/x", s, k_summary_limits).size();
       }},
  };
  return all;
}

}  // namespace

// Registers every cleaner with every page shape at both sizes: 12 by 5 by 2, or 120 benchmarks.
int main(int argc, char** argv) {
  for (const Cleaner& c : cleaners()) {
    for (const Input& in : inputs()) {
      for (size_t size : {k_100k, k_1m}) {
        // Names read like "news_page/short_lines/102400", so a filter on the command line can pick
        // one cleaner, one shape or one size.
        benchmark::RegisterBenchmark(
            fmt::format("{}/{}/{}", c.name, in.name, size).c_str(),
            [&c, &in, size](benchmark::State& state) {
              // Runs long after the loops above have ended: `c` and `in` are references into the
              // static lists, which stay in place, and `size` is a copy. The page is built here,
              // outside the timed loop, so the pages of all benchmarks are never in memory
              // together.
              const std::string page = in.make(size);
              for (auto _ : state) {
                benchmark::DoNotOptimize(c.run(page));
              }
              state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
            })
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
