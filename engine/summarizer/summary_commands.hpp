#pragma once

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <string>

namespace vt::summarizer {

// `summarize-batch`: fills missing summaries on the command connection and prints
// "[summaries] updated N items".
Result<void> cmd_summarize_batch(db::Database& db);

// `summarize-one`: summarizes one item on a connection of its own, the way its URL's site
// needs, and prints "[summaries] item ID summarized.". An empty new summary leaves the stored
// one as it was. An unknown id is the "no rows" error; nothing is written then.
Result<void> cmd_summarize_one(const std::string& db_path, int64_t id);

}  // namespace vt::summarizer
