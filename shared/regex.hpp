#pragma once

#include "shared/result.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// One match: byte offsets of the whole match (group 0) and of each capture group.
// An unset group has `npos` offsets.
class Match {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t start(size_t group = 0) const { return m_spans[group].first; }
  size_t end(size_t group = 0) const { return m_spans[group].second; }
  bool matched(size_t group) const { return group < m_spans.size() && m_spans[group].first != npos; }
  size_t groups() const { return m_spans.size(); }
  // The text of a group in the subject the match was made on; empty when unset.
  std::string_view str(std::string_view subject, size_t group = 0) const;

 private:
  friend class Regex;
  std::vector<std::pair<size_t, size_t>> m_spans;
};

// A compiled PCRE2 pattern (UTF, UCP, DOLLAR_ENDONLY, tolerant of invalid UTF-8 in subjects),
// JIT-compiled when possible. Safe to share between threads: match state is per call.
class Regex {
 public:
  enum Flags : unsigned {
    none = 0,
    caseless = 1u << 0,
    dotall = 1u << 1,
    multiline = 1u << 2,
    extended = 1u << 3,
  };

  // Compiles a pattern; the error names the offset and PCRE2's message.
  static Result<Regex> compile(std::string_view pattern, unsigned flags = none);

  // For fixed patterns of the program: aborts on a pattern that does not compile.
  // Keep the result in a function-local static so it is compiled once per process.
  static Regex fixed(std::string_view pattern, unsigned flags = none);

  // The first match at or after `start`. A match or depth limit is reported and counts as
  // no match (the *_checked forms return it as an error instead).
  std::optional<Match> find(std::string_view subject, size_t start = 0) const;
  Result<std::optional<Match>> find_checked(std::string_view subject, size_t start = 0) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }

  // Non-overlapping matches from left to right (an empty match advances by one character).
  std::vector<Match> find_all(std::string_view subject) const;

  // Calls f(match) for each non-overlapping match; f returns false to stop. An empty match
  // right where the previous match ended is not reported ("a*" over "aaab" matches "aaa" and
  // the empty text at the end, not a second empty text before "b").
  template <typename F>
  void for_each(std::string_view subject, F&& f) const {
    size_t pos = 0;
    size_t last_end = Match::npos;
    while (pos <= subject.size()) {
      auto m = find(subject, pos);
      if (!m) {
        break;
      }
      if (m->start() == m->end() && m->start() == last_end) {
        pos = next_start(subject, *m);
        continue;
      }
      if (!f(*m)) {
        break;
      }
      last_end = m->end();
      pos = next_start(subject, *m);
    }
  }

  // Every match replaced by the fixed text (no group references).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  // The pattern text that matches `literal` exactly.
  static std::string escape(std::string_view literal);

  size_t capture_count() const;

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
  static size_t next_start(std::string_view subject, const Match& m);
  std::shared_ptr<const Impl> m_impl;
};

}  // namespace vt
