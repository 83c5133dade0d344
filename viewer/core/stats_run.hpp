#pragma once

// The "TI Stats" worker: `vorne-ti stats --days N [--include-junk]` on the database named by
// VORNE_TI_DB, its standard output shown unchanged.

#include "viewer/core/channel.hpp"
#include "viewer/core/console_runs.hpp"

namespace vt::viewer {

// The day window the window offers.
inline constexpr int k_stats_min_days = 1;
inline constexpr int k_stats_max_days = 90;

// The child's standard output (success), or: the locator's text ("VORNE_TI_CLI points to
// missing file: {}" for a VORNE_TI_CLI naming no file), "VORNE_TI_DB not set", "DB not found at
// VORNE_TI_DB={}", "canonicalize({}): {}", "spawn failed: {} ({})", "Stats failed (exit {}):
// {stderr}\nstdout: {stdout}".
TextResult run_stats(int days, bool include_junk, const ConsoleEnv& ce = ConsoleEnv::system());

}  // namespace vt::viewer
