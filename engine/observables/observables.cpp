/*
 * Scans a report for process names, command lines, registry paths, tasks, services, DLLs and cloud
 * services, and lists each with a confidence and the text that shows it. `extract_observables`
 * runs one pass per kind over the same text, and the passes share an `Extraction`, which holds the
 * result list, the keys already taken and the sentence finder. Each pass ends in
 * `push_observable`, which applies the length limits and drops duplicates. The first push of a
 * value wins, so the order of the passes decides which confidence and evidence stay.
 */
#include "engine/observables/observables.hpp"

#include "engine/observables/evidence.hpp"
#include "engine/textscan/bytes.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <array>

namespace vt::observables {

using textscan::contains;

namespace {

// Value limits are in bytes after trimming and hold for every kind, so a 300-byte command line is
// dropped. The evidence limit below counts characters instead.
constexpr size_t k_min_value_bytes = 3;
constexpr size_t k_max_value_bytes = 260;
constexpr size_t k_evidence_chars = 320;
constexpr size_t k_max_line_bytes = 500;
constexpr size_t k_min_line_bytes = 8;
// The caps count matches, including those a later test rejects and repeats of the same value.
constexpr size_t k_matches_per_pattern = 20;
constexpr size_t k_dll_matches = 50;

// The file-hosting service's domain, searched as a plain lower-case substring.
constexpr std::string_view k_mega_domain = "mega.nz";

// Lower case is required here, because the names are searched in the lower-cased text; the
// reported value is this spelling, not the one in the report.
constexpr std::array<std::string_view, 21> k_process_names{
    "powershell.exe", "pwsh.exe",      "cmd.exe",     "rundll32.exe",    "regsvr32.exe",
    "mshta.exe",      "wscript.exe",   "cscript.exe", "schtasks.exe",    "reg.exe",
    "certutil.exe",   "bitsadmin.exe", "curl.exe",    "wget.exe",        "wmic.exe",
    "psexec.exe",     "rclone.exe",    "anydesk.exe", "cloudflared.exe", "screenconnect.clientservice.exe",
    "ateragent.exe"};

struct CloudService {
  std::string_view term;
  std::string_view name;
};

constexpr std::array<CloudService, 10> k_cloud_services{{{"trycloudflare", "TryCloudflare"},
                                                         {"cloudflare tunnel", "Cloudflare Tunnel"},
                                                         {"arweave", "Arweave"},
                                                         {k_mega_domain, "MEGA"},
                                                         {"wasabi", "Wasabi"},
                                                         {"dropbox", "Dropbox"},
                                                         {"onedrive", "OneDrive"},
                                                         {"google drive", "Google Drive"},
                                                         {"telegram", "Telegram"},
                                                         {"discord", "Discord"}}};

// Compared as substrings of the lower-cased sentence, so the stem "exfiltrat" covers both
// "exfiltrate" and "exfiltration".
constexpr std::array<std::string_view, 20> k_cloud_context_words{
    "exfiltrat", "upload",   "download",
    "staged",    "hosted",   "retrieved",
    "retrieve",  "c2",       "command and control",
    "dead drop", "token",    "credential",
    "phishing",  "lure",     "tunnel",
    "beacon",    "callback", "payload",
    "drop",      "delivery"};

// Grouped by the kind of observable they yield. Capture group 1 is what gets read, so a new
// pattern must put its value there.
struct Patterns {
  std::vector<Regex> command_lines;
  std::vector<Regex> registry;
  std::vector<Regex> tasks;
  std::vector<Regex> services;
  std::vector<Regex> dlls;
};

// Compiled once per process; the texts are fixed.
const Patterns& patterns() {
  static const Patterns p{
      {
          Regex::fixed(
              R"re((?i)\b(powershell(?:\.exe)?\s+[^\r\n]{0,120}(?:-enc|-encodedcommand|-nop|-w hidden|-windowstyle hidden|-executionpolicy bypass)[^\r\n]{0,160}))re"),
          Regex::fixed(R"re((?i)(cmd(?:\.exe)?\s+/c\s+[^\r\n]{10,220}))re"),
          Regex::fixed(R"re((?i)(rundll32(?:\.exe)?\s+[^\r\n]{5,220}))re"),
          Regex::fixed(R"re((?i)(regsvr32(?:\.exe)?\s+[^\r\n]{5,220}))re"),
          Regex::fixed(R"re((?i)(schtasks(?:\.exe)?\s+/create\s+[^\r\n]{5,220}))re"),
          Regex::fixed(R"re((?i)(reg(?:\.exe)?\s+add\s+[^\r\n]{5,220}))re"),
          Regex::fixed(R"re((?i)(cloudflared(?:\.exe)?\s+tunnel\s+[^\r\n]{3,160}))re"),
          Regex::fixed(R"re((?i)(rclone(?:\.exe)?\s+(?:copy|sync|move)\s+[^\r\n]{5,220}))re"),
      },
      {
          Regex::fixed(
              R"re((?i)((?:HKCU|HKLM|HKEY_CURRENT_USER|HKEY_LOCAL_MACHINE)\\[A-Za-z0-9_\\ .\-]{10,180}))re"),
          Regex::fixed(R"re((?i)(\\Software\\Microsoft\\Windows\\CurrentVersion\\Run(?:Once)?))re"),
      },
      {
          Regex::fixed(R"re((?i)(?:/tn|/taskname)\s+["']?([A-Za-z0-9_ .\\/\-]{3,120})["']?)re"),
          Regex::fixed(
              R"re((?i)(scheduled task(?: named| called)?\s+["']?([A-Za-z0-9_ .\\/\-]{3,120})["']?))re"),
      },
      {
          Regex::fixed(
              R"re((?i)(?:service name|service named|windows service)\s+["']?([A-Za-z0-9_.\-]{3,100})["']?)re"),
          Regex::fixed(R"re((?i)(sc(?:\.exe)?\s+create\s+([A-Za-z0-9_.\-]{3,100})))re"),
      },
      {Regex::fixed(R"re((?i)\b([A-Za-z0-9_\-]{3,80}\.dll)\b)re")},
  };
  return p;
}

