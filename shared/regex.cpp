// Wraps PCRE2's 8-bit interface, whose code unit width must be defined before pcre2.h is included.
// Compiled code sits behind a shared pointer to const, while the match context, JIT stack and
// match data belong to the calling thread. Each search goes through find_checked, which copies
// offsets out of the thread's buffer into a Match; find turns its errors into a logged no-match,
// and find_all and replace_all walk the subject through for_each on top of find.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "shared/regex.hpp"

#include "shared/console.hpp"

#include <pcre2.h>

#include <cstdlib>

namespace vt {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  bool jit = false;
  uint32_t captures = 0;
  ~Impl() { pcre2_code_free(code); }
};

namespace {

constexpr uint32_t k_match_limit = 50'000'000;
constexpr uint32_t k_depth_limit = 1'000'000;

// Per-thread match state: a JIT stack large enough for hostile inputs and match data with
// room for any of our patterns' groups.
struct ThreadState {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  uint32_t data_pairs = 0;

  ThreadState() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(context, nullptr, jit_stack);
    pcre2_set_match_limit(context, k_match_limit);
    pcre2_set_depth_limit(context, k_depth_limit);
  }
  ~ThreadState() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  pcre2_match_data* data_for(uint32_t captures) {
    // The buffer grows but never shrinks: 3 groups get 32 pairs, 40 groups get 41. The next match
    // on this thread overwrites its content, so offsets must be copied out first.
    if (data == nullptr || data_pairs < captures + 1) {
      pcre2_match_data_free(data);
      data_pairs = std::max<uint32_t>(captures + 1, 32);
      data = pcre2_match_data_create(data_pairs, nullptr);
    }
    return data;
  }
};

ThreadState& thread_state() {
  thread_local ThreadState state;
  return state;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) {
    return fmt::format("PCRE2 error {}", code);
  }
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

std::string_view Match::str(std::string_view subject, size_t group) const {
  if (!matched(group)) {
    return {};
  }
  return subject.substr(m_spans[group].first, m_spans[group].second - m_spans[group].first);
}

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
  if (flags & caseless) options |= PCRE2_CASELESS;
  if (flags & dotall) options |= PCRE2_DOTALL;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  if (flags & extended) options |= PCRE2_EXTENDED;

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  // Fixing LF as the newline makes the dot and the multiline anchors independent of how the PCRE2
  // library was built.
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2 refuses a null pattern pointer even at length 0.
  const char* text = pattern.data() != nullptr ? pattern.data() : "";
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), pattern.size(),
                                   options, &err, &offset, cctx);
  pcre2_compile_context_free(cctx);
  if (code == nullptr) {
    return Error(fmt::format("regex parse error at offset {}: {}", offset, pcre2_message(err)),
                 ErrorKind::parse);
  }
  auto impl = std::make_shared<Impl>();
  impl->code = code;
  // A failed JIT compile is no error: pcre2_match then uses the interpreter.
  impl->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &impl->captures);
  return Regex(std::move(impl));
}

Regex Regex::fixed(std::string_view pattern, unsigned flags) {
  auto r = compile(pattern, flags);
  if (!r) {
    err("internal error: fixed pattern does not compile: {}: {}", pattern, r.error().message());
    std::abort();
  }
  return std::move(r).value();
}

size_t Regex::capture_count() const { return m_impl->captures; }

Result<std::optional<Match>> Regex::find_checked(std::string_view subject, size_t start) const {
  if (start > subject.size()) {
    return std::optional<Match>{};
  }
  ThreadState& ts = thread_state();
  pcre2_match_data* data = ts.data_for(m_impl->captures);
  int rc = pcre2_match(m_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                       start, 0, data, ts.context);
  if (rc == PCRE2_ERROR_NOMATCH) {
    return std::optional<Match>{};
  }
  if (rc < 0) {
    return Error(fmt::format("regex match failed: {}", pcre2_message(rc)));
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  Match m;
  m.m_spans.resize(m_impl->captures + 1, {Match::npos, Match::npos});
  // A positive rc is the highest group that matched plus one. For "(a)|(b)" on "a" it is 2, so
  // group 2 is not copied and stays npos; on "b" it is 3 and group 1 is skipped as unset.
  uint32_t pairs = std::min<uint32_t>(static_cast<uint32_t>(rc), m_impl->captures + 1);
  if (rc == 0) {
    pairs = m_impl->captures + 1;
  }
  for (uint32_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] != PCRE2_UNSET) {
      m.m_spans[i] = {ov[2 * i], ov[2 * i + 1]};
    }
  }
  return std::optional<Match>(std::move(m));
}

std::optional<Match> Regex::find(std::string_view subject, size_t start) const {
  auto r = find_checked(subject, start);
  if (!r) {
    // A limit hit on hostile text: reported once per call, treated as no match.
    err("[regex] {}", r.error().message());
    // A walk over the subject stops here, so find_all and replace_all keep what they had found
    // before the limit, and the rest of the text stays unreplaced.
    return std::nullopt;
  }
  return std::move(r).value();
}

// Gives the position where for_each searches next. After an empty match before a two-byte "é" at
// 0, pos goes to 1, sees a continuation byte and stops at 2; at the end of the subject it becomes
// size + 1, which ends the loop.
size_t Regex::next_start(std::string_view subject, const Match& m) {
  if (m.end() > m.start()) {
    return m.end();
  }
  // Empty match: step over one whole character.
  size_t pos = m.end() + 1;
  while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) {
    ++pos;
  }
  return pos;
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  for_each(subject, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  out.reserve(subject.size());
  size_t last = 0;
  // `last` marks the end of the text already handled. Replacing "a*" with "X" in "aaab" matches 0
  // to 3 and then the empty end at 4, giving "XbX".
  for_each(subject, [&](const Match& m) {
    out.append(subject.substr(last, m.start() - last));
    out.append(replacement);
    last = m.end();
    return true;
  });
  if (last < subject.size()) {
    out.append(subject.substr(last));
  }
  return out;
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    switch (c) {
      case '\\': case '^': case '$': case '.': case '|': case '?': case '*': case '+':
      case '(': case ')': case '[': case ']': case '{': case '}': case '-': case '#':
      case ' ': case '/':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vt
