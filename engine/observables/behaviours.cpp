/*
 * Turns the sentences of a report into scored behaviours. infer_behaviors cuts the text into
 * candidates (lines, sentence pieces, pairs of neighbouring pieces), drops repeats and hands the
 * rest to Inference. There one keyword pass over the lower-cased candidate decides whether it
 * names an action and a category; only then are artifacts, command lines and linked observables
 * gathered and the score summed. What passes the score limit goes to a Collapser, which merges
 * near-duplicates as they arrive, so the order of the candidates sets the order of the result.
 * collapse_similar_behaviors runs that last step alone on a finished list.
 */
#include "engine/observables/behaviours.hpp"

#include "engine/observables/collapse.hpp"
#include "engine/observables/evidence.hpp"
#include "engine/observables/keyword_tables.hpp"
#include "engine/observables/sigma_mapping.hpp"
#include "engine/textscan/bytes.hpp"
#include "engine/textscan/substring_set.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <algorithm>
#include <array>

namespace vt::observables {

using textscan::contains;
using textscan::for_each_sentence_piece;
using textscan::PairSketch;
using textscan::SubstringSet;

namespace {

constexpr size_t k_min_candidate_bytes = 25;
constexpr size_t k_max_candidate_bytes = 1800;
constexpr size_t k_min_command_bytes = 8;
constexpr size_t k_max_command_bytes = 600;
constexpr size_t k_min_artifact_bytes = 3;
constexpr size_t k_max_artifact_bytes = 220;
constexpr size_t k_artifact_matches = 30;
constexpr size_t k_evidence_chars = 900;
// The base score is 40, so an action and a category alone never reach this limit; some further
// evidence has to add to them.
constexpr int32_t k_min_score = 45;

// Spelled in lower case because they are looked up in the lower-cased candidate; an entry with a
// capital would never match. One hit earns the whole bonus and further hits add nothing.
constexpr std::array<std::string_view, 18> k_concrete_markers{
    ".exe",    ".dll",    ".sys",         "hkcu\\",         "hklm\\",      "hkey_",
    "win32_",  "select ", " from win32_", "scheduled task", "schtasks",    "powershell",
    "cmd.exe", "wevutil", "netsh ",       "reverse ssh",    "termsrv.dll", "consolehost_history.txt"};

constexpr std::array<std::string_view, 11> k_prose_markers{
    "researchers say",       "according to researchers", "the report discusses",  "this article provides",
    "threat actors often",   "could allow attackers",    "may allow attackers",   "can potentially",
    "security teams should", "users are advised",        "the company recommends"};

// Compared with the whole stripped, lower-cased artifact: "Microsoft" is dropped, while
// "microsoft.dll" is kept.
constexpr std::array<std::string_view, 10> k_artifact_noise{
    "true",       "false",      "read more",   "microsoft",    "kaspersky",
    "click here", "learn more", "researchers", "task created", "running from task scheduler"};

constexpr std::string_view k_artifact_edge_chars = "\"'),.:;]}";

// Group 1 of each pattern is the artifact, so a new pattern needs that group too. The order here
// is the order of the artifacts. One path can count twice: "C:\Temp\evil.dll" gives "evil.dll" by
// the second pattern and the path by the fourth, which also earns the bonus for two artifacts.
const std::vector<Regex>& artifact_patterns() {
  static const std::vector<Regex> p{
      Regex::fixed(
          R"re((?i)\b((?:HKCU|HKLM|HKCR|HKU|HKEY_CURRENT_USER|HKEY_LOCAL_MACHINE)\\[A-Za-z0-9_.$(){}\- \\]{3,220}))re"),
      Regex::fixed(R"re((?i)\b([A-Za-z0-9_.\-]{2,120}\.(?:exe|dll|sys|ps1|bat|cmd|vbs|js|crx))\b)re"),
      Regex::fixed(R"re((?i)\b(Win32_[A-Za-z0-9_]{2,120})\b)re"),
      Regex::fixed(R"re((?i)\b([A-Z]:\\(?:[^\\/:*?"<>|\r\n]+\\)*[^\\/:*?"<>|\r\n]{1,180}))re"),
      Regex::fixed(R"re(["']([^"'\r\n]{3,120})["'])re"),
  };
  return p;
}

