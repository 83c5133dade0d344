#include "viewer/core/attack_flow.hpp"

#include "shared/flow_terms.hpp"
#include "shared/text.hpp"

#include <sqlite3.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace vt::viewer {
namespace {

struct PhaseIcon {
  std::string_view kind;
  std::string_view icon;
};

constexpr std::array<PhaseIcon, 11> k_phase_icons = {{
    {"delivery", "\xF0\x9F\x93\xA7"},           // 📧
    {"execution", "\xE2\x9A\xA1"},              // ⚡
    {"payload", "\xF0\x9F\x93\xA6"},            // 📦
    {"malware", "\xF0\x9F\xA7\xAC"},            // 🧬
    {"c2", "\xF0\x9F\x8C\x90"},                 // 🌐
    {"persistence", "\xF0\x9F\x94\x81"},        // 🔁
    {"credential_access", "\xF0\x9F\x94\x91"},  // 🔑
    {"discovery", "\xF0\x9F\x94\x8E"},          // 🔎
    {"lateral_movement", "\xE2\x86\x94"},       // ↔
    {"exfiltration", "\xF0\x9F\x93\xA4"},       // 📤
    {"impact", "\xF0\x9F\x92\xA5"},             // 💥
}};
constexpr std::string_view k_other_phase_icon = "\xE2\x97\x86";  // ◆

// A lower-cased text and the way back: for a byte offset into the lower-cased text, the offset
// into the original. Lower-casing may change lengths (a capital dotted I grows), so match
// positions are carried over through ICU's record of the edits.
class LowerText {
 public:
  explicit LowerText(std::string_view s) : m_source_size(s.size()) {
    const bool ascii =
        std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      m_lower = text::ascii_lower(s);
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&m_lower);
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink,
                              &m_edits, status);
    if (U_FAILURE(status)) {
      m_lower = text::ascii_lower(s);
      m_edits.reset();
      return;
    }
    m_mapped = true;
  }

  const std::string& text() const { return m_lower; }

  // The original offset of a match's start: a start inside a changed span maps to its start.
  size_t source_start(size_t i) { return source_of(i, false); }
  // The original offset of a match's end: an end inside a changed span maps to its end.
  size_t source_end(size_t i) { return source_of(i, true); }

 private:
  size_t source_of(size_t i, bool round_up) {
    if (!m_mapped) {
      return std::min(i, m_source_size);
    }
    if (i >= m_lower.size()) {
      return m_source_size;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Edits::Iterator it = m_edits.getFineIterator();
    if (!it.findDestinationIndex(static_cast<int32_t>(i), status) || U_FAILURE(status)) {
      return std::min(i, m_source_size);
    }
    const auto dest = static_cast<size_t>(it.destinationIndex());
    const auto src = static_cast<size_t>(it.sourceIndex());
    if (!it.hasChange()) {
      return src + (i - dest);
    }
    if (i == dest || !round_up) {
      return src;
    }
    return src + static_cast<size_t>(it.oldLength());
  }

  std::string m_lower;
  icu::Edits m_edits;
  size_t m_source_size;
  bool m_mapped = false;
};

}  // namespace

std::optional<std::vector<UiFlowNode>> load_attack_flow(db::Database& db, int64_t item_id) {
  // Prepared anew each time: the window reads the stored flow as it is now.
  auto st = db.prepare("SELECT flow_json FROM item_attack_flows WHERE item_id = ?1");
  if (!st) {
    return std::nullopt;
  }
  st->bind(1, item_id);
  auto row = st->step();
  if (!row || !*row || sqlite3_column_type(st->handle(), 0) != SQLITE_TEXT) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st->handle(), 0));
  const auto size = static_cast<size_t>(sqlite3_column_bytes(st->handle(), 0));
  return parse_flow_json(std::string_view(bytes != nullptr ? bytes : "", size));
}

bool is_specific_flow_term(std::string_view term) {
  // The console's flow builder keeps the same generic terms out of step titles.
  return !flow_terms::is_generic_flow_term(term);
}

std::vector<std::string> filter_matched_terms(const std::vector<std::string>& terms) {
  std::vector<std::string> kept;
  for (const std::string& t : terms) {
    if (is_specific_flow_term(t)) {
      kept.push_back(t);
    }
  }
  return kept;
}

std::string_view flow_phase_icon(const std::optional<std::string>& kind) {
  if (kind) {
    for (const PhaseIcon& p : k_phase_icons) {
      if (p.kind == *kind) {
        return p.icon;
      }
    }
  }
  return k_other_phase_icon;
}

