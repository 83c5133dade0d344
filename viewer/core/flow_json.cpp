/*
 * Reads a flow, an array of steps, straight from parser events into nodes without building a JSON
 * tree. Each open container that matters has a frame on a stack, and the frame's context decides
 * which values may come next. Steps and evidence snippets may be written as objects with keys or
 * as arrays with fixed positions; both fill the same m_node and m_snip, which are moved out when
 * their container closes. Values under unknown keys are passed over by counting containers. Any
 * mismatch stops the parse, so a flow is accepted whole or not at all.
 */
#include "viewer/core/flow_json.hpp"

#include "viewer/core/key_set.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace vt::viewer {
namespace {

using nlohmann::json;

// Where the reader is: which container is open and what it expects next.
enum class Ctx { root, step_obj, step_arr, snip_obj, snip_arr, terms, evidence };

// Both markers are negative so that they cannot equal a field position, which starts at 0.
constexpr int k_expect_key = -1;
constexpr int k_unknown_key = -2;

// Field positions, in field order (also the positions of the array forms).
enum StepField {
  f_order,
  f_label,
  f_title,
  f_detail,
  f_kind,
  f_confidence,
  f_step_terms,
  f_evidence,
  k_step_fields
};
enum SnipField { f_sentence, f_snip_terms, k_snip_fields };

// Indexed by StepField: a key's place here is its field number, so the two orders must change
// together.
constexpr std::array<std::string_view, k_step_fields> k_step_keys = {
    "order", "label", "title", "detail", "kind", "confidence", "matched_terms", "evidence"};
constexpr std::array<std::string_view, k_snip_fields> k_snip_keys = {"sentence", "matched_terms"};

struct Frame {
  Ctx ctx = Ctx::root;
  // Objects: the field of the last key (or k_expect_key, k_unknown_key). Arrays of field
  // values: the position of the next value.
  int field = 0;
  // One bit per known field already met, used to refuse repeated keys and to check required ones
  // at the close.
  uint32_t seen = 0;
  // Created at the first unknown key, so objects with only known keys need no set.
  std::unique_ptr<KeySet> unknown_seen;
};

// A scalar as the reader sees it.
struct Scalar {
  enum Kind { null, boolean, negative, unsigned_int, floating, string } kind;
  // For a negative number this holds the signed value's bit pattern; to_float casts it back.
  uint64_t u = 0;
  double d = 0;
  // Points at the parser's own string, which the handler may move from during the callback.
  std::string* s = nullptr;
  bool is_number() const { return kind == negative || kind == unsigned_int || kind == floating; }
};

// The float a JSON number keeps: out of range becomes infinity rather than undefined.
float to_float(const Scalar& v) {
  double d = v.kind == Scalar::floating   ? v.d
             : v.kind == Scalar::negative ? static_cast<double>(static_cast<int64_t>(v.u))
                                          : static_cast<double>(v.u);
  // Casting a double beyond the float range is undefined in C++, so 1e39 is caught here and
  // becomes infinity.
  if (d > std::numeric_limits<float>::max()) {
    return std::numeric_limits<float>::infinity();
  }
  if (d < -std::numeric_limits<float>::max()) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

int field_of(Ctx ctx, std::string_view key) {
  if (ctx == Ctx::step_obj) {
    for (size_t i = 0; i < k_step_keys.size(); ++i) {
      if (k_step_keys[i] == key) {
        return static_cast<int>(i);
      }
    }
  } else {
    for (size_t i = 0; i < k_snip_keys.size(); ++i) {
      if (k_snip_keys[i] == key) {
        return static_cast<int>(i);
      }
    }
  }
  return k_unknown_key;
}

// SAX handler: a small state machine over the flow's shape. Returning false stops the parse,
// which rejects the flow.
class FlowReader {
 public:
  // The deepest stack is five frames (root, step, evidence, snippet, terms), so the reserve avoids
  // reallocation; skipped containers push none.
  FlowReader() { m_stack.reserve(8); }

  bool null() { return scalar({Scalar::null}); }
  bool boolean(bool) { return scalar({Scalar::boolean}); }
  bool number_integer(json::number_integer_t v) {
    // A non-negative value is passed on as unsigned, so the order field accepts it whichever
    // callback delivers it.
    return v < 0 ? scalar({Scalar::negative, static_cast<uint64_t>(v)})
                 : scalar({Scalar::unsigned_int, static_cast<uint64_t>(v)});
  }
  bool number_unsigned(json::number_unsigned_t v) { return scalar({Scalar::unsigned_int, v}); }
  bool number_float(json::number_float_t v, const json::string_t&) {
    return scalar({Scalar::floating, 0, v});
  }
  bool string(json::string_t& v) { return scalar({Scalar::string, 0, 0, &v}); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    // Keys inside a skipped value are not recorded, so duplicates there do not reject the flow.
    if (m_skip > 0) {
      return true;
    }
    Frame& top = m_stack.back();
    const int field = field_of(top.ctx, k);
    if (field == k_unknown_key) {
      if (!top.unknown_seen) {
        top.unknown_seen = std::make_unique<KeySet>();
      }
      // Even ignored keys must be unique within their object.
      if (!top.unknown_seen->insert(k)) {
        return false;
      }
    } else {
      // For label (field 1) the bit is 2; a second "label" finds it set and rejects the flow.
      const uint32_t bit = 1u << field;
      if ((top.seen & bit) != 0) {
        return false;
      }
      top.seen |= bit;
    }
    top.field = field;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool done() const { return m_done; }
  std::vector<UiFlowNode>& nodes() { return m_nodes; }

 private:
  void push(Ctx ctx, int field = 0) {
    Frame frame;
    frame.ctx = ctx;
    frame.field = field;
    m_stack.push_back(std::move(frame));
  }

  bool open(bool is_array) {
    // Counted before the skip test, so nesting inside ignored values is limited too.
    if (++m_depth > k_flow_max_depth) {
      return false;
    }
    if (m_skip > 0) {
      ++m_skip;
      return true;
    }
    if (m_stack.empty()) {
      // The outermost value must be an array.
      if (!is_array || m_done) {
        return false;
      }
      push(Ctx::root);
      return true;
    }
    Frame& top = m_stack.back();
    switch (top.ctx) {
      case Ctx::root:
        // Starts from an empty node, since the previous one was moved out and its leftovers must
        // not leak into this step.
        m_node = UiFlowNode{};
        push(is_array ? Ctx::step_arr : Ctx::step_obj, is_array ? 0 : k_expect_key);
        return true;
      case Ctx::evidence:
        m_snip = UiEvidenceSnippet{};
        push(is_array ? Ctx::snip_arr : Ctx::snip_obj, is_array ? 0 : k_expect_key);
        return true;
      case Ctx::terms:
        return false;
      case Ctx::step_obj:
      case Ctx::step_arr:
        if (top.field == k_unknown_key) {
          // The skip count starts at 1 for this container. For {"x":{"y":[1]}} it goes 1, 2, 1, 0,
          // and at 0 the step continues with its next key.
          m_skip = 1;
          return true;
        }
        if (!is_array || top.field >= k_step_fields) {
          return false;
        }
        if (top.field == f_step_terms) {
          // The emplace makes an empty array differ from a missing or null one. The pointer stays
          // valid while terms are read, because m_node is moved only when its step closes.
          m_terms = &m_node.matched_terms.emplace();
          push(Ctx::terms);
          return true;
        }
        if (top.field == f_evidence) {
          m_node.evidence.emplace();
          push(Ctx::evidence);
          return true;
        }
        return false;
      case Ctx::snip_obj:
      case Ctx::snip_arr:
        if (top.field == k_unknown_key) {
          m_skip = 1;
          return true;
        }
        if (!is_array || top.field != f_snip_terms) {
          return false;
        }
        m_terms = &m_snip.matched_terms;
        push(Ctx::terms);
        return true;
    }
    return false;
  }

  bool close() {
    --m_depth;
    if (m_skip > 0) {
      if (--m_skip == 0) {
        value_done();
      }
      return true;
    }
    const Ctx ctx = m_stack.back().ctx;
    const Frame& top = m_stack.back();
    switch (ctx) {
      case Ctx::root:
        m_done = true;
        break;
      case Ctx::step_obj:
        // In object form label is the one required key; the rest may be absent.
        if ((top.seen & (1u << f_label)) == 0) {
          return false;
        }
        m_nodes.push_back(std::move(m_node));
        break;
      case Ctx::step_arr:
        // In array form all eight positions must be present, with null for an unset optional one:
        // [1,"a",null,null,null,0.5,null,null] ends at 8 and passes.
        if (top.field != k_step_fields) {
          return false;
        }
        m_nodes.push_back(std::move(m_node));
        break;
      case Ctx::snip_obj:
        // Both keys are required, so the mask must be exactly 1 | 2 = 3.
        if (top.seen != (1u << f_sentence | 1u << f_snip_terms)) {
          return false;
        }
        m_node.evidence->push_back(std::move(m_snip));
        break;
      case Ctx::snip_arr:
        if (top.field != k_snip_fields) {
          return false;
        }
        m_node.evidence->push_back(std::move(m_snip));
        break;
      case Ctx::terms:
      case Ctx::evidence:
        break;
    }
    // Popped first because value_done must advance the parent's frame. Closed steps and snippets
    // skip that call, as their parents, root and evidence, track no position.
    m_stack.pop_back();
    if (ctx == Ctx::terms || ctx == Ctx::evidence) {
      value_done();
    }
    return true;
  }

  // The value of the current key or position is complete.
  void value_done() {
    Frame& top = m_stack.back();
    if (top.ctx == Ctx::step_obj || top.ctx == Ctx::snip_obj) {
      top.field = k_expect_key;
    } else if (top.ctx == Ctx::step_arr || top.ctx == Ctx::snip_arr) {
      // In array form the counter alone says which field comes next, so each finished value must
      // advance it exactly once.
      ++top.field;
    }
  }

  bool scalar(const Scalar& v) {
    if (m_skip > 0) {
      return true;
    }
    if (m_stack.empty()) {
      return false;
    }
    Frame& top = m_stack.back();
    bool ok = false;
    switch (top.ctx) {
      case Ctx::root:
      case Ctx::evidence:
        // Elements of these two arrays must themselves be objects or arrays; a bare value, null
        // included, rejects the flow.
        return false;
      case Ctx::terms:
        if (v.kind != Scalar::string) {
          return false;
        }
        m_terms->push_back(std::move(*v.s));
        return true;
      case Ctx::step_obj:
      case Ctx::step_arr:
        ok = top.field == k_unknown_key || step_scalar(top.field, v);
        break;
      case Ctx::snip_obj:
      case Ctx::snip_arr:
        // In a snippet only the sentence may be a scalar. Its terms must be an array, and null is
        // not accepted for either.
        ok = top.field == k_unknown_key || (top.field == f_sentence && v.kind == Scalar::string);
        if (ok && top.field == f_sentence) {
          m_snip.sentence = std::move(*v.s);
        }
        break;
    }
    if (ok) {
      value_done();
    }
    return ok;
  }

  bool step_scalar(int field, const Scalar& v) {
    if (v.kind == Scalar::null) {
      // Optional fields only: label, and positions past the last, refuse it.
      return field != f_label && field < k_step_fields;
    }
    switch (field) {
      case f_order:
        // Takes whole non-negative numbers only: 3 passes, -1 and 3.0 do not.
        if (v.kind != Scalar::unsigned_int) {
          return false;
        }
        m_node.order = v.u;
        return true;
      case f_label:
      case f_title:
      case f_detail:
      case f_kind: {
        if (v.kind != Scalar::string) {
          return false;
        }
        // Only the chosen branch runs its emplace, so the other optional texts stay unset.
        std::string& slot = field == f_label    ? m_node.label
                            : field == f_title  ? m_node.title.emplace()
                            : field == f_detail ? m_node.detail.emplace()
                                                : m_node.kind.emplace();
        slot = std::move(*v.s);
        return true;
      }
      case f_confidence:
        if (!v.is_number()) {
          return false;
        }
        m_node.confidence = to_float(v);
        return true;
      // Reached by a non-null scalar where terms or evidence need an array, or by one past the
      // eighth position.
      default:
        return false;
    }
  }

  std::vector<Frame> m_stack;
  std::vector<UiFlowNode> m_nodes;
  UiFlowNode m_node;
  UiEvidenceSnippet m_snip;
  // Points into m_node or m_snip, whichever owns the terms array now open.
  std::vector<std::string>* m_terms = nullptr;
  size_t m_depth = 0;
  size_t m_skip = 0;  // open containers inside a skipped value
  bool m_done = false;
};

}  // namespace

std::optional<std::vector<UiFlowNode>> parse_flow_json(std::string_view text) {
  // nlohmann skips a byte-order mark by itself and ends its input at a NUL byte; neither is
  // JSON (a NUL is not even allowed inside a string).
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  FlowReader reader;
  bool ok = false;
  try {
    // The final true makes the parser demand the end of input after the array, so trailing text
    // fails the parse.
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  } catch (...) {
    return std::nullopt;
  }
  if (!ok || !reader.done()) {
    return std::nullopt;
  }
  return std::move(reader.nodes());
}

}  // namespace vt::viewer
