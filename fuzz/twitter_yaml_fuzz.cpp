// twitter.yaml as anyone may write it: parsing and reading the settings must end without a
// throw, whatever the types of its values.
#include "engine/twitter/search.hpp"
#include "engine/twitter/settings.hpp"
#include "shared/yaml.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = vt::yaml::parse_document(text);
  if (doc) {
    vt::twitter::TwitterSettings settings = vt::twitter::read_twitter_settings(*doc);
    (void)vt::twitter::search_queries(settings, settings.lang.value_or("en"));
  }
  return 0;
}
