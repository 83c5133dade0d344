#pragma once

#include "shared/time.hpp"
#include "viewer/core/console_runs.hpp"
#include "viewer/core/desktop.hpp"
#include "viewer/core/ioc_links.hpp"
#include "viewer/core/mitretech.hpp"
#include "viewer/core/ref_intel_ui.hpp"
#include "viewer/core/stats_run.hpp"
#include "viewer/core/summary.hpp"
#include "viewer/core/update_check.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace vt::viewer {

// Everything by which the viewer's actions reach outside its own state. Production values by
// default; tests replace members with recorders or fakes. The console runs are called on
// worker threads with their own copies of these functions.
struct ViewerServices {
  DesktopServices desktop;
  // Where the IOC lookup links point (VORNE_TI_VT_WEB_BASE).
  std::string vt_web_base = std::string(k_vt_web_base);
  // The viewer's clock: report dates, export stamps and file names (the test hook can fix it).
  std::function<Timestamp()> now = utc_now;
  // The update host (VORNE_TI_UPDATE_URL) and the ATT&CK pages (VORNE_TI_ATTACK_WEB_BASE).
  std::string update_base = std::string(k_update_base);
  std::string attack_web_base = std::string(k_attack_web_base);
  std::function<TextResult(const std::filesystem::path&)> ingest = [](const std::filesystem::path& db) {
    return run_ingest_yesterday(db);
  };
  std::function<TextResult(const std::filesystem::path&)> enrich = [](const std::filesystem::path& db) {
    return run_enrich_iocs(db);
  };
  std::function<StixExportResult(const std::filesystem::path&)> export_stix =
      [](const std::filesystem::path& db) { return run_export_stix(db); };
  // The item windows' and the statistics' console runs.
  std::function<TextResult(int days, bool include_junk)> stats = [](int days, bool include_junk) {
    return run_stats(days, include_junk);
  };
  std::function<TextResult(int64_t item_id)> summarize = [](int64_t id) { return run_summarize_one(id); };
  std::function<Result<std::vector<std::string>>(int64_t item_id)> techniques = [](int64_t id) {
    return run_update_techniques(id);
  };
};

}  // namespace vt::viewer
