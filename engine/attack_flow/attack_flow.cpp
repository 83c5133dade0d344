/*
 * Turns free text into attack-flow steps and stores them as one row per item.
 * find_attack_flow_steps repairs the text's UTF-8, tests the keywords of the phase table against
 * it and makes a step for each phase with a hit. Keywords pass two filters: one shared substring
 * scan, then a regular expression of their own. Evidence comes from sentences that are split once
 * and shared by the phases. Keywords are numbered in table order across all phases, and the scan,
 * the patterns and the step loop must agree on that numbering.
 */
#include "engine/attack_flow/attack_flow.hpp"

#include "engine/attack_flow/phases.hpp"
#include "engine/textscan/bytes.hpp"
#include "engine/textscan/substring_set.hpp"
#include "shared/regex.hpp"
#include "shared/text.hpp"

#include <cstring>
#include <optional>
#include <unordered_set>

namespace vt::attack_flow {
namespace {

using textscan::contains;
using textscan::SubstringSet;

// Counted in bytes after trimming, while k_sentence_chars below counts characters.
constexpr size_t k_min_sentence_bytes = 30;
constexpr size_t k_sentence_chars = 260;
constexpr size_t k_evidence_per_step = 2;
constexpr std::string_view k_title_separator = " \xE2\x86\x92 ";  // " → "

// The conflict target needs a unique index or primary key on item_id. `excluded` is the row that
// could not be inserted, so a second run overwrites the three other columns.
constexpr const char* k_upsert_sql =
    "INSERT INTO item_attack_flows(item_id, flow_json, generated_at, source) "
    "VALUES (?1, ?2, ?3, 'generated_text_v2') "
    "ON CONFLICT(item_id) DO UPDATE SET flow_json = excluded.flow_json, generated_at = "
    "excluded.generated_at, "
    "source = excluded.source";

// Decides whether a keyword gets word boundaries. A \b in front of ".url" would demand a word
// character right before the dot, so keywords with punctuation match as plain substrings instead.
bool is_plain_keyword(std::string_view k) {
  for (char c : k) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (!plain) {
      return false;
    }
  }
  return true;
}

// One pattern per keyword of each phase, compiled once per process.
const std::vector<std::vector<Regex>>& keyword_patterns() {
  static const std::vector<std::vector<Regex>> patterns = [] {
    std::vector<std::vector<Regex>> out;
    for (const AttackFlowPhase& phase : phase_table()) {
      out.emplace_back();
      for (std::string_view k : phase.keywords) {
        // "rat" gets boundaries and so does not match inside "generate"; "c&c" gets none and
        // matches anywhere.
        std::string escaped = Regex::escape(k);
        out.back().push_back(
            Regex::fixed(is_plain_keyword(k) ? "(?i)\\b" + escaped + "\\b" : "(?i)" + escaped));
      }
    }
    return out;
  }();
  return patterns;
}

// Which keywords occur at all, found in one pass over the ASCII-folded text; only those go to
// their patterns. The pass is exact unless the text holds a character that folds to an ASCII
// letter (KELVIN SIGN, LONG S): then every pattern runs.
class KeywordMatcher {
 public:
  // Keeps only a view, so the text must outlive the matcher. With the prefilter off, m_hits stays
  // unfilled and matches() does not consult it.
  explicit KeywordMatcher(std::string_view text) : m_text(text) {
    if (!contains(text, "\xE2\x84\xAA") && !contains(text, "\xC5\xBF")) {
      keyword_set().scan(text::ascii_lower(text), m_hits);
      m_prefilter = true;
    }
  }

  // `index` counts the keywords of all phases in table order.
  bool matches(size_t index, const Regex& pattern) const {
    // A hit is only a hint: "generate" contains "rat", and it is the pattern that then rejects it.
    return (!m_prefilter || m_hits.has(index)) && pattern.is_match(m_text);
  }

