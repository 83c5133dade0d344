/*
 * Runs the analyses that follow the storing of an item: relinking, actor tags, behaviours, attack
 * flow and detection rules, all against the id found by the item's URL. The ChainForm decides
 * which steps run, what is printed and whether a failed id lookup or rule detection is returned as
 * an error or passed over.
 */
#include "engine/feeds/item_chain.hpp"

#include "engine/attack_flow/attack_flow.hpp"
#include "engine/observables/store.hpp"
#include "engine/rules/detect.hpp"
#include "engine/store/items.hpp"
#include "engine/tagging/tagging.hpp"
#include "shared/console.hpp"

#include <exception>

namespace vt::feeds {
namespace {

bool is_feed_form(ChainForm form) {
  return form == ChainForm::ingest_all || form == ChainForm::ingest;
}

}  // namespace

// Nothing here starts a thread: the caller waits for the result. Exceptions are turned into errors
// so that a failing relink cannot keep run_item_chain from its remaining steps.
Result<void> relink_item_async(std::string db_path, int64_t item_id) {
  try {
    return tagging::relink_item_task(std::move(db_path), item_id);
  } catch (const std::exception& e) {
    return Error(fmt::format("relink job ended abnormally: {}", e.what()));
  } catch (...) {
    return Error("relink job ended abnormally");
  }
}

Result<std::optional<ChainOutcome>> run_item_chain(db::Database& db, ChainForm form,
                                                   const std::string& item_url, std::string_view article_text,
                                                   std::string_view db_path) {
  ChainOutcome outcome;
  if (is_feed_form(form)) {
    // For feeds a failed lookup is a success holding nothing, so an entry whose store failed does
    // not end the run; the other forms return the error.
    auto id = store::find_item_id_by_url(db, item_url);
    if (!id) {
      return std::optional<ChainOutcome>();
    }
    outcome.item_id = *id;
  } else {
    outcome.item_id = TRY(store::item_id_for_url(db, item_url));
  }

  // The item is stored: failures of these four analyses are dropped.
  if (is_feed_form(form)) {
    (void)relink_item_async(std::string(db_path), outcome.item_id);
  }
  (void)tagging::tag_item_actors(db, outcome.item_id, article_text);
  if (form != ChainForm::pdf) {
    (void)observables::store_item_behaviors(db, outcome.item_id, article_text);
  }
  (void)attack_flow::build_attack_flow(db, outcome.item_id, article_text);

  auto rules = rules::detect_and_store_rules(db, outcome.item_id, article_text);
  if (!rules) {
    if (!is_feed_form(form)) {
      return std::move(rules).error();
    }
    if (form == ChainForm::ingest_all) {
      err("[rules] extraction failed item_id={}: {}", outcome.item_id, rules.error().message());
    } else {
      err("[rules] extract failed item_id={}: {}", outcome.item_id, rules.error().message());
    }
    // The outcome is still returned, since the item id is valid even though its rules failed.
    return std::optional<ChainOutcome>(outcome);
  }
  outcome.rules_added = *rules;
  if (outcome.rules_added > 0) {
    // The pdf form prints nothing here; its caller can read the count from the outcome.
    if (is_feed_form(form)) {
      out("[rules] item_id={} added={}", outcome.item_id, outcome.rules_added);
    } else if (form != ChainForm::pdf) {
      out("[ingest:url] extracted {} detection artifacts for item_id={}", outcome.rules_added,
          outcome.item_id);
    }
  }
  return std::optional<ChainOutcome>(outcome);
}

}  // namespace vt::feeds
