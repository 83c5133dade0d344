#pragma once

// The artifact commands: attach one artifact to an item (add-artifact), list an item's
// artifacts (list-artifacts), export the artifacts of one kind as NDJSON (export-artifacts).

#include "shared/db.hpp"
#include "shared/result.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::rules {

// The context put on a file that add-artifact cannot read: "reading file {path}".
std::string reading_file_context(const std::string& path);

// Stores one artifact of `kind` (one of the seven kinds) under the item whose item_url is
// `item_url`: the file's text when a file is given, else the inline content. The name is the
// kind when `name` is empty. Errors, with nothing stored: an unknown kind, no such item (the
// no-rows error, before any file is read), a file that cannot be read or is not UTF-8
// ("reading file {}" over the cause), and blank content. A repeat of a stored artifact is a
// no-op that succeeds.
Result<void> add_item_artifact(db::Database& db, const std::string& item_url, const std::string& kind,
                               const std::string& name, const std::optional<std::string>& file,
                               const std::optional<std::string>& content);

// Prints "Artifacts for {url}", then " - {kind}: {name} ({bytes} bytes)" per artifact of the
// item, by kind and then name. A URL with no item prints the heading alone.
Result<void> list_item_artifacts(db::Database& db, const std::string& item_url);

// Writes the artifacts of `kind` (one of the seven kinds), newest items first, as one compact
// JSON object per line (content, item_url, kind, name, published_at, source, title) to `out`,
// replacing the file (the folder is not created). `days` of 1 or more keeps the items of the
// last so many days; junk items only with `include_junk`; at most `limit` rows (negative: all).
// On an error after the file was created it keeps the records written before.
Result<void> export_artifacts_ndjson(db::Database& db, const std::string& kind, const std::string& out,
                                     int64_t days, bool include_junk, int64_t limit);

}  // namespace vt::rules
