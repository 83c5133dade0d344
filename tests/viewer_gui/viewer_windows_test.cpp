// The statistics and item windows in the real viewer under Xvfb: with the real console program
// beside the viewer on a seeded database (content through dump-visible, colours through the
// screenshot's histogram, "Copy" read back from the X clipboard), and with the fake console
// program for failures and for two items opened quickly one after the other.

#include "shared/schema.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/viewer_gui/gui_support.hpp"

#include <gtest/gtest.h>

#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string k_show_stats = "\xF0\x9F\x93\x8A Show Stats";
const std::string k_fake = VT_SOURCE_DIR "/tests/viewer/fake_console.sh";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A label as dump-visible writes it.
std::string dumped(std::string_view label) {
  // Turns each line break into a backslash and an n and leaves other characters as they are, so a
  // text of many lines can be looked up as one dump line.
  std::string out;
  for (char c : label) {
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// Five sentences of nothing, the report, five sentences of nothing: the technique mapping
// leaves out five sentences at each end.
const std::string k_report =
    "The weather was mild in the region this week. Analysts met on Monday to plan the quarter. The "
    "office moved to a new building last spring. Lunch was served at noon as usual. Nobody noticed "
    "anything unusual at first. The intrusion began with a spearphishing attachment sent to the "
    "finance staff. The document dropped a loader that created a scheduled task for persistence. "
    "Operators used PowerShell to download Cobalt Strike beacons from a staging server. They dumped "
    "credentials from LSASS memory with Mimikatz before moving on. The meeting ended early on Friday. "
    "Coffee supplies ran low again. The parking lot was repainted. Visitors signed in at the desk. The "
    "quarter closed without further news.";

// A folder with the database (seeded), the feed list and the attack map the console program
// needs, and the viewer run with the real console program beside it.
struct Workspace {
  // Declared before `db`, so it is destroyed after it: the connection goes first and the folder
  // last.
  TempDir dir;
  db::Database db;
  Workspace() {
    auto opened = db::Database::open(dir.file("ti.db").string());
    // Non-fatal, since gtest's ASSERT cannot be used in a constructor.
    EXPECT_TRUE(opened);
    db = std::move(opened).value();
    EXPECT_TRUE(db::init_db(db));
    dir.write("feeds.yaml", "feeds: []\n");
    fs::copy_file(fs::path(VT_SOURCE_DIR) / "attack_map.yaml", dir.file("attack_map.yaml"));
  }
  // A failed ASSERT returns from this helper only; the test itself carries on with the failure
  // recorded.
  void exec(const std::string& sql) { ASSERT_TRUE(db.exec(sql)) << sql; }
  std::string path(const std::string& name) const { return dir.file(name).string(); }
  std::string dump(const std::string& name) const { return read_text(dir.file(name)); }
  RunResult run(const std::string& script, std::map<std::string, std::optional<std::string>> env = {}) const {
    // Has an effect only when the caller passed no VORNE_TI_CLI, because emplace does not replace
    // a key. The tests with the fake program rely on that.
    env.emplace("VORNE_TI_CLI", std::nullopt);
    return run_viewer(dir, script, std::move(env));
  }
  // The console program's own answer in the same folder on the same database.
  RunResult console(const std::vector<std::string>& args) const {
    return run_program(VT_BIN_DIR "/vorne-ti", args,
                       RunOptions{{{"VORNE_TI_DB", dir.file("ti.db").string()}}, dir.path()});
  }
};

// Reads the X clipboard once the viewer has signalled `ready`, writes it to `out`, and then
// lets the viewer go on (it waits for `done`).
std::thread clipboard_reader(const Workspace& ws, std::string ready, std::string out, std::string done) {
  // The names are captured by value, because the thread outlives this function's parameters. The
  // workspace is held by reference, so the caller must join before it goes away, and before any
  // ASSERT that could return.
  return std::thread([&ws, ready, out, done] {
    for (int i = 0; i < 3000 && !fs::exists(ws.dir.file(ready)); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    // On X the program that owns the selection serves its content, so the viewer has to be running
    // while xclip asks for it.
    RunResult clip = run_program("/usr/bin/xclip", {"-o", "-selection", "clipboard"});
    ws.dir.write(out, clip.out);
    // Written last, when the text is already on disk, and also when `ready` never came, so the
    // viewer is not left waiting for its full limit.
    ws.dir.write(done, "");
  });
}

// Counts exact matches only, which suits flat fills; drawn_in() below handles antialiased text.
bool has_colour(const std::vector<ColourCount>& colours, viewer::Rgb rgb, uint64_t at_least) {
  for (const ColourCount& c : colours) {
    if (c.rgb == rgb && c.count >= at_least) {
      return true;
    }
  }
  return false;
}

// Pixels of text drawn in `colour` over `background`: the colour blended at 80 % or more (the
// glyphs are antialiased, so thin strokes never reach the colour itself).
uint64_t drawn_in(const std::vector<ColourCount>& colours, viewer::Rgb colour, viewer::Rgb background) {
  // Signed integers, because the differences below can be negative.
  const int c[3] = {colour.r, colour.g, colour.b};
  const int b[3] = {background.r, background.g, background.b};
  int widest = 0;
  // Picks the channel in which the two colours differ most, as it gives the finest measure of the
  // blend. For red (255, 0, 0) over (24, 24, 24) the differences are 231, 24 and 24, so channel 0
  // is used. A tie keeps the lower index.
  for (int i = 1; i < 3; ++i) {
    widest = std::abs(c[i] - b[i]) > std::abs(c[widest] - b[widest]) ? i : widest;
  }
  uint64_t count = 0;
  for (const ColourCount& cc : colours) {
    const int p[3] = {cc.rgb.r, cc.rgb.g, cc.rgb.b};
    // The two colours must differ in at least one channel, otherwise this divides by zero.
    const double alpha = static_cast<double>(p[widest] - b[widest]) / (c[widest] - b[widest]);
    bool on_the_line = alpha >= 0.8 && alpha <= 1.0;
    for (int i = 0; i < 3 && on_the_line; ++i) {
      // The other channels must fit the same blend within 6 steps. With red over (24, 24, 24), a
      // pixel (220, 4, 4) has alpha 196/231, about 0.85, which predicts 3.6 for green and blue, so
      // it counts. A pixel (220, 80, 80) has the same alpha but is 76 off and does not, which is
      // how similar reds are told apart.
      on_the_line = std::abs(p[i] - (b[i] + alpha * (c[i] - b[i]))) <= 6;
    }
    count += on_the_line ? cc.count : 0;
  }
  return count;
}

// A screenshot of a floating window in the theme: the picture's size, not blank, the window's
// own fill among the colours of a large area, and the theme's text colour drawn.
void expect_window_screenshot(const fs::path& png, const viewer::ThemePalette& theme) {
  // Puts the picture's name into each failure message below, since one test may check several
  // pictures.
  SCOPED_TRACE(png.filename().string());
  ASSERT_TRUE(fs::exists(png));
  EXPECT_EQ(picture_size(png), "1460x670");
  const std::vector<ColourCount> colours = histogram(png);
  // A plain fill has very few colours, while antialiased text alone brings many shades.
  ASSERT_GT(colours.size(), 20u) << "a blank picture";
  // 40,000 of the picture's 978,200 pixels, about 4 %: more than small details reach, yet met by a
  // window that covers only part of the screen.
  EXPECT_TRUE(has_colour(colours, theme.window_bg, 40'000)) << "no window in the theme's window fill";
  EXPECT_TRUE(has_colour(colours, theme.text, 50)) << "no text in the theme's text colour";
}

TEST(ViewerWindows, StatsWithTheRealConsole) {
  VT_NEED_DISPLAY();
  Workspace ws;
  // Dates are relative to now, so all three items stay inside the 14-day range whenever the test
  // runs. Two items are ordinary and one is junk, which gives the counts 2 and 3 checked below;
  // the junk item has an indicator of its own.
  ws.exec(
      "INSERT INTO items(id, source, source_url, item_url, title, first_seen_at, is_junk) VALUES "
      "(1, 's', 'u', 'https://a/1', 'one', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), 0), "
      "(2, 's', 'u', 'https://a/2', 'two', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-3 days'), 0), "
      "(3, 's', 'u', 'https://a/3', 'junk', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), 1);"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '203.0.113.7'), (1, 'sha256', '" +
      std::string(64, 'a') + "'), (2, 'ip', '198.51.100.2'), (3, 'md5', '" + std::string(32, 'b') +
      "');"
      "INSERT INTO artifacts(item_id, kind, name, content) VALUES (1, 'yara', 'r', 'rule r { condition: true "
      "}')");
  const viewer::ThemePalette theme = viewer::theme_vorne_midnight();
  // Started before the run, because ws.run() blocks until the viewer has quit, and the viewer
  // waits for this thread halfway through its script.
  std::thread clip = clipboard_reader(ws, "copied", "clipboard.txt", "clip-done");
  // The first dump is taken without junk. The box is then ticked and Refresh starts a second run,
  // so Copy must give the second output and not the first.
  RunResult r = ws.run(
      choose_theme_script(theme.name) +
      fmt::format("click \"{}\"\nwait-idle 60\nwait 3\nscreenshot stats.png\ndump-visible stats.txt\n"
                  "click \"Include junk\"\nclick Refresh\nwait-idle 60\nwait 3\ndump-visible junk.txt\n"
                  "click Copy\nwait 3\nsignal copied\nwait-for clip-done 30\nclick Close\nwait 3\n"
                  "dump-visible closed.txt\nquit\n",
                  k_show_stats));
  clip.join();
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult plain = ws.console({"stats", "--days", "14"});
  const RunResult junk = ws.console({"stats", "--days", "14", "--include-junk"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Checks the reference itself: two equal outputs would prove little if the junk switch had no
  // effect on the program.
  ASSERT_TRUE(contains(plain.out, " - Articles ingested: 2\n")) << plain.out;
  ASSERT_TRUE(contains(junk.out, " - Articles ingested: 3\n")) << junk.out;
  const std::string stats = ws.dump("stats.txt");
  EXPECT_TRUE(contains(stats, "window\tTI Stats\n")) << stats;
  EXPECT_TRUE(contains(stats, "textbox\t" + dumped(plain.out) + "\n")) << stats;
  EXPECT_TRUE(contains(stats, "checkbox\tInclude junk\n")) << stats;
  EXPECT_TRUE(contains(ws.dump("junk.txt"), "textbox\t" + dumped(junk.out) + "\n")) << ws.dump("junk.txt");
  EXPECT_TRUE(contains(ws.dump("junk.txt"), "checkbox\tInclude junk\tselected\n"));
  // The clipboard holds the real line breaks, so it is compared with the raw output and not with
  // its dumped() form.
  EXPECT_EQ(read_text(ws.dir.file("clipboard.txt")), junk.out);
  EXPECT_FALSE(contains(ws.dump("closed.txt"), "window\tTI Stats\n"));
  EXPECT_TRUE(contains(r.err, fmt::format("[stats] exe={} cwd={} db={} days=14 include_junk=true\n",
                                          fs::canonical(VT_BIN_DIR "/vorne-ti").string(),
                                          ws.dir.path().string(), ws.path("ti.db"))))
      << r.err;
  expect_window_screenshot(ws.dir.file("stats.png"), theme);
  // The output box, in the theme's widget fill.
  EXPECT_TRUE(has_colour(histogram(ws.dir.file("stats.png")), theme.widget_bg, 30'000));
}

TEST(ViewerWindows, SummaryAndTechniquesWithTheRealConsole) {
  VT_NEED_DISPLAY();
  Workspace ws;
  // The report goes in as a bound parameter, so its text needs no SQL quoting.
  auto st = ws.db.prepare(
      "INSERT INTO items(id, source, source_url, item_url, title, first_seen_at, content) VALUES "
      "(7, 'Research', 'https://research.example/', 'https://research.example/report', 'Report', "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now'), ?1)");
  ASSERT_TRUE(st && st->bind(1, k_report).run());
  const viewer::ThemePalette theme = viewer::theme_vorne_ember();
  std::thread clip = clipboard_reader(ws, "copied", "clipboard.txt", "clip-done");
  // Item 999 has no row to click, so its window is opened by the script's own command. That
  // replaces the summary of item 7, which was dumped and copied before.
  RunResult r =
      ws.run(choose_theme_script(theme.name) +
             "wait 2\nclick-row 7 \"View Summary\"\nwait-idle 60\nwait 3\nscreenshot summary.png\n"
             "dump-visible summary.txt\n"
             "click Copy\nwait 3\nsignal copied\nwait-for clip-done 30\n"
             "open summary 999\nwait-idle 60\nwait 3\ndump-visible missing.txt\nclick Close\n"
             "wait 2\nclick-row 7 \"MITRE Techniques\"\nwait-idle 60\nwait 3\nscreenshot techniques.png\n"
             "dump-visible techniques.txt\nquit\n");
  clip.join();
  ASSERT_EQ(r.status, 0) << r.err;

  // The summary the console program stored, shown whole and copied.
  auto read = ws.db.prepare("SELECT summary FROM items WHERE id = 7");
  ASSERT_TRUE(read && read->step().value_or(false));
  const std::string summary = read->get_text(0);
  ASSERT_FALSE(summary.empty());
  const std::string shown = ws.dump("summary.txt");
  // One unbroken block, so the order of the widgets is checked along with their labels.
  EXPECT_TRUE(contains(shown, "window\tItem Summary\ntext\tItem ID: 7\nbutton\tRegenerate\nbutton\tCopy\n"))
      << shown;
  EXPECT_TRUE(contains(shown, "textbox\t" + dumped(summary) + "\n")) << shown;
  EXPECT_FALSE(contains(shown, "Generating summary")) << shown;
  EXPECT_EQ(read_text(ws.dir.file("clipboard.txt")), summary);
  expect_window_screenshot(ws.dir.file("summary.png"), theme);

  // An item that does not exist: the child's failure, with its status and the end of its
  // standard error, in the error line; the text box stays empty.
  const RunResult direct = ws.console({"summarize-one", "999"});
  // Pins the status of the direct run, because the texts below name exit code 1.
  ASSERT_EQ(direct.status, 1);
  const std::string missing = ws.dump("missing.txt");
  EXPECT_TRUE(contains(missing, "text\tItem ID: 999\n")) << missing;
  EXPECT_TRUE(contains(missing, "text\tsummarize-one failed (exit code: 1): ")) << missing;
  // Takes the last "Error: " in the output and then only its first line, since the window shows
  // just the end of standard error.
  const std::string last_line = direct.err.substr(direct.err.rfind("Error: "));
  EXPECT_TRUE(contains(missing, dumped(last_line.substr(0, last_line.find('\n'))))) << missing << direct.err;
  EXPECT_TRUE(contains(missing, "textbox\t\n")) << missing;
  EXPECT_TRUE(contains(r.err, "summarize-one failed (status exit code: 1):\nstderr: ")) << r.err;

  // The techniques the console program stored, one line each, by id.
  std::vector<std::string> lines;
  auto rows = ws.db.prepare(
      "SELECT technique_id, technique_name FROM item_techniques WHERE item_id = 7 ORDER BY technique_id");
  ASSERT_TRUE(rows);
  // Ends at the last row, and also on an error, which value_or turns into false.
  while (rows->step().value_or(false)) {
    lines.push_back(rows->get_text(0) + " " + rows->get_text(1));
  }
  // Keeps the comparison below from passing on an empty or nearly empty list.
  ASSERT_GE(lines.size(), 3u) << "the report maps to techniques";
  std::string expected = fmt::format("window\tMITRE Techniques\ntext\tTechniques: {}\n", lines.size());
  for (const std::string& line : lines) {
    expected += "text\t" + line + "\n";
  }
  // The button has to follow the last technique directly, so an extra line in the window would
  // break the match.
  expected += "button\tClose\n";
  const std::string techniques = ws.dump("techniques.txt");
  EXPECT_TRUE(contains(techniques, expected)) << techniques;
  // One id is fixed by hand: T1059.001 is PowerShell in MITRE ATT&CK, which the report names.
  // Without it the test would only show that window and database agree.
  EXPECT_TRUE(contains(techniques, "text\tT1059.001 ")) << techniques;
  expect_window_screenshot(ws.dir.file("techniques.png"), theme);
}

TEST(ViewerWindows, AttackFlowCards) {
  VT_NEED_DISPLAY();
  Workspace ws;
  ws.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (1, 's', 'u', 'https://a/1', "
      "'one'), "
      "(2, 's', 'u', 'https://a/2', 'two'), (3, 's', 'u', 'https://a/3', 'three')");
  auto st = ws.db.prepare(
      "INSERT INTO item_attack_flows(item_id, flow_json, generated_at, source) VALUES (?1, ?2, "
      "'2025-05-01T10:00:00Z', 'generated_text_v2')");
  ASSERT_TRUE(st);
  ASSERT_TRUE(
      st->bind(1, 1).bind(2, read_text(VT_SOURCE_DIR "/tests/viewer/fixtures/intrusion.flow.json")).run());
  // A statement that has run must be reset before new values are bound and it runs again.
  st->reset();
  // The first entry has no order and the second no label. The window must then say that there is
  // no flow, just as for item 2, which has no stored row at all.
  ASSERT_TRUE(st->bind(1, 3).bind(2, R"([{"label":"Execution"},{"order":2}])").run());
  const viewer::ThemePalette theme = viewer::theme_federal_dark();
  RunResult r =
      ws.run(choose_theme_script(theme.name) +
             "wait 2\nclick-row 1 \"Attack Flow\"\nwait 3\nclick Evidence\nwait 3\nscreenshot flow.png\n"
             "dump-visible flow.txt\nopen attack-flow 2\nwait 3\ndump-visible none.txt\n"
             "open attack-flow 3\nwait 3\ndump-visible rejected.txt\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string flow = ws.dump("flow.txt");
  // The whole window as one text: the steps in order, an arrow between two cards and none after
  // the last. Only the third card's Evidence section is marked as selected, so only there do the
  // bullet and the split sentence follow; the matched words form a part of their own between two
  // plain runs.
  const std::string cards =
      "window\tAttack Flow\n"
      "heading\t\xF0\x9F\x93\xA7 1. Initial delivery\n"
      "text\tSpearphishing attachment with ISO lure\n"
      "text\tMatched: ISO lure\n"
      "progress\tConfidence: 90%\n"
      "section\tEvidence\n"
      "text\t\xE2\x86\x93\n"
      "heading\t\xE2\x9A\xA1 2. Execution\n"
      "text\tMatched: rundll32, PowerShell\n"
      "progress\tConfidence: 82%\n"
      "section\tEvidence\n"
      "text\t\xE2\x86\x93\n"
      "heading\t\xF0\x9F\x8C\x90 3. Command and control\n"
      "text\tCobalt Strike beacons over HTTPS\n"
      "text\tMatched: Cobalt Strike, cobalt strike\n"
      "progress\tConfidence: 12%\n"
      "section\tEvidence\tselected\n"
      "text\t\xE2\x80\xA2\n"
      "run\tOperators used \n"
      "highlight\tCobalt Strike\n"
      "run\t beacons.\n";
  EXPECT_TRUE(contains(flow, cards)) << flow;
  EXPECT_TRUE(contains(ws.dump("none.txt"),
                       "window\tAttack Flow\ntext\tNo attack flow identified for this report.\n"));
  EXPECT_TRUE(contains(ws.dump("rejected.txt"),
                       "window\tAttack Flow\ntext\tNo attack flow identified for this report.\n"));

  expect_window_screenshot(ws.dir.file("flow.png"), theme);
  const std::vector<ColourCount> colours = histogram(ws.dir.file("flow.png"));
  // The confidence bars in ImGui's progress fill.
  EXPECT_TRUE(has_colour(colours, viewer::Rgb{230, 179, 0}, 2'000)) << "no confidence bar";
}

// End to end: the real console program ingests a report (its per-item chain stores the attack
// flow), and the window draws one card per stored step, as the stored text says.
TEST(ViewerWindows, AttackFlowOfAnIngestedReport) {
  VT_NEED_DISPLAY();
  IngestSite site;
  site.start();
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const std::string report = read_text(VT_SOURCE_DIR "/tests/attack_flow/fixtures/intrusion_report.txt");
  site.set("/f/feed.xml",
           {200,
            rss_feed("Loopback Research", {{"Intrusion report", site.url("/a/report"),
                                            date::format("%a, %d %b %Y %H:%M:%S GMT", now - 26h)}}),
            "application/rss+xml"});
  // The report sits in an article element of a complete page, as the console program fetches HTML
  // and not plain text.
  site.set("/a/report", {200,
                         "<!DOCTYPE html><html><head><title>Intrusion report</title></head><body><article>"
                         "<h1>Intrusion report</h1><p>" +
                             report + "</p></article></body></html>"});
  Workspace ws;
  // Replaces the empty feed list that the Workspace constructor wrote.
  ws.dir.write("feeds.yaml", fmt::format("feeds:\n  - \"{}\"\n", site.url("/f/feed.xml")));
  // The database starts without items, so the one ingested report gets id 1, which click-row and
  // the query below use.
  RunResult r =
      ws.run(fmt::format("wait 2\nclick \"{}\"\nwait-idle 120\nwait 2\nclick-row 1 \"Attack Flow\"\n"
                         "wait 3\ndump-visible flow.txt\nquit\n",
                         "\xE2\x86\x93 Ingest (yesterday)"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto row = ws.db.prepare("SELECT flow_json FROM item_attack_flows WHERE item_id = 1");
  ASSERT_TRUE(row && row->step().value_or(false)) << "the console program stored no flow";
  const nlohmann::json steps = nlohmann::json::parse(row->get_text(0));
  // At least two steps, so that there is an arrow to count.
  ASSERT_GE(steps.size(), 2u);
  // Looked up with at(), which throws for a kind that is not listed, so a new kind of step fails
  // the test until its icon is added here.
  const std::map<std::string, std::string> icons = {{"delivery", "\xF0\x9F\x93\xA7"},
                                                    {"execution", "\xE2\x9A\xA1"},
                                                    {"payload", "\xF0\x9F\x93\xA6"},
                                                    {"malware", "\xF0\x9F\xA7\xAC"},
                                                    {"c2", "\xF0\x9F\x8C\x90"},
                                                    {"persistence", "\xF0\x9F\x94\x81"},
                                                    {"credential_access", "\xF0\x9F\x94\x91"},
                                                    {"discovery", "\xF0\x9F\x94\x8E"},
                                                    {"lateral_movement", "\xE2\x86\x94"},
                                                    {"exfiltration", "\xF0\x9F\x93\xA4"},
                                                    {"impact", "\xF0\x9F\x92\xA5"}};
  const std::string flow = ws.dump("flow.txt");
  size_t at = flow.find("window\tAttack Flow\n");
  ASSERT_NE(at, std::string::npos) << flow;
  for (const nlohmann::json& step : steps) {
    const std::string heading = fmt::format("heading\t{} {}. {}\n", icons.at(step["kind"].get<std::string>()),
                                            step["order"].get<int>(), step["label"].get<std::string>());
    // Each search starts where the previous heading was found, so the cards must come in the
    // stored order; a heading that appeared only earlier would be missed.
    at = flow.find(heading, at);
    ASSERT_NE(at, std::string::npos) << heading << flow;
  }
  size_t arrows = 0;
  // The "text" prefix and the line break restrict the count to lines that hold nothing but the
  // arrow, so the ingest button, whose label starts with the same bytes, is not counted. Three
  // steps give two arrows.
  for (size_t p = flow.find("text\t\xE2\x86\x93\n"); p != std::string::npos;
       p = flow.find("text\t\xE2\x86\x93\n", p + 1)) {
    ++arrows;
  }
  EXPECT_EQ(arrows, steps.size() - 1);
}

// Failures in their colours: the statistics' in pure red, the summary's in the theme's error
// colour (rgb(235, 95, 80) in "Vorne Ember"), the techniques' in rgb(220, 80, 80).
TEST(ViewerWindows, FailuresAndTheirColours) {
  VT_NEED_DISPLAY();
  Workspace ws;
  ws.exec(
      "INSERT INTO items(id, source, source_url, item_url, title) VALUES (4, 's', 'u', 'https://a/4', "
      "'four')");
  // The messages are long on purpose: the colour checks below need more than 200 pixels of nearly
  // full colour from thin glyphs.
  ws.dir.write("stats.mode",
               "errline=Error: stats are broken in this test with a long enough line of text\nexit=1\n");
  ws.dir.write("summarize-one.mode",
               "errline=Error: the summary failed in this test with a long enough line of text\nexit=1\n");
  ws.dir.write("update-techniques.mode",
               "outline=partial\nerrline=Error: no attack map in this test at all\nexit=2\n");
  const viewer::ThemePalette theme = viewer::theme_vorne_ember();
  // Each window is dumped and captured before the next opens, and the first two are closed, so one
  // picture holds one error only.
  RunResult r = ws.run(
      choose_theme_script(theme.name) +
          fmt::format("click \"{}\"\nwait-idle 30\nwait 3\nscreenshot stats.png\ndump-visible stats.txt\n"
                      "click Close\nopen summary 4\nwait-idle 30\nwait 3\nscreenshot summary.png\n"
                      "dump-visible summary.txt\nclick Close\nopen techniques 4\nwait-idle 30\nwait 3\n"
                      "screenshot techniques.png\ndump-visible techniques.txt\nquit\n",
                      k_show_stats),
      {{"VORNE_TI_CLI", k_fake}, {"FAKE_DIR", ws.dir.path().string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      contains(ws.dump("stats.txt"),
               "text\tStats failed (exit exit code: 1): Error: stats are broken in this test with a long "
               "enough line of text\\n\\nstdout: \n"))
      << ws.dump("stats.txt");
  EXPECT_TRUE(
      contains(ws.dump("summary.txt"),
               "text\tsummarize-one failed (exit code: 1): Error: the summary failed in this test with a "
               "long enough line of text\n"))
      << ws.dump("summary.txt");
  EXPECT_TRUE(
      contains(ws.dump("techniques.txt"),
               "text\tTechniques: 0\ntext\tupdate-techniques failed (exit: exit code: 2).\\n--- stdout "
               "---\\npartial\\n\\n--- stderr ---\\nError: no attack map in this test at all\\n\n"))
      << ws.dump("techniques.txt");
  // The error is compared as text blended over the window fill, as exact matches of the colour
  // would miss thin strokes. Above 200 means drawn and below 20 means absent; the gap leaves room
  // for a few chance pixels.
  EXPECT_GT(drawn_in(histogram(ws.dir.file("stats.png")), viewer::Rgb{255, 0, 0}, theme.window_bg), 200u)
      << "stats error";
  EXPECT_GT(drawn_in(histogram(ws.dir.file("summary.png")), theme.error, theme.window_bg), 200u)
      << "summary error";
  EXPECT_GT(drawn_in(histogram(ws.dir.file("techniques.png")), viewer::Rgb{220, 80, 80}, theme.window_bg),
            200u)
      << "techniques error";
  // The three colours are told apart.
  EXPECT_LT(drawn_in(histogram(ws.dir.file("summary.png")), viewer::Rgb{255, 0, 0}, theme.window_bg), 20u);
  EXPECT_LT(drawn_in(histogram(ws.dir.file("summary.png")), viewer::Rgb{220, 80, 80}, theme.window_bg), 20u);
  EXPECT_LT(drawn_in(histogram(ws.dir.file("techniques.png")), theme.error, theme.window_bg), 20u);
}

// The windows of two items opened one frame apart, the first item's child slower than the
// second's: each window shows the second item's own results only, also after the first child
// has ended.
TEST(ViewerWindows, TwoItemsQuickly) {
  VT_NEED_DISPLAY();
  Workspace ws;
  // Each item's results are in the database from the start, so a window can show them as soon as
  // its child ends. "ONE" is in capitals because the list shows the title "one", and the check for
  // its absence is case-sensitive.
  ws.exec(
      "INSERT INTO items(id, source, source_url, item_url, title, summary) VALUES "
      "(1, 's', 'u', 'https://a/1', 'one', 'Summary of ONE'), (2, 's', 'u', 'https://a/2', 'two', 'Summary "
      "of TWO');"
      "INSERT INTO item_techniques(item_id, technique_id, technique_name) VALUES (1, 'T1111', 'One'), "
      "(2, 'T2222', 'Two')");
  // The item id in the file name gives each item its own behaviour: the children of item 1 take
  // 1.5 seconds and leave a marker, while those of item 2 have no delay. The late result therefore
  // belongs to the item that is no longer shown.
  ws.dir.write("summarize-one.1.mode", fmt::format("sleep=1.5\ntouch={}\n", ws.path("summary-1-done")));
  ws.dir.write("summarize-one.2.mode", "");
  ws.dir.write("update-techniques.1.mode",
               fmt::format("sleep=1.5\ntouch={}\n", ws.path("techniques-1-done")));
  ws.dir.write("update-techniques.2.mode", "");
  // The second item's results are awaited first, then both markers of the first item, then the
  // idle state. Only after that is the dump taken, so a late result had its chance to overwrite
  // the window.
  RunResult r = ws.run(
      fmt::format("open summary 1\nopen summary 2\nopen techniques 1\nopen techniques 2\n"
                  "wait-text \"Summary of TWO\" 30\nwait-text \"T2222 Two\" 30\n"
                  "wait-for {} 30\nwait-for {} 30\nwait-idle 30\nwait 10\ndump-visible after.txt\nquit\n",
                  ws.path("summary-1-done"), ws.path("techniques-1-done")),
      {{"VORNE_TI_CLI", k_fake}, {"FAKE_DIR", ws.dir.path().string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = ws.dump("after.txt");
  EXPECT_TRUE(contains(after, "text\tItem ID: 2\n")) << after;
  EXPECT_TRUE(contains(after, "textbox\tSummary of TWO\n")) << after;
  EXPECT_TRUE(contains(after, "text\tTechniques: 1\ntext\tT2222 Two\n")) << after;
  EXPECT_FALSE(contains(after, "ONE")) << after;
  EXPECT_FALSE(contains(after, "T1111")) << after;
  // Both children of the first item did run to their end.
  EXPECT_TRUE(contains(read_text(ws.dir.file("summarize-one.1.rec")), "argv: [summarize-one] [1]\n"));
  // An end line in the record shows that the child was not stopped when its window moved on to the
  // other item.
  EXPECT_TRUE(contains(read_text(ws.dir.file("update-techniques.1.rec")), "end: "));
}

}  // namespace
}  // namespace vt::test
