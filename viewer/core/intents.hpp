#pragma once

// What the user asked for in one frame. Pages draw a `const ViewerApp&` and push intents; the
// frame loop applies them after the whole frame is drawn, so no list changes while a page
// iterates it. A new page adds its intent types to `Intent` and a branch to `apply_intent`.

#include "viewer/core/app_state.hpp"
#include "viewer/core/rule_export.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt::viewer {

namespace intent {
struct SetView {
  ViewMode view;
};
struct ShowAbout {};
struct CloseAbout {};
struct ChooseTheme {
  std::string name;
};
struct CheckForUpdates {};
struct ToggleBookmark {
  int64_t item_id;
};
struct OpenLink {
  std::string url;
};
struct CopyText {
  std::string text;
};
// Toolbar
struct Refresh {};
struct StartIngest {};
struct StartEnrich {};
struct ExportStix {};
struct ShowStats {};
struct ShowWeekly {};
struct ShowBookmarks {};
// Central view and its pages
struct SetItemLimit {
  int64_t limit;
};
struct SetIocLimit {
  int64_t limit;
};
struct SetSearchKeyword {
  std::string text;
};
struct RunSearch {};
struct SetIocFilter {
  std::string text;
};
// An IOC lookup link: a failure to open it is dropped without a message.
struct OpenLookup {
  std::string url;
};
struct RefreshBookmarks {};
struct CloseBookmarks {};
// The items table's per-item windows.
struct ViewSummary {
  int64_t item_id;
};
struct ShowTechniques {
  int64_t item_id;
};
struct ShowAttackFlow {
  int64_t item_id;
};
// The per-item windows' own controls and the "TI Stats" window.
struct RegenerateSummary {};
struct CloseSummary {};
struct CloseTechniques {};
struct CloseAttackFlow {};
struct SetStatsDays {
  int32_t days;
};
struct SetStatsIncludeJunk {
  bool include;
};
struct RefreshStats {};
struct CloseStats {};
// Weekly report, rule exports, Actors page, update windows
struct RegenerateWeekly {};
struct ExportWeekly {};
struct CloseWeekly {};
struct ExportRules {
  RuleKind kind;
};
struct SelectActor {
  int64_t actor_id;
};
struct SetActorFilter {
  std::string text;
};
struct DownloadUpdate {};
struct CloseUpdateWindows {};
}  // namespace intent

using Intent = std::variant<
    intent::SetView, intent::ShowAbout, intent::CloseAbout, intent::ChooseTheme, intent::CheckForUpdates,
    intent::ToggleBookmark, intent::OpenLink, intent::CopyText, intent::Refresh, intent::StartIngest,
    intent::StartEnrich, intent::ExportStix, intent::ShowStats, intent::ShowWeekly, intent::ShowBookmarks,
    intent::SetItemLimit, intent::SetIocLimit, intent::SetSearchKeyword, intent::RunSearch,
    intent::SetIocFilter, intent::OpenLookup, intent::RefreshBookmarks, intent::CloseBookmarks,
    intent::ViewSummary, intent::ShowTechniques, intent::ShowAttackFlow, intent::RegenerateSummary,
    intent::CloseSummary, intent::CloseTechniques, intent::CloseAttackFlow, intent::SetStatsDays,
    intent::SetStatsIncludeJunk, intent::RefreshStats, intent::CloseStats, intent::RegenerateWeekly,
    intent::ExportWeekly, intent::CloseWeekly, intent::ExportRules, intent::SelectActor,
    intent::SetActorFilter, intent::DownloadUpdate, intent::CloseUpdateWindows>;

using Intents = std::vector<Intent>;

// The intent of an item window's button: "summary", "techniques" or "attack-flow" (the test
// hook's names), nothing for another name.
std::optional<Intent> item_window_intent(std::string_view window, int64_t item_id);

// Applies one intent to the state (and through `app.services` to the desktop).
void apply_intent(ViewerApp& app, const Intent& intent);

// Applies a frame's intents in the order they were pushed.
void apply_intents(ViewerApp& app, const Intents& intents);

}  // namespace vt::viewer
