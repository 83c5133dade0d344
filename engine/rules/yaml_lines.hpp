#pragma once

// Line facts for finding where the YAML that an article quotes ends and its prose begins, and
// for judging a detection window's root keys before the YAML reader runs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::rules {

// How a line begins, read as a line of block YAML.
enum class LineShape : uint8_t {
  blank,      // white space only
  comment,    // "#" after the indentation
  list_item,  // "-" alone or followed by white space
  key,        // a plain key without white space inside it, then ":" and white space or the end
  other,      // anything else: prose, quoted or tagged keys, flow collections, document markers
};

struct LineFacts {
  LineShape shape = LineShape::blank;
  uint32_t indent = 0;   // leading spaces; a line indented with any other white space is `other`
  std::string_view key;  // the key of a `key` line
};

LineFacts line_facts(std::string_view line);

// Whether a line ends the YAML run before it: a document marker line ("---" or "..."), or a
// line that follows a blank line (or starts the text), starts at column 0 and is neither a
// key line, a list item nor a comment, so a prose paragraph.
bool is_yaml_boundary(std::string_view line, const LineFacts& facts, bool after_blank);

// The text with the indentation all its non-blank lines share (spaces) removed from each line.
// YAML quoted with every line indented means the same at column 0, and only there does it
// survive normalization, which takes the first line's indentation away.
std::string dedent(std::string_view text);

// Whether the lines [begin, end) could be one YAML document whose root mapping has exactly
// one "detection" key and a "title" or "logsource" key, none of them twice. False only when
// the strict reader would certainly refuse them as a Sigma rule: when the first content line
// is a plain key at indent c, the root's keys are exactly the key lines at indent c (a
// block scalar, a flow collection or a quoted scalar must indent its further lines deeper).
// A line at that indent that is not a plain key or a list item leaves the answer to the
// reader (true).
bool may_have_sigma_root(const std::vector<LineFacts>& facts, size_t begin, size_t end);

}  // namespace vt::rules
