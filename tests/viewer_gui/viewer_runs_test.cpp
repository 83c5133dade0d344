/*
 * Runs the viewer through scripted sessions and checks how it starts, watches and reports the
 * console program's child processes. Three tests put a shell script in the console program's place
 * through a workspace struct, and the last one uses the real program against a loopback feed. A
 * test prepares files in a temporary folder, runs the viewer until its script quits, and then
 * reads the dumps, screenshots and child records back. Test, viewer and children meet only through
 * that folder, so mode files must be written before the run starts.
 */
#include "shared/schema.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/test_db.hpp"
#include "tests/viewer_gui/gui_support.hpp"

#include <gtest/gtest.h>

#include <date/date.h>
#include <fmt/format.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string k_fake = VT_SOURCE_DIR "/tests/viewer/fake_console.sh";
const std::string k_ingest = "\xE2\x86\x93 Ingest (yesterday)";
// The blank after the last escape matters: a hex escape takes every hex digit that follows, so
// without it the E of "Export" would become part of the byte.
const std::string k_stix = "\xE2\x87\xA9 Export STIX";

// A folder with data/ti.db for the viewer, the fake console program's modes and records, and a
// recording opener in place of xdg-open.
struct RunsWorkspace {
  // Must stay declared before `data`, whose initialiser calls dir.file(); members are initialised
  // in declaration order.
  TempDir dir;
  fs::path data = dir.file("data");
  RunsWorkspace() {
    fs::create_directory(data);
    // The handle is local to the constructor, so the test holds no database object of its own
    // while the viewer runs.
    auto db = db::Database::open((data / "ti.db").string());
    // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and cannot
    // be used in a constructor.
    EXPECT_TRUE(db && db::init_db(*db));
    // Writes each argument on its own line and appends, so a second call or an extra argument
    // would show as a further line in opened.txt.
    const fs::path opener = dir.write(
        "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.file("opened.txt").string() + "\"\n");
    // The script is started as a program, which needs the execute bit.
    fs::permissions(opener, fs::perms::owner_all);
  }
  void mode(const std::string& subcommand, const std::string& lines) const {
    dir.write(subcommand + ".mode", lines);
  }
  // Gives an empty string when the subcommand left no record, so a child that never ran fails the
  // caller's text check instead of a file read.
  std::string record(const std::string& subcommand) const {
    auto p = dir.file(subcommand + ".rec");
    return fs::exists(p) ? read_text(p) : std::string();
  }
  std::string path(const std::string& name) const { return dir.file(name).string(); }
  RunResult run(const std::string& script, std::map<std::string, std::optional<std::string>> env = {}) const {
    // emplace leaves an existing key alone, so a value passed in `env` wins over these four
    // defaults.
    env.emplace("VORNE_TI_CLI", k_fake);
    env.emplace("FAKE_DIR", dir.path().string());
    env.emplace("VORNE_TI_DB", (data / "ti.db").string());
    env.emplace("VORNE_TI_OPENER", dir.file("opener.sh").string());
    return run_viewer(dir, script, std::move(env));
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads the number after the first "key: " and gives -1 when the key is missing. The 2 skips the
// colon and blank, and stod stops at the first character that is not part of a number: "start:
// 12.5" followed by more lines gives 12.5.
double record_time(const std::string& record, const std::string& key) {
  auto pos = record.find(key + ": ");
  return pos == std::string::npos ? -1 : std::stod(record.substr(pos + key.size() + 2));
}

// Processes whose parent is `pid` and that have ended but were not reaped.
std::vector<int> zombie_children(int pid) {
  std::vector<int> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit names under /proc are process ids.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A process can vanish between the listing and this open. The line then stays empty, no
    // parenthesis is found, and the entry is skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold blanks or parentheses, so the
    // fields are counted from the last one. For "12 (a) b) Z 7" the scan starts at " Z 7" and
    // reads state Z and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid && state == 'Z') {
      zombies.push_back(std::stoi(name));
    }
  }
  return zombies;
}