// Capture group 1 of the first `cap` matches (empty when the group did not take part).
template <typename F>
void for_each_capture(const Regex& re, std::string_view text, size_t cap, F&& f) {
  size_t n = 0;
  re.for_each(text, [&](const Match& m) {
    f(m.str(text, 1));
    // The callback's result says whether to go on: with a cap of 20, the 20th match is still
    // handled and then the walk stops. The count is tested after the call, so a cap of 0 would
    // still let one match through.
    return ++n < cap;
  });
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes) {
    if (s.starts_with(p)) {
      return true;
    }
  }
  return false;
}

template <typename List>
bool contains_any(std::string_view s, const List& needles) {
  for (std::string_view n : needles) {
    if (contains(s, n)) {
      return true;
    }
  }
  return false;
}

// The kind is part of the key, so one value may appear under two kinds, while spellings that
// differ only in case collapse into the first one seen.
std::string dedupe_key(std::string_view kind, std::string_view trimmed_value) {
  return text::to_lower(kind) + ":" + text::to_lower(trimmed_value);
}

// One extraction: the list, the keys seen and the sentence finder over the text.
class Extraction {
 public:
  // The finder keeps a view of the text, which must outlive this object.
  explicit Extraction(std::string_view text) : m_finder(text) {}

  // Pushes with the context sentence of `term`; the sentence is looked for only when the
  // value would be taken (the push would drop it anyway).
  void push_with_sentence(std::string_view kind, std::string_view value, std::string_view term,
                          float confidence) {
    if (!would_take(kind, value)) {
      return;
    }
    // Without a qualifying sentence nothing is pushed and the key is not recorded, so a later pass
    // can still take the value. A command line that fails here may come back through the line pass
    // with its own line as evidence.
    if (auto sentence = m_finder.find(term)) {
      push_observable(m_list, m_seen, kind, value, confidence, *sentence);
    }
  }
  void push(std::string_view kind, std::string_view value, float confidence, std::string_view evidence) {
    push_observable(m_list, m_seen, kind, value, confidence, evidence);
  }
  // A cloud service counts only where its sentence speaks of staging, delivery or control.
  void push_cloud(std::string_view term, std::string_view name) {
    if (!would_take("cloud_service", name)) {
      return;
    }
    // The first qualifying sentence alone decides; later mentions of the service are not tried
    // when it lacks a context word.
    auto sentence = m_finder.find(term);
    if (sentence && contains_any(text::to_lower(*sentence), k_cloud_context_words)) {
      push("cloud_service", name, 0.88f, *sentence);
    }
  }
  std::vector<Observable> take() { return std::move(m_list); }

 private:
  // Must apply the same trimming, limits and key as `push_observable`; a stricter test here would
  // lose values, a looser one would only waste sentence searches.
  bool would_take(std::string_view kind, std::string_view value) const {
    std::string_view v = text::trim_ws(value);
    return v.size() >= k_min_value_bytes && v.size() <= k_max_value_bytes &&
           !m_seen.contains(dedupe_key(kind, v));
  }

  SentenceFinder m_finder;
  std::vector<Observable> m_list;
  std::unordered_set<std::string> m_seen;
};

}  // namespace

