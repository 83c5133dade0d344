#pragma once

// The Actors page's data: the reference library's actors with their aliases, techniques,
// malware and sectors, read from the reference tables the console program fills (the viewer
// never writes or creates them), the list filter, and what choosing and refreshing do.

#include "shared/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::viewer {

struct ViewerApp;

// Where the technique links point; VORNE_TI_ATTACK_WEB_BASE replaces it.
inline constexpr std::string_view k_attack_web_base = "https://attack.mitre.org";

struct UiActor {
  int64_t id = 0;
  std::string canonical_name;
  std::optional<std::string> short_name;
  std::optional<std::string> description;
  std::optional<std::string> origin_country;
  std::optional<std::string> motivation;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  bool active = true;
  std::optional<std::string> confidence;
  std::optional<std::string> source_pack;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  friend bool operator==(const UiActor&, const UiActor&) = default;
};

struct UiActorTechnique {
  std::string technique_id;
  std::string technique_name;
  std::optional<std::string> tactic;
  std::optional<std::string> platform;
  std::optional<std::string> prevalence;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  friend bool operator==(const UiActorTechnique&, const UiActorTechnique&) = default;
};

struct UiActorMalware {
  int64_t id = 0;
  std::string family_name;
  std::optional<std::string> malware_type;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  friend bool operator==(const UiActorMalware&, const UiActorMalware&) = default;
};

struct UiActorSector {
  int64_t id = 0;
  std::string sector_name;
  std::optional<std::string> confidence;
  std::optional<std::string> note;
  friend bool operator==(const UiActorSector&, const UiActorSector&) = default;
};

struct UiActorDetail {
  UiActor actor;
  std::vector<std::string> aliases;
  std::vector<UiActorTechnique> techniques;
  std::vector<UiActorMalware> malware;
  std::vector<UiActorSector> sectors;
  friend bool operator==(const UiActorDetail&, const UiActorDetail&) = default;
};

// Every actor by name (ASCII letters folded). Columns are read strictly: one bad row fails the
// whole call, so there is never a partial list.
Result<std::vector<UiActor>> load_actors(db::Database& db);

// The actor with its four lists, or none when no actor has that id.
Result<std::optional<UiActorDetail>> load_actor_detail(db::Database& db, int64_t actor_id);

// The filter box's text as the list compares it: trimmed and lower-cased (Unicode).
std::string actor_filter_needle(std::string_view filter);

// True when the needle is empty or occurs in the lower-cased name, short name, origin country
// or motivation.
bool actor_matches_filter(const UiActor& actor, std::string_view needle);

// The actors that pass the filter box, in list order.
std::vector<const UiActor*> filtered_actors(const ViewerApp& app);

// A click on an actor's entry: selects it and loads its detail ("Actor not found", "Failed to
// load actor detail: {}").
void select_actor_row(ViewerApp& app, int64_t actor_id);

// The toolbar's refresh on the Actors tab: reloads the list and the selected actor's detail.
void refresh_actors(ViewerApp& app);

// The technique's ATT&CK page: base + "/techniques/" + the id with "." as "/" + "/".
std::string technique_page_url(std::string_view base, std::string_view technique_id);

// The technique rows in display order: by prevalence text, descending, absent last; stable.
std::vector<const UiActorTechnique*> techniques_by_prevalence(
    const std::vector<UiActorTechnique>& techniques);

}  // namespace vt::viewer
