#include "shared/yaml_events.hpp"

#include "shared/text.hpp"

#include <libfyaml.h>

#include <fmt/format.h>

#include <algorithm>

namespace vt::yaml::detail {
namespace {

Error at(std::string_view what, size_t line, size_t column) {
  return Error(fmt::format("{} at line {} column {}", what, line, column), ErrorKind::parse);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a quoted scalar that opens at `i` ends (just past its closing quote), or npos.
size_t quoted_end(std::string_view s, size_t i) {
  const char q = s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (q == '"' && s[j] == '\\') {
      ++j;
      continue;
    }
    if (s[j] == q) {
      if (q == '\'' && j + 1 < s.size() && s[j + 1] == '\'') {
        ++j;  // '' inside single quotes
        continue;
      }
      return j + 1;
    }
  }
  return std::string_view::npos;
}

// The first line of libfyaml's first report ("<input>:LINE:COLUMN: error: MESSAGE"). Errors
// are taken from the report text: libfyaml keeps collected error records (and the input they
// point into) past the end of the parse.
void keep_first_line(fy_diag*, void* user, const char* buf, size_t len) {
  auto* first = static_cast<std::string*>(user);
  if (first->find('\n') == std::string::npos) {
    first->append(buf, len);
  }
}

// The parse error of a report line, with its position.
Error report_error(std::string_view report) {
  report = report.substr(0, report.find('\n'));
  constexpr std::string_view k_marker = ": error: ";
  size_t marker = report.find(k_marker);
  if (marker == std::string_view::npos) {
    return Error("invalid YAML", ErrorKind::parse);
  }
  std::string_view message = report.substr(marker + k_marker.size());
  std::string_view place = report.substr(0, marker);
  size_t col_at = place.rfind(':');
  size_t line_at =
      col_at == std::string_view::npos || col_at == 0 ? std::string_view::npos : place.rfind(':', col_at - 1);
  if (line_at == std::string_view::npos) {
    return Error(std::string(message), ErrorKind::parse);
  }
  return Error(fmt::format("{} at line {} column {}", message,
                           place.substr(line_at + 1, col_at - line_at - 1), place.substr(col_at + 1)),
               ErrorKind::parse);
}

}  // namespace

Result<void> check_text_limits(std::string_view s) {
  if (s.size() > k_max_text_bytes) {
    return Error(fmt::format("a YAML text of {} bytes is over the reader's limit of {} bytes", s.size(),
                             k_max_text_bytes),
                 ErrorKind::parse);
  }
  if (!text::is_valid_utf8(s)) {
    return Error("the YAML text is not valid UTF-8", ErrorKind::parse);
  }
  if (size_t nul = s.find('\0'); nul != std::string_view::npos) {
    size_t lf = nul == 0 ? std::string_view::npos : s.rfind('\n', nul - 1);
    size_t line =
        static_cast<size_t>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(nul), '\n')) + 1;
    return at("NUL byte in the text", line, lf == std::string_view::npos ? nul + 1 : nul - lf);
  }
  size_t depth = 0;
  size_t entries = 0;      // separators seen in the outermost open flow collection
  bool node_start = true;  // a flow collection or quoted scalar may begin here
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      node_start = node_start || depth == 0;
      continue;
    }
    if (c == '#' && (i == 0 || is_blank(s[i - 1]))) {
      size_t lf = s.find('\n', i);
      i = (lf == std::string_view::npos ? s.size() : lf) - 1;
      continue;
    }
    if (node_start && (c == '\'' || c == '"')) {
      size_t end = quoted_end(s, i);
      if (end == std::string_view::npos) {
        return ok();  // unterminated: the parser reports it
      }
      for (size_t j = i; j < end; ++j) {
        if (s[j] == '\n') {
          ++line;
          line_start = j + 1;
        }
      }
      i = end - 1;
      node_start = false;
      continue;
    }
    if ((c == '[' || c == '{') && (depth > 0 || node_start)) {
      if (depth == 0) {
        entries = 0;
      }
      if (++depth > k_max_flow_depth) {
        return at(fmt::format("flow collections nested deeper than {} levels", k_max_flow_depth), line,
                  i - line_start + 1);
      }
      node_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      continue;
    }
    const bool before_blank = i + 1 == s.size() || is_blank(s[i + 1]);
    if (depth > 0) {
      if (c == ']' || c == '}' || c == ',' || c == ':') {
        if (c == ',' && ++entries >= k_max_flow_entries) {
          return at(fmt::format("flow collection of more than {} entries", k_max_flow_entries), line,
                    i - line_start + 1);
        }
        if (c == ']' || c == '}') {
          --depth;
        }
        node_start = c == ',' || c == ':';
        continue;
      }
    } else if (((c == '-' || c == '?') && node_start && before_blank) || (c == ':' && before_blank)) {
      node_start = true;  // a sequence entry, a complex key or a value follows
      continue;
    }
    if (node_start && (c == '&' || c == '!')) {
      while (i + 1 < s.size() && !is_blank(s[i + 1])) {
        ++i;  // an anchor or a tag comes before the node itself
      }
      continue;
    }
    node_start = false;
  }
  return ok();
}

