// The Actors page, the weekly report with the rule exports, and the update windows, drawn by the
// real viewer under a display and checked through what it drew and through its screenshots.
#include "shared/schema.hpp"
#include "tests/support/fixture_server.hpp"
#include "tests/viewer/page_seeds.hpp"
#include "tests/viewer_gui/gui_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder with ti.db in the chosen theme and a recording opener in place of xdg-open.
struct PagesWorkspace {
  TempDir dir;
  // Creates the schema and stores the theme before any viewer starts, so that the first frame is
  // already drawn in it. The connection closes when the constructor returns. The checks are EXPECT
  // because the ASSERT macros return from the function, which gtest does not allow in a
  // constructor.
  explicit PagesWorkspace(std::string_view theme) {
    auto db = db::Database::open(dir.file("ti.db").string());
    EXPECT_TRUE(db && db::init_db(*db));
    auto st = db->prepare("INSERT INTO app_settings(key, value) VALUES ('theme', ?1)");
    EXPECT_TRUE(st && st->bind(1, theme).run());
    // The script appends each argument on its own line, so opened.txt lists every address or
    // folder in the order it was opened, over all the clicks of a run.
    const fs::path opener = dir.write(
        "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.file("opened.txt").string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
  }
  // Opens a new connection on each call. The tests hold it in a short scope while seeding, so it
  // is closed before the viewer starts on the same file.
  db::Database db() const { return std::move(db::Database::open(dir.file("ti.db").string())).value(); }
  std::string text(const std::string& name) const { return read_text(dir.file(name)); }
  // The opener creates the file on its first call, so a missing file means nothing was opened and
  // gives an empty string.
  std::string opened() const { return fs::exists(dir.file("opened.txt")) ? text("opened.txt") : ""; }
  // Blocks until the viewer has exited. An opener set by the caller in env is kept, because
  // emplace leaves existing keys alone.
  RunResult run(const std::string& script, std::map<std::string, std::optional<std::string>> env = {}) const {
    env.emplace("VORNE_TI_OPENER", dir.file("opener.sh").string());
    return run_viewer(dir, script, std::move(env));
  }
};

// The dump's lines from the first that equals `from` up to (not including) the first after it
// that equals `to`.
std::vector<std::string> lines_between(const std::string& dump, const std::string& from,
                                       const std::string& to) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  std::string line;
  bool inside = false;
  // The order of the three steps decides what is kept: the flag is set after the push, so the
  // `from` line itself is left out, and the end test comes first, so `to` is left out too. For
  // lines a, b, c, d with from a and to d the result is b, c. If `to` never turns up, everything
  // down to the end of the dump is returned; if `from` never does, the result is empty.
  while (std::getline(in, line)) {
    if (inside && line == to) {
      break;
    }
    if (inside) {
      out.push_back(line);
    }
    inside = inside || line == from;
  }
  return out;
}

// The added newline pins the end of the line, so "selectable\tEquation" does not match a line that
// goes on with "\tselected". The start is not pinned. A `line` with newlines inside checks several
// dump lines in a row at once.
bool has(const std::string& dump, const std::string& line) {
  return dump.find(line + "\n") != std::string::npos;
}

// Pixels within a few steps of the colour in every channel: text is drawn anti-aliased, so
// only the cores of its strokes have the exact colour.
uint64_t pixels_near(const std::vector<ColourCount>& colours, viewer::Rgb colour, int steps) {
  // Adds up the counts of all the colours in range. With 24 steps, {220, 66, 66} takes in red from
  // 196 to 244 and green and blue from 42 to 90.
  uint64_t n = 0;
  for (const ColourCount& c : colours) {
    if (std::abs(c.rgb.r - colour.r) <= steps && std::abs(c.rgb.g - colour.g) <= steps &&
        std::abs(c.rgb.b - colour.b) <= steps) {
      n += c.count;
    }
  }
  return n;
}

