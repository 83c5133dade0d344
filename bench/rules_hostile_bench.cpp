// Rule detection on hostile text: time and peak memory at 100 KB and 1 MB, each case in a
// child process (see forked_case.hpp). Usage: rules_hostile_bench [seconds per case]
#include "bench/forked_case.hpp"
#include "bench/report_text.hpp"
#include "engine/rules/detect.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vt::bench::HostileCase;
using vt::bench::repeated;

// Fixed seed 7 gives the same prose on each run, with its capitals turned to small letters; digits
// and punctuation stay.
std::string lower_prose(size_t bytes) {
  std::string s = vt::bench::report_prose(bytes, 7);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test above is needed because
      // the same bit would turn '[' (0x5B) into '{' (0x7B), and the prose is full of "[.]".
      c = static_cast<char>(c | 0x20);
    }
  }
  return s;
}

// Appends unit(0), unit(1) and so on until the text holds at least `bytes`. Passing the index is
// what lets a case make every unit different, which plain repetition cannot do. A unit must not be
// empty, or the loop would not end, and the last one is kept whole, so the text can run over by
// nearly a unit.
template <typename F>
std::string grow(size_t bytes, F&& unit) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) {
    out += unit(i);
  }
  return out;
}

// A complete Sigma rule that ends in a newline, so copies can be set back to back and each
// `title:` still starts its own line.
const char* const k_sigma =
    "title: Scheduled Task From Temp Folder\n"
    "id: 6a1c1f52-0c5e-4d8e-9d4b-2f0a3c1e7b11\n"
    "status: experimental\n"
    "description: Detects schtasks creating a task whose action runs from a temp folder\n"
    "references:\n"
    "    - https://research.example/reports/loader\n"
    "author: Example Lab\n"
    "date: 2024/03/02\n"
    "tags:\n"
    "    - attack.persistence\n"
    "    - attack.t1053.005\n"
    "logsource:\n"
    "    product: windows\n"
    "    category: process_creation\n"
    "detection:\n"
    "    selection:\n"
    "        Image|endswith: '\\schtasks.exe'\n"
    "        CommandLine|contains|all:\n"
    "            - '/create'\n"
    "            - '\\AppData\\Local\\Temp\\'\n"
    "    condition: selection\n"
    "falsepositives:\n"
    "    - Installers that stage files in temp folders\n"
    "level: high\n";

}  // namespace

int main(int argc, char** argv) {
  vt::bench::CaseLimits limits;
  if (argc > 1) {
    // Without an argument CaseLimits keeps its own default.
    limits.seconds = static_cast<unsigned>(std::atoi(argv[1]));
  }
  // Each case pairs a label with a function from size to text, so one entry serves every size
  // asked for and no text is built while the list is made.
  std::vector<HostileCase> cases = {
      {"report prose with quoted rules",
       [](size_t n) {
         // The index plus one is the seed, so each stretch of about 4,000 bytes has different
         // prose, while the rule quoted after it is the same every time.
         return grow(n, [](size_t i) {
           return vt::bench::report_prose(4000, i + 1) + "\n\n" + std::string(k_sigma) + "\n" +
                  "The rule above fires on the loader's task.\n\n";
         });
       }},
      {"distinct detection:/logsource: lines",
       [](size_t n) {
         return grow(n, [](size_t i) {
           return "detection: a" + std::to_string(i) + "\nlogsource: b" + std::to_string(i) + "\n";
         });
       }},
      {"nested distinct detection: lines",
       [](size_t n) {
         // The detection key is indented under a parent of its own, as in "k0:" and then "
         // detection: 0", so no detection line starts in the first column.
         return grow(n, [](size_t i) {
           return "k" + std::to_string(i) + ":\n  detection: " + std::to_string(i) + "\n";
         });
       }},
      {"rule heads over one root detection",
       [](size_t n) {
         // Each block has twenty more detection keys nested below its root one. It ends in "level:
         // [", a list that nothing in the text closes, so the block is not well-formed YAML
         // although its first lines look like a rule.
         return grow(n, [](size_t i) {
           std::string s = "title: t" + std::to_string(i) + "\nlogsource: x\ndetection:\n";
           for (int k = 0; k < 20; ++k) {
             s += "  s" + std::to_string(k) + ":\n    detection: " + std::to_string(k) + "\n";
           }
           return s + "level: [\n";
         });
       }},
      {"sigma rules, no blank lines between",
       [](size_t n) { return grow(n, [](size_t) { return std::string(k_sigma); }); }},
      {"rule a, then c", [](size_t n) { return "rule a\n" + std::string(n, 'c'); }},
      {"rule a, then s", [](size_t n) { return "rule a\n" + std::string(n, 's'); }},
      {"rule a, then m", [](size_t n) { return "rule a\n" + std::string(n, 'm'); }},
      {"rule a, then lower-case prose", [](size_t n) { return "rule a\n" + lower_prose(n); }},
      {"fenced yaml with a stray comma",
       [](size_t n) { return repeated("```yaml\n,\ndetection: x\n```\n", n); }},
      {"detection window with a stray comma",
       [](size_t n) { return repeated(":\ndetection:::\n%:\n,:\n", n); }},
      {"title-led blocks with a stray comma",
       [](size_t n) { return repeated("title: a\n,\ndetection: x\n", n); }},
  };
  // The callback does the measured work and returns a short result text. The rule count in it
  // shows whether a fast case found something or simply gave up early.
  vt::bench::report_cases(
      cases,
      [](const std::string& text) {
        auto rules = vt::rules::find_rules(text);
        return std::to_string(rules.size()) + " rules";
      },
      limits);
  return 0;
}
