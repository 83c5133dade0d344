/*
 * Runs the stats, techniques and summary jobs on worker threads and moves their outcomes into
 * ViewerApp. A start function raises the running flag and stores a fresh receiver; the matching
 * poll takes the one outcome, lowers the flag and writes a result or an error. Arguments are
 * copied into the closure when the run starts, so later changes to ViewerApp reach only the next
 * run. The opening functions empty the old content first, because a run in progress writes nothing
 * until it ends.
 */
#include "viewer/core/window_workers.hpp"

#include "viewer/core/overloaded.hpp"
#include "viewer/core/workers.hpp"

namespace vt::viewer {
namespace {

bool poll_stats(ViewerApp& app) {
  auto got = take(app.stats_rx);
  if (!got) {
    return false;
  }
  app.stats_running = false;
  std::visit(Overloaded{[&](const TextResult& r) {
                          if (r.ok) {
                            app.stats_output = r.text;
                          } else {
                            app.stats_error = r.text;
                          }
                        },
                        [&](Poll) { app.stats_error = "Stats worker disconnected"; }},
             *got);
  return true;
}

bool poll_techniques(ViewerApp& app) {
  auto got = take(app.techniques_rx);
  if (!got) {
    return false;
  }
  app.techniques_running = false;
  // Cleared before the outcome is looked at, so a failure or a lost worker leaves no lines beside
  // the error.
  app.technique_lines.clear();
  std::visit(Overloaded{[&](TechniquesResult& r) {
                          if (app.techniques_item != r.item_id) {
                            return;
                          }
                          if (r.lines) {
                            app.technique_lines = std::move(r.lines).value();
                            app.techniques_error.reset();
                          } else {
                            app.techniques_error = r.lines.error().message();
                          }
                        },
                        [&](Poll) { app.techniques_error = "MITRE worker disconnected"; }},
             *got);
  return true;
}

bool poll_summary(ViewerApp& app) {
  auto got = take(app.summary_rx);
  if (!got) {
    return false;
  }
  app.summary_running = false;
  std::visit(Overloaded{[&](const SummaryResult& r) {
                          // An empty summary_item also compares unequal, so a result that arrives
                          // with no item selected is dropped.
                          if (app.summary_item != r.item_id) {
                            return;
                          }
                          if (r.text.ok) {
                            app.summary_text = r.text.text;
                          } else {
                            app.summary_error = r.text.text;
                          }
                        },
                        [&](Poll) {
                          // A disconnection carries no item id, so the id noted at the start of
                          // the run decides whether the error belongs to the item now shown.
                          if (app.summary_item == app.summary_run_item) {
                            app.summary_error = "Summary worker disconnected";
                          }
                        }},
             *got);
  return true;
}

}  // namespace

void start_stats_worker(ViewerApp& app) {
  if (app.stats_running) {
    return;
  }
  app.stats_running = true;
  app.stats_rx = start_worker<TextResult>([run = app.services.stats, days = app.stats_days,
                                           junk = app.stats_include_junk] { return run(days, junk); });
}

void refresh_stats(ViewerApp& app) {
  app.stats_output.clear();
  app.stats_error.reset();
  start_stats_worker(app);
}

void start_summary_worker(ViewerApp& app) {
  // The empty check must come first, since the second half dereferences summary_item. With a run
  // under way for item 7, a call for 7 returns here, while a call for 9 goes on and replaces the
  // receiver.
  if (!app.summary_item || (app.summary_running && app.summary_run_item == *app.summary_item)) {
    return;
  }
  const int64_t id = *app.summary_item;
  app.summary_running = true;
  app.summary_run_item = id;
  app.summary_rx = start_worker<SummaryResult>([run = app.services.summarize, id] {
    return SummaryResult{id, run(id)};
  });
}

void open_summary(ViewerApp& app, int64_t item_id) {
  app.summary_item = item_id;
  app.show_summary = true;
  app.summary_text.clear();
  app.summary_error.reset();
  start_summary_worker(app);
}

// If a run for this item is still under way, this only empties the window and that run's result
// fills it.
void regenerate_summary(ViewerApp& app) {
  app.summary_text.clear();
  app.summary_error.reset();
  start_summary_worker(app);
}

void open_techniques(ViewerApp& app, int64_t item_id) {
  app.techniques_item = item_id;
  app.techniques_running = true;
  app.techniques_error.reset();
  app.technique_lines.clear();
  app.show_techniques = true;
  app.techniques_rx = start_worker<TechniquesResult>([run = app.services.techniques, item_id] {
    return TechniquesResult{item_id, run(item_id)};
  });
}

void open_attack_flow(ViewerApp& app, int64_t item_id) {
  app.attack_flow_item = item_id;
  app.show_attack_flow = true;
}

bool poll_window_workers(ViewerApp& app) {
  // Each poll is called before the `||`, so a change seen earlier does not short-circuit the later
  // polls.
  bool changed = poll_stats(app);
  changed = poll_techniques(app) || changed;
  changed = poll_summary(app) || changed;
  return changed;
}

}  // namespace vt::viewer
