/*
 * Carries out what the user asked for by changing the viewer's state. `apply_intents` hands a
 * frame's requests one by one to `apply_intent`, which picks the branch for the intent's type:
 * simple requests set a field of `app`, the others call a function that loads data, starts work or
 * opens a window. Setters such as `SetSearchKeyword` and `SetStatsDays` only store a value, which
 * a later request puts to use. `item_window_intent` works the other way round and builds an intent
 * from a window's name.
 */
#include "viewer/core/intents.hpp"

#include "shared/console.hpp"
#include "viewer/core/db_access.hpp"
#include "viewer/core/overloaded.hpp"
#include "viewer/core/search.hpp"
#include "viewer/core/stats_run.hpp"
#include "viewer/core/weekly_report.hpp"
#include "viewer/core/window_workers.hpp"
#include "viewer/core/workers.hpp"

#include <algorithm>

namespace vt::viewer {

// `std::visit` needs a lambda for each alternative of `Intent`, and there is no catch-all here, so
// a new intent type without a branch fails to compile instead of being ignored.
void apply_intent(ViewerApp& app, const Intent& intent) {
  std::visit(Overloaded{
                 [&](const intent::SetView& i) {
                   app.view = i.view;
                   // The bookmarks page is a flag beside `view`, not a view of its own. Choosing a
                   // view must clear it, while `ShowBookmarks` leaves `view` alone, so closing the
                   // bookmarks leads back to the view chosen before.
                   app.show_bookmarks = false;
                 },
                 [&](const intent::ShowAbout&) { app.show_about = true; },
                 [&](const intent::CloseAbout&) { app.show_about = false; },
                 [&](const intent::ChooseTheme& i) {
                   // The name saved below is the one of the palette now in use, not the requested
                   // text, so the two agree even where the lookup gives a palette of another name.
                   app.palette = theme_by_name(i.name);
                   // A failed write keeps the theme for this run; the stored choice stays.
                   (void)save_theme_choice(app.db, app.palette.name);
                 },
                 [&](const intent::CheckForUpdates&) { start_update_check(app); },
                 [&](const intent::ToggleBookmark& i) { toggle_bookmark(app, i.item_id); },
                 [&](const intent::OpenLink& i) {
                   auto opened = open_url_in_browser(app.services.desktop, i.url);
                   if (!opened) {
                     err("Open failed: {} (url={})", opened.error().message(), i.url);
                   }
                 },
                 [&](const intent::CopyText& i) { app.clipboard_out = i.text; },
                 [&](const intent::Refresh&) {
                   // Refresh ends a search in whichever view it is pressed: keyword, results, flag
                   // and receiver go together, before the reload. The IOC and actor filters are
                   // left as they are.
                   app.search_keyword.clear();
                   app.search_results.clear();
                   app.search_active = false;
                   app.search_rx.reset();
                   // The last branch takes every view other than Items and IOCs, so a new
                   // `ViewMode` would reload the actors until it gets a branch here.
                   if (app.view == ViewMode::Items) {
                     reload_items(app);
                   } else if (app.view == ViewMode::IOCs) {
                     reload_iocs(app);
                   } else {
                     refresh_actors(app);
                   }
                 },
                 [&](const intent::StartIngest&) { start_ingest(app); },
                 [&](const intent::StartEnrich&) { start_enrich(app); },
                 [&](const intent::ExportStix&) { start_stix_export(app); },
                 [&](const intent::ShowStats&) {
                   app.show_stats = true;
                   refresh_stats(app);
                 },
                 [&](const intent::ShowWeekly&) {
                   app.show_weekly = true;
                   // The old text and error go before the worker starts, so the window does not
                   // show the previous report as if it were the new one.
                   app.weekly_text.clear();
                   app.weekly_error.reset();
                   start_weekly_report_worker(app);
                 },
                 [&](const intent::ShowBookmarks&) {
                   load_bookmarks(app);
                   app.show_bookmarks = true;
                 },
                 [&](const intent::SetItemLimit& i) {
                   // The limit is stored first because both calls below receive nothing but `app`.
                   // It governs search results and the plain list alike, so the query that filled
                   // the table is the one to run again.
                   app.item_limit = i.limit;
                   if (search_mode(app)) {
                     run_search(app);
                   } else {
                     reload_items(app);
                   }
                 },
                 [&](const intent::SetIocLimit& i) {
                   app.ioc_limit = i.limit;
                   reload_iocs(app);
                 },
                 [&](const intent::SetSearchKeyword& i) { app.search_keyword = i.text; },
                 [&](const intent::RunSearch&) { run_search(app); },
                 [&](const intent::SetIocFilter& i) { app.ioc_filter = i.text; },
                 [&](const intent::OpenLookup& i) { (void)open_url_in_browser(app.services.desktop, i.url); },
                 [&](const intent::RefreshBookmarks&) { load_bookmarks(app); },
                 [&](const intent::CloseBookmarks&) { app.show_bookmarks = false; },
                 [&](const intent::ViewSummary& i) { open_summary(app, i.item_id); },
                 [&](const intent::RegenerateSummary&) { regenerate_summary(app); },
                 [&](const intent::CloseSummary&) { app.show_summary = false; },
                 [&](const intent::ShowTechniques& i) { open_techniques(app, i.item_id); },
                 [&](const intent::CloseTechniques&) { app.show_techniques = false; },
                 [&](const intent::ShowAttackFlow& i) { open_attack_flow(app, i.item_id); },
                 [&](const intent::CloseAttackFlow&) { app.show_attack_flow = false; },
                 [&](const intent::SetStatsDays& i) {
                   // Keeps the range between the two constants whatever number comes in. Nothing
                   // is recomputed here; the new range waits for the next `RefreshStats` or
                   // `ShowStats`.
                   app.stats_days = std::clamp(i.days, k_stats_min_days, k_stats_max_days);
                 },
                 [&](const intent::SetStatsIncludeJunk& i) { app.stats_include_junk = i.include; },
                 [&](const intent::RefreshStats&) { refresh_stats(app); },
                 [&](const intent::CloseStats&) { app.show_stats = false; },
                 [&](const intent::RegenerateWeekly&) {
                   app.weekly_text.clear();
                   app.weekly_error.reset();
                   start_weekly_report_worker(app);
                 },
                 [&](const intent::ExportWeekly&) { export_weekly_report(app); },
                 [&](const intent::CloseWeekly&) { app.show_weekly = false; },
                 [&](const intent::ExportRules& i) { export_rules(app, i.kind); },
                 [&](const intent::SelectActor& i) { select_actor_row(app, i.actor_id); },
                 [&](const intent::SetActorFilter& i) { app.actor_filter = i.text; },
                 [&](const intent::DownloadUpdate&) { download_update(app); },
                 [&](const intent::CloseUpdateWindows&) {
                   // One intent closes all three outcome windows, so the sender need not know
                   // which of them is open.
                   app.show_update_available = false;
                   app.show_no_updates = false;
                   app.show_update_failed = false;
                 },
             },
             intent);
}

// Names are compared exactly, so "Summary" yields nothing. The item id is passed on unchecked.
std::optional<Intent> item_window_intent(std::string_view window, int64_t item_id) {
  if (window == "summary") {
    return intent::ViewSummary{item_id};
  }
  if (window == "techniques") {
    return intent::ShowTechniques{item_id};
  }
  if (window == "attack-flow") {
    return intent::ShowAttackFlow{item_id};
  }
  return std::nullopt;
}

// Order matters, as each intent sees the state the earlier ones left: with `SetSearchKeyword`
// pushed before `RunSearch` in the same frame, the new keyword is already stored when the search
// starts.
void apply_intents(ViewerApp& app, const Intents& intents) {
  for (const Intent& i : intents) {
    apply_intent(app, i);
  }
}

}  // namespace vt::viewer
