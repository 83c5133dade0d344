#include "engine/feeds/item_chain.hpp"

#include "engine/attack_flow/attack_flow.hpp"
#include "engine/observables/store.hpp"
#include "engine/rules/detect.hpp"
#include "engine/store/items.hpp"
#include "shared/console.hpp"

namespace vt::feeds {
namespace {

bool is_feed_form(ChainForm form) {
  return form == ChainForm::ingest_all || form == ChainForm::ingest;
}

}  // namespace

Result<std::optional<ChainOutcome>> run_item_chain(db::Database& db, ChainForm form,
                                                   const std::string& item_url, std::string_view article_text,
                                                   std::string_view db_path) {
  (void)db_path;  // for the relink, which works on a connection of its own
  ChainOutcome outcome;
  if (is_feed_form(form)) {
    auto id = store::find_item_id_by_url(db, item_url);
    if (!id) {
      return std::optional<ChainOutcome>();
    }
    outcome.item_id = *id;
  } else {
    outcome.item_id = TRY(store::item_id_for_url(db, item_url));
  }

  // CVE/malware relink (feed forms) and actor tags run here, before the behaviours. Their
  // failures, and those of the behaviours and the flow, are dropped: the item is stored.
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
    return std::optional<ChainOutcome>(outcome);
  }
  outcome.rules_added = *rules;
  if (outcome.rules_added > 0) {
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
