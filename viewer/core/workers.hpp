#pragma once

// Long actions on worker threads. Starting one copies what it needs out of ViewerApp, makes a
// new one-shot channel, keeps the receiver in ViewerApp and starts a detached thread that runs
// the action and sends its one result. The frame loop polls every receiver once per frame
// without waiting (`poll_workers`). A new kind of work adds a receiver and running flag to
// ViewerApp, a start function built on `start_worker`, and a branch in `poll_workers`.

#include "viewer/core/app_state.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <variant>

namespace vt::viewer {

// Starts `work` on a detached thread and returns the receiver of its one result. A body that
// throws ends without sending, which the frame sees as a disconnected channel.
template <typename T>
Receiver<T> start_worker(std::function<T()> work) {
  auto [tx, rx] = make_channel<T>();
  std::thread([tx = std::move(tx), work = std::move(work)]() mutable {
    try {
      tx.send(work());
    } catch (...) {
      // Nothing is sent: the receiver sees the sender gone.
    }
  }).detach();
  return std::move(rx);
}

// The outcome of one poll: nothing (no receiver, or no message yet), a message, or disconnected.
// On a message or a disconnection the receiver is dropped.
template <typename T>
std::optional<std::variant<T, Poll>> take(std::optional<Receiver<T>>& rx) {
  if (!rx) {
    return std::nullopt;
  }
  std::variant<T, Poll> got = rx->try_recv();
  if (std::holds_alternative<Poll>(got) && std::get<Poll>(got) == Poll::nothing_yet) {
    return std::nullopt;
  }
  rx.reset();
  return got;
}

// "↓ Ingest (yesterday)": does nothing while an ingest runs.
void start_ingest(ViewerApp& app);
// "Enrich IOCs": does nothing while an enrichment is in flight.
void start_enrich(ViewerApp& app);
// "⇩ Export STIX": does nothing while an export runs.
void start_stix_export(ViewerApp& app);

// The ingest poll, then the enrichment, STIX, weekly-report, update-check and window polls
// (window_workers.hpp); true when something changed (the frame loop then draws again at once).
bool poll_workers(ViewerApp& app);

// Alpha of the export toast after `elapsed`; nothing once it has expired (3 s).
std::optional<int> export_toast_alpha(std::chrono::steady_clock::duration elapsed);

}  // namespace vt::viewer
