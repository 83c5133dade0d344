#pragma once

// The viewer's whole state. Built on the main thread before the window opens, then owned by
// the frame loop and touched only on the UI thread. Pages read it as `const ViewerApp&` and
// return intents (viewer/core/intents.hpp); `apply_intents` and the worker polls are the only
// writers. Worker threads get copies of what they need, never this record.

#include "shared/db.hpp"
#include "viewer/core/channel.hpp"
#include "viewer/core/mitretech.hpp"
#include "viewer/core/ref_intel_ui.hpp"
#include "viewer/core/rows.hpp"
#include "viewer/core/search.hpp"
#include "viewer/core/services.hpp"
#include "viewer/core/summary.hpp"
#include "viewer/core/themes.hpp"
#include "viewer/core/update_check.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt::viewer {

// The viewer's version, shared by the About window and the update check.
inline constexpr std::string_view k_viewer_version = "1.4.3";

enum class ViewMode { Items, IOCs, Actors };

struct AboutInfo {
  std::string company;
  std::string copyright;
  std::string version;
  std::string contact;
};

AboutInfo build_about_info();

struct ExportToast {
  std::string text;
  std::chrono::steady_clock::time_point start;
};

struct ViewerApp {
  // Database and view
  db::Database db;
  std::filesystem::path db_path;
  ViewMode view = ViewMode::Items;
  bool show_bookmarks = false;
  bool search_active = false;
  std::optional<std::string> status;
  ThemePalette palette = theme_legacy_dark();
  bool first_frame_done = false;

  // Lists
  std::vector<UiItemRow> items;
  int64_t item_limit = 50;
  int64_t item_total = 0;
  std::vector<UiIocRow> iocs;
  int64_t ioc_limit = 100;
  std::string ioc_filter;
  std::optional<std::string> ioc_message;
  std::vector<UiItemRow> bookmarks;
  std::string search_keyword;
  std::vector<UiSearchRow> search_results;

  // Item windows: each opened for one item (the items table, or the test hook).
  std::optional<int64_t> summary_item;
  bool show_summary = false;
  bool summary_running = false;
  int64_t summary_run_item = 0;  // the item of the summary run under way
  std::string summary_text;
  std::optional<std::string> summary_error;
  std::optional<int64_t> techniques_item;
  bool show_techniques = false;
  bool techniques_running = false;
  std::vector<std::string> technique_lines;
  std::optional<std::string> techniques_error;
  std::optional<int64_t> attack_flow_item;
  bool show_attack_flow = false;

  // Toolbar actions
  bool ingest_running = false;
  bool enrich_running = false;
  bool enrich_started = false;
  std::optional<TextResult> enrich_result;
  bool stix_running = false;  // the STIX export runs on a worker too; draws "Exporting STIX…"
  bool show_stats = false;
  bool stats_running = false;
  int32_t stats_days = 14;
  bool stats_include_junk = false;
  std::string stats_output;
  std::optional<std::string> stats_error;
  bool show_weekly = false;
  bool weekly_running = false;
  std::string weekly_text;
  std::optional<std::string> weekly_error;
  std::optional<ExportToast> export_toast;

  // Actors page
  std::vector<UiActor> actors;
  std::string actor_filter;
  std::optional<int64_t> selected_actor_id;
  std::optional<UiActorDetail> actor_detail;
  std::optional<std::string> actor_message;

  // Update check
  bool update_check_running = false;
  std::optional<std::string> update_message;
  bool show_update_available = false;
  bool show_no_updates = false;
  bool show_update_failed = false;
  std::optional<UpdateInfo> latest_update;

  // About
  AboutInfo about = build_about_info();
  bool show_about = false;

  // Worker channels: present while a request of that kind is open.
  std::optional<Receiver<TextResult>> ingest_rx;
  std::optional<Receiver<TextResult>> enrich_rx;
  std::optional<Receiver<StixExportResult>> stix_rx;
  std::optional<Receiver<TextResult>> weekly_rx;
  std::optional<Receiver<UpdateMessage>> update_rx;
  std::optional<Receiver<SearchOutcome>> search_rx;
  std::optional<Receiver<TextResult>> stats_rx;
  std::optional<Receiver<SummaryResult>> summary_rx;
  std::optional<Receiver<TechniquesResult>> techniques_rx;

  // The last text a "Copy" asked for this frame; the window layer puts it on the clipboard.
  std::optional<std::string> clipboard_out;

  // How work leaves the viewer: console runs, browser and folder launches. Tests replace them.
  ViewerServices services;

  // True while any worker is open, so the frame loop keeps drawing (spinners, polls).
  bool work_in_flight() const {
    return ingest_rx || enrich_rx || stix_rx || search_rx || weekly_rx || update_rx || stats_rx ||
           summary_rx || techniques_rx;
  }
};

}  // namespace vt::viewer