// A screenshot of the main window in the theme: its size, not blank, the theme's panel fill
// among the three commonest colours, and text (or a fill) in `colour` on at least `min` pixels.
void expect_shot(const fs::path& png, const viewer::ThemePalette& theme, viewer::Rgb colour, uint64_t min) {
  // The ASSERT checks here leave only this helper, so the calling test goes on with its other
  // checks after a bad picture. The trace adds the file name to each failure message.
  SCOPED_TRACE(png.filename().string());
  ASSERT_TRUE(fs::exists(png));
  EXPECT_EQ(picture_size(png), "1460x670");
  const std::vector<ColourCount> colours = histogram(png);
  ASSERT_GT(colours.size(), 20u) << "a blank picture";
  bool panel = false;
  for (size_t i = 0; i < 3 && i < colours.size(); ++i) {
    panel = panel || colours[i].rgb == theme.panel_bg;
  }
  EXPECT_TRUE(panel) << "the theme's panel fill is not among the commonest colours";
  EXPECT_GE(pixels_near(colours, colour, 24), min)
      << fmt::format("colour ({},{},{})", colour.r, colour.g, colour.b);
}

// One viewer run covers the list, a click on an actor that has just been deleted, the filter, the
// detail page and its folding sections. The script and a helper thread take turns through two
// files, "ready" and "go", so the deletion falls between the list being drawn and the click.
TEST(ViewerPages, ActorsPageListDetailAndTechniques) {
  VT_NEED_DISPLAY();
  const viewer::ThemePalette theme = viewer::theme_vorne_ember();
  PagesWorkspace ws(theme.name);
  {
    db::Database db = ws.db();
    seed_actors(db);
  }
  // Each dump is taken right after the step it records, and all of them are checked after the
  // viewer has ended. {0} is the file the script writes to say the list is drawn, and {1} is the
  // file it waits for before it clicks Equation.
  const std::string script = fmt::format(
      "click Actors\nwait 2\nscreenshot list.png\ndump-visible list.txt\n"
      "signal {0}\nwait-for {1} 30\nclick Equation\nwait 2\nscreenshot missing.png\ndump-visible "
      "missing.txt\n"
      "type \"Actor filter\" \"  apt \"\nwait 2\ndump-visible filtered.txt\n"
      "click \"APT29 (Cozy Bear)\"\nwait 2\nscreenshot detail.png\ndump-visible detail.txt\n"
      "click T1059.001\nwait 1\n"
      "click Aliases\nclick \"Targeted sectors\"\nclick \"Associated malware\"\nwait 2\ndump-visible "
      "sections.txt\n"
      "quit\n",
      ws.dir.file("ready").string(), ws.dir.file("go").string());
  // Once the list is on screen, an actor leaves the library behind the viewer's back.
  std::thread remover([&] {
    // Gives up after 3000 polls of 10 ms, about 30 seconds, and then goes on all the same, so the
    // join below cannot hang on a viewer that never got as far as the signal.
    for (int i = 0; i < 3000 && !fs::exists(ws.dir.file("ready")); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    db::Database db = ws.db();
    EXPECT_TRUE(db.exec("DELETE FROM ref_actors WHERE id = 4"));
    // Written after the DELETE has run, so the script's click on Equation meets a library without
    // that row while the list on screen still shows it.
    ws.dir.write("go", "");
  });
  RunResult r = ws.run(script, {{"VORNE_TI_ATTACK_WEB_BASE", "https://attack.example"}});
  // Has to come before the ASSERT below: that macro returns on failure, and destroying a
  // std::thread that was not joined ends the whole test program.
  remover.join();
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string list = ws.text("list.txt");
  EXPECT_TRUE(has(list, "text\tShowing 5 actors")) << list;
  // Pins order and content together. Equation has no further lines because empty fields draw
  // nothing, the empty alias of Lazarus Group still shows as "()", the spaces around one " Russia
  // " are kept, and the name that begins with a non-ASCII letter sorts after Sandworm Team.
  EXPECT_EQ(lines_between(list, "field\tActor filter", "heading\tSelect an actor"),
            (std::vector<std::string>{"selectable\tAPT29 (Cozy Bear)", "accent\tACTIVE", "weak\tRussia",
                                      "weak\tHigh", "selectable\tEquation", "selectable\tLazarus Group ()",
                                      "accent\tACTIVE", "weak\tNorth Korea", "weak\tMedium",
                                      "selectable\tSandworm Team", "weak\t Russia ",
                                      "selectable\t\xC3\x89lan Vital", "accent\tACTIVE"}));
  EXPECT_TRUE(has(list, "weak\tView aliases, sectors, malware, and mapped ATT&CK techniques.")) << list;
  expect_shot(ws.dir.file("list.png"), theme, theme.accent, 40);

  const std::string missing = ws.text("missing.txt");
  // After the failed lookup the clicked row stays selected, while the detail side falls back to
  // its "Select an actor" heading.
  EXPECT_TRUE(has(missing, "text\tActor not found")) << missing;
  EXPECT_TRUE(has(missing, "selectable\tEquation\tselected")) << missing;
  EXPECT_TRUE(has(missing, "heading\tSelect an actor")) << missing;
  expect_shot(ws.dir.file("missing.png"), theme, viewer::Rgb{220, 66, 66}, 20);

  const std::string filtered = ws.text("filtered.txt");
  // The script typed "  apt " with spaces and in lower case, so a match on APT29 alone shows that
  // the filter trims its text and ignores case.
  EXPECT_EQ(lines_between(filtered, "field\tActor filter", "heading\tSelect an actor"),
            (std::vector<std::string>{"selectable\tAPT29 (Cozy Bear)", "accent\tACTIVE", "weak\tRussia",
                                      "weak\tHigh"}));

  const std::string detail = ws.text("detail.txt");
  EXPECT_FALSE(has(detail, "text\tActor not found"));
  // The three section titles follow each other with nothing between them, which shows that the
  // sections start closed.
  EXPECT_EQ(lines_between(detail, "heading\tAPT29", "heading\tATT&CK Techniques"),
            (std::vector<std::string>{
                "accent\tACTIVE", "text\tRussian espionage group.", "chip\t Origin: Russia ",
                "chip\t Motivation: Espionage ", "chip\t First seen: 2008 ", "chip\t Confidence: High ",
                "section\tAliases", "section\tTargeted sectors", "section\tAssociated malware"}));
  // Sorted by prevalence text ("9" before "10" before none); the name in the accent colour for
  // a confidence of high in any case, and a note on a row of its own.
  std::vector<std::string> table = lines_between(detail, "heading\tATT&CK Techniques", "quit");
  // The row of T1105 covers the edge cases: missing tactic and prevalence are drawn as "-", a
  // confidence of " high" with a leading space does not earn the accent colour, and its blank note
  // still takes a row.
  EXPECT_EQ(table, (std::vector<std::string>{"strong\tID",
                                             "strong\tTechnique",
                                             "strong\tTactic",
                                             "strong\tPrevalence",
                                             "strong\tConfidence",
                                             "link\tT1566",
                                             "accent\tPhishing",
                                             "cell\tInitial Access",
                                             "cell\t9",
                                             "cell\tHigh",
                                             "link\tT1059.001",
                                             "accent\tPowerShell",
                                             "cell\tExecution",
                                             "cell\t10",
                                             "cell\tHIGH",
                                             "weak\tSeen in 2024.",
                                             "link\tT1105",
                                             "cell\tIngress Tool Transfer",
                                             "cell\t-",
                                             "cell\t-",
                                             "cell\t high",
                                             "weak\t"}));
  expect_shot(ws.dir.file("detail.png"), theme, theme.accent, 300);
  // The dot of a sub-technique becomes a path separator, so T1059.001 opens /techniques/T1059/001/
  // below the base address given in the environment. The equality also shows that nothing else was
  // opened during the run.
  EXPECT_EQ(ws.opened(), "https://attack.example/techniques/T1059/001/\n");

  const std::string sections = ws.text("sections.txt");
  // An open section is dumped with "\tselected" after its title, so these markers are found only
  // if the clicks opened the sections. What lies between two titles is the content of the first.
  EXPECT_EQ(lines_between(sections, "section\tAliases\tselected", "section\tTargeted sectors\tselected"),
            (std::vector<std::string>{"chip\t Alpha ", "chip\t beta ", "chip\t gamma "}));
  EXPECT_EQ(
      lines_between(sections, "section\tTargeted sectors\tselected", "section\tAssociated malware\tselected"),
      (std::vector<std::string>{"strong\tGovernment", "weak\tHigh", "strong\tThink tanks",
                                "weak\tPolicy research"}));
  EXPECT_TRUE(
      has(sections, "strong\tCozyCar\nweak\tbackdoor\nweak\tHigh\nweak\tFirst used 2010.\nstrong\tMiniDuke"))
      << sections;
}

// Follows the weekly report from its window to the exported file, then the SIGMA export from the
// menu to the files on disk. Both exports use paths relative to the viewer's working folder, which
// is the test's own folder.
TEST(ViewerPages, WeeklyReportWindowExportAndRuleExport) {
  VT_NEED_DISPLAY();
  const viewer::ThemePalette theme = viewer::theme_vorne_midnight();
  PagesWorkspace ws(theme.name);
  {
    db::Database db = ws.db();
    seed_week(db);
    // The two names exercise the making of file names: one has a space, the other would climb two
    // folders up if it were used as a path.
    ASSERT_TRUE(
        db.exec("INSERT INTO artifacts(item_id, kind, name, content) VALUES "
                "(1, 'sigma', 'Suspicious PowerShell', 'title: a'), (2, 'sigma', '../../x', 'title: b')"));
  }
  // The clock command comes first because the report and both export names depend on the time.
  // 2026-12-31 is a Thursday in ISO week 53, which gives weekly-2026-W53.md, and 10:00:00 gives
  // the folder sigma_20261231_100000.
  const std::string script =
      "clock 2026-12-31T10:00:00Z\nclick \"\xF0\x9F\x93\x85 Weekly Report\"\nwait-idle\nwait 2\n"
      "screenshot weekly.png\ndump-visible weekly.txt\nclick \"Export .md\"\nwait 1\ndump-visible toast.txt\n"
      "click Close\nwait 1\nclick \"\xF0\x9F\xA7\xAC Export Rules\"\nclick SIGMA\nwait 2\ndump-visible "
      "rules.txt\n"
      "quit\n";
  RunResult r = ws.run(script);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string golden = read_text(fs::path(VT_SOURCE_DIR) / "tests/viewer/golden/weekly_seeded.md");
  std::string shown = golden;
  // The dump keeps a text with line breaks on one line by writing each break as a backslash and an
  // n, so the golden text is changed in the same way. The search resumes two characters on, behind
  // the pair just written: in "a", break, "b" the break at 1 becomes the pair at 1 and 2, and the
  // search goes on at 3.
  for (size_t pos = shown.find('\n'); pos != std::string::npos; pos = shown.find('\n', pos + 2)) {
    shown.replace(pos, 1, "\\n");
  }
  const std::string weekly = ws.text("weekly.txt");
  EXPECT_TRUE(has(weekly, "window\tWeekly Report")) << weekly;
  EXPECT_EQ(lines_between(weekly, "window\tWeekly Report", "button\tClose"),
            (std::vector<std::string>{"button\tRegenerate", "button\tCopy", "button\tExport .md",
                                      "text\t" + shown}));
  expect_shot(ws.dir.file("weekly.png"), theme, theme.window_bg, 50'000);

  // The exported file is compared with the golden text as it stands, since only the dump escapes
  // the line breaks.
  EXPECT_EQ(read_text(ws.dir.file("reports/weekly-2026-W53.md")), golden);
  EXPECT_TRUE(has(ws.text("toast.txt"), "heading\tExport completed"));

  const std::string rules = ws.text("rules.txt");
  EXPECT_FALSE(has(rules, "window\tWeekly Report"));
  EXPECT_TRUE(
      has(rules, "text\t\xE2\x9C\x94 SIGMA export completed (2 rules) : exports/sigma_20261231_100000"))
      << rules;
  const fs::path folder = ws.dir.file("exports/sigma_20261231_100000");
  EXPECT_EQ(read_text(folder / "sigma" / "Suspicious_PowerShell.yml"), "title: a");
  // Each slash of "../../x" became an underscore, so the name is a single path component and the
  // file stays inside the export folder.
  EXPECT_EQ(read_text(folder / "sigma" / ".._.._x.yml"), "title: b");
  // In the bundle each rule follows a "---" line and is closed with a line break, although the
  // stored contents have none at their end.
  EXPECT_EQ(read_text(folder / "sigma_bundle.yml"), "---\ntitle: a\n---\ntitle: b\n");
  // The folder reaches the opener as an absolute path, while the message on screen shows the
  // relative one. It is the only entry, so the .md export opened nothing.
  EXPECT_EQ(ws.opened(), folder.string() + "\n");
}

// A loopback update host that gives one answer per request, in order.
class ReleaseHost {
 public:
  struct Answer {
    std::string body;
    bool chunked = false;  // sent without a length, in 1 MiB pieces
  };
  explicit ReleaseHost(std::vector<Answer> answers) : m_answers(std::move(answers)) {
    // The route is set up before start(), so the first request already finds it. The handler keeps
    // a pointer to this object, which therefore has to stay in place while the server runs.
    m_server.server().Get("/releases/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // Once the answers are used up the last one repeats: with six answers, a seventh request
      // gets index 5 again. An empty list is not allowed, because size() - 1 would wrap round and
      // at() would throw.
      const Answer a = m_answers.at(std::min(m_next++, m_answers.size() - 1));
      if (!a.chunked) {
        res.set_content(a.body, "application/json");
        return;
      }
      // httplib calls the provider after this handler has returned, so the body is captured by
      // value.
      res.set_chunked_content_provider(
          "application/json", [body = a.body](size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            // offset is the number of bytes already sent. Each call sends at most 1 MiB, so a body
            // of 50 MiB takes 50 calls, and the call after the last piece ends the response. A
            // failed write returns false, which stops the sending when the client has hung up.
            return sink.write(body.data() + offset, std::min<size_t>(1 << 20, body.size() - offset));
          });
    });
    m_server.start();
  }
  std::string base() const { return m_server.url(""); }

 private:
  std::vector<Answer> m_answers;
  // Atomic because the handler runs on the server's threads.
  std::atomic<size_t> m_next = 0;
  // Declared last so that it is destroyed first, before the answers and the counter its handler
  // uses.
  FixtureServer m_server;
};

TEST(ViewerPages, UpdateWindowsAgainstALoopbackHost) {
  VT_NEED_DISPLAY();
  const viewer::ThemePalette theme = viewer::theme_vorne_midnight();
  PagesWorkspace ws(theme.name);
  // Doubled braces are how fmt writes a literal brace, so this gives one JSON object with a
  // version, a download address and a null changelog.
  auto doc = [](std::string_view version, std::string_view url) {
    return fmt::format(R"({{"version":"{}","download_url":"{}","changelog_url":null}})", version, url);
  };
  // One answer for each check in the script, in the same order: newer, same and older than the
  // running 1.4.3, a page that is not JSON, a body of 50 MiB without a length, and a newer version
  // with a plain http address. Adding or moving an answer means changing the script in step.
  ReleaseHost host({{doc("1.5.0", "https://dl.vorne.example/setup?v=1.5.0")},
                    {doc("1.4.3", "https://dl.vorne.example/x")},
                    {doc("1.4.2", "https://dl.vorne.example/x")},
                    {"<html>Releases</html>"},
                    {std::string(50u << 20, ' '), true},
                    {doc("1.6.0", "http://dl.vorne.example/setup")}});
  const std::string check = "click \"\xE2\x9A\x99\"\nclick \"Check for updates\"\n";
  // Each window is closed before the next check starts. Several rounds in a row wait for the same
  // title, and a window left open would satisfy the next wait-text at once with the old result.
  const std::string script =
      check + "wait-text \"Update Available\" 30\nwait 2\nscreenshot newer.png\n" +
      "dump-visible newer.txt\nclick Yes\nwait 1\n" + check +
      "wait-text \"No Updates\" 30\nwait 2\ndump-visible same.txt\nclick OK\nwait 1\n" + check +
      "wait-text \"No Updates\" 30\nwait 2\ndump-visible older.txt\nclick OK\nwait 1\n" + check +
      "wait-text \"Update Check Failed\" 30\nwait 2\ndump-visible html.txt\nclick OK\nwait 1\n" + check +
      "wait-text \"Update Check Failed\" 30\nwait 2\ndump-visible big.txt\nclick OK\nwait 1\n" + check +
      "wait-text \"Update Check Failed\" 30\nwait 2\ndump-visible http.txt\nclick OK\nwait 1\n" +
      "dump-visible closed.txt\nquit\n";
  RunResult r = ws.run(script, {{"VORNE_TI_UPDATE_URL", host.base()}});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string newer = ws.text("newer.txt");
  // The window names only the host of the download address, while the full address goes to the
  // opener.
  EXPECT_EQ(lines_between(newer, "window\tUpdate Available", "button\tNo"),
            (std::vector<std::string>{"text\tUpdate available: 1.4.3 \xE2\x86\x92 1.5.0",
                                      "text\tThe update package will open in your browser.",
                                      "text\tDownload page on dl.vorne.example",
                                      "text\tPlease download it and run the installer manually.",
                                      "text\tWould you like to download it now?", "button\tYes"}));
  expect_shot(ws.dir.file("newer.png"), theme, theme.window_bg, 5'000);
  // Only the click on Yes opened something; the http address of the last answer never reached the
  // opener.
  EXPECT_EQ(ws.opened(), "https://dl.vorne.example/setup?v=1.5.0\n");

  // An equal and an older version read the same, and the text gives the running version, not the
  // 1.4.2 that the host offered.
  for (const char* name : {"same.txt", "older.txt"}) {
    EXPECT_EQ(lines_between(ws.text(name), "window\tNo Updates", "quit"),
              (std::vector<std::string>{"text\tYou are up to date (1.4.3)", "button\tOK"}))
        << name;
  }
  // The oversized body has a message of its own that names the limit of 1048576 bytes, which is 1
  // MiB. The last answer is valid JSON with a newer version and is turned down for its address
  // alone.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"html.txt", "Invalid update response: error decoding response body"},
      {"big.txt", "Invalid update response: error decoding response body (larger than 1048576 bytes)"},
      {"http.txt", "Invalid update response: download_url is not an https address"},
  };
  for (const auto& [name, message] : failures) {
    EXPECT_EQ(lines_between(ws.text(name), "window\tUpdate Check Failed", "quit"),
              (std::vector<std::string>{"text\t" + message, "button\tOK"}))
        << name;
  }
  // Taken after the last OK, to show that the buttons really closed the windows.
  const std::string closed = ws.text("closed.txt");
  for (const char* title : {"Update Available", "No Updates", "Update Check Failed"}) {
    EXPECT_FALSE(has(closed, std::string("window\t") + title)) << title;
  }
}

}  // namespace
}  // namespace vt::test
