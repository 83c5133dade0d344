/*
 * Builds and reads the chain of causes behind an error: wrapping hangs the old error under a new
 * message, and the walks follow the cause pointers from the newest message down to the first
 * failure, where the pointer is null.
 */
#include "shared/result.hpp"

namespace vt {

const Error& Error::root() const {
  const Error* e = this;
  while (e->m_cause) {
    e = e->m_cause.get();
  }
  return *e;
}

Error Error::context(std::string message) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(message));
}

Error Error::context(std::string message) && {
  Error wrapped(std::move(message), m_kind, m_code);
  wrapped.m_cause = std::make_shared<const Error>(std::move(*this));
  return wrapped;
}

std::vector<std::string> Error::chain() const {
  std::vector<std::string> out;
  for (const Error* e = this; e != nullptr; e = e->m_cause.get()) {
    out.push_back(e->m_message);
  }
  return out;
}

namespace {

// Continuation lines of a multi-line message line up under its first character.
void append_indented(std::string& out, const std::string& text, const std::string& indent) {
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += indent;
    }
  }
}

}  // namespace

std::string format_error_report(const Error& error) {
  std::string out = "Error: " + error.message();
  std::vector<std::string> causes = error.chain();
  // chain() starts with this error's own message, already printed above, so there is at least one
  // element to erase.
  causes.erase(causes.begin());
  if (!causes.empty()) {
    out += "\n\nCaused by:";
    if (causes.size() == 1) {
      out += "\n    ";
      append_indented(out, causes[0], "    ");
    } else {
      for (size_t i = 0; i < causes.size(); ++i) {
        // Width 5 plus ": " makes 7 characters, as in "    0: ", so continuation lines get 7
        // blanks.
        std::string prefix = fmt::format("{:>5}: ", i);
        out += "\n" + prefix;
        append_indented(out, causes[i], std::string(prefix.size(), ' '));
      }
    }
  }
  out += "\n";
  return out;
}

}  // namespace vt