// Every keyword and marker a candidate is tested for, found in one pass over its lower-cased
// text; the offsets say where each table's keywords start.
struct Vocabulary {
  // A needle's position here is its index in the Hits of a scan, so entries may only be appended,
  // never reordered or removed.
  std::vector<std::string_view> needles;
  std::vector<std::vector<size_t>> action_rows, category_rows, intent_rows;  // needle index per keyword
  size_t concrete = 0, prose = 0, boilerplate = 0;
  // Must stay the last member: its initialiser calls build(), which fills the members above, and
  // they have to be constructed by then.
  SubstringSet set;

  // Returns, for keyword k of row r, its needle index as rows[r][k]. With 5 needles already
  // present, rows of 2 and 1 keywords give {5, 6} and {7}.
  static std::vector<std::vector<size_t>> add_table(std::vector<std::string_view>& needles,
                                                    const KeywordTable& t) {
    std::vector<std::vector<size_t>> rows;
    for (const KeywordCategory& row : t) {
      rows.emplace_back();
      for (std::string_view k : row.keywords) {
        rows.back().push_back(needles.size());
        needles.push_back(k);
      }
    }
    return rows;
  }
  // A flat list takes consecutive indexes, so its start is enough to find it again: entry i is
  // needle at + i.
  static size_t add_list(std::vector<std::string_view>& needles, const auto& list) {
    size_t at = needles.size();
    needles.insert(needles.end(), list.begin(), list.end());
    return at;
  }

  Vocabulary() : set(build()) {}

 private:
  std::vector<std::string_view> build() {
    action_rows = add_table(needles, action_table());
    category_rows = add_table(needles, category_table());
    intent_rows = add_table(needles, intent_table());
    concrete = add_list(needles, k_concrete_markers);
    prose = add_list(needles, k_prose_markers);
    boilerplate = add_list(needles, boilerplate_markers());
    return needles;
  }
};

const Vocabulary& vocabulary() {
  static const Vocabulary v;
  return v;
}

// `first` and `count` must describe one list added by add_list; a larger count would run on into
// the next list's needles.
bool any_hit(const SubstringSet::Hits& hits, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i) {
    if (hits.has(i)) {
      return true;
    }
  }
  return false;
}

// Answers the table's keyword tests from the finished scan, so the text is not searched again.
// `rows` must be the one built from the same table, or the indexes point to other keywords.
std::optional<std::string_view> best(const KeywordTable& table, const std::vector<std::vector<size_t>>& rows,
                                     const SubstringSet::Hits& hits) {
  return best_row(table, [&](size_t r, size_t k) { return hits.has(rows[r][k]); });
}

// The second trim removes blanks that stood inside the stripped punctuation: "\" a.dll \"," loses
// its quotes and comma first, then the blanks around a.dll.
std::string_view strip_artifact_edges(std::string_view v) {
  v = text::trim_ws(v);
  while (!v.empty() && k_artifact_edge_chars.find(v.front()) != std::string_view::npos) {
    v.remove_prefix(1);
  }
  while (!v.empty() && k_artifact_edge_chars.find(v.back()) != std::string_view::npos) {
    v.remove_suffix(1);
  }
  return text::trim_ws(v);
}

// Appends `value` unless its lower-cased form was kept before.
void keep_unique(std::vector<std::string>& list, std::unordered_set<std::string>& keys,
                 std::string_view value) {
  if (keys.insert(text::to_lower(value)).second) {
    list.emplace_back(value);
  }
}

// The key set is shared by all patterns, so a name found quoted and unquoted is kept once, in the
// spelling met first.
std::vector<std::string> artifacts_of(std::string_view s) {
  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  for (const Regex& re : artifact_patterns()) {
    size_t n = 0;
    re.for_each(s, [&](const Match& m) {
      std::string_view v = strip_artifact_edges(m.str(s, 1));
      if (v.size() >= k_min_artifact_bytes && v.size() <= k_max_artifact_bytes) {
        std::string lower = text::to_lower(v);
        if (std::find(k_artifact_noise.begin(), k_artifact_noise.end(), lower) == k_artifact_noise.end() &&
            keys.insert(lower).second) {
          out.emplace_back(v);
        }
      }
      // Counts matches, not kept artifacts: noise and repeats use up the limit of 30 too. The
      // limit applies to each pattern separately.
      return ++n < k_artifact_matches;
    });
  }
  return out;
}

