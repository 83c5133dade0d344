/*
 * Exports the stored rules of one kind as separate files plus a bundle. The path runs from
 * export_rules, which opens a connection and fixes the target folder, to export_rule_files, which
 * turns each database row into a unique file name, a file and a bundle section. A constant record
 * per kind supplies every difference in names, extensions and separators, so the export code has
 * no branches by kind. Errors travel back as results and become status text only in export_rules.
 */
#include "viewer/core/rule_export.hpp"

#include "shared/fileio.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/strict_columns.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

namespace vt::viewer {
namespace {

// The fixed order matters: duplicate suffixes, numbers for nameless rules and the bundle's
// sequence all follow row order.
constexpr const char* k_rules_of_kind =
    "SELECT name, content FROM artifacts WHERE kind = ?1 ORDER BY item_id ASC, id ASC";

// The initialisers are positional and all string views, so two swapped values would still compile.
constexpr RuleKindInfo k_yara{
    "YARA", "yara", ".yar", "rule_", "yara_rule", "yara_bundle.yar", "", "\n\n/* ---- next rule ---- */\n\n",
    "yar",  ""};
// The leading "---" makes each rule its own YAML document; the trailing newline keeps the next
// marker on a fresh line when the content lacks one.
constexpr RuleKindInfo k_sigma{"SIGMA", "sigma", ".yml", "sigma_rule_", "sigma_rule", "sigma_bundle.yml",
                               "---\n", "\n",    "yml",  "yaml"};
constexpr RuleKindInfo k_snort{"SNORT",      "snort",
                               ".rules",     "rule_",
                               "snort_rule", "snort_bundle.rules",
                               "",           "\n\n# ---- next rule ----\n\n",
                               "rules",      ""};

// Accepts ASCII only, which is what makes the caller's narrowing cast to char lossless.
bool kept_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// File names already taken in one export. Counting on from the last number a stem reached
// keeps many rules of one name from retrying every number before it; names are never
// released, so the first free name found is the same.
class UsedNames {
 public:
  // Claiming "a" three times gives "a", "a_1", "a_2". A suffixed name that a rule already holds by
  // itself is skipped.
  std::string claim(const std::string& stem) {
    std::string name = stem;
    if (m_used.contains(name)) {
      uint64_t& n = m_next[stem];
      n = std::max<uint64_t>(n, 1);
      while (m_used.contains(name = fmt::format("{}_{}", stem, n))) {
        ++n;
      }
      // Moves past the number just used, so the next claim of this stem starts there.
      ++n;
    }
    m_used.insert(name);
    return name;
  }

 private:
  std::unordered_set<std::string> m_used;
  std::unordered_map<std::string, uint64_t> m_next;
};

Result<void> make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return fileio::os_error(ec.value());
  }
  return ok();
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  fileio::OutputFile out = TRY(fileio::OutputFile::create(path));
  TRY(out.write(bytes));
  // Returns the result of closing, so a failure at that point also reaches the caller.
  return out.close();
}

// Rule files in the subfolder with a counted extension; unreadable entries are skipped.
size_t count_rule_files(const std::filesystem::path& dir, const RuleKindInfo& info) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    // The length test comes first because substr(1) throws on the empty extension of a file
    // without one.
    if (ext.size() > 1 && (ext.substr(1) == info.counted_ext ||
                           (!info.counted_ext_2.empty() && ext.substr(1) == info.counted_ext_2))) {
      ++n;
    }
  }
  return n;
}

}  // namespace

const RuleKindInfo& rule_kind_info(RuleKind kind) {
  switch (kind) {
    case RuleKind::sigma:
      return k_sigma;
    case RuleKind::snort:
      return k_snort;
    case RuleKind::yara:
      break;
  }
  return k_yara;
}

std::string sanitize_rule_name(std::string_view name, std::string_view fallback) {
  const std::string_view capped = text::take_chars(name, k_max_rule_stem_chars);
  std::string out;
  out.reserve(capped.size());
  for (size_t pos = 0; pos < capped.size();) {
    // decode_at advances pos, so a multi-byte character becomes a single "_".
    const char32_t c = text::decode_at(capped, pos);
    out += kept_char(c) ? static_cast<char>(c) : '_';
  }
  // Also true for an empty name, so that gets the fallback too.
  if (out.find_first_not_of('_') == std::string::npos) {
    return std::string(fallback);
  }
  return out;
}

Result<std::filesystem::path> export_rule_files(db::Database& db, const std::filesystem::path& folder,
                                                RuleKind kind) {
  const RuleKindInfo& info = rule_kind_info(kind);
  const std::filesystem::path rules_dir = folder / info.kind;
  TRY(make_folder(folder));
  TRY(make_folder(rules_dir));
  db::Statement st = TRY(db.prepare(k_rules_of_kind));
  st.bind(1, info.kind);
  UsedNames used;
  std::string bundle;
  size_t written = 0;
  while (TRY(st.step())) {
    const std::optional<std::string> name = TRY(optional_text_column(st, 0));
    const std::string content = TRY(text_column(st, 1));
    // The number counts all rules written so far, not just nameless ones: a NULL name in the third
    // row gives base number 2. An empty name is not NULL and takes the fallback stem instead.
    const std::string base = name ? *name : fmt::format("{}{}", info.null_name_base, written);
    const std::string file_name = used.claim(sanitize_rule_name(base, info.fallback_stem));
    // Appended as text because stems may contain dots: "a.b" becomes "a.b.yar", where replacing
    // the extension would lose ".b".
    const std::filesystem::path file = rules_dir / (file_name + std::string(info.extension));
    if (auto r = write_file(file, content); !r) {
      // Stops at the first failure: earlier rule files stay on disk and no bundle is written.
      return std::move(r).error().context(fmt::format("write {}", paths::path_text(file)));
    }
    bundle += info.bundle_before;
    bundle += content;
    bundle += info.bundle_after;
    ++written;
  }
  const std::filesystem::path bundle_path = folder / info.bundle_file;
  // Runs even when no row matched, leaving an empty bundle.
  TRY(write_file(bundle_path, bundle));
  return bundle_path;
}

std::filesystem::path rule_export_folder(RuleKind kind, Timestamp now) {
  // Without the floor to whole seconds, %S would also print the clock's fractional digits.
  const std::string stamp = date::format("%Y%m%d_%H%M%S", std::chrono::floor<std::chrono::seconds>(now));
  return std::filesystem::path("exports") / fmt::format("{}_{}", rule_kind_info(kind).kind, stamp);
}

void export_rules(ViewerApp& app, RuleKind kind) {
  const RuleKindInfo& info = rule_kind_info(kind);
  auto db = db::Database::open(app.db_path.native());
  if (!db) {
    app.status = fmt::format("{} export failed: DB open error: {}", info.label, db.error().message());
    return;
  }
  const std::filesystem::path folder = rule_export_folder(kind, app.services.now());
  if (auto bundle = export_rule_files(*db, folder, kind); !bundle) {
    app.status = fmt::format("{} export failed: {}", info.label, bundle.error().message());
    return;
  }
  // A folder that cannot be shown still leaves the success text.
  (void)open_folder(app.services.desktop, folder);
  // The count comes from the subfolder on disk; the bundle sits one level up and is not included.
  app.status = fmt::format("\xE2\x9C\x94 {} export completed ({} rules) : {}", info.label,
                           count_rule_files(folder / info.kind, info), paths::path_text(folder));
}

}  // namespace vt::viewer
