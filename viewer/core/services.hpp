#pragma once

#include "viewer/core/console_runs.hpp"
#include "viewer/core/desktop.hpp"

#include <filesystem>
#include <functional>

namespace vt::viewer {

// Everything by which the viewer's actions reach outside its own state. Production values by
// default; tests replace members with recorders or fakes. The console runs are called on
// worker threads with their own copies of these functions.
struct ViewerServices {
  DesktopServices desktop;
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
