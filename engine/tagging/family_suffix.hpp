#pragma once

// Family names made of a stem and a kind word: SmokeLoader, PhantomStealer, AsyncRAT.

#include <string_view>
#include <vector>

namespace vt::tagging {

enum class StemHyphen { refused, allowed };

// The words of `text`, left to right, that the pattern
//   \b([A-Za-z][A-Za-z0-9._]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b
// matches (with "-" in the stem class when `hyphen` is allowed), with the same leftmost,
// longest-stem, non-overlapping choice. Each word is the stem followed by its suffix, as
// written. Scanned in one pass, so long runs of stem characters cost linear time.
std::vector<std::string_view> find_family_suffix_words(std::string_view text, StemHyphen hyphen);

}  // namespace vt::tagging
