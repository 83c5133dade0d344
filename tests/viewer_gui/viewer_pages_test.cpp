/*
 * Drives the built viewer over a seeded database and checks the items, IOCs, bookmarks and search
 * views from several sides: text dumps, screenshot colours, the clipboard, the stored flags and
 * the addresses passed to the opener. The database is filled before the viewer starts, and nearly
 * all checks run after it has ended. The clipboard is the exception, so the main test runs the
 * viewer on a second thread and pauses its script through two files. A smaller test covers the row
 * limit.
 */
#include "tests/support/test_db.hpp"
#include "tests/viewer_gui/gui_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <thread>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// 33 characters of name and 267 of filler make 300, too long for the source column of the items
// table.
const std::string k_source_300 = "Computer Emergency Response Team " + std::string(267, 'x');
// The slashes, the question mark and the equals sign would all change the meaning of a lookup
// address if they went into it unescaped.
const std::string k_hostile_domain = "evil.example/../admin?x=1";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits until the file exists and holds at least `lines` lines.
std::string wait_for_lines(const fs::path& p, size_t lines) {
  // Tries 500 times with 10 ms between, about 5 seconds, because the opener is a process of its
  // own and may write after the viewer has gone. Only lines with their line break count, so a
  // half-written one is not taken as done. On a timeout the text so far is returned, and the
  // caller's comparison then shows what is missing.
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(p)) {
      std::string text = read_text(p);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
        return text;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(p) ? read_text(p) : std::string();
}

// Fills the database with three items and seven IOCs. The connection closes on return, before the
// viewer opens the file. A failed ASSERT leaves only this function, not the test that called it.
void seed_pages(const std::string& db_path) {
  auto db = db::Database::open(db_path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db::init_db(*db));
  auto item = db->prepare(
      "INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, confidence, "
      "content, bookmarked) VALUES (?1, ?2, 'https://feed.example/rss', ?3, ?4, ?5, '2024-03-01T00:00:00Z', "
      "?6, "
      "?7, ?8)");
  ASSERT_TRUE(item);
  // The date carries an offset of two hours, so 10:00+02:00 is expected on screen as 08:00:00Z.
  ASSERT_TRUE(item->bind(1, 1)
                  .bind(2, "Example Labs")
                  .bind(3, "https://labs.example/apt-report")
                  .bind(4, "APT report: new loader")
                  .bind(5, "2024-03-05T10:00:00+02:00")
                  .bind(6, "High")
                  .bind(7, "The loader talks to 203.0.113.9")
                  .bind(8, 0)
                  .run());
  // SQLite refuses new values on a statement that has run and was not reset. All eight parameters
  // are bound again each time, as a reset keeps the old values.
  item->reset();
  ASSERT_TRUE(item->bind(1, 2)
                  .bind(2, k_source_300)
                  .bind(3, "https://cert.example/adv-1")
                  .bind(4, "勒索软件 advisory")
                  .bind(5, "2024-03-04T00:00:00Z")
                  .bind(6, "Medium")
                  .bind(7, "Quote from O'Brien; the 勒索软件 group")
                  .bind(8, 1)
                  .run());
  item->reset();
  // The bare item: an empty address and NULL for title, date and confidence, to show how the table
  // draws missing values.
  ASSERT_TRUE(item->bind(1, 3)
                  .bind(2, "Blog")
                  .bind(3, "")
                  .bind(4, std::nullopt)
                  .bind(5, std::nullopt)
                  .bind(6, std::nullopt)
                  .bind(7, "nothing to see")
                  .bind(8, 0)
                  .run());
  // Hits above 20 are coloured; 20 and "no enrichment" are not.
  ASSERT_TRUE(db->exec(fmt::format(
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '203.0.113.9'), (1, 'sha256', '{0}'), "
      "(1, 'domain', '{1}'), (1, 'domain', 'quiet.example'), (1, 'email', 'x@evil.example'), "
      "(1, 'url', 'https://labs.example/payload'), (2, 'cve', 'CVE-2024-3094');"
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits, first_seen, enriched_at) VALUES "
      "('203.0.113.9', 'ip', 57, '2023-11-02', '2024-03-06T00:00:00Z'), ('{0}', 'sha256', 3388, NULL, "
      "'2024-03-06T00:00:00Z'), ('{1}', 'domain', 21, NULL, '2024-03-06T00:00:00Z'), "
      "('quiet.example', 'domain', 20, NULL, '2024-03-06T00:00:00Z');",
      std::string(64, 'a'), k_hostile_domain)));
}