// Needs a command at the front, or ".exe" anywhere, plus a sign of arguments, and must not read as
// prose. "powershell -nop -w hidden" passes through " -"; "cmd.exe allows http access" has both
// signs but is rejected for " allows ".
bool passes_pattern_command_test(std::string_view value) {
  std::string l = text::to_lower(value);
  bool leading = contains(l, ".exe") ||
                 starts_with_any(l, {"powershell ", "cmd ", "reg ", "schtasks ", "rundll32 ", "regsvr32 "});
  static constexpr std::array<std::string_view, 9> k_markers{" -",   " /",     "\\",    ".dll", ".ps1",
                                                             "http", "tunnel", "copy ", "sync "};
  auto marker = [&] { return contains_any(l, k_markers); };
  return leading && marker() && !is_prose_sentence_lower(l);
}

// Sees whole lines that no pattern has vetted, so its markers are narrower: "rclone.exe copy data
// remote" passes the pattern test by "copy " but fails here. The space in ".exe " asks for
// something after the program name, while more tools count at the start of a line.
bool passes_line_command_test(std::string_view line) {
  std::string l = text::to_lower(line);
  bool leading =
      contains(l, ".exe ") || starts_with_any(l, {"powershell ", "cmd ", "wmic ", "schtasks ", "reg ", "sc ",
                                                  "netsh ", "wevutil ", "rundll32 ", "regsvr32 "});
  static constexpr std::array<std::string_view, 5> k_markers{" /", " -", "\\", "http://", "https://"};
  auto marker = [&] { return contains_any(l, k_markers); };
  return leading && marker() && !is_prose_sentence_lower(l);
}

void push_observable(std::vector<Observable>& list, std::unordered_set<std::string>& seen,
                     std::string_view kind, std::string_view value, float confidence,
                     std::string_view evidence) {
  std::string_view v = text::trim_ws(value);
  if (v.size() < k_min_value_bytes || v.size() > k_max_value_bytes) {
    return;
  }
  // Comes after the length test, so a rejected value leaves no key behind. A failed insert means a
  // duplicate, and the earlier entry keeps its confidence and evidence.
  if (!seen.insert(dedupe_key(kind, v)).second) {
    return;
  }
  list.push_back(Observable{std::string(kind), std::string(v),
                            clip_evidence(text::trim_ws(evidence), k_evidence_chars), confidence});
}

std::vector<Observable> extract_observables(std::string_view input) {
  // `text` may view this buffer, so it has to live as long as the whole extraction.
  std::string repaired;
  const std::string_view text = textscan::valid_utf8(input, repaired);
  const Patterns& p = patterns();
  Extraction x(text);

  const std::string lower = text::to_lower(text);
  for (std::string_view name : k_process_names) {
    // A cheap test on the shared lower-cased copy, which spares the sentence search for names that
    // do not occur.
    if (contains(lower, name)) {
      x.push_with_sentence("process", name, name, 0.90f);
    }
  }

  // Runs before the line pass, so a command found by both keeps the 0.92 and its sentence rather
  // than 0.90 and the bare line.
  for (const Regex& re : p.command_lines) {
    for_each_capture(re, text, k_matches_per_pattern, [&](std::string_view value) {
      if (passes_pattern_command_test(value)) {
        // The value is also the search term, so dots inside it, as in "cmd.exe", do not cut the
        // sentence.
        x.push_with_sentence("command_line", value, value, 0.92f);
      }
    });
  }

  for_each_line(text, [&](std::string_view raw) {
    std::string_view line = text::trim_ws(raw);
    if (line.size() >= k_min_line_bytes && line.size() <= k_max_line_bytes &&
        passes_line_command_test(line)) {
      // The line is its own evidence, so a short command on a line by itself counts although it
      // would miss the 30-byte minimum for sentences.
      x.push("command_line", line, 0.90f, line);
    }
  });

  for (const Regex& re : p.registry) {
    for_each_capture(re, text, k_matches_per_pattern, [&](std::string_view value) {
      x.push_with_sentence("registry_path", value, value, 0.88f);
    });
  }

  // Shared by the three kinds whose patterns also match page code. The noise test works on
  // substrings, so a service called "DescriptionSvc" is dropped because it contains "script".
  auto noisy_kind = [&](const std::vector<Regex>& list, std::string_view kind, float confidence, size_t cap) {
    for (const Regex& re : list) {
      for_each_capture(re, text, cap, [&](std::string_view value) {
        if (!has_url_or_script_noise(value)) {
          x.push_with_sentence(kind, value, value, confidence);
        }
      });
    }
  };
  noisy_kind(p.tasks, "scheduled_task", 0.84f, k_matches_per_pattern);
  noisy_kind(p.services, "service_name", 0.82f, k_matches_per_pattern);
  noisy_kind(p.dlls, "dll", 0.78f, k_dll_matches);

  // The table's display name is the value and its term is what gets searched, so two terms with
  // different names give two entries.
  for (const CloudService& service : k_cloud_services) {
    x.push_cloud(service.term, service.name);
  }
  return x.take();
}

}  // namespace vt::observables