 private:
  static const SubstringSet& keyword_set() {
    static const SubstringSet set = [] {
      // The position in `all` is the index that matches() receives. A keyword listed in two
      // phases, such as "rdp", is kept twice, or all later indexes would shift.
      std::vector<std::string_view> all;
      for (const AttackFlowPhase& phase : phase_table()) {
        all.insert(all.end(), phase.keywords.begin(), phase.keywords.end());
      }
      return SubstringSet(all);
    }();
    return set;
  }

  std::string_view m_text;
  SubstringSet::Hits m_hits;
  bool m_prefilter = false;
};

// The evidence sentences of the whole text: pieces between ".", "!" and "?", trimmed, line
// feeds as blanks, 30 bytes or more, each text once (a repeat is skipped in every phase).
// Kept back to back in two buffers, as written and lower-cased.
class EvidenceSentences {
 public:
  explicit EvidenceSentences(std::string_view text) {
    m_texts.reserve(text.size());  // never reallocates, so `seen` may point into it
    std::unordered_set<std::string_view> seen;
    size_t start = 0;
    // The text after the last mark is a piece too. Reaching the end sets `start` to size + 1,
    // which stops the loop.
    while (start <= text.size()) {
      size_t mark = start;
      while (mark < text.size() && text[mark] != '.' && text[mark] != '!' && text[mark] != '?') {
        ++mark;
      }
      std::string_view piece = text::trim_ws(text.substr(start, mark - start));
      start = mark + 1;
      if (piece.size() < k_min_sentence_bytes) {
        continue;
      }
      const size_t at = m_texts.size();
      // One byte replaces one byte and the pieces do not overlap, so together they cannot outgrow
      // the reserved size.
      for (char c : piece) {
        m_texts += c == '\n' ? ' ' : c;
      }
      std::string_view sentence = std::string_view(m_texts).substr(at);
      if (!seen.insert(sentence).second) {
        // `seen` still points at the first copy, so the second can be cut off again.
        m_texts.resize(at);
        continue;
      }
      const size_t lower_at = m_lowers.size();
      if (textscan::is_ascii(sentence)) {
        for (char c : sentence) {
          m_lowers += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
      } else {
        // Outside ASCII, lower-casing may change the byte length, hence the separate offset and
        // size for the lower-cased form.
        m_lowers += text::to_lower(sentence);
      }
      m_spans.push_back({at, sentence.size(), lower_at, m_lowers.size() - lower_at});
    }
  }

  size_t size() const { return m_spans.size(); }
  std::string_view text(size_t i) const {
    return std::string_view(m_texts).substr(m_spans[i].at, m_spans[i].size);
  }
  std::string_view lower(size_t i) const {
    return std::string_view(m_lowers).substr(m_spans[i].lower_at, m_spans[i].lower_size);
  }

 private:
  // Offsets rather than views, because m_lowers may reallocate while it grows.
  struct Span {
    size_t at, size, lower_at, lower_size;
  };
  std::string m_texts;
  std::string m_lowers;
  std::vector<Span> m_spans;
};

// Ranks sentences by how many different terms they hold; repeats of one term count once. The terms
// are display names, searched lower-cased and without word boundaries, so a step can end up with
// no evidence.
std::vector<FlowEvidence> phase_evidence(const EvidenceSentences& sentences,
                                         const std::vector<std::string>& terms) {
  std::vector<std::string> lower_terms;
  for (const std::string& t : terms) {
    lower_terms.push_back(text::to_lower(t));
  }
  // The two best by term count; on equal counts the earlier sentence stays ahead.
  struct Pick {
    size_t sentence;
    size_t count;
  };
  std::vector<Pick> best;
  for (size_t s = 0; s < sentences.size(); ++s) {
    size_t count = 0;
    for (const std::string& t : lower_terms) {
      count += contains(sentences.lower(s), t) ? 1 : 0;
    }
    if (count == 0) {
      continue;
    }
    // Insertion from the back: counts 1, 3, 2 give [1], then [3, 1], then [3, 2, 1], which is cut
    // to [3, 2].
    size_t at = best.size();
    while (at > 0 && best[at - 1].count < count) {
      --at;
    }
    if (at < k_evidence_per_step) {
      best.insert(best.begin() + static_cast<std::ptrdiff_t>(at), Pick{s, count});
      if (best.size() > k_evidence_per_step) {
        best.pop_back();
      }
    }
  }
  std::vector<FlowEvidence> out;
  for (const Pick& pick : best) {
    std::string_view whole = sentences.text(pick.sentence);
    std::string_view head = text::take_chars(whole, k_sentence_chars);
    FlowEvidence e{std::string(head), {}};
    if (head.size() < whole.size()) {
      e.sentence += "...";
    }
    // Searches the whole sentence, so a listed term may lie beyond the shortened text.
    for (size_t i = 0; i < terms.size(); ++i) {
      if (contains(sentences.lower(pick.sentence), lower_terms[i])) {
        e.matched_terms.push_back(terms[i]);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string join(const std::vector<std::string>& list, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    out += i > 0 ? std::string(separator) : std::string();
    out += list[i];
  }
  return out;
}

}  // namespace

std::vector<AttackFlowStep> find_attack_flow_steps(std::string_view input) {

  std::string repaired;

  const std::string_view text = textscan::valid_utf8(input, repaired);
  const KeywordMatcher matcher(text);
  const auto& patterns = keyword_patterns();
  std::optional<EvidenceSentences> sentences;
  std::vector<AttackFlowStep> steps;
  size_t index = 0;
  for (size_t p = 0; p < phase_table().size(); ++p) {
    const AttackFlowPhase& phase = phase_table()[p];
    std::vector<std::string> terms;
    std::unordered_set<std::string> seen;
    // `index` advances in the loop header so that `continue` cannot skip it. The first phase has
    // 15 keywords, so "powershell" in the second has index 15.
    for (size_t k = 0; k < phase.keywords.size(); ++k, ++index) {
      if (!matcher.matches(index, patterns[p][k])) {
        continue;
      }
      std::string_view name = flow_term_display_name(phase.keywords[k]);
      // Several keywords can share a name: "dc rat" and "dcrat" both give "DCRat", which is
      // recorded once per phase.
      if (seen.insert(text::to_lower(name)).second) {
        terms.emplace_back(name);
      }
    }
    if (terms.empty()) {
      continue;
    }
    // Split on the first phase that matches, so a text without keywords never pays for it.
    if (!sentences) {
      sentences.emplace(text);
    }
    AttackFlowStep step;
    // Numbers the steps found, not the phases: hits in only the first and fifth phase give orders
    // 1 and 2.
    step.order = static_cast<uint32_t>(steps.size() + 1);
    step.label = std::string(phase.label);
    std::vector<std::string> title = pick_title_terms(terms);
    step.title = title.empty() ? step.label : join(title, k_title_separator);
    std::vector<std::string> detail = pick_detail_terms(terms);
    step.detail = detail.empty() ? step.label : "Observed: " + join(detail, ", ");
    step.kind = std::string(phase.key);
    step.confidence = phase.weight;
    step.evidence = phase_evidence(*sentences, terms);
    // Moved last, since the title, detail and evidence above still read `terms`.
    step.matched_terms = std::move(terms);
    steps.push_back(std::move(step));
  }
  return steps;
}

Result<size_t> build_attack_flow(db::Database& db, int64_t item_id, std::string_view text, Timestamp now) {
  std::vector<AttackFlowStep> steps = find_attack_flow_steps(text);
  // One step is no flow. The return comes before any database access, so a row stored earlier for
  // the item stays as it is.
  if (steps.size() < 2) {
    return size_t{0};
  }
  auto st = TRY(db.cached(k_upsert_sql));
  st.bind(1, item_id).bind(2, flow_to_json(steps)).bind(3, format_time_text(now));
  TRY(st.run());
  return steps.size();
}

}  // namespace vt::attack_flow
