#include "viewer/core/rule_export.hpp"
#include "viewer/ui/pages.hpp"

namespace vt::viewer::ui {

void draw_export_rules_menu(UiFrame& f) {
  for (RuleKind kind : {RuleKind::yara, RuleKind::sigma, RuleKind::snort}) {
    if (button(f, rule_kind_info(kind).label)) {
      f.push(intent::ExportRules{kind});
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace vt::viewer::ui
