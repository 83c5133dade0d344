#pragma once

#include "viewer/core/console_runs.hpp"
#include "viewer/core/desktop.hpp"
#include "viewer/core/ioc_links.hpp"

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
  std::function<TextResult(const std::filesystem::path&)> ingest = [](const std::filesystem::path& db) {
    return run_ingest_yesterday(db);
  };
  std::function<TextResult(const std::filesystem::path&)> enrich = [](const std::filesystem::path& db) {
    return run_enrich_iocs(db);
  };
  std::function<StixExportResult(const std::filesystem::path&)> export_stix =
      [](const std::filesystem::path& db) { return run_export_stix(db); };
};

}  // namespace vt::viewer