// Normalising has already turned line breaks into blanks, so the line pass offers the candidate as
// a whole and the second pass its single sentences. A command may thus be kept both alone and
// within its longer text.
std::vector<std::string> command_lines_of(std::string_view s) {
  std::vector<std::string> out;
  std::unordered_set<std::string> keys;
  auto consider = [&](std::string_view raw) {
    std::string_view t = text::trim_ws(raw);
    if (t.size() >= k_min_command_bytes && t.size() <= k_max_command_bytes && looks_like_command_line(t)) {
      keep_unique(out, keys, t);
    }
  };
  for_each_line(s, consider);
  for_each_sentence_piece(s, consider);
  return out;
}

bool iequals_in(const std::vector<std::string>& list, std::string_view entry) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& e) { return text::iequals_ascii(e, entry); });
}

// The candidate sentences in list order, normalised and 25 to 1800 bytes long (repeats
// included): every line, then every sentence piece followed by its pair with the next piece.
template <typename F>
void for_each_candidate(std::string_view text, F&& f) {
  auto offer = [&](std::string n) {
    if (n.size() >= k_min_candidate_bytes && n.size() <= k_max_candidate_bytes) {
      f(std::move(n));
    }
  };
  for_each_line(text, [&](std::string_view line) {
    // Normalising never lengthens a text, so a short line can be passed over as it is.
    if (text::trim_ws(line).size() >= k_min_candidate_bytes) {
      offer(normalize_quotes_and_spaces(line));
    }
  });
  std::optional<std::string> previous;
  for_each_sentence_piece(text, [&](std::string_view piece) {
    std::string current = normalize_quotes_and_spaces(piece);
    // The 2 stands for the ". " put between the pieces. The pair lets an action in one sentence
    // meet its category in the next, and a piece too short to be a candidate itself can still take
    // part in one.
    if (previous && previous->size() + 2 + current.size() <= k_max_candidate_bytes) {
      offer(*previous + ". " + current);
    }
    // Passed as a copy, since the piece is still needed as `previous` for the next pair.
    offer(current);
    previous = std::move(current);
  });
}

// The text whose word and gram counts rank the collapse index: every candidate, lower-cased.
std::string candidate_text(std::string_view text) {
  // Repeats only raise the counts, which serve for ranking. The line break keeps the last word of
  // one candidate apart from the first word of the next.
  std::string all;
  for_each_candidate(text, [&](const std::string& n) {
    all += text::to_lower(n);
    all += '\n';
  });
  return all;
}

// Keeps a reference to the observables and, through the collapser's callback, a view of the text;
// both must outlive the object. The callback runs only if the collapser builds an index, so small
// inputs never pay for joining all candidates.
class Inference {
 public:
  Inference(std::string_view text, const std::vector<Observable>& observables)
      : m_observables(observables), m_collapser([text] { return candidate_text(text); }) {
    // The four vectors run parallel to m_observables: entry i of each belongs to observable i.
    // Preparing them once spares the work for every candidate.
    for (const Observable& o : observables) {
      m_lower_values.push_back(text::to_lower(o.value));
      m_lower_evidence.push_back(text::to_lower(o.evidence));
      m_value_sketches.push_back(PairSketch::of(m_lower_values.back()));
      m_evidence_sketches.push_back(PairSketch::of(m_lower_evidence.back()));
    }
  }

