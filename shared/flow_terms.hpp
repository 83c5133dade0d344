#pragma once

#include <string_view>

namespace vt::flow_terms {

// True for the 27 broad attack-flow terms ("c2", "rat", "payload", "command and control", ...),
// compared lower-cased. The console's flow builder keeps them out of a step's title and detail;
// the viewer keeps them out of a card's "Matched:" line. One list for both programs.
bool is_generic_flow_term(std::string_view term);

}  // namespace vt::flow_terms
