/*
 * Starts the ingest, enrichment and STIX export jobs and, once per call of poll_workers, collects
 * whatever has finished. Each start function refuses a second run of its kind, then stores a
 * receiver that the matching poll empties through take. The polls turn outcomes into status text
 * and, after a successful ingest or enrichment, reload the lists from the database. The fade of
 * the export toast is computed here too, from elapsed time alone.
 */
#include "viewer/core/workers.hpp"

#include "viewer/core/db_access.hpp"
#include "viewer/core/overloaded.hpp"
#include "viewer/core/update_check.hpp"
#include "viewer/core/weekly_report.hpp"
#include "viewer/core/window_workers.hpp"

#include <fmt/format.h>

namespace vt::viewer {
namespace {

bool poll_ingest(ViewerApp& app) {
  auto got = take(app.ingest_rx);
  if (!got) {
    return false;
  }
  app.ingest_running = false;
  std::visit(Overloaded{[&](const TextResult& r) {
                          if (r.ok) {
                            reload_items(app);
                            reload_iocs(app);
                            app.status = r.text;  // replaces whatever the reloads wrote
                          } else {
                            app.status = fmt::format("Ingest failed: {}", r.text);
                          }
                        },
                        [&](Poll) { app.status = "Ingest worker disconnected"; }},
             *got);
  return true;
}

// One poll takes the enrichment's result and shows it.
bool poll_enrich_worker(ViewerApp& app) {
  auto got = take(app.enrich_rx);
  if (!got) {
    return false;
  }
  std::visit(Overloaded{[&](const TextResult& r) {
                          app.enrich_result = r;
                          if (r.ok) {
                            // The reload comes before the status line, so the worker's own text is
                            // what remains. A failed run skips the reload and keeps the list as it
                            // is.
                            reload_iocs(app);
                            app.status = r.text;
                          } else {
                            app.status = fmt::format("Enrich failed: {}", r.text);
                          }
                        },
                        [&](Poll) {
                          // start_enrich emptied enrich_result, so a worker that ends without
                          // sending finds it empty and a failure is stored in its place. A result
                          // already there is kept.
                          if (!app.enrich_result) {
                            app.enrich_result = TextResult::failure("Enrich worker disconnected");
                            app.status = "Enrich worker disconnected";
                          }
                        }},
             *got);
  app.enrich_running = false;
  app.enrich_started = false;
  return true;
}

bool poll_stix(ViewerApp& app) {
  auto got = take(app.stix_rx);
  if (!got) {
    return false;
  }
  app.stix_running = false;
  std::visit(Overloaded{[&](const StixExportResult& r) {
                          if (r.open_folder) {
                            // A folder that cannot be opened still leaves the success text.
                            (void)open_folder(app.services.desktop, *r.open_folder);
                          }
                          app.status = r.text.text;
                        },
                        [&](Poll) { app.status = "STIX export worker disconnected"; }},
             *got);
  return true;
}

}  // namespace

void start_ingest(ViewerApp& app) {
  if (app.ingest_running) {
    return;
  }
  app.ingest_running = true;
  app.ingest_rx = start_worker<TextResult>([run = app.services.ingest, db = app.db_path] { return run(db); });
}

void start_enrich(ViewerApp& app) {
  // The guard looks at the stored result and not at enrich_running: a started run counts as in
  // flight until enrich_result is filled.
  if (app.enrich_started && !app.enrich_result) {
    return;
  }
  app.enrich_running = true;
  app.enrich_started = true;
  app.enrich_result.reset();
  app.enrich_rx = start_worker<TextResult>([run = app.services.enrich, db = app.db_path] { return run(db); });
}

void start_stix_export(ViewerApp& app) {
  if (app.stix_running) {
    return;
  }
  app.stix_running = true;
  app.stix_rx =
      start_worker<StixExportResult>([run = app.services.export_stix, db = app.db_path] { return run(db); });
}

bool poll_workers(ViewerApp& app) {
  // The poll stands left of `||` in the lines below so that it runs even when `changed` is already
  // true; otherwise one finished job would hold back the others for a frame.
  bool changed = poll_ingest(app);
  changed = poll_enrich_worker(app) || changed;
  changed = poll_stix(app) || changed;
  changed = poll_weekly_report(app) || changed;
  changed = poll_update_check(app) || changed;
  changed = poll_window_workers(app) || changed;
  return changed;
}

std::optional<int> export_toast_alpha(std::chrono::steady_clock::duration elapsed) {
  // Whole microseconds, so 2.7 s gives exactly 165.
  const int64_t remaining =
      3'000'000 - std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  if (remaining <= 0) {
    return std::nullopt;
  }
  // The toast stays at 220 until 2.6 s have passed, when exactly 400'000 microseconds remain.
  if (remaining >= 400'000) {
    return 220;
  }
  // A linear fade over the last 0.4 s: at 2.9 s, 100'000 remain and 100'000 * 220 / 400'000 gives
  // 55. Integer division reaches 0 shortly before the end, so a returned alpha of 0 still means
  // not expired.
  return static_cast<int>(std::clamp<int64_t>(remaining * 220 / 400'000, 0, 255));
}

}  // namespace vt::viewer
