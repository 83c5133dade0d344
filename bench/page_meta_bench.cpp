// Page metadata over ordinary and hostile pages. Unclosed tags, one huge tag full of repeated
// attributes and unclosed title or date values are the cases to watch: time must grow linearly.
#include "engine/feeds/page_meta.hpp"

#include "bench/report_text.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The caller builds the page in full before the timed loop, so only the extraction is measured.
// Bytes processed are iterations times page size, which makes the report show bytes per second:
// with linear cost that rate stays about level as pages grow.
void run(benchmark::State& state, const std::string& page) {
  for (auto _ : state) {
    auto meta = vt::feeds::extract_page_metadata(page);
    benchmark::DoNotOptimize(meta);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

void BM_ordinary_page(benchmark::State& state) {
  std::string page =
      "<html><head><title>Report</title><meta name=\"viewport\" content=\"width=device-width\">";
  // This body filler puts the only date behind about 1 MiB of paragraphs, near the very end of the
  // page.
  page += vt::bench::whole_units(
      "<p class=\"body\">Text of the article with <a href=\"/x\">a link</a>.</p>\n", state.range(0));
  page += "<script type=\"application/ld+json\">{\"datePublished\":\"2024-03-05T10:20:30Z\"}</script></html>";
  run(state, page);
}

void BM_unclosed_meta_tags(benchmark::State& state) {
  run(state, vt::bench::whole_units("<meta a=b ", state.range(0)));
}

void BM_one_meta_tag_of_repeated_properties(benchmark::State& state) {
  run(state, "<meta " + vt::bench::whole_units("property=\"og:title\" name=\"author\" ", state.range(0)));
}

void BM_one_meta_tag_of_repeated_contents(benchmark::State& state) {
  // Each quote kind closes only in the following unit: the double quote opened by one `content="`
  // ends at the next `content="`, and the last ones stay open to the end of the text.
  run(state, "<meta property=\"og:title\" name='author' " +
                 vt::bench::whole_units("content=\"x content='", state.range(0)));
}

void BM_unclosed_title_elements(benchmark::State& state) {
  run(state, vt::bench::whole_units("<title>a b ", state.range(0)));
}

void BM_unclosed_date_keys(benchmark::State& state) {
  run(state, vt::bench::whole_units("\"datePublished\" : \"", state.range(0)));
}

BENCHMARK(BM_ordinary_page)->Arg(1 << 20);
// From 1 << 14 (16 KiB) to 1 << 21 (2 MiB) the input grows 128 times, so linear time grows about
// 128 times too.
BENCHMARK(BM_unclosed_meta_tags)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 21);
BENCHMARK(BM_one_meta_tag_of_repeated_properties)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 21);
BENCHMARK(BM_one_meta_tag_of_repeated_contents)->Arg(1 << 14)->Arg(1 << 18)->Arg(1 << 21);
BENCHMARK(BM_unclosed_title_elements)->Arg(1 << 14)->Arg(1 << 18)->Arg(1 << 21);
BENCHMARK(BM_unclosed_date_keys)->Arg(1 << 14)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 21);

}  // namespace

BENCHMARK_MAIN();
