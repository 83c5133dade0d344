/*
 * Parses a bundle through SAX events and builds the kept members as the events arrive. A stack of
 * open containers and the last key decide the slot of each value; a value for a slot is stored,
 * refused with an error or treated as absent, and a container of no interest is passed over by
 * counting its depth. Objects and references are collected in scratch members and moved into their
 * parent when they close. The first error stops the parse, and read_stix_bundle turns it into a
 * parse error.
 */
#include "engine/offline_ingestion/bundle_reader.hpp"

#include "shared/strict_json.hpp"
#include "shared/text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <utility>

namespace vt::offline_ingestion {
namespace {

using nlohmann::json;

// A string shown in an error is cut to this many bytes: a bundle may hold a 10 MB text.
constexpr size_t k_shown_string_bytes = 64;

// Where the next value goes.
enum class Slot {
  // Also the slot of array elements inside "objects" and "external_references", which have no key.
  skip,     // read and dropped
  invalid,  // an element beyond the third of a bundle array (the error is set)
  bundle_type,
  bundle_id,
  bundle_objects,
  object_type,
  object_name,
  object_pattern,
  object_references,
  reference_source,
  reference_id,
};

// The containers whose members are looked at; anything deeper is skipped.
enum class Frame { bundle_map, bundle_seq, objects, object, references, reference };

// Which top-level members have appeared. It is kept for the bundle map alone, since a repeated key
// there is an error, while a repeated key in an object or reference overwrites the earlier value.
struct Seen {
  bool type = false;
  bool id = false;
  bool objects = false;
};

// The event handler for nlohmann's sax_parse. A callback that returns false ends the parse, so
// each refusal must go through fail to leave a message behind. m_skip_depth is tested before
// anything else in the value, key and end callbacks, because the frame stack does not describe
// skipped containers.
class BundleSax {
 public:
  // The scalar callbacks wrap their value in a json so that one function can check it and describe
  // it in an error.
  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return scalar(json(v)); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool string(json::string_t& v) {
    if (m_skip_depth > 0) {
      return true;
    }
    if (m_frames.empty()) {
      return wrong_type(shown_string(v), "struct StixBundle");
    }
    const Slot slot = next_slot();
    // next_slot has already set the error.
    if (slot == Slot::invalid) {
      return false;
    }
    switch (slot) {
      case Slot::bundle_type:
        m_bundle.type = std::move(v);
        return true;
      case Slot::bundle_id:
        m_bundle.id = std::move(v);
        return true;
      case Slot::object_type:
        // The flag, not the text, tells end_object that this object has a usable type.
        m_object_has_type = true;
        m_object.type = std::move(v);
        return true;
      case Slot::object_name:
        m_object.name = std::move(v);
        return true;
      case Slot::object_pattern:
        m_object.pattern = std::move(v);
        return true;
      case Slot::reference_source:
        m_source_name = std::move(v);
        return true;
      case Slot::reference_id:
        m_external_id = std::move(v);
        return true;
      case Slot::bundle_objects:
        return wrong_type(shown_string(v), "a sequence");
      case Slot::object_references:
        // A string in place of the array counts as absent, and this also drops a list that an
        // earlier member of the same name had filled.
        m_object.external_references.reset();
        return true;
      default:
        return true;
    }
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }

  bool key(json::string_t& k) {
    if (m_skip_depth > 0) {
      return true;
    }
    // A key event comes directly before its value, so the slot stored here is the one next_slot
    // hands to that value.
    switch (m_frames.back()) {
      case Frame::bundle_map:
        return bundle_key(k);
      case Frame::object:
        m_slot = k == "type"                  ? Slot::object_type
                 : k == "name"                ? Slot::object_name
                 : k == "pattern"             ? Slot::object_pattern
                 : k == "external_references" ? Slot::object_references
                                              : Slot::skip;
        return true;
      case Frame::reference:
        m_slot = k == "source_name"   ? Slot::reference_source
                 : k == "external_id" ? Slot::reference_id
                                      : Slot::skip;
        return true;
      default:
        m_slot = Slot::skip;
        return true;
    }
  }

