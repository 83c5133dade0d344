#pragma once

// The strict column readers live in shared/ (the console's exports use them too).
#include "shared/strict_columns.hpp"

namespace vt::viewer {

using db::int_column;
using db::optional_int_column;
using db::optional_text_column;
using db::text_column;

}  // namespace vt::viewer