EventStream::EventStream(std::string_view text) : m_text(text) {
  fy_diag_cfg dcfg;
  fy_diag_cfg_default(&dcfg);
  dcfg.fp = nullptr;
  dcfg.output_fn = keep_first_line;
  dcfg.user = &m_report;
  dcfg.level = FYET_ERROR;
  dcfg.colorize = false;
  m_diag = fy_diag_create(&dcfg);
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_JSON_NONE | FYPCF_DEFAULT_VERSION_1_2);
  cfg.diag = m_diag;
  m_parser = fy_parser_create(&cfg);
  if (m_parser == nullptr || fy_parser_set_string(m_parser, text.data(), text.size()) != 0) {
    m_error = Error("the YAML parser could not be set up", ErrorKind::parse);
  }
}

EventStream::~EventStream() {
  if (m_event != nullptr) {
    fy_parser_event_free(m_parser, m_event);
  }
  if (m_parser != nullptr) {
    fy_parser_destroy(m_parser);
  }
  if (m_diag != nullptr) {
    fy_diag_destroy(m_diag);
  }
}

fy_event* EventStream::next() {
  if (m_event != nullptr) {
    fy_parser_event_free(m_parser, m_event);
    m_event = nullptr;
  }
  if (m_error) {
    return nullptr;
  }
  fy_event* e = fy_parser_parse(m_parser);
  if (e == nullptr) {
    if (fy_parser_get_stream_error(m_parser)) {
      m_error = report_error(m_report);
    }
    return nullptr;
  }
  m_event = e;
  if (e->type == FYET_SEQUENCE_START || e->type == FYET_MAPPING_START) {
    if (++m_depth > k_max_depth) {
      Position p = node_position(e, m_text);
      m_error = at(fmt::format("collections nested deeper than {} levels", k_max_depth),
                   static_cast<size_t>(p.line) + 1, static_cast<size_t>(p.column) + 1);
      return nullptr;
    }
  } else if (e->type == FYET_SEQUENCE_END || e->type == FYET_MAPPING_END) {
    --m_depth;
  }
  return e;
}

std::string_view token_text(fy_token* token) {
  if (token == nullptr) {
    return {};
  }
  size_t len = 0;
  const char* p = fy_token_get_text(token, &len);
  return p == nullptr ? std::string_view() : std::string_view(p, len);
}

namespace {

// A single-quoted scalar's value from its source between the quotes: "''" is one quote, and
// line breaks fold as YAML folds them (trailing white space of a line and leading white space
// of the next go; one break is a space, n + 1 breaks are n line feeds).
std::string single_quoted_value(std::string_view raw) {
  std::string out;
  std::string_view pending;  // white space that counts only when more text follows on its line
  size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\r' || c == '\n') {
      pending = {};
      size_t breaks = 0;
      while (i < raw.size() && (raw[i] == '\r' || raw[i] == '\n')) {
        i += (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
        ++breaks;
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) {
          ++i;
        }
      }
      out += breaks == 1 ? std::string(" ") : std::string(breaks - 1, '\n');
      continue;
    }
    if (c == ' ' || c == '\t') {
      size_t end = raw.find_first_not_of(" \t", i);
      end = end == std::string_view::npos ? raw.size() : end;
      pending = raw.substr(i, end - i);
      i = end;
      continue;
    }
    out.append(pending);
    pending = {};
    out += c;
    i += c == '\'' ? 2 : 1;  // a quote inside the scalar is always written twice
  }
  out.append(pending);
  return out;
}