  // One normalised candidate and its lower-cased form.
  void consider(const std::string& s, const std::string& ls) {
    const Vocabulary& v = vocabulary();
    v.set.scan(ls, m_hits);
    // The cheap rejections come first, so that the regexes and the observable loop run only for
    // candidates with an action and a category. A missing intent does not reject, it only lowers
    // the score.
    if (any_hit(m_hits, v.boilerplate, boilerplate_markers().size())) {
      return;
    }
    auto action = best(action_table(), v.action_rows, m_hits);
    if (!action) {
      return;
    }
    auto category = best(category_table(), v.category_rows, m_hits);
    if (!category) {
      return;
    }
    auto intent = best(intent_table(), v.intent_rows, m_hits);

    Behavior b;
    b.artifacts = artifacts_of(s);
    b.command_lines = command_lines_of(s);
    std::unordered_set<std::string> linked_keys;
    const PairSketch sketch = PairSketch::of(ls);
    for (size_t i = 0; i < m_observables.size(); ++i) {
      const std::string& lv = m_lower_values[i];
      const std::string& le = m_lower_evidence[i];
      const PairSketch& se = m_evidence_sketches[i];
      // The sketch comparison is a filter before the substring search. It may let a text through
      // needlessly, but a false "not covered" would lose a link.
      bool linked = sketch.covers(m_value_sketches[i]) && contains(ls, lv);
      // Evidence links in both directions, as the candidate can be a part of the evidence or
      // contain it. Empty evidence is excluded, since an empty string is part of any text.
      linked = linked || (!le.empty() && ((sketch.covers(se) && contains(ls, le)) ||
                                          (se.covers(sketch) && contains(le, ls))));
      if (linked) {
        keep_unique(b.source_observables, linked_keys, m_observables[i].kind + "=" + m_observables[i].value);
      }
    }
    const bool concrete = any_hit(m_hits, v.concrete, k_concrete_markers.size());
    const bool prose = any_hit(m_hits, v.prose, k_prose_markers.size());
    // Both counts are taken before the "artifact=" entries join source_observables below; later,
    // every artifact would also score as a linked observable.
    const size_t artifacts = b.artifacts.size();
    const size_t linked = b.source_observables.size();

    // An action and category alone give 40 - 12 = 28 and are dropped; one linked observable makes
    // it 48, which is kept. Intent, two artifacts, a concrete marker and 120 bytes give 40 + 12 +
    // 15 + 5 + 12 + 4 = 88. Intent and one artifact in a prose sentence give 40 + 12 + 15 - 25 =
    // 42, again dropped. All bonuses together make 103, hence the clamp.
    int32_t score = 40;
    score += intent ? 12 : 0;
    score += artifacts >= 1 ? 15 : 0;
    score += artifacts >= 2 ? 5 : 0;
    score += linked >= 1 ? 8 : 0;
    score += linked >= 2 ? 4 : 0;
    score += concrete ? 12 : 0;
    score += s.size() >= 100 ? 4 : 0;
    score += s.size() >= 250 ? 3 : 0;
    score -= prose ? 25 : 0;
    score -= !intent && artifacts == 0 && linked == 0 ? 12 : 0;
    score = std::clamp(score, 0, 100);
    if (score < k_min_score) {
      return;
    }

    b.behavior_type = behavior_type(*action, *category, intent);
    LogSource source = logsource_for_category(*category);
    b.logsource_product = "windows";
    b.logsource_category = std::string(source.category);
    b.sigma_fields.assign(source.sigma_fields.begin(), source.sigma_fields.end());
    b.attack_tags = attack_tags_for(*action, *category, intent);
    b.evidence = clip_evidence(s, k_evidence_chars);
    b.score = score;
    // Scores above 95 all give 0.95, so confidence cannot tell them apart while the score still
    // can.
    b.confidence = std::clamp(static_cast<float>(score) / 100.0f, 0.45f, 0.95f);
    for (const std::string& a : b.artifacts) {
      std::string entry = "artifact=" + a;
      if (!iequals_in(b.source_observables, entry)) {
        b.source_observables.push_back(std::move(entry));
      }
    }
    // An unclipped evidence is the candidate itself, already normalised and lower-cased.
    const bool clipped = b.evidence != s;
    // With nullopt the collapser normalises and lower-cases the clipped evidence itself; passing
    // `ls` then would compare text that the behaviour no longer shows.
    m_collapser.add(std::move(b), clipped ? std::nullopt : std::optional<std::string>(ls));
  }

  std::vector<Behavior> take() { return m_collapser.take(); }

 private:
  const std::vector<Observable>& m_observables;
  std::vector<std::string> m_lower_values;
  std::vector<std::string> m_lower_evidence;
  std::vector<PairSketch> m_value_sketches;
  std::vector<PairSketch> m_evidence_sketches;
  SubstringSet::Hits m_hits;
  Collapser m_collapser;
};

}  // namespace

