#pragma once

// Reference pack formats (assets/reference/*.json), as the readers below accept them.
//
// Common rules: one UTF-8 JSON value, no byte-order mark, only JSON white space around it. Keys
// are matched exactly; unknown keys are skipped with their value; a key given twice in one
// object, a missing required field ("missing field `x`") or a wrong JSON type anywhere makes
// the whole file invalid, and an invalid file writes nothing. An optional text may be absent or
// null; a list may be absent (empty) but not null. Texts are stored as written.
//
// actors_mitre_baseline.json: an object (never an array)
//   { "pack_name": text (required; source_pack of every row and actor_pack_version),
//     "actors": [ {                                       (required)
//         "canonical_name": text (required, the actor's key),
//         "mitre_id", "short_name", "description", "origin_country", "motivation",
//         "first_seen", "last_seen", "confidence": text or null,
//         "active": boolean or null (absent/null = true),
//         "aliases": [text],
//         "techniques": [ { "technique_id": text (required), "technique_name": text (not null),
//                           "tactic", "prevalence", "confidence": text or null } ]  (checked, not stored),
//         "malware": [ { "family_name": text (required), "malware_type", "confidence": text or null } ],
//         "sectors": [ { "sector_name": text (required), "confidence": text or null } ] } ] }
//
// mitre_tech_baseline.json: an object, every list optional
//   { "techniques": [ { "technique_id", "technique_name": text (required),
//                       "tactic", "platform", "description": text or null } ],
//     "actor_techniques": [ { "actor_name", "technique_id": text (required),
//                             "prevalence", "confidence", "note": text or null } ],
//     "actor_technique_procedures": [ { "actor_name", "technique_id", "procedure_text": text (required),
//         "context_type", "context_name", "reference_name", "reference_url",
//         "reference_external_id": text or null } ] }
//   Any of these records may instead be an array of its values in the order above: the root may
//   stop after any of its three lists, the other three records need every value (null for an
//   absent optional one). `actor_name` is matched exactly against ref_actors.canonical_name;
//   links and procedures must name a technique that is in the pack or already stored.
//
// malware_families.json: an array of
//   { "name": text (required; trimmed on import, blank names skipped), "aliases": [text],
//     "malware_type": text or null, "source_pack": text or null }
//   or of arrays [name, aliases, malware_type, source_pack] with trailing values optional.

#include "shared/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::ref_intel {

using OptText = std::optional<std::string>;

struct TechniqueJson {
  std::string technique_id;
  std::string technique_name;
  OptText tactic;
  OptText prevalence;
  OptText confidence;
};

struct MalwareJson {
  std::string family_name;
  OptText malware_type;
  OptText confidence;
};

struct SectorJson {
  std::string sector_name;
  OptText confidence;
};

struct ActorJson {
  OptText mitre_id;
  std::string canonical_name;
  OptText short_name;
  OptText description;
  OptText origin_country;
  OptText motivation;
  OptText first_seen;
  OptText last_seen;
  std::optional<bool> active;
  OptText confidence;
  std::vector<std::string> aliases;
  std::vector<TechniqueJson> techniques;
  std::vector<MalwareJson> malware;
  std::vector<SectorJson> sectors;
};

struct ActorPack {
  std::string pack_name;
  std::vector<ActorJson> actors;
};

// The MITRE pack's records, with owned texts (Text = std::string) or, for the start-up import,
// views into the parsed document that holds them (std::string_view).
template <typename Text>
struct BasicImportTechnique {
  Text technique_id;
  Text technique_name;
  std::optional<Text> tactic;
  std::optional<Text> platform;
  std::optional<Text> description;
};

template <typename Text>
struct BasicImportActorTechnique {
  Text actor_name;
  Text technique_id;
  std::optional<Text> prevalence;
  std::optional<Text> confidence;
  std::optional<Text> note;
};

template <typename Text>
struct BasicImportActorTechniqueProcedure {
  Text actor_name;
  Text technique_id;
  Text procedure_text;
  std::optional<Text> context_type;
  std::optional<Text> context_name;
  std::optional<Text> reference_name;
  std::optional<Text> reference_url;
  std::optional<Text> reference_external_id;
};

template <typename Text>
struct BasicMitreBaselinePack {
  std::vector<BasicImportTechnique<Text>> techniques;
  std::vector<BasicImportActorTechnique<Text>> actor_techniques;
  std::vector<BasicImportActorTechniqueProcedure<Text>> actor_technique_procedures;
};

using ImportTechnique = BasicImportTechnique<std::string>;
using ImportActorTechnique = BasicImportActorTechnique<std::string>;
using ImportActorTechniqueProcedure = BasicImportActorTechniqueProcedure<std::string>;
using MitreBaselinePack = BasicMitreBaselinePack<std::string>;

struct MalwareJsonEntry {
  std::string name;
  std::vector<std::string> aliases;
  OptText malware_type;
  OptText source_pack;
};

// Bytes to keep allocated after a pack text read for parsing: paths::read_file(path,
// k_pack_read_ahead). The parser reads ahead of what it parses; with that room it reads the text
// where it is instead of copying it.
inline constexpr size_t k_pack_read_ahead = 64;

// Each parser reads a whole pack text by the rules above; the error (kind parse) says what is
// wrong and where ("missing field `canonical_name` at actors[2]"). `read_ahead` is the number of
// bytes allocated after the text's end (0 or k_pack_read_ahead).
Result<ActorPack> parse_actor_pack(std::string_view text, size_t read_ahead = 0);
Result<MitreBaselinePack> parse_mitre_baseline_pack(std::string_view text, size_t read_ahead = 0);
Result<std::vector<MalwareJsonEntry>> parse_malware_families(std::string_view text, size_t read_ahead = 0);

// The alias key: trimmed, fully lower-cased, inner white-space runs joined by one blank.
std::string normalize_alias(std::string_view alias);

}  // namespace vt::ref_intel