// Ingest, enrichment and STIX export on workers: the overlays show while the children run, the
// status line gets each result text, and no finished child is left unreaped.
TEST(ViewerRuns, OverlaysStatusTextsAndNoZombies) {
  VT_NEED_DISPLAY();
  RunsWorkspace ws;
  // The ingest is held until the script signals `go`, and the enrichment until the ingest has
  // touched `ingested`, plus half a second. Both overlays are therefore up for the first dump, and
  // the ingest's result can be dumped before the enrichment's replaces it.
  ws.mode("ingest-yesterday-only",
          fmt::format("wait-for={}\nout=stored\ntouch={}\n", ws.path("go"), ws.path("ingested")));
  ws.mode("enrich-iocs", fmt::format("wait-for={}\nsleep=0.5\n", ws.path("ingested")));
  ws.mode("export-stix", "out=[+] Exported STIX 2.1 bundle: exports/iocs_stix.json\n");
  const std::string script = fmt::format(
      "wait 2\nclick \"{0}\"\nclick \"Enrich IOCs\"\nwait-text \"Enriching\xE2\x80\xA6\"\nwait 3\n"
      "screenshot running.png\ndump-visible running.txt\nsignal {1}\n"
      "wait-text \" \xE2\x9C\x94 Ingest completed\" 30\ndump-visible ingested.txt\n"
      "wait-text \"Enrichment completed\" 30\nclick \"{2}\"\n"
      "wait-text \"\xE2\x9C\x94 STIX export completed to {3}\" 30\ndump-visible stix.txt\n"
      "signal {4}\nwait-for {5} 30\nquit\n",
      k_ingest, ws.path("go"), k_stix, ws.data.string(), ws.path("pid"), ws.path("checked"));
  std::vector<int> zombies;
  // Looks for zombies while the viewer is held at its last wait-for. It must still be alive then:
  // once a parent has ended, its children get another parent and the search by process id would
  // find nothing. The loop gives up after 3000 sleeps of 10 ms, about 30 seconds.
  std::thread checker([&] {
    for (int i = 0; i < 3000 && !fs::exists(ws.dir.file("pid")); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    if (fs::exists(ws.dir.file("pid"))) {
      zombies = zombie_children(std::stoi(read_text(ws.dir.file("pid"))));
    }
    // Written in either case, so that the viewer is let go even when the pid file never came.
    ws.dir.write("checked", "");
  });
  RunResult r = ws.run(script);
  // Joined before the first ASSERT, which may return: destroying a joinable std::thread ends the
  // whole test program. The join also makes it valid to read `zombies` here.
  checker.join();
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string running = read_text(ws.dir.file("running.txt"));
  EXPECT_TRUE(contains(running, "text\tIngesting\xE2\x80\xA6\n")) << running;
  EXPECT_TRUE(contains(running, "text\tEnriching\xE2\x80\xA6\n")) << running;
  // The screen is dimmed (black at alpha 160 over the Legacy Dark panel) around the overlay box.
  std::vector<ColourCount> colours = histogram(ws.dir.file("running.png"));
  ASSERT_FALSE(colours.empty());
  // Black at alpha 160 leaves 95/255 of a channel, so a value of 24 falls to about 9.
  EXPECT_LE(colours[0].rgb.r, 10) << "the dominant colour is not dimmed";
  bool box = false;
  for (const ColourCount& c : colours) {
    // The overlay's own fill is not dimmed. Asking for more than 20,000 pixels of it keeps a few
    // stray pixels of that grey from passing as a box.
    box = box || (c.rgb == viewer::Rgb{24, 24, 24} && c.count > 200u * 100u);
  }
  EXPECT_TRUE(box) << "no overlay box";

  EXPECT_TRUE(contains(read_text(ws.dir.file("ingested.txt")), "text\t \xE2\x9C\x94 Ingest completed\n"));
  EXPECT_TRUE(contains(read_text(ws.dir.file("stix.txt")),
                       "text\t\xE2\x9C\x94 STIX export completed to " + ws.data.string() + "\n"));
  // Compared whole: the opener ran once, with the database's folder as its single argument.
  EXPECT_EQ(read_text(ws.dir.file("opened.txt")), ws.data.string() + "\n");
  EXPECT_TRUE(zombies.empty()) << zombies.size() << " unreaped children";

  for (const std::string sub : {"ingest-yesterday-only", "enrich-iocs", "export-stix"}) {
    const std::string rec = ws.record(sub);
    // Matched as one block, so the subcommand is the only argument and the child worked in the
    // database's folder, not in the folder above it.
    EXPECT_TRUE(contains(rec, "argv: [" + sub + "]\ncwd: " + ws.data.string() +
                                  "\nVORNE_TI_DB: " + (ws.data / "ti.db").string() + "\n"))
        << rec;
  }
  // Both children ran at the same time.
  EXPECT_LT(record_time(ws.record("enrich-iocs"), "start"),
            record_time(ws.record("ingest-yesterday-only"), "end"));
}

TEST(ViewerRuns, FailureTextsAndFloodedPipes) {
  VT_NEED_DISPLAY();
  RunsWorkspace ws;
  ws.mode("ingest-yesterday-only", "out=partial\nerr=feed down\nexit=3\n");
  // 10485760 bytes are far more than a pipe buffers, so the child blocks, and wait-idle runs out,
  // unless the viewer keeps reading while the child runs.
  ws.mode("enrich-iocs", "flood=10485760\nsignal=KILL\n");
  const std::string enrich_failed_start =
      "Enrich failed: Enrichment failed (exit killed by signal 9 (SIGKILL)): stdout: ooo";
  // The failure texts hold a line break, so the script waits for the idle state, not a text.
  const std::string script = fmt::format(
      "wait 2\nclick \"{}\"\nwait-idle 30\nwait 2\ndump-visible ingest.txt\nclick \"Enrich IOCs\"\nwait-idle "
      "60\n"
      "wait 2\ndump-visible enrich.txt\nquit\n",
      k_ingest);
  RunResult r = ws.run(script);
  // The error output runs to many megabytes here, so failure messages show only a part of it.
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
  const std::string ingest = read_text(ws.dir.file("ingest.txt"));
  // The dump writes a line break inside a label as a backslash and an n, hence the doubled
  // backslash before "stderr".
  EXPECT_TRUE(contains(
      ingest,
      "text\tIngest failed: Ingest failed (exit exit code: 3): stdout: partial\\nstderr: feed down\n"))
      << ingest;
  const std::string enrich = read_text(ws.dir.file("enrich.txt"));
  EXPECT_TRUE(contains(enrich, "text\t" + enrich_failed_start)) << enrich.substr(0, 2000);
  // 10485760 - 10483760 = 2000: the status text keeps 2000 bytes of the flood and names the size
  // of the rest.
  EXPECT_TRUE(contains(enrich, "… [10483760 more bytes on standard error]")) << enrich.substr(0, 4000);
  // The whole output went to standard error.
  EXPECT_GT(r.err.size(), 2u * 10485760u);
}

// Closing the viewer while a child runs: it ends at once, and the child runs on to its end
// although its output pipes have no reader any more.
TEST(ViewerRuns, ClosingWhileAChildRuns) {
  VT_NEED_DISPLAY();
  RunsWorkspace ws;
  // The child cannot end within four seconds of its start, which leaves the 3500 ms limit below
  // half a second of margin. The touched file later shows that it got past writing its late
  // output.
  ws.mode("ingest-yesterday-only",
          fmt::format("sleep=4\nout=late line\nerr=late error\ntouch={}\n", ws.path("done")));
  const auto start = std::chrono::steady_clock::now();
  RunResult r =
      ws.run(fmt::format("wait 2\nclick \"{}\"\nwait-text \"Ingesting\xE2\x80\xA6\"\nquit\n", k_ingest));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(ws.dir.file("done")));
  EXPECT_LT(took, 3500ms) << "the viewer waited for its child";
  // Waits up to about ten seconds, because the child outlives the viewer that started it.
  for (int i = 0; i < 1000 && !fs::exists(ws.dir.file("done")); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(fs::exists(ws.dir.file("done"))) << "the child did not run to its end";
}

// Takes whole seconds because %S would print a fraction for a finer clock; callers floor the time
// first. System time is UTC, so the fixed "GMT" is right: 10:00:00 on 1 March 2024 gives "Fri, 01
// Mar 2024 10:00:00 GMT".
std::string rfc2822(std::chrono::sys_seconds t) {
  return date::format("%a, %d %b %Y %H:%M:%S GMT", t);
}

// The real vorne-ti beside the viewer: "Ingest" against a loopback feed stores the item, and
// the list shows it after the run; "Export STIX" reports what the console program's own
// export does in the database's folder.
TEST(ViewerRuns, RealConsoleProgram) {
  VT_NEED_DISPLAY();
  IngestSite site;
  site.start();
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  site.set("/f/feed.xml", {200,
                           rss_feed("Loopback Research", {{"Loader campaign on loopback", site.url("/a/post"),
                                                           rfc2822(now - 26h)}}),
                           "application/rss+xml"});
  site.set("/a/post", {200, article_page("Loader campaign on loopback", 80)});
  TempDir dir;
  dir.write("feeds.yaml", fmt::format("feeds:\n  - \"{}\"\n", site.url("/f/feed.xml")));
  fs::copy_file(fs::path(VT_SOURCE_DIR) / "attack_map.yaml", dir.file("attack_map.yaml"));
  {
    // The inner block ends this handle before the viewer opens the same database.
    auto db = db::Database::open(dir.file("ti.db").string());
    ASSERT_TRUE(db && db::init_db(*db));
  }
  RunResult r = run_viewer(dir,
                           fmt::format("wait 2\nclick \"{}\"\nwait-idle 120\nwait 2\ndump-visible after.txt\n"
                                       "click \"{}\"\nwait-idle 60\nwait 2\ndump-visible stix.txt\nquit\n",
                                       k_ingest, k_stix),
                           {{"VORNE_TI_CLI", std::nullopt}, {"VORNE_TI_OPENER", "/bin/true"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = read_text(dir.file("after.txt"));
  EXPECT_TRUE(contains(after, "text\t \xE2\x9C\x94 Ingest completed\n")) << after;
  EXPECT_TRUE(contains(after, "link\tLoader campaign on loopback\n")) << after;
  EXPECT_TRUE(contains(after, "text\tShowing 1 of 1 items\n")) << after;

  // The console program's own export, run by hand in the same folder on the same database.
  RunResult direct = run_program(VT_BIN_DIR "/vorne-ti", {"export-stix"},
                                 RunOptions{{{"VORNE_TI_DB", dir.file("ti.db").string()}}, dir.path()});
  const std::string stix = read_text(dir.file("stix.txt"));
  // Resolves links and dot segments, since the failure text is compared with the program's full
  // path.
  const std::string cli = fs::canonical(VT_BIN_DIR "/vorne-ti").string();
  // The expected text follows the outcome of the direct run: where the export fails by hand, the
  // viewer must report that same status and error text.
  if (direct.status == 0) {
    EXPECT_TRUE(contains(stix, "text\t\xE2\x9C\x94 STIX export completed to " + dir.path().string() + "\n"))
        << stix;
    EXPECT_TRUE(fs::exists(dir.file("exports/iocs_stix.json")));
  } else {
    std::string err = direct.err;
    std::string escaped;
    for (char c : err) {
      // Brings the error into the dump's one-line form: "a", a line break and "b" become the four
      // characters a, backslash, n, b.
      escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    EXPECT_TRUE(
        contains(stix, fmt::format("text\tExport failed (status exit code: {}): {}\\n(cli: {} | cwd: {})\n",
                                   direct.status, escaped, cli, dir.path().string())))
        << stix;
  }
}

}  // namespace
}  // namespace vt::test
