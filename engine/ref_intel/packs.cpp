/*
 * Reads the text of the actor, MITRE and malware family packs into the structs of packs.hpp. Each
 * parse function first builds a PackJson, then hands its root element to a reader; records are
 * opened as a Record whose fields are taken by position, and nested lists go through further
 * readers. The first error ends the whole read, so a caller gets a complete pack or an error, not
 * a partial pack. The alias key at the end stands apart from the parsing.
 */
#include "engine/ref_intel/packs.hpp"

#include "engine/ref_intel/pack_steps.hpp"
#include "engine/ref_intel/record_reader.hpp"
#include "shared/text.hpp"

#include <future>

namespace vt::ref_intel {

using detail::ArrayForm;
using detail::Element;
using detail::PackJson;
using detail::Record;

namespace {

// Refuses the array form: the actor pack and its nested records must be objects, and an array
// there ends in the "invalid type" error of Record::open.
constexpr ArrayForm k_object_only{};

// ---- actor pack ----

Result<TechniqueJson> read_actor_technique(Element v, const detail::Where& where) {
  // The number passed to each getter is the position of a name in this list, so both must change
  // together: 0 is `technique_id`, 4 is `confidence`.
  auto r = TRY(Record::open(v, "TechniqueJson",
                            {"technique_id", "technique_name", "tactic", "prevalence", "confidence"},
                            k_object_only, where));
  TechniqueJson t;
  t.technique_id = TRY(r.text(0));
  // An absent name becomes an empty text, but null is refused, unlike for the optional texts
  // below.
  t.technique_name = TRY(r.text_or_empty(1));
  t.tactic = TRY(r.opt_text(2));
  t.prevalence = TRY(r.opt_text(3));
  t.confidence = TRY(r.opt_text(4));
  return t;
}

Result<MalwareJson> read_actor_malware(Element v, const detail::Where& where) {
  auto r = TRY(
      Record::open(v, "MalwareJson", {"family_name", "malware_type", "confidence"}, k_object_only, where));
  MalwareJson m;
  m.family_name = TRY(r.text(0));
  m.malware_type = TRY(r.opt_text(1));
  m.confidence = TRY(r.opt_text(2));
  return m;
}

Result<SectorJson> read_actor_sector(Element v, const detail::Where& where) {
  auto r = TRY(Record::open(v, "SectorJson", {"sector_name", "confidence"}, k_object_only, where));
  SectorJson s;
  s.sector_name = TRY(r.text(0));
  s.confidence = TRY(r.opt_text(1));
  return s;
}

Result<ActorJson> read_actor(Element v, const detail::Where& where) {
  // A record has room for 16 names (k_max_fields) and this one uses 14. Record::open would treat
  // names past that room as unknown keys.
  auto r = TRY(Record::open(
      v, "ActorJson",
      {"mitre_id", "canonical_name", "short_name", "description", "origin_country", "motivation",
       "first_seen", "last_seen", "active", "confidence", "aliases", "techniques", "malware", "sectors"},
      k_object_only, where));
  ActorJson a;
  a.mitre_id = TRY(r.opt_text(0));
  a.canonical_name = TRY(r.text(1));
  a.short_name = TRY(r.opt_text(2));
  a.description = TRY(r.opt_text(3));
  a.origin_country = TRY(r.opt_text(4));
  a.motivation = TRY(r.opt_text(5));
  a.first_seen = TRY(r.opt_text(6));
  a.last_seen = TRY(r.opt_text(7));
  // Absent and null both stay empty here; no default is filled in by this reader.
  a.active = TRY(r.opt_bool(8));
  a.confidence = TRY(r.opt_text(9));
  a.aliases = TRY(r.text_list(10));
  a.techniques = TRY(r.list<TechniqueJson>(11, read_actor_technique));
  // Locations chain through nested lists: a first malware entry without `family_name` in the third
  // actor gives "missing field `family_name` at actors[2].malware[0]".
  a.malware = TRY(r.list<MalwareJson>(12, read_actor_malware));
  a.sectors = TRY(r.list<SectorJson>(13, read_actor_sector));
  return a;
}

// ---- MITRE baseline pack ----

template <typename Text>
Result<BasicImportTechnique<Text>> read_technique(Element v, const detail::Where& where) {
  // The array form needs all five values, with null for an absent optional one: two values give
  // "invalid length 2, expected struct ImportTechnique with 5 elements".
  auto r = TRY(Record::open(v, "ImportTechnique",
                            {"technique_id", "technique_name", "tactic", "platform", "description"},
                            ArrayForm{true, 5}, where));
  // `Text` decides ownership: std::string copies each text, while std::string_view points into the
  // parsed document and is valid only as long as that lives.
  BasicImportTechnique<Text> t;
  t.technique_id = TRY(r.text<Text>(0));
  t.technique_name = TRY(r.text<Text>(1));
  t.tactic = TRY(r.opt_text<Text>(2));
  t.platform = TRY(r.opt_text<Text>(3));
  t.description = TRY(r.opt_text<Text>(4));
  return t;
}

template <typename Text>
Result<BasicImportActorTechnique<Text>> read_link(Element v, const detail::Where& where) {
  auto r = TRY(Record::open(v, "ImportActorTechnique",
                            {"actor_name", "technique_id", "prevalence", "confidence", "note"},
                            ArrayForm{true, 5}, where));
  BasicImportActorTechnique<Text> l;
  l.actor_name = TRY(r.text<Text>(0));
  l.technique_id = TRY(r.text<Text>(1));
  l.prevalence = TRY(r.opt_text<Text>(2));
  l.confidence = TRY(r.opt_text<Text>(3));
  l.note = TRY(r.opt_text<Text>(4));
  return l;
}

template <typename Text>
Result<BasicImportActorTechniqueProcedure<Text>> read_procedure(Element v, const detail::Where& where) {
  // In the array form a value's index is its field, so reordering these names would change the
  // meaning of packs written that way.
  auto r = TRY(Record::open(v, "ImportActorTechniqueProcedure",
                            {"actor_name", "technique_id", "procedure_text", "context_type", "context_name",
                             "reference_name", "reference_url", "reference_external_id"},
                            ArrayForm{true, 8}, where));
  BasicImportActorTechniqueProcedure<Text> p;
  p.actor_name = TRY(r.text<Text>(0));
  p.technique_id = TRY(r.text<Text>(1));
  p.procedure_text = TRY(r.text<Text>(2));
  p.context_type = TRY(r.opt_text<Text>(3));
  p.context_name = TRY(r.opt_text<Text>(4));
  p.reference_name = TRY(r.opt_text<Text>(5));
  p.reference_url = TRY(r.opt_text<Text>(6));
  p.reference_external_id = TRY(r.opt_text<Text>(7));
  return p;
}

// ---- malware family pack ----

Result<MalwareJsonEntry> read_family(Element v, const detail::Where& where) {
  // One value is enough in the array form: ["X"] gives the name X, no aliases and two empty
  // optionals. Five values are refused.
  auto r = TRY(Record::open(v, "MalwareJsonEntry", {"name", "aliases", "malware_type", "source_pack"},
                            ArrayForm{true, 1}, where));
  MalwareJsonEntry e;
  e.name = TRY(r.text(0));
  e.aliases = TRY(r.text_list(1));
  e.malware_type = TRY(r.opt_text(2));
  e.source_pack = TRY(r.opt_text(3));
  return e;
}

Result<ActorPack> read_actor_pack(Element root) {
  // The empty Where marks the root: it adds no location to errors, and paths start at its lists,
  // as in "actors[2]".
  auto r = TRY(Record::open(root, "ActorPack", {"pack_name", "actors"}, k_object_only, detail::Where{}));
  ActorPack pack;
  pack.pack_name = TRY(r.text(0));
  // `actors` is required: an absent list is a missing field here, not an empty one.
  if (!r.has(1)) {
    return r.missing(1);
  }
  pack.actors = TRY(r.list<ActorJson>(1, read_actor));
  return pack;
}

template <typename Text>
Result<BasicMitreBaselinePack<Text>> read_mitre_baseline_pack(Element root) {
  // With a minimum of 0, [] is a valid empty pack, and an array holding just the techniques leaves
  // the other two lists empty.
  auto r = TRY(Record::open(root, "MitreBaselinePack",
                            {"techniques", "actor_techniques", "actor_technique_procedures"},
                            ArrayForm{true, 0}, detail::Where{}));
  // The procedures are most of the pack's text: a long list is read on another thread meanwhile.
  // The first error is still that of the first list that has one.
  constexpr size_t k_list_worth_a_thread = 1000;
  // An absent or non-list value counts as 0 and stays deferred; the type error, if there is one,
  // comes from list(). With both flags set the library may still choose not to start a thread.
  const auto policy = r.list_size(2) >= k_list_worth_a_thread ? std::launch::async | std::launch::deferred
                                                              : std::launch::deferred;
  // The lambda borrows `r`. If a TRY below returns early, the future's destructor waits for a
  // running thread, and since it is declared after `r` it does so before `r` is gone.
  auto procedures = std::async(
      policy, [&r] { return r.list<BasicImportActorTechniqueProcedure<Text>>(2, read_procedure<Text>); });
  BasicMitreBaselinePack<Text> pack;
  pack.techniques = TRY(r.list<BasicImportTechnique<Text>>(0, read_technique<Text>));
  pack.actor_techniques = TRY(r.list<BasicImportActorTechnique<Text>>(1, read_link<Text>));
  // A deferred read runs here, on this thread. Asking last keeps errors in list order: techniques,
  // links, then procedures.
  pack.actor_technique_procedures = TRY(procedures.get());
  return pack;
}

Result<std::vector<MalwareJsonEntry>> read_malware_families(Element root) {
  simdjson::dom::array entries;
  if (root.get_array().get(entries) != simdjson::SUCCESS) {
    return detail::invalid_type_error(root, "a sequence");
  }
  std::vector<MalwareJsonEntry> out;
  out.reserve(entries.size());
  size_t k = 0;
  for (Element entry : entries) {
    // No field name precedes the index, so an error in the third entry is located at "[2]".
    out.push_back(TRY(read_family(entry, detail::Where{nullptr, {}, k++})));
  }
  return out;
}

}  // namespace

Result<ActorPack> parse_actor_pack(std::string_view text, size_t read_ahead) {
  // The document ends with this function, so the returned pack has to own its texts.
  const PackJson doc = TRY(PackJson::parse(text, read_ahead));
  return detail::read_pack<ActorPack>(doc, read_actor_pack);
}

Result<MitreBaselinePack> parse_mitre_baseline_pack(std::string_view text, size_t read_ahead) {
  const PackJson doc = TRY(PackJson::parse(text, read_ahead));
  return detail::read_pack<MitreBaselinePack>(doc, read_mitre_baseline_pack<std::string>);
}

Result<std::vector<MalwareJsonEntry>> parse_malware_families(std::string_view text, size_t read_ahead) {
  const PackJson doc = TRY(PackJson::parse(text, read_ahead));
  return detail::read_pack<std::vector<MalwareJsonEntry>>(doc, read_malware_families);
}

namespace detail {

Result<MitrePackFile> parse_mitre_pack_in_place(std::string_view text, size_t read_ahead) {
  // The document goes into shared ownership before it is read, because the views point into
  // strings its parser holds. Those are simdjson's own unescaped copies, so `text` itself need not
  // outlive this call.
  auto doc = std::make_shared<const PackJson>(TRY(PackJson::parse(text, read_ahead)));
  MitrePackView pack = TRY(read_pack<MitrePackView>(*doc, read_mitre_baseline_pack<std::string_view>));
  return MitrePackFile{std::move(doc), std::move(pack)};
}

}  // namespace detail

// "  Cozy   BEAR " is lowered and trimmed to "cozy   bear", then joined word by word into "cozy
// bear".
std::string normalize_alias(std::string_view alias) {
  std::string lowered = text::to_lower(text::trim_ws(alias));
  std::string out;
  out.reserve(lowered.size());
  text::for_each_word(lowered, [&out](std::string_view word) {
    // The blank goes in front of each word but the first, so none is left at the end.
    if (!out.empty()) {
      out += ' ';
    }
    out.append(word);
  });
  return out;
}

}  // namespace vt::ref_intel
