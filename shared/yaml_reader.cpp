// Reading YAML text: libfyaml parses (strictly, one document, bounded), and the nodes that
// callers see are yaml-cpp nodes built from its events, as yaml-cpp's own loader builds them.
#include "shared/yaml.hpp"
#include "shared/yaml_events.hpp"

#include <libfyaml.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt::yaml::detail {
struct NodeAccess {};
}  // namespace vt::yaml::detail

// yaml-cpp builds nodes with positions only inside its own loader; its conversion helper
// `as_if` is a friend of Node, and this specialization for our own tag type is the one door
// to the constructor that wraps a built node.
template <>
struct YAML::as_if<vt::yaml::detail::NodeAccess, vt::yaml::detail::NodeAccess> {
  static YAML::Node wrap(YAML::detail::node& node, const YAML::detail::shared_memory_holder& memory) {
    return YAML::Node(node, memory);
  }
};

namespace vt::yaml {
namespace {

using detail::EventStream;
using NodeAccess = YAML::as_if<detail::NodeAccess, detail::NodeAccess>;

constexpr std::string_view k_many_documents =
    "deserializing from YAML containing more than one document is not supported";

YAML::Mark mark_of(fy_event* e, std::string_view text) {
  detail::Position p = detail::node_position(e, text);
  YAML::Mark m;
  m.pos = static_cast<int>(p.pos);
  m.line = p.line;
  m.column = p.column;
  return m;
}

// Builds one document's nodes from its events, the way yaml-cpp's loader does: plain null
// scalars become null nodes, repeated keys are all kept (the record readers report them),
// an alias shares its anchor's node. An anchor counts once its node is complete, so an
// alias inside its own anchor's collection is an error (no cyclic nodes).
class Builder {
 public:
  explicit Builder(std::string_view text)
      : m_text(text), m_memory(std::make_shared<YAML::detail::memory_holder>()) {}

  Result<void> on_event(fy_event* e) {
    switch (e->type) {
      case FYET_SCALAR: {
        YAML::detail::node& n = create(e);
        if (detail::is_plain_null(e)) {
          n.set_null();
        } else {
          n.set_scalar(detail::scalar_value(e, m_text));
          n.set_tag(detail::node_tag(e));
        }
        name_anchor(detail::token_text(e->scalar.anchor), n);
        attach(n);
        return ok();
      }
      case FYET_ALIAS: {
        auto it = m_anchors.find(std::string(detail::token_text(e->alias.anchor)));
        if (it == m_anchors.end()) {
          return unknown_anchor(e);
        }
        attach(*it->second);
        return ok();
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        const bool map = e->type == FYET_MAPPING_START;
        YAML::detail::node& n = create(e);
        n.set_type(map ? YAML::NodeType::Map : YAML::NodeType::Sequence);
        n.set_tag(detail::node_tag(e));
        n.set_style(fy_event_get_node_style(e) == FYNS_FLOW ? YAML::EmitterStyle::Flow
                                                            : YAML::EmitterStyle::Block);
        fy_token* anchor = map ? e->mapping_start.anchor : e->sequence_start.anchor;
        m_open.push_back({&n, map, nullptr, std::string(detail::token_text(anchor))});
        return ok();
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        name_anchor(done.anchor, *done.node);
        attach(*done.node);
        return ok();
      }
      default:
        return ok();
    }
  }

  YAML::Node root() const {
    if (m_root == nullptr) {
      return YAML::Node(YAML::NodeType::Null);
    }
    return NodeAccess::wrap(*m_root, m_memory);
  }

 private:
  struct Open {
    YAML::detail::node* node;
    bool map;
    YAML::detail::node* key;  // a map's key waiting for its value
    std::string anchor;
  };

  YAML::detail::node& create(fy_event* e) {
    YAML::detail::node& n = m_memory->create_node();
    n.set_mark(mark_of(e, m_text));
    return n;
  }

  void name_anchor(std::string_view name, YAML::detail::node& n) {
    if (!name.empty()) {
      m_anchors[std::string(name)] = &n;
    }
  }

  void attach(YAML::detail::node& n) {
    if (m_open.empty()) {
      m_root = &n;
      return;
    }
    Open& parent = m_open.back();
    if (!parent.map) {
      parent.node->push_back(n, m_memory);
    } else if (parent.key == nullptr) {
      parent.key = &n;
    } else {
      parent.node->insert(*parent.key, n, m_memory);
      parent.key = nullptr;
    }
  }

  static Error unknown_anchor(fy_event* e) {
    const fy_mark* m = fy_event_start_mark(e);
    return Error(fmt::format("unknown anchor `{}` at line {} column {}", detail::token_text(e->alias.anchor),
                             m ? m->line + 1 : 0, m ? m->column + 1 : 0),
                 ErrorKind::parse);
  }

