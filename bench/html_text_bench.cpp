// Article text extraction over a normal article page and over hostile pages of the same size.
// Hostile pages must cost about what a normal page of their size costs (linear time).

#include "engine/feeds/research_blog.hpp"
#include "engine/summarizer/article_text.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times three markup readers on generated pages with Google Benchmark, all in one process. Each
// BM_ function builds its page once and hands it to run, which measures article text, or to
// run_raw, which takes the reader as an argument. Both report bytes processed, so a hostile page
// is judged by its throughput beside the normal page for the same reader. The pages are
// deterministic, which keeps results comparable between runs.
constexpr size_t k_small = 200 * 1024;
constexpr size_t k_large = 2 * 1024 * 1024;

std::string paragraph(size_t i) {
  return "<p>Paragraph " + std::to_string(i) +
         ": the loader contacts its command server at 203.0.113." + std::to_string(i % 250) +
         " every ten minutes and downloads a second stage named stage" + std::to_string(i) +
         ".dll, which <a href=\"https://example.com/" + std::to_string(i) +
         "\">researchers</a> describe in <b>detail</b> below.</p>\n";
}

// An article page with chrome, share bars, scripts, lists and a table, filled with paragraphs.
std::string normal_page(size_t size) {
  std::string page =
      "<!DOCTYPE html><html><head><title>Report</title><style>.a{color:red}</style>"
      "<script>window.dataLayer=window.dataLayer||[];</script></head><body>"
      "<header><nav><ul><li><a href=/>Home</a></li><li><a href=/news>News</a></li></ul></nav>"
      "</header><main><div class=byline>By Analyst, 3 March 2026</div>"
      "<div class=share><a>Share</a> <a>Tweet</a></div><article>";
  size_t i = 0;
  // The 600 bytes leave room for the last paragraph, a possible list and table, and the closing
  // tags. size is unsigned and must be at least 600, or the subtraction wraps to a huge bound.
  while (page.size() < size - 600) {
    page += paragraph(i);
    // True after paragraphs 19, 39, 59 and so on, which gives one list and table for every twenty
    // paragraphs.
    if (i % 20 == 19) {
      page += "<ul><li>Indicator " + std::to_string(i) + ": evil" + std::to_string(i) +
              ".example.net served the payload</li><li>Hash of sample " + std::to_string(i) +
              " is listed in the appendix table</li></ul><table><tr><td>Field</td><td>Value "
              "of the field for sample " +
              std::to_string(i) + " in the report</td></tr></table>\n";
    }
    ++i;
  }
  page += "</article></main><footer><p>Copyright 2026 Example Media.</p></footer></body></html>";
  return page;
}

// Pads a hostile opening with ordinary paragraphs. A page that already has the wanted size comes
// back unchanged, so the opening sets the minimum length.
std::string fill(std::string page, size_t size) {
  size_t i = 0;
  while (page.size() < size) {
    page += paragraph(i++);
  }
  return page;
}

std::string unclosed_tags_page(size_t size) {
  std::string page = "<html><body>";
  size_t i = 0;
  while (page.size() < size) {
    // Each round opens five elements and closes none. The class cycles through c0 to c6, but every
    // link target is new.
    page += "<div class=c" + std::to_string(i % 7) + "><span><b><i><a href=x" + std::to_string(i) +
            ">text of the unclosed element number " + std::to_string(i) + " ";
    ++i;
  }
  return page;
}

std::string paragraph_run_page(size_t size) {
  std::string page = "<html><body><article>";
  // By the HTML standard a new p closes the open one, so these become 100,000 siblings, not
  // levels. They take about 900 KB whatever the size asked for.
  for (size_t i = 0; i < 100000; ++i) {
    page += "<p>run " + std::to_string(i % 10) + " ";
  }
  return fill(std::move(page), size);
}

std::string deep_nesting_page(size_t size) {
  std::string page = "<html><body>";
  // The openings take only 250,000 bytes; all paragraphs after them land in the innermost div, so
  // any walk up the ancestors for each text would cost 50,000 steps.
  for (size_t i = 0; i < 50000; ++i) {
    page += "<div>";
  }
  return fill(std::move(page), size);
}

std::string huge_attribute_page(size_t size) {
  // The single attribute value fills half of a 2 MiB page, so much less text comes out than from
  // the normal page.
  std::string page = "<html><body><div data-blob=\"" + std::string(1024 * 1024, 'A') + "\">";
  return fill(std::move(page), size);
}

