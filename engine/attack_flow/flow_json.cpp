/*
 * Serialises attack-flow steps to JSON text. flow_to_json walks the steps and drives a small
 * Writer, which appends to one string and keeps just a depth and a "nothing written here yet"
 * flag. Elements are announced with item() and members with key() before their value is written,
 * and each open() needs its close(), or commas and indentation go wrong.
 */
#include "engine/attack_flow/attack_flow.hpp"

#include <charconv>

namespace vt::attack_flow {
namespace {

// A JSON writer for the one fixed layout of flow_json: pretty-printed, two blanks per level.
class Writer {
 public:
  std::string take() { return std::move(m_out); }

  void open(char bracket) {
    m_out += bracket;
    ++m_depth;
    m_first = true;
  }
  void close(char bracket) {
    --m_depth;
    // An empty container closes on the same line, as "[]".
    if (!m_first) {
      newline();
    }
    m_out += bracket;
    // The enclosing container now holds at least this one, so a single flag does the work of a
    // stack.
    m_first = false;
  }
  // Starts an array element or an object member ("key": ) on its own line.
  void item() {
    if (!m_first) {
      m_out += ',';
    }
    newline();
    m_first = false;
  }
  void key(std::string_view k) {
    item();
    string(k);
    m_out += ": ";
  }
  void string(std::string_view s) {
    static constexpr char k_hex[] = "0123456789abcdef";
    m_out += '"';
    for (char c : s) {
      // Unsigned, because where char is signed the bytes of UTF-8 characters would be negative and
      // pass the test for control characters below. They are copied unchanged.
      auto b = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          m_out += "\\\"";
          break;
        case '\\':
          m_out += "\\\\";
          break;
        case '\b':
          m_out += "\\b";
          break;
        case '\f':
          m_out += "\\f";
          break;
        case '\n':
          m_out += "\\n";
          break;
        case '\r':
          m_out += "\\r";
          break;
        case '\t':
          m_out += "\\t";
          break;
        default:
          if (b < 0x20) {
            m_out += "\\u00";
            m_out += k_hex[b >> 4];
            m_out += k_hex[b & 0xF];
          } else {
            m_out += c;
          }
      }
    }
    m_out += '"';
  }
  void number(uint64_t n) { m_out += std::to_string(n); }
  // The shortest decimal form that reads back as the same 32-bit value ("0.8", never
  // "0.800000011920929"); a whole number keeps a ".0".
  void number(float f) {
    char buf[32];
    // The shortest form of a 32-bit float is well under 32 characters, so the buffer suffices.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string_view digits(buf, static_cast<size_t>(end - buf));
    m_out += digits;
    // "0.75" and "1e+20" stay as they are; "1" becomes "1.0".
    if (digits.find_first_of(".eEn") == std::string_view::npos) {
      m_out += ".0";
    }
  }
  void strings(const std::vector<std::string>& list) {
    open('[');
    for (const std::string& s : list) {
      item();
      string(s);
    }
    close(']');
  }

 private:
  void newline() {
    m_out += '\n';
    m_out.append(static_cast<size_t>(m_depth) * 2, ' ');
  }
  std::string m_out;
  int m_depth = 0;
  bool m_first = true;
};

}  // namespace

std::string flow_to_json(const std::vector<AttackFlowStep>& steps) {
  Writer w;
  w.open('[');
  for (const AttackFlowStep& step : steps) {
    w.item();
    w.open('{');
    w.key("order");
    // The cast picks the overload: a uint32_t converts equally well to uint64_t and float, so the
    // call would be ambiguous.
    w.number(static_cast<uint64_t>(step.order));
    w.key("label");
    w.string(step.label);
    w.key("title");
    w.string(step.title);
    w.key("detail");
    w.string(step.detail);
    w.key("kind");
    w.string(step.kind);
    w.key("confidence");
    w.number(step.confidence);
    w.key("matched_terms");
    w.strings(step.matched_terms);
    w.key("evidence");
    // Opened without item(), because key() has already started the line.
    w.open('[');
    for (const FlowEvidence& e : step.evidence) {
      w.item();
      w.open('{');
      w.key("sentence");
      w.string(e.sentence);
      w.key("matched_terms");
      w.strings(e.matched_terms);
      w.close('}');
    }
    w.close(']');
    w.close('}');
  }
  w.close(']');
  return w.take();
}

}  // namespace vt::attack_flow