  std::string_view m_text;
  YAML::detail::shared_memory_holder m_memory;
  std::vector<Open> m_open;
  std::unordered_map<std::string, YAML::detail::node*> m_anchors;
  YAML::detail::node* m_root = nullptr;
};

Error stream_error(const EventStream& events) {
  return events.error() ? *events.error() : Error("invalid YAML", ErrorKind::parse);
}

Result<std::optional<YAML::Node>> read_document(std::string_view text) {
  TRY(detail::check_text_limits(text));
  EventStream events(text);
  Builder builder(text);
  size_t documents = 0;
  while (fy_event* e = events.next()) {
    if (e->type == FYET_DOCUMENT_START && ++documents > 1) {
      return Error(std::string(k_many_documents), ErrorKind::parse);
    }
    TRY(builder.on_event(e));
  }
  if (events.error()) {
    return stream_error(events);
  }
  if (documents == 0) {
    return std::optional<YAML::Node>();
  }
  return std::optional<YAML::Node>(builder.root());
}

std::optional<std::vector<RootEntry>> read_root_entries(std::string_view text) {
  if (!detail::check_text_limits(text)) {
    return std::nullopt;
  }
  struct Open {
    bool map;
    bool at_key;
    std::string anchor;
    std::unordered_set<std::string> keys;
  };
  struct Anchored {
    Kind kind;
    std::string text;
  };
  EventStream events(text);
  std::vector<Open> open;
  std::unordered_map<std::string, Anchored> anchors;
  std::vector<RootEntry> out;
  bool root_value_wanted = false;  // the last root key was a scalar and waits for its value
  size_t documents = 0;

  // A node at the current place: a key (checked for repeats), a root value, or neither.
  // Returns false when the text is refused.
  auto take_node = [&](const Anchored& node, bool scalar) {
    if (open.empty()) {
      return node.kind == Kind::mapping;
    }
    Open& parent = open.back();
    if (parent.map && parent.at_key) {
      if (scalar && !parent.keys.insert(node.text).second) {
        return false;
      }
      if (open.size() == 1) {
        root_value_wanted = scalar;
        if (scalar) {
          out.push_back({node.text, Kind::null, {}});
        }
      }
    } else if (parent.map && open.size() == 1 && root_value_wanted) {
      out.back().kind = node.kind;
      out.back().text = node.text;
      root_value_wanted = false;
    }
    if (parent.map) {
      parent.at_key = !parent.at_key;
    }
    return true;
  };

  while (fy_event* e = events.next()) {
    switch (e->type) {
      case FYET_DOCUMENT_START:
        if (++documents > 1) {
          return std::nullopt;
        }
        break;
      case FYET_SCALAR: {
        Anchored node;
        node.text = detail::scalar_value(e, text);
        std::string_view anchor = detail::token_text(e->scalar.anchor);
        // Only root values and anchored scalars need their kind (the schema's patterns).
        const bool root_value = open.size() == 1 && !open.back().at_key;
        if (root_value || !anchor.empty()) {
          node.kind = detail::is_plain_null(e) ? Kind::null : scalar_kind(detail::node_tag(e), node.text);
        } else {
          node.kind = Kind::string;
        }
        if (!take_node(node, true)) {
          return std::nullopt;
        }
        if (!anchor.empty()) {
          anchors[std::string(anchor)] = std::move(node);
        }
        break;
      }
      case FYET_ALIAS: {
        auto it = anchors.find(std::string(detail::token_text(e->alias.anchor)));
        if (it == anchors.end()) {
          return std::nullopt;
        }
        const bool scalar = it->second.kind != Kind::sequence && it->second.kind != Kind::mapping;
        if (!take_node(it->second, scalar)) {
          return std::nullopt;
        }
        break;
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        const bool map = e->type == FYET_MAPPING_START;
        if (open.empty() && !map) {
          return std::nullopt;
        }
        fy_token* anchor = map ? e->mapping_start.anchor : e->sequence_start.anchor;
        open.push_back({map, true, std::string(detail::token_text(anchor)), {}});
        break;
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        const bool map = open.back().map;
        std::string anchor = std::move(open.back().anchor);
        open.pop_back();
        Anchored node{map ? Kind::mapping : Kind::sequence, {}};
        if (!take_node(node, false)) {
          return std::nullopt;
        }
        if (!anchor.empty()) {
          anchors[anchor] = std::move(node);
        }
        break;
      }
      default:
        break;
    }
  }
  if (events.error() || documents == 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Building nodes throws only when memory runs out; that is an error of this text, too.
Result<std::optional<YAML::Node>> parse_optional_document(std::string_view text) {
  try {
    return read_document(text);
  } catch (const std::exception& e) {
    return Error(e.what(), ErrorKind::parse);
  }
}

std::optional<std::vector<RootEntry>> strict_root_entries(std::string_view text) {
  try {
    return read_root_entries(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<YAML::Node> parse_document(std::string_view text) {
  std::optional<YAML::Node> doc = TRY(parse_optional_document(text));
  return doc ? std::move(*doc) : YAML::Node(YAML::NodeType::Null);
}

}  // namespace vt::yaml