void run(benchmark::State& state, const std::string& page) {
  // Kept outside the loop so that the length from the last iteration can be reported as a counter.
  size_t out = 0;
  for (auto _ : state) {
    std::string text = vt::summarizer::html_to_article_text(page);
    out = text.size();
    benchmark::DoNotOptimize(text);
  }
  // The library divides this total by the measured time. Equal rates for the 200 KB and 2 MB
  // articles mean that cost grows in step with size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
  state.counters["text_bytes"] = static_cast<double>(out);
}

void BM_article_200k(benchmark::State& s) {
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the page from being rebuilt.
  static const std::string page = normal_page(k_small);
  run(s, page);
}
void BM_normal_2m(benchmark::State& s) {
  static const std::string page = normal_page(k_large);
  run(s, page);
}
void BM_unclosed_tags_2m(benchmark::State& s) {
  static const std::string page = unclosed_tags_page(k_large);
  run(s, page);
}
void BM_paragraph_run_2m(benchmark::State& s) {
  static const std::string page = paragraph_run_page(k_large);
  run(s, page);
}
void BM_deep_nesting_2m(benchmark::State& s) {
  static const std::string page = deep_nesting_page(k_large);
  run(s, page);
}
void BM_huge_attribute_2m(benchmark::State& s) {
  static const std::string page = huge_attribute_page(k_large);
  run(s, page);
}

// The raw-markup readers over the same normal page and over markup that makes backtracking
// patterns rescan the rest of the page from every opening: unclosed script, style and
// paragraph tags, and headings followed by long blank runs.
std::string unclosed_openings_page(size_t size) {
  std::string page = "<html><body><h2>Executive Summary</h2>";
  size_t i = 0;
  while (page.size() < size) {
    // Four openings take turns, none of them closed. An HTML parser would read everything after
    // the first script tag as script text, so this page only strains readers that search the raw
    // markup.
    page += (i % 4 == 0)   ? "<script>var a=1; "
            : (i % 4 == 1) ? "<style>p{} "
            : (i % 4 == 2) ? "<p class=x>unclosed paragraph text "
                           : "<h3>" + std::string(64, ' ');
    ++i;
  }
  return page;
}

// Heading openings whose tag runs never reach the heading words.
std::string heading_runs_page(size_t size) {
  std::string page = "<html><body>";
  // At 2 MiB this makes about 262,000 openings in a row. A pattern that runs over the following
  // tags from each one would take some 34 billion steps.
  while (page.size() < size / 2) {
    page += "<h2>";
  }
  // The second half is one heading opening and blanks up to the end of the page, with no word to
  // stop at.
  page += "<h1>" + std::string(size / 2, ' ');
  return page;
}

// A template because the readers return different types; for the same reason it reports no output
// length, as run does. The result is destroyed inside the loop, so freeing it counts towards the
// time.
template <typename F>
void run_raw(benchmark::State& state, const std::string& page, F&& f) {
  for (auto _ : state) {
    auto out = f(page);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void BM_blocks_to_text_normal_2m(benchmark::State& s) {
  static const std::string page = normal_page(k_large);
  run_raw(s, page, vt::summarizer::html_blocks_to_text);
}
void BM_blocks_to_text_unclosed_2m(benchmark::State& s) {
  static const std::string page = unclosed_openings_page(k_large);
  run_raw(s, page, vt::summarizer::html_blocks_to_text);
}
void BM_research_blog_normal_2m(benchmark::State& s) {
  static const std::string page = normal_page(k_large);
  run_raw(s, page, vt::feeds::clean_research_blog_html);
}
void BM_research_blog_unclosed_2m(benchmark::State& s) {
  static const std::string page = unclosed_openings_page(k_large);
  run_raw(s, page, vt::feeds::clean_research_blog_html);
}

void BM_research_blog_heading_runs_2m(benchmark::State& s) {
  static const std::string page = heading_runs_page(k_large);
  run_raw(s, page, vt::feeds::clean_research_blog_html);
}
// Registration happens during static initialisation, and a BM_ function without such a line is
// never run. The unit changes only how times are shown.
BENCHMARK(BM_research_blog_heading_runs_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blocks_to_text_normal_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blocks_to_text_unclosed_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_research_blog_normal_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_research_blog_unclosed_2m)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_article_200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_normal_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unclosed_tags_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paragraph_run_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deep_nesting_2m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_huge_attribute_2m)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