  bool end_object() {
    // Closes a container inside the skipped part, or the skipped one itself when the depth falls
    // to 0. It has no frame, so nothing may be popped.
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame == Frame::reference) {
      // A reference that lacks either string is dropped without an error.
      if (m_source_name && m_external_id && m_object.external_references) {
        m_object.external_references->push_back({std::move(*m_source_name), std::move(*m_external_id)});
      }
    } else if (frame == Frame::object) {
      // An object without a string type is dropped in the same way. The moved-from m_object is
      // replaced when the next object opens.
      if (m_object_has_type) {
        m_bundle.objects.push_back(std::move(m_object));
      }
    } else if (frame == Frame::bundle_map && !m_seen.type) {
      return fail("missing field `type`");
    }
    return true;
  }

  bool end_array() {
    if (m_skip_depth > 0) {
      --m_skip_depth;
      return true;
    }
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    // m_seq_index holds the number of elements read, so an array of two fails with "invalid length
    // 2". Longer arrays have failed earlier, in next_slot.
    if (frame == Frame::bundle_seq && m_seq_index < 3) {
      return fail(fmt::format("invalid length {}, expected struct StixBundle with 3 elements", m_seq_index));
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(strict_json::parse_error_text(ex));
  }

  StixBundle& bundle() { return m_bundle; }
  const std::string& error() const { return m_error; }

 private:
  // The slot of a value that starts here, from the open container (and the last key).
  Slot next_slot() {
    if (m_frames.empty()) {
      return Slot::skip;  // the root; `open` and `scalar` handle it themselves
    }
    switch (m_frames.back()) {
      case Frame::bundle_seq: {
        // Each call uses up one position, so next_slot must run exactly once per element. A fourth
        // element gets index 3 and is reported as length 4.
        const size_t index = m_seq_index++;
        if (index >= 3) {
          fail(fmt::format("invalid length {}, expected struct StixBundle with 3 elements", index + 1));
          return Slot::invalid;
        }
        return index == 0 ? Slot::bundle_type : index == 1 ? Slot::bundle_id : Slot::bundle_objects;
      }
      case Frame::objects:
      case Frame::references:
        return Slot::skip;  // elements: `open` takes the objects among them
      default:
        return m_slot;
    }
  }

  bool bundle_key(const std::string& k) {
    bool* seen = k == "type"      ? &m_seen.type
                 : k == "id"      ? &m_seen.id
                 : k == "objects" ? &m_seen.objects
                                  : nullptr;
    if (seen == nullptr) {
      m_slot = Slot::skip;
      return true;
    }
    // Tested at the key, so a repeat fails whatever its value is, even if the first one was null.
    if (*seen) {
      return fail(fmt::format("duplicate field `{}`", k));
    }
    *seen = true;
    m_slot = k == "type" ? Slot::bundle_type : k == "id" ? Slot::bundle_id : Slot::bundle_objects;
    return true;
  }

  bool scalar(const json& v) {
    if (m_skip_depth > 0) {
      return true;
    }
    if (m_frames.empty()) {
      return wrong_type(strict_json::describe(v), "struct StixBundle");
    }
    const Slot slot = next_slot();
    if (slot == Slot::invalid) {
      return false;
    }
    // "type" must be a string, while null is accepted for "id" and "objects" and leaves them
    // empty. Any other slot takes a wrong type as absence.
    switch (slot) {
      case Slot::bundle_type:
        return wrong_type(strict_json::describe(v), "a string");
      case Slot::bundle_id:
        return v.is_null() ? true : wrong_type(strict_json::describe(v), "a string");
      case Slot::bundle_objects:
        return v.is_null() ? true : wrong_type(strict_json::describe(v), "a sequence");
      default:
        clear(slot);
        return true;
    }
  }

  bool open(bool is_object) {
    // Only depth is counted while skipping, so deep nesting needs no stack. For an unknown member
    // with the value [[1]], the outer array sets the depth to 1, the inner one raises it to 2, and
    // the two ends bring it back to 0.
    if (m_skip_depth > 0) {
      ++m_skip_depth;
      return true;
    }
    // The root may be a map or an array; the frame pushed here decides whether slots come from
    // keys or from positions.
    if (m_frames.empty()) {
      m_frames.push_back(is_object ? Frame::bundle_map : Frame::bundle_seq);
      return true;
    }
    const Frame parent = m_frames.back();
    const Slot slot = next_slot();
    if (slot == Slot::invalid) {
      return false;
    }
    if (parent == Frame::objects && is_object) {
      // Starts from a fresh object, so that no name, pattern or type flag of the previous one
      // carries over.
      m_object = BundleObject{};
      m_object_has_type = false;
      m_frames.push_back(Frame::object);
      return true;
    }
    if (parent == Frame::references && is_object) {
      // Clears both strings, or a reference with one member could be completed by a value from the
      // one before.
      m_source_name.reset();
      m_external_id.reset();
      m_frames.push_back(Frame::reference);
      return true;
    }
    switch (slot) {
      case Slot::bundle_type:
      case Slot::bundle_id:
        return wrong_type(is_object ? "map" : "sequence", "a string");
      case Slot::bundle_objects:
        if (is_object) {
          return wrong_type("map", "a sequence");
        }
        m_frames.push_back(Frame::objects);
        return true;
      case Slot::object_references:
        if (!is_object) {
          // Replaces any list from an earlier member of the same name, so the last array wins.
          m_object.external_references.emplace();
          m_frames.push_back(Frame::references);
          return true;
        }
        break;
      default:
        break;
    }
    // Reached by containers nobody looks at and by those of the wrong type, such as an array given
    // as "name". The slot is cleared and everything up to the matching end is skipped.
    clear(slot);
    m_skip_depth = 1;
    return true;
  }

  // A member of another JSON type than the one looked for counts as absent.
  void clear(Slot slot) {
    switch (slot) {
      case Slot::object_type:
        // Clearing the flag is enough, since end_object drops the object without looking at the
        // old text.
        m_object_has_type = false;
        break;
      case Slot::object_name:
        m_object.name.reset();
        break;
      case Slot::object_pattern:
        m_object.pattern.reset();
        break;
      case Slot::object_references:
        m_object.external_references.reset();
        break;
      case Slot::reference_source:
        m_source_name.reset();
        break;
      case Slot::reference_id:
        m_external_id.reset();
        break;
      default:
        break;
    }
  }

  static std::string shown_string(const std::string& v) {
    if (v.size() <= k_shown_string_bytes) {
      return strict_json::describe(json(v));
    }
    std::string cut(text::cut_at_boundary(v, k_shown_string_bytes));
    return strict_json::describe(json(cut)) + " (cut)";
  }

  bool wrong_type(std::string_view got, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", got, expected));
  }

  // Keeps the first message and returns false, so that callers can report and stop in one
  // statement.
  bool fail(std::string message) {
    if (m_error.empty()) {
      m_error = std::move(message);
    }
    return false;
  }

  StixBundle m_bundle;
  Seen m_seen;
  // The open containers that are looked at, outermost first; empty before the root opens and after
  // it closes.
  std::vector<Frame> m_frames;
  // How many skipped containers are open; 0 means that events are being looked at.
  size_t m_skip_depth = 0;
  size_t m_seq_index = 0;
  // Set by key and read by next_slot; it has no meaning inside arrays.
  Slot m_slot = Slot::skip;
  BundleObject m_object;
  bool m_object_has_type = false;
  // Scratch strings of the open reference, moved out when it closes with both present.
  std::optional<std::string> m_source_name;
  std::optional<std::string> m_external_id;
  std::string m_error;
};

}  // namespace

Result<StixBundle> read_stix_bundle(std::string_view text) {
  // nlohmann's parser skips a byte-order mark by itself, so it has to be refused before parsing.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error("expected value at line 1 column 1 (byte-order mark)", ErrorKind::parse);
  }
  BundleSax sax;
  bool ok = false;
  try {
    // The final argument asks for strict parsing, which makes text after the first value an error.
    ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return Error(e.what(), ErrorKind::parse);
  }
  if (!ok) {
    // The fallback covers a parse that ended without a message from the handler.
    return Error(sax.error().empty() ? std::string("invalid JSON") : sax.error(), ErrorKind::parse);
  }
  return std::move(sax.bundle());
}

}  // namespace vt::offline_ingestion
