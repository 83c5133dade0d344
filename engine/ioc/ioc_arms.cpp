/*
 * Runs the two commands that attach indicators to a stored item. Both build text for
 * parse_ioc_lines, pass the recognised lines to insert_item_iocs and print the outcome. A missing
 * item id or input with nothing recognised ends in a message and ok(), while read, UTF-8 and
 * database failures come back as errors.
 */
#include "engine/ioc/ioc_arms.hpp"

#include "engine/ioc/import.hpp"
#include "shared/console.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

namespace vt::ioc {

Result<void> run_ioc_add(db::Database& db, const std::string& ioc, const std::optional<std::string>& type,
                         std::optional<int64_t> item_id) {
  if (!item_id) {
    err_line("--item-id is required for IocAdd");
    return ok();
  }
  std::string line = type ? fmt::format("{}, {}", ioc, *type) : ioc;
  std::vector<ParsedIoc> parsed = parse_ioc_lines(line);
  if (parsed.empty()) {
    err_line("No valid IOC found in input.");
    return ok();
  }
  size_t inserted = TRY(insert_item_iocs(db, *item_id, parsed));
  err("Inserted {} IOC(s) for item_id={}", inserted, *item_id);
  return ok();
}

Result<void> run_ioc_import(db::Database& db, const std::string& file, std::optional<int64_t> item_id) {
  if (!item_id) {
    err_line("--item-id is required for IocImport");
    return ok();
  }
  std::string content = TRY(paths::read_file(file));
  if (!text::is_valid_utf8(content)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::io);
  }
  std::vector<ParsedIoc> parsed = parse_ioc_lines(content);
  if (parsed.empty()) {
    err("No valid IOCs found in file {}", file);
    return ok();
  }
  // This can be less than parsed.size(), because only new rows are counted.
  size_t inserted = TRY(insert_item_iocs(db, *item_id, parsed));
  err("Inserted {} IOC(s) from {} for item_id={}", inserted, file, *item_id);
  return ok();
}

}  // namespace vt::ioc