uint64_t flow_step_number(const UiFlowNode& node, size_t position) {
  return node.order ? *node.order : static_cast<uint64_t>(position) + 1;
}

std::string flow_card_heading(const UiFlowNode& node, size_t position) {
  return fmt::format("{} {}. {}", flow_phase_icon(node.kind), flow_step_number(node, position), node.label);
}

std::optional<std::string> flow_card_title(const UiFlowNode& node) {
  if (!node.title || text::is_blank(*node.title) || *node.title == node.label) {
    return std::nullopt;
  }
  return node.title;
}

std::optional<std::string> flow_card_terms_line(const UiFlowNode& node) {
  if (node.matched_terms) {
    std::vector<std::string> kept = filter_matched_terms(*node.matched_terms);
    if (kept.empty()) {
      return std::nullopt;
    }
    return fmt::format("Matched: {}", fmt::join(kept, ", "));
  }
  return node.detail;
}

ConfidenceBar confidence_bar(float confidence) {
  const float p = std::clamp(confidence, 0.0f, 1.0f);
  const float percent = p * 100.0f;
  // Nearest, halves to the even neighbour; exact on these floats, whatever the rounding mode.
  float whole = std::floor(percent);
  const float rest = percent - whole;
  if (rest > 0.5f || (rest == 0.5f && std::fmod(whole, 2.0f) != 0.0f)) {
    whole += 1.0f;
  }
  return {p, fmt::format("Confidence: {}%", static_cast<int>(whole))};
}

std::string evidence_section_id(uint64_t step_number, const std::optional<std::string>& kind) {
  return fmt::format("attack_flow_evidence_{}_{}", step_number, kind ? std::string_view(*kind) : "unknown");
}

std::vector<HighlightRun> highlight_runs(std::string_view sentence, const std::vector<std::string>& terms) {
  LowerText lower(sentence);
  const std::string& low = lower.text();
  // The lower-cased terms are kept apart from the searchers, which point into them.
  std::vector<std::string> lowered;
  for (const std::string& t : terms) {
    if (std::string l = text::to_lower(t); !l.empty()) {
      lowered.push_back(std::move(l));
    }
  }
  using Searcher = std::boyer_moore_searcher<std::string::const_iterator>;
  struct Term {
    size_t length;
    Searcher searcher;
    size_t next = 0;  // where it was last found at or after the cursor (npos: nowhere)
    bool searched = false;
  };
  std::vector<Term> needles;
  needles.reserve(lowered.size());
  for (const std::string& l : lowered) {
    needles.push_back({l.size(), Searcher(l.cbegin(), l.cend())});
  }
  // Boyer-Moore keeps a hostile sentence and term (long runs of one letter) linear.
  auto find_from = [&low](const Term& n, size_t from) {
    auto it = std::search(low.cbegin() + static_cast<ptrdiff_t>(from), low.cend(), n.searcher);
    return it == low.cend() ? std::string::npos : static_cast<size_t>(it - low.cbegin());
  };
  std::vector<HighlightRun> runs;
  size_t cursor = 0;      // in the lower-cased text
  size_t src_cursor = 0;  // in the sentence
  while (cursor < low.size()) {
    const Term* best = nullptr;
    for (Term& n : needles) {
      // A term found before the cursor is searched again; each search moves forward, so the
      // whole sentence is scanned at most once per term.
      if (!n.searched || (n.next != std::string::npos && n.next < cursor)) {
        n.next = find_from(n, cursor);
        n.searched = true;
      }
      if (n.next != std::string::npos && (best == nullptr || n.next < best->next)) {
        best = &n;
      }
    }
    if (best == nullptr) {
      break;
    }
    const size_t match_end = best->next + best->length;
    const size_t start = std::max(lower.source_start(best->next), src_cursor);
    const size_t end = std::max(lower.source_end(match_end), start);
    if (start > src_cursor) {
      runs.push_back({std::string(sentence.substr(src_cursor, start - src_cursor)), false});
    }
    if (end > start) {
      runs.push_back({std::string(sentence.substr(start, end - start)), true});
    }
    src_cursor = end;
    cursor = match_end;
  }
  if (src_cursor < sentence.size()) {
    runs.push_back({std::string(sentence.substr(src_cursor)), false});
  }
  return runs;
}

}  // namespace vt::viewer
