// Names and text from anywhere: the one-pass name set and the family-suffix scanner must end,
// and must find exactly what the per-name and suffix patterns they replace would find.
//
// Input: up to eight names, one per line, then a NUL byte, then the text.
#include "engine/tagging/actors.hpp"
#include "engine/tagging/family_suffix.hpp"
#include "engine/tagging/relink.hpp"
#include "engine/tagging/word_chars.hpp"
#include "engine/tagging/word_matcher.hpp"
#include "shared/regex.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> suffix_words_by_regex(std::string_view text, vt::tagging::StemHyphen hyphen) {
  static const vt::Regex refused =
      vt::Regex::fixed(R"(\b([A-Za-z][A-Za-z0-9._]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  static const vt::Regex allowed = vt::Regex::fixed(
      R"(\b([A-Za-z][A-Za-z0-9._-]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  std::vector<std::string> words;
  for (const vt::Match& m : (hyphen == vt::tagging::StemHyphen::allowed ? allowed : refused).find_all(text)) {
    words.emplace_back(m.str(text));
  }
  return words;
}

// The regex library and ICU may stand on different Unicode versions (PCRE2 10.42 on 14.0, ICU
// 72 on 15.0): characters assigned in between are letters to one and unassigned to the other.
// Inputs holding such a character are left out of the comparison.
bool same_word_classes(std::string_view text) {
  static const vt::Regex word = vt::Regex::fixed(R"(^\w$)");
  for (size_t pos = 0; pos < text.size();) {
    const vt::tagging::Char c = vt::tagging::char_at(text, pos);
    if (c.valid && c.cp >= 0x80 &&
        word.is_match(std::string(text.substr(pos, c.size))) != vt::tagging::is_word_char(c.cp)) {
      return false;
    }
    pos += c.size;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::vector<std::string> names;
  std::string_view text = input;
  if (split != std::string_view::npos) {
    std::string_view head = input.substr(0, split);
    text = input.substr(split + 1);
    while (names.size() < 8) {
      const size_t nl = head.find('\n');
      names.emplace_back(head.substr(0, std::min<size_t>(nl, 64)));
      if (nl == std::string_view::npos) {
        break;
      }
      head.remove_prefix(nl + 1);
    }
  }

  // The patterns run on a NUL-terminated copy: PCRE2 10.42 reads the byte after a subject that
  // ends in a cut-off UTF-8 sequence, and a word character there would fake a boundary.
  const std::string subject(text);
  (void)vt::tagging::find_relink_mentions(text, vt::tagging::family_matchers());
  (void)vt::tagging::actor_matchers().find(text);
  if (!same_word_classes(input)) {
    return 0;
  }

  const vt::tagging::WordMatcherSet set = vt::tagging::build_word_matchers_owned(names);
  const std::vector<size_t> hits = set.find(text);
  for (size_t i = 0; i < names.size(); ++i) {
    auto re = vt::Regex::compile("(?i)\\b" + vt::Regex::escape(names[i]) + "\\b");
    if (!re) {
      continue;
    }
    const bool got = std::find(hits.begin(), hits.end(), i) != hits.end();
    if (got != re->is_match(subject)) {
      std::fprintf(stderr, "name set and pattern disagree on name %zu\n", i);
      __builtin_trap();
    }
  }

  for (auto hyphen : {vt::tagging::StemHyphen::refused, vt::tagging::StemHyphen::allowed}) {
    const auto words = vt::tagging::find_family_suffix_words(text, hyphen);
    if (std::vector<std::string>(words.begin(), words.end()) != suffix_words_by_regex(subject, hyphen)) {
      std::fprintf(stderr, "suffix scanner and pattern disagree\n");
      __builtin_trap();
    }
  }

  return 0;
}