// A blank is only noted when white space is met and written before the next visible character,
// which drops trailing blanks; none is noted while the output is empty, which drops leading ones.
// No replacement is longer than what it replaces (a curly quote shrinks from 3 bytes to 1), and
// for_each_candidate relies on that when it skips short lines.
std::string normalize_quotes_and_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  auto put = [&](std::string_view bytes) {
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    out.append(bytes);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        pending_space = !out.empty();
      } else {
        put(text.substr(pos, 1));
      }
      ++pos;
      continue;
    }
    const size_t start = pos;
    // decode_at moves `pos` past the character, so `start` is kept to copy its original bytes
    // unchanged.
    const char32_t cp = text::decode_at(text, pos);
    if (cp == 0xA0 || text::is_white_space(cp)) {
      pending_space = !out.empty();
    } else if (cp == 0x201C || cp == 0x201D) {
      put("\"");
    } else if (cp == 0x2018 || cp == 0x2019) {
      put("'");
    } else {
      put(text.substr(start, pos - start));
    }
  }
  return out;
}

// The length is checked after normalising, and a rejected text leaves no trace in `seen`. Of texts
// that differ only in case, the first spelling is kept.
void push_behavior_sentence(std::vector<std::string>& candidates, std::unordered_set<std::string>& seen,
                            std::string_view text) {
  std::string n = normalize_quotes_and_spaces(text);
  if (n.size() < k_min_candidate_bytes || n.size() > k_max_candidate_bytes) {
    return;
  }
  if (seen.insert(text::to_lower(n)).second) {
    candidates.push_back(std::move(n));
  }
}

// Needs a command name, an argument-like marker and no prose. "schtasks /create /tn upd" has the
// first two through "schtasks " and " /"; "powershell is popular" has no marker and fails. The
// names count only at the very start, so callers should trim first, as command_lines_of does;
// ".exe " counts anywhere.
bool looks_like_command_line(std::string_view text) {
  std::string l = text::to_lower(text);
  static constexpr std::array<std::string_view, 13> k_leading{
      "powershell ", "pwsh ",    "cmd ",      "wmic ",     "schtasks ", "reg ",      "sc ",
      "netsh ",      "wevutil ", "rundll32 ", "regsvr32 ", "curl ",     "bitsadmin "};
  static constexpr std::array<std::string_view, 7> k_markers{" /",       " -",   "\\",  "http://",
                                                             "https://", ".dll", ".ps1"};
  bool leading = contains(l, ".exe ") || std::any_of(k_leading.begin(), k_leading.end(),
                                                     [&](std::string_view p) { return l.starts_with(p); });
  auto marker = [&] {
    return std::any_of(k_markers.begin(), k_markers.end(),
                       [&](std::string_view m) { return contains(l, m); });
  };
  return leading && marker() && !is_prose_sentence_lower(l);
}

std::vector<Behavior> infer_behaviors(std::string_view input, const std::vector<Observable>& observables) {
  // Declared before `inference` so that it is destroyed after it: the view can refer to this
  // buffer, and the collapser's callback holds the view.
  std::string repaired;

  const std::string_view text = textscan::valid_utf8(input, repaired);
  Inference inference(text, observables);
  std::unordered_set<std::string> seen;
  for_each_candidate(text, [&](std::string n) {
    std::string lower = text::to_lower(n);
    // A line of one sentence can come up again as a piece, so repeats are dropped here, before the
    // costly work.
    if (seen.insert(lower).second) {
      inference.consider(n, lower);
    }
  });
  return inference.take();
}

std::vector<Behavior> collapse_similar_behaviors(std::vector<Behavior> behaviors) {
  std::string evidence_words;
  // A group holds behaviours of one type and cannot outgrow the whole list, so at or below the
  // threshold no index is built and the ranking text is never asked for.
  if (behaviors.size() > Collapser::k_index_threshold) {
    for (const Behavior& b : behaviors) {
      // Prepared the same way as the collapser prepares evidence without a given form, so the
      // counted words match the words it looks up.
      evidence_words += text::to_lower(normalize_quotes_and_spaces(b.evidence));
      evidence_words += ' ';
    }
  }
  Collapser collapser([words = std::move(evidence_words)] { return words; });
  for (Behavior& b : behaviors) {
    collapser.add(std::move(b));
  }
  return collapser.take();
}

}  // namespace vt::observables
