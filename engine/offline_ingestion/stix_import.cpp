/*
 * Turns a STIX bundle file into one stored item with iocs and tags, all inside a single
 * transaction. The bundle is read and checked before the item is stored, and the item comes before
 * its iocs and tags because they need its id. Indicators write their iocs while the objects are
 * walked; the other objects add tag candidates to a list that is linked in one pass at the end. An
 * error at any step returns before the commit.
 */
#include "engine/offline_ingestion/bundle_reader.hpp"
#include "engine/offline_ingestion/import_rows.hpp"
#include "engine/offline_ingestion/offline_ingestion.hpp"
#include "engine/stix/pattern_iocs.hpp"
#include "engine/store/tags.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <set>
#include <utility>
#include <vector>

namespace vt::offline_ingestion {
namespace {

// A tag waiting to be linked. The list may hold the same pair many times, since link_tags drops
// the repeats.
struct TagCandidate {
  std::string kind;
  std::string name;
};

std::string trimmed(std::string_view s) {
  return std::string(text::trim_ws(s));
}

// The tag candidates of one object that is not an indicator, in the order found; a CVE id
// named by a vulnerability is also stored as a "cve" ioc.
Result<void> collect_tags(db::Database& db, const BundleObject& object, int64_t item_id,
                          const std::string& now, std::vector<TagCandidate>& tags) {
  const std::string& type = object.type;
  // Handled before the name test because the tag is the ATT&CK id, so an attack pattern without a
  // name still gives one.
  if (type == "attack-pattern") {
    if (object.external_references) {
      for (const ExternalReference& ref : *object.external_references) {
        // With source "MITRE-ATTACK", the id "T1059" becomes a tag and "S0002" does not: the
        // source is compared without case, the 'T' with it.
        if (text::iequals_ascii(ref.source_name, "mitre-attack") && ref.external_id.starts_with('T')) {
          tags.push_back({"custom", ref.external_id});
        }
      }
    }
    return ok();
  }
  if (!object.name) {
    return ok();
  }
  const std::string& name = *object.name;
  if (type == "malware") {
    tags.push_back({"malware", trimmed(name)});
  } else if (type == "intrusion-set") {
    tags.push_back({"actor", trimmed(name)});
  } else if (type == "tool") {
    // The prefix keeps tools, campaigns and other vulnerabilities apart within the shared "custom"
    // kind.
    tags.push_back({"custom", "tool:" + trimmed(name)});
  } else if (type == "campaign") {
    tags.push_back({"custom", "campaign:" + trimmed(name)});
  } else if (type == "vulnerability") {
    // The test is made on the name as written: a leading blank makes it no CVE id.
    if (text::ascii_upper(name.substr(0, 4)) == "CVE-") {
      tags.push_back({"cve", trimmed(name)});
      // Not counted in iocs_inserted, which covers indicator patterns only.
      TRY(insert_cve_ioc(db, item_id, trimmed(name), now));
    } else {
      tags.push_back({"custom", "vuln:" + trimmed(name)});
    }
  }
  return ok();
}

// Links each distinct (kind, name) once, in the order first found; a tag stored already keeps
// its kind. Returns the number of new links.
Result<uint64_t> link_tags(db::Database& db, int64_t item_id, const std::vector<TagCandidate>& candidates) {
  std::set<std::pair<std::string, std::string>> seen;
  uint64_t linked = 0;
  for (const TagCandidate& c : candidates) {
    std::string kind = trimmed(c.kind);
    std::string name = trimmed(c.name);
    // The pair enters the set only when both texts are non-empty, and a pair met before ends here.
    if (kind.empty() || name.empty() || !seen.emplace(kind, name).second) {
      continue;
    }
    linked += TRY(store::link_item_tag(db, item_id, name, kind)) ? 1 : 0;
  }
  return linked;
}

Result<StixImportStats> import_in_transaction(db::Database& db, const std::filesystem::path& path,
                                              const std::string& source, const std::string& source_url,
                                              const std::string& now) {
  const std::string shown_path = paths::path_text(path);
  StixBundle bundle;
  {
    // The file text goes before the rows are written; only the kept members stay.
    const std::string text = TRY_CTX(paths::read_text_file(path), "read STIX file: {}", shown_path);
    bundle = TRY_CTX(read_stix_bundle(text), "parse STIX JSON");
  }
  if (bundle.type != "bundle") {
    return make_error("Not a STIX bundle (type != bundle)");
  }
  const std::string bundle_id = bundle.id ? *bundle.id : "bundle:" + shown_path;
  const std::string file_name = path_file_name(path).value_or("bundle.json");
  const ImportItem item{
      source, source_url, "stix://bundle/" + sanitize_identifier(bundle_id), "STIX Import: " + file_name,
      fmt::format("Imported STIX bundle.\n\nbundle_id: {}\nfile: {}\n", bundle_id, shown_path)};

  StixImportStats stats;
  stats.item_id = TRY(store_import_item(db, item, now));
  std::vector<TagCandidate> tags;
  for (const BundleObject& object : bundle.objects) {
    if (object.type != "indicator") {
      TRY(collect_tags(db, object, stats.item_id, now, tags));
      continue;
    }
    // Counted before the pattern test, so an indicator without a pattern is seen but adds no ioc.
    ++stats.indicators_seen;
    if (!object.pattern) {
      continue;
    }
    for (const stix::PatternIoc& ioc : stix::pattern_iocs(*object.pattern)) {
      stats.iocs_inserted += TRY(insert_import_ioc(db, stats.item_id, ioc.type, ioc.value, now)) ? 1 : 0;
    }
  }
  // Linked after the loop so that one set catches repeats across all objects.
  stats.tags_linked = TRY(link_tags(db, stats.item_id, tags));
  return stats;
}

}  // namespace

Result<StixImportStats> import_stix_bundle(db::Database& db, const std::filesystem::path& path,
                                           const std::string& source, const std::string& source_url,
                                           const std::string& now) {
  // A deferred transaction takes no database lock at its start, so reading and parsing the file do
  // not hold up other writers.
  auto tx = TRY(db::Transaction::begin(db, db::Transaction::Mode::deferred));
  const StixImportStats stats = TRY(import_in_transaction(db, path, source, source_url, now));
  TRY(tx.commit());
  return stats;
}

}  // namespace vt::offline_ingestion
