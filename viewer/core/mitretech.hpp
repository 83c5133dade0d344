#pragma once

// The "MITRE Techniques" worker: `vorne-ti update-techniques ID` adds the item's techniques to
// `item_techniques`, then the worker reads that table back on a connection of its own; when it
// yields nothing, technique ids are taken from the child's standard output instead.

#include "shared/result.hpp"
#include "viewer/core/console_runs.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

// The one line of a run that found nothing.
inline constexpr std::string_view k_no_techniques_found = "No techniques found";

// The count the window shows: the number of lines, 0 for the single "No techniques found".
size_t technique_count(const std::vector<std::string>& lines);

// A techniques result and the item it belongs to: the lines, or the error text.
struct TechniquesResult {
  int64_t item_id = 0;
  Result<std::vector<std::string>> lines = std::vector<std::string>();
};

// "T1059 Command and Scripting Interpreter" per row of `item_techniques` for the item, by
// technique id; the id alone when the name is blank. A row whose columns are not text is
// skipped. The error is "could not open DB '{}': {}", "DB prepare failed: {}" or "DB query_map
// error: {}".
Result<std::vector<std::string>> read_technique_lines(const std::filesystem::path& db_path, int64_t item_id);

// The technique ids in a child's standard output: per line, the first "T1234" or "T1234.001"
// followed by a word boundary, with the rest of the line after it.
std::vector<std::string> technique_lines_from_output(std::string_view out);

// Runs update-techniques for the item. The lines from the database, else from the output, else
// the single line "No techniques found"; an error text when the run failed, or when the table
// could not be read and the output names no technique either.
Result<std::vector<std::string>> run_update_techniques(int64_t item_id,
                                                       const ConsoleEnv& ce = ConsoleEnv::system());

}  // namespace vt::viewer