// Reads the flag through a connection of its own, so it sees what the viewer really saved and not
// what it showed. The item has to exist.
int64_t bookmarked(const std::string& db_path, int id) {
  auto db = db::Database::open(db_path);
  auto st = db->prepare("SELECT bookmarked FROM items WHERE id = ?1");
  st->bind(1, id);
  EXPECT_TRUE(*st->step());
  return st->get_int64(0);
}

// Pixels within a small distance of the colour: the cores of anti-aliased glyphs drawn in it.
uint64_t pixels_near(const fs::path& png, viewer::Rgb rgb) {
  // Widened to int so that the difference can be negative before abs. With a limit of 24, a
  // channel of 220 accepts 196 to 244.
  auto close = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 24; };
  uint64_t n = 0;
  for (const ColourCount& c : histogram(png)) {
    // The whole chain of && is the condition of the ?:, so a colour adds its count only if all
    // three channels are close.
    n += close(c.rgb.r, rgb.r) && close(c.rgb.g, rgb.g) && close(c.rgb.b, rgb.b) ? c.count : 0;
  }
  return n;
}

// Items, IOCs (hits coloured), Bookmarks and search results on a seeded database, driven as a
// person would: stars, links, Copy, a hover, searches typed and entered, the IOC filter.
TEST(ViewerPages, ItemsIocsBookmarksAndSearch) {
  VT_NEED_DISPLAY();
  TempDir dir;
  const std::string db_path = dir.file("ti.db").string();
  seed_pages(db_path);
  // Stands in for the browser: each address it is given becomes one line of opened.txt, in the
  // order of the clicks.
  const fs::path opener = dir.write(
      "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.file("opened.txt").string() + "\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  // The script writes {0} after the click on Copy and then waits for {1}, which keeps the viewer
  // alive while the test reads the clipboard. {2} is the domain with the special characters,
  // clicked as a lookup link. The star on item 1 is set before the Bookmarks page is opened, so
  // that page has two rows.
  const std::string script = fmt::format(
      "wait 2\nscreenshot items.png\ndump-visible items.txt\n"
      "click-row 1 ☆\nwait 2\ndump-visible starred.txt\n"
      "click \"APT report: new loader\"\nclick-row 1 Copy\nwait 2\nsignal {0}\nwait-for {1} 30\n"
      "type search_keyword \"O'Brien;\"\nkey Enter\nwait-idle 20\nwait 2\nscreenshot search.png\n"
      "dump-visible search.txt\n"
      "click \"↻ Refresh\"\ntype search_keyword 勒索软件\nkey Enter\nwait-idle 20\nwait 2\n"
      "dump-visible search_cjk.txt\n"
      "click IOCs\nwait 2\nscreenshot iocs.png\ndump-visible iocs.txt\n"
      "click \"{2}\"\ntype ioc_filter SHA256\nwait 2\ndump-visible filtered.txt\n"
      "click \"★ Bookmarks\"\nwait 2\nscreenshot bookmarks.png\ndump-visible bookmarks.txt\n"
      "click-row 2 ★\nwait 2\ndump-visible unstarred.txt\nquit\n",
      dir.file("copied").string(), dir.file("go").string(), k_hostile_domain);
  // run_viewer returns only when the viewer has exited, so it needs a thread of its own. The
  // launch policy is given because a deferred call would not start before get(), and the loop
  // below would wait for nothing.
  auto viewer = std::async(std::launch::async, [&] {
    return run_viewer(dir, script,
                      {{"VORNE_TI_OPENER", opener.string()}, {"VORNE_TI_VT_WEB_BASE", "https://vt.example"}});
  });
  // The clipboard belongs to the viewer while it runs.
  for (int i = 0; i < 3000 && !fs::exists(dir.file("copied")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  RunResult clip = run_program("/usr/bin/xclip", {"-o", "-selection", "clipboard"});
  // Written even if the signal never came, so that the script does not sit out its own wait. It
  // must follow the xclip call, since the viewer may quit at any time afterwards.
  dir.write("go", "");
  RunResult r = viewer.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clip.out, "https://labs.example/apt-report");

  // Items: every row with its cells in order, the empty address as "-", the long source cut.
  const std::string items = read_text(dir.file("items.txt"));
  // Each text is a run of dump lines in a row, so a match also proves the order of the cells and
  // that nothing stands between them.
  for (const std::string& rows : {
           std::string("text\tShowing 3 of 3 items\n"),
           std::string(
               "cell\t1\nbutton\t☆\nlink\tAPT report: new loader\nbutton\tCopy\ncell\tHigh\ncell\tExample "
               "Labs\nbutton\tView Summary\nbutton\tMITRE Techniques\nbutton\tAttack Flow\ncell\t2024-03-"
               "05T08:00:00Z\n"),
           std::string("cell\t2\nbutton\t★\nlink\t勒索软件 advisory\nbutton\tCopy\ncell\tMedium\n"),
           std::string("cell\t3\nbutton\t☆\nlink\t\ncell\t-\ncell\t\ncell\tBlog\n"),
       }) {
    EXPECT_TRUE(contains(items, rows)) << rows << "\n---\n" << items;
  }
  // The 300-character source is cut with an ellipsis; hovering it shows the whole text.
  const auto cut_at = items.find("cell\tComputer Emergency");
  ASSERT_NE(cut_at, std::string::npos) << items;
  // The 5 is the length of "cell" and its tab. What is left is the label as drawn, ellipsis
  // included, which the hover step further down needs.
  const std::string cut = items.substr(cut_at + 5, items.find('\n', cut_at) - cut_at - 5);
  EXPECT_TRUE(cut.ends_with("…")) << cut;
  EXPECT_LT(cut.size(), k_source_300.size());
  expect_themed_screenshot(dir.file("items.png"), viewer::theme_legacy_dark());
  EXPECT_GT(pixels_near(dir.file("items.png"), {90, 170, 255}), 30u) << "title links";
  // No pixel near the alarm colour on this page, so the red looked for on the IOCs page comes from
  // the hit counts there.
  EXPECT_EQ(pixels_near(dir.file("items.png"), {220, 66, 66}), 0u);

  // The star flipped the stored flag; the title link and Copy used the item's address.
  EXPECT_TRUE(contains(read_text(dir.file("starred.txt")), "cell\t1\nbutton\t★\n"));
  EXPECT_EQ(bookmarked(db_path, 1), 1);
  // A second run on the same database. The hover looks for its target by the text on screen, so it
  // is given the cut label from the first run and not the full source.
  RunResult hover = run_viewer(dir, fmt::format("wait 2\nhover \"{}\"\ndump-visible hover.txt\nquit\n", cut));
  ASSERT_EQ(hover.status, 0) << hover.err;
  EXPECT_TRUE(contains(read_text(dir.file("hover.txt")), "tooltip\t" + k_source_300 + "\n"));

  // Searches with a quote and ";", and in Chinese, find the item whose text holds them.
  for (const char* name : {"search.txt", "search_cjk.txt"}) {
    // The quote and the semicolon go through the search as plain text. Item 1 has neither term, so
    // its row must be gone from both results.
    const std::string hits = read_text(dir.file(name));
    EXPECT_TRUE(contains(hits, "text\tShowing 1 of 1 items\n")) << name << "\n" << hits;
    EXPECT_TRUE(contains(hits, "cell\t2\nbutton\t★\nlink\t勒索软件 advisory\n")) << name;
    EXPECT_TRUE(contains(hits, "cell\t2024-03-04T00:00:00Z\n")) << name;  // as stored
    EXPECT_FALSE(contains(hits, "cell\t1\n")) << name;
  }
  expect_themed_screenshot(dir.file("search.png"), viewer::theme_legacy_dark());

  // IOCs: no URLs, newest first, hits above 20 in the alarm colour, lookup links for
  // ip/hash/domain only.
  const std::string iocs = read_text(dir.file("iocs.txt"));
  // Seven IOCs were seeded, and the one of type url is left out.
  EXPECT_TRUE(contains(iocs, "text\tShowing 6 IOCs\n")) << iocs;
  EXPECT_FALSE(contains(iocs, "payload")) << iocs;
  for (const std::string& rows : {
           std::string("cell\t2\ncell\tCVE-2024-3094\ncell\tcve\ncell\t-\ncell\t-\ncell\tNot enriched\n"),
           std::string(
               "cell\t1\nlink\tquiet.example\ncell\tdomain\ncell\t20\ncell\t-\ncell\t2024-03-06T00:00:00Z\n"),
           std::string("cell\t1\nlink\t203.0.113.9\ncell\tip\ncell\t57\ncell\t2023-11-02\n"),
           std::string("cell\t1\ncell\tx@evil.example\ncell\temail\n"),
       }) {
    EXPECT_TRUE(contains(iocs, rows)) << rows << "\n---\n" << iocs;
  }
  expect_themed_screenshot(dir.file("iocs.png"), viewer::theme_legacy_dark());
  // The counts 57, 3388 and 21 are above the limit; 20 is not, which puts the limit itself on the
  // uncoloured side.
  EXPECT_GT(pixels_near(dir.file("iocs.png"), {220, 66, 66}), 20u) << "hits above 20 coloured";
  EXPECT_GT(pixels_near(dir.file("iocs.png"), {90, 170, 255}), 50u) << "lookup links";
  const std::string filtered = read_text(dir.file("filtered.txt"));
  // The filter text is SHA256 in capitals and the stored type is sha256, so the match is on the
  // type and ignores case. The ip row must disappear.
  EXPECT_TRUE(contains(filtered, "link\t" + std::string(64, 'a') + "\ncell\tsha256\n")) << filtered;
  EXPECT_FALSE(contains(filtered, "203.0.113.9")) << filtered;

  // Bookmarks: the two starred items; the star there clears one.
  const std::string marks = read_text(dir.file("bookmarks.txt"));
  EXPECT_TRUE(
      contains(marks, "heading\tBookmarks\ntext\tShowing 2 bookmarks\nbutton\tRefresh\nbutton\tBack\n"))
      << marks;
  // Here the source is dumped in full, unlike in the items table, with the date right after it.
  EXPECT_TRUE(contains(marks, "cell\t2\nbutton\t★\nlink\t勒索软件 advisory\nbutton\tCopy\ncell\t" +
                                  k_source_300 + "\ncell\t2024-03-04T00:00:00Z\n"))
      << marks;
  EXPECT_TRUE(contains(marks, "cell\t1\nbutton\t★\nlink\tAPT report: new loader\n")) << marks;
  expect_themed_screenshot(dir.file("bookmarks.png"), viewer::theme_legacy_dark());
  EXPECT_TRUE(contains(read_text(dir.file("unstarred.txt")), "text\tShowing 1 bookmarks\n"));
  // Item 2 was starred when seeded, so a 0 can only come from the click on the Bookmarks page.
  EXPECT_EQ(bookmarked(db_path, 2), 0);

  // The links reached the opener: the article, and the lookup page with the hostile value kept
  // inside one path segment.
  EXPECT_EQ(wait_for_lines(dir.file("opened.txt"), 2),
            "https://labs.example/apt-report\n"
            "https://vt.example/gui/domain/evil.example%2F..%2Fadmin%3Fx%3D1\n");
}

// A row limit reloads the list with that many rows.
TEST(ViewerPages, RowLimitReloads) {
  VT_NEED_DISPLAY();
  TempDir dir;
  {
    auto db = db::Database::open(dir.file("ti.db").string());
    ASSERT_TRUE(db && db::init_db(*db));
    // The recursive query counts from 1 to 55, and each item is dated a minute after the one
    // before. 55 is just over the starting limit of 50 and below the next choice of 100.
    ASSERT_TRUE(
        db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 55) "
                 "INSERT INTO items(source, source_url, item_url, title, published_at) SELECT 'src', "
                 "'https://s.example/', "
                 "'https://s.example/' || i, 'Item ' || i, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * "
                 "60, 'unixepoch') "
                 "FROM n"));
  }
  // "click 100" picks the limit by its label. One run takes a dump on each side of the click.
  RunResult r = run_viewer(dir, "wait 2\ndump-visible a.txt\nclick 100\nwait 2\ndump-visible b.txt\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before = read_text(dir.file("a.txt"));
  const std::string after = read_text(dir.file("b.txt"));
  EXPECT_TRUE(contains(before, "text\tShowing 50 of 55 items\n")) << before;
  EXPECT_TRUE(contains(before, "selectable\t50\tselected\nselectable\t100\nselectable\t250\n")) << before;
  // With the limit at 100 all 55 rows fit, so the number shown equals the total.
  EXPECT_TRUE(contains(after, "text\tShowing 55 of 55 items\n")) << after;
  EXPECT_TRUE(contains(after, "selectable\t50\nselectable\t100\tselected\n")) << after;
}

}  // namespace
}  // namespace vt::test
