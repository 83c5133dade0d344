#include "viewer/core/intents.hpp"

#include "shared/console.hpp"
#include "viewer/core/db_access.hpp"

namespace vt::viewer {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void apply_intent(ViewerApp& app, const Intent& intent) {
  std::visit(Overloaded{
                 [&](const intent::SetView& i) {
                   app.view = i.view;
                   app.show_bookmarks = false;
                 },
                 [&](const intent::ShowAbout&) { app.show_about = true; },
                 [&](const intent::CloseAbout&) { app.show_about = false; },
                 [&](const intent::ChooseTheme& i) {
                   app.palette = theme_by_name(i.name);
                   // A failed write keeps the theme for this run; the stored choice stays.
                   (void)save_theme_choice(app.db, app.palette.name);
                 },
                 [&](const intent::CheckForUpdates&) {},
                 [&](const intent::ToggleBookmark& i) { toggle_bookmark(app, i.item_id); },
                 [&](const intent::OpenLink& i) {
                   auto opened = open_url_in_browser(app.services.desktop, i.url);
                   if (!opened) {
                     err("Open failed: {} (url={})", opened.error().message(), i.url);
                   }
                 },
                 [&](const intent::CopyText& i) { app.clipboard_out = i.text; },
             },
             intent);
}

void apply_intents(ViewerApp& app, const Intents& intents) {
  for (const Intent& i : intents) {
    apply_intent(app, i);
  }
}

}  // namespace vt::viewer
