#pragma once

// Host observables named in a report: process images, command lines, registry paths,
// scheduled tasks, services, DLLs and cloud services used for staging or control.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vt::observables {

struct Observable {
  std::string kind;  // "process", "command_line", "registry_path", "scheduled_task",
                     // "service_name", "dll" or "cloud_service"
  std::string value;
  std::string evidence;
  float confidence = 0;

  bool operator==(const Observable&) const = default;
};

// Every observable of a text, in the order of the eight passes, without two of the same kind
// and value compared lower-cased. Pure; never fails.
std::vector<Observable> extract_observables(std::string_view text);

// Appends one observable unless its trimmed value is under 3 or over 260 bytes or its
// "{kind}:{value}" key (lower-cased) is already in `seen`. The evidence is trimmed and clipped
// to 320 characters.
void push_observable(std::vector<Observable>& list, std::unordered_set<std::string>& seen,
                     std::string_view kind, std::string_view value, float confidence,
                     std::string_view evidence);

// The two command tests: of a pattern match, and of a whole text line.
bool passes_pattern_command_test(std::string_view value);
bool passes_line_command_test(std::string_view line);

// Splits at "\n", dropping the "\r" of a "\r\n"; a final line feed gives no empty last line.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
    f(text.substr(start, end - start));
    start = nl + 1;
  }
}

}  // namespace vt::observables
