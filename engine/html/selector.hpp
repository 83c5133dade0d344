#pragma once

#include "engine/html/document.hpp"
#include "shared/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vt::html {

// A CSS selector list: comma-separated complex selectors made of compound selectors (type or
// "*", ".class", "#id", "[a]", "[a=v]", "[a~=v]", "[a^=v]", "[a$=v]", "[a*=v]"; values bare or
// quoted) joined by the descendant (blank) and child (">") combinators.
class Selector {
 public:
  // Parses a selector list; the error names what could not be read and where.
  static Result<Selector> parse(std::string_view text);
  // For the program's own fixed selectors: aborts on one that does not parse. Keep it in a
  // function-local static.
  static Selector fixed(std::string_view text);

  // True when the element matches at least one selector of the list.
  bool matches(Element element) const;

 private:
  enum class AttrOp { exists, equals, includes, prefix, suffix, contains };
  struct AttrTest {
    std::string name;  // lower case
    AttrOp op = AttrOp::exists;
    std::string value;
  };
  struct Compound {
    std::string type;  // lower case; empty for "*" or none
    int tag = -1;      // gumbo's tag number for a known type
    std::vector<std::string> classes;
    std::vector<std::string> ids;
    std::vector<AttrTest> attrs;
    bool child_of_previous = false;  // combinator before this compound is ">"
  };
  struct Complex {
    std::vector<Compound> parts;  // left to right
  };

  static bool compound_matches(const Compound& c, const GumboInternalNode* node);
  static bool complex_matches(const Complex& cx, size_t index, const GumboInternalNode* node);

  std::vector<Complex> m_list;
};

}  // namespace vt::html
