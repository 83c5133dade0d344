#pragma once

// The YAML reader's event layer (libfyaml underneath): one strict pass over a text, event by
// event, with the limits that keep a hostile text bounded. Internal to shared/yaml*.cpp.

#include "shared/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct fy_diag;
struct fy_event;
struct fy_parser;
struct fy_token;

namespace vt::yaml::detail {

// The longest text the reader takes. Building nodes costs about a microsecond each, and a
// text of tiny nodes ("k: v" lines) has one every few bytes: at this size the start-up files
// still load in well under a second. Configuration files and rules are far smaller.
constexpr size_t k_max_text_bytes = size_t{1} << 20;

// Nesting of collections (block and flow) the reader accepts; real documents stay far below.
constexpr size_t k_max_depth = 512;

// libfyaml looks ahead over a whole flow collection that could be an implicit key before it
// reports a single event, keeping every token on the way (some hundred bytes each): one
// line of "[a,a,a,...]" or "[[[[..." costs hundreds of megabytes. Real documents nest flow
// collections a few levels and keep them short, so longer or deeper ones are refused before
// the parse.
constexpr size_t k_max_flow_depth = 64;
constexpr size_t k_max_flow_entries = 50000;  // in one outermost flow collection, nested ones included

// Refuses a text the parser should not see: one over the size limit, one that is not UTF-8
// (libfyaml 0.7 loops for ever on "%" and a stray byte), a NUL byte (not allowed in YAML, and
// libfyaml stops reading at it without a word) or a flow collection beyond the limits above.
Result<void> check_text_limits(std::string_view text);

// Events of one text in order. next() gives nothing at the end of the stream and on an error;
// error() then tells which (a parse error with its position, or a limit).
class EventStream {
 public:
  explicit EventStream(std::string_view text);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  fy_event* next();
  // Set after next() gave nothing because of an error.
  const std::optional<Error>& error() const { return m_error; }
  std::string_view text() const { return m_text; }

 private:
  std::string_view m_text;
  std::string m_report;  // the parser's first error report
  fy_diag* m_diag = nullptr;
  fy_parser* m_parser = nullptr;
  fy_event* m_event = nullptr;
  size_t m_depth = 0;
  std::optional<Error> m_error;
};

// The text of a token (empty for none).
std::string_view token_text(fy_token* token);

// The resolved tag of a node's event ("?" for a plain scalar or a collection without one, "!"
// for another scalar without one), as yaml-cpp's Tag() gives it.
std::string node_tag(fy_event* event);

// Line (0-based), column (0-based) and byte position where a node's properties or content
// begin.
struct Position {
  int line = 0;
  int column = 0;
  size_t pos = 0;
};
Position node_position(fy_event* event, std::string_view text);

// A scalar event's value.
std::string scalar_value(fy_event* scalar_event, std::string_view text);

// A plain scalar without a tag that the reader takes as null: "", "~", null, Null, NULL.
bool is_plain_null(fy_event* scalar_event);

}  // namespace vt::yaml::detail