fy_token* tag_token(fy_event* e) {
  switch (e->type) {
    case FYET_SCALAR:
      return e->scalar.tag;
    case FYET_SEQUENCE_START:
      return e->sequence_start.tag;
    case FYET_MAPPING_START:
      return e->mapping_start.tag;
    default:
      return nullptr;
  }
}

fy_token* anchor_token(fy_event* e) {
  switch (e->type) {
    case FYET_SCALAR:
      return e->scalar.anchor;
    case FYET_SEQUENCE_START:
      return e->sequence_start.anchor;
    case FYET_MAPPING_START:
      return e->mapping_start.anchor;
    default:
      return nullptr;
  }
}

}  // namespace

std::string node_tag(fy_event* e) {
  if (fy_token* tag = tag_token(e)) {
    return std::string(token_text(tag));
  }
  if (e->type == FYET_SCALAR && fy_token_scalar_style(e->scalar.value) != FYSS_PLAIN) {
    return "!";
  }
  return "?";
}

namespace {

// Where a block scalar's indicator stands: the last "|" or ">" of its header line (comments
// aside), found from the start of its content back over blank lines.
std::optional<Position> block_indicator(std::string_view text, const fy_mark& content) {
  size_t end = std::min(content.input_pos, text.size());
  int line = content.line;
  while (end > 0) {
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view header = text.substr(start, end - start);
    if (start == end || header.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      if (start == 0) {
        return std::nullopt;
      }
      end = start - 1;  // a blank line: the header is further up
      --line;
      continue;
    }
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == '#' && (i == 0 || header[i - 1] == ' ' || header[i - 1] == '\t')) {
        header = header.substr(0, i);
        break;
      }
    }
    size_t at = header.find_last_of("|>");
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    return Position{line, static_cast<int>(at), start + at};
  }
  return std::nullopt;
}

}  // namespace

Position node_position(fy_event* e, std::string_view text) {
  Position best;
  bool have = false;
  auto consider = [&](const Position& p) {
    if (!have || p.pos < best.pos) {
      best = p;
      have = true;
    }
  };
  for (fy_token* t : {anchor_token(e), tag_token(e)}) {
    if (const fy_mark* m = t != nullptr ? fy_token_start_mark(t) : nullptr) {
      consider({m->line, m->column, m->input_pos});
    }
  }
  const fy_mark* m = fy_event_start_mark(e);
  if (m == nullptr) {
    return best;
  }
  Position p{m->line, m->column, m->input_pos};
  if (e->type == FYET_SCALAR) {
    // The scalar's content starts after its quote or below its block indicator; the node
    // starts at that quote or indicator.
    switch (fy_token_scalar_style(e->scalar.value)) {
      case FYSS_SINGLE_QUOTED:
      case FYSS_DOUBLE_QUOTED:
        if (p.column > 0 && p.pos > 0) {
          p = {p.line, p.column - 1, p.pos - 1};
        }
        break;
      case FYSS_LITERAL:
      case FYSS_FOLDED:
        if (auto at = block_indicator(text, *m)) {
          p = *at;
        }
        break;
      default:
        break;
    }
  }
  consider(p);
  return best;
}

std::string scalar_value(fy_event* e, std::string_view text) {
  fy_token* value = e->scalar.value;
  if (fy_token_scalar_style(value) == FYSS_SINGLE_QUOTED) {
    // libfyaml 0.7 gives runs of two or more "''" wrong (and leaks the text it built for them).
    const fy_mark* start = fy_token_start_mark(value);
    const fy_mark* end = fy_token_end_mark(value);
    if (start != nullptr && end != nullptr && start->input_pos <= end->input_pos &&
        end->input_pos <= text.size()) {
      return single_quoted_value(text.substr(start->input_pos, end->input_pos - start->input_pos));
    }
  }
  return std::string(token_text(value));
}

bool is_plain_null(fy_event* e) {
  if (e->scalar.tag != nullptr || fy_token_scalar_style(e->scalar.value) != FYSS_PLAIN) {
    return false;
  }
  std::string_view v = token_text(e->scalar.value);
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

}  // namespace vt::yaml::detail
