// CDN-blog page text from anywhere (the first line is the title): the header skip must end.
#include "engine/summarizer/site_cleaners.hpp"
#include "fuzz/summarizer_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = vt::fuzz::titled(data, size);
  vt::fuzz::check_whole_characters(in.text, vt::summarizer::skip_blog_header_lines(in.text, in.title));
  return 0;
}
