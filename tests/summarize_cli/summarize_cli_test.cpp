// `summarize-batch` and `summarize-one` run as the viewer runs them: the built program with the
// database in VORNE_TI_DB, its summary read back from `items`.
#include "shared/db.hpp"
#include "shared/schema.hpp"
#include "shared/text.hpp"
#include "tests/cli_binary/workspace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vt::test {
namespace {

constexpr const char* k_story =
    "The intruders came in through a VPN appliance that had not been patched.\n\n"
    "They copied customer records to a cloud bucket over three nights.";
// The second paragraph of k_story, word for word. Text appended to k_story joins that paragraph
// and so shows up in the summary as well.
constexpr const char* k_story_summary = "They copied customer records to a cloud bucket over three nights.";

// Gives each test its own workspace and database. The helpers open a connection per call and drop
// it on return, so the fixture holds none open while the program works on the same file. The
// schema is created up front because add() inserts straight into `items`.
class SummarizeCli : public testing::Test {
 protected:
  void SetUp() override {
    auto db = db::Database::open(m_db);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::init_db(*db));
  }

  // An absent content or summary is stored as NULL, which the tests keep apart from empty text.
  // The id is read from the connection that did the insert, since SQLite tracks the last rowid per
  // connection.
  int64_t add(const std::string& url, const std::optional<std::string>& content,
              const std::optional<std::string>& summary = std::nullopt) {
    auto db = db::Database::open(m_db);
    auto st = db->prepare(
        "INSERT INTO items(source, source_url, item_url, title, content, summary) VALUES ('src', 'u', ?1, 'A "
        "story', "
        "?2, ?3)");
    EXPECT_TRUE(st);
    st->bind(1, url).bind(2, content).bind(3, summary);
    EXPECT_TRUE(st->run());
    return db->last_insert_rowid();
  }

  // An empty result means that the column is NULL; a missing row fails the expectation instead.
  std::optional<std::string> summary(int64_t id) const {
    auto db = db::Database::open(m_db);
    auto st = db->prepare("SELECT summary FROM items WHERE id = ?1");
    st->bind(1, id);
    auto row = st->step();
    EXPECT_TRUE(row && *row);
    return st->get_optional_text(0);
  }

  RunResult run(const std::vector<std::string>& args) const { return m_ws.run(args); }

  // Matches whole lines only. The newline put in front lets the first line of the output match
  // too, and the line must itself end in a newline, so extra text after it is no match.
  static bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
  }

  Workspace m_ws;
  // Initialised from m_ws, so it has to stay declared after it.
  std::string m_db = m_ws.db.string();
};

TEST_F(SummarizeCli, BatchWritesOnceAndReportsZeroOnARerun) {
  const int64_t story = add("https://example.com/a", k_story);
  const int64_t empty = add("https://example.com/b", std::string());
  const int64_t markup = add("https://example.com/c", "<div><span></span></div>");
  // FF, FE and a C3 with no continuation byte are not valid UTF-8. Each turns into one U+FFFD,
  // which makes three in the expected summary.
  const int64_t bad = add("https://example.com/d", std::string(k_story) + " \xFF\xFE Then they left\xC3.");

  RunResult first = run({"summarize-batch"});
  EXPECT_EQ(first.status, 0) << first.err;
  // Four rows go in, but the empty one and the one with bare markup yield no text. They keep NULL
  // and are not counted.
  EXPECT_TRUE(has_line(first.out, "[summaries] updated 2 items")) << first.out;
  EXPECT_EQ(summary(story), k_story_summary);
  EXPECT_EQ(summary(empty), std::nullopt);
  EXPECT_EQ(summary(markup), std::nullopt);
  ASSERT_TRUE(summary(bad));
  EXPECT_TRUE(text::is_valid_utf8(*summary(bad)));
  EXPECT_EQ(*summary(bad), std::string(k_story_summary) + " \uFFFD\uFFFD Then they left\uFFFD.");

  // Two rows still have no summary at this point. The count stays 0 because it covers summaries
  // written, not rows without one.
  RunResult second = run({"summarize-batch"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(has_line(second.out, "[summaries] updated 0 items")) << second.out;
}

TEST_F(SummarizeCli, OneItemBySite) {
  const int64_t plain = add("https://example.com/a", k_story, "an old summary");
  const int64_t advisory = add("https://www.cisa.gov/news/x",
                               "Header\nRelease Date: May 1\nToday CISA warned. Patch now!\n\nAbout CISA\nx");

  // Unlike an empty result, a new summary replaces the one already stored.
  RunResult r = run({"summarize-one", std::to_string(plain)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "[summaries] item " + std::to_string(plain) + " summarized.")) << r.out;
  EXPECT_EQ(summary(plain), k_story_summary);

  // This page gives the text between its release date line and its closing section, where the
  // plain story gave its last paragraph.
  r = run({"summarize-one", std::to_string(advisory)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(summary(advisory), "Today CISA warned. Patch now!");
}

TEST_F(SummarizeCli, AnEmptyNewSummaryKeepsTheStoredOne) {
  const int64_t empty = add("https://example.com/a", std::string(), "kept summary");
  // This row has content, but its only sentence is about page scripts and yields no summary, so
  // the stored text must stay.
  const int64_t noise =
      add("https://unit42.paloaltonetworks.com/x",
          "Executive Summary\n\nThe page loads jquery and then calls document.ready for its widgets.",
          "kept too");
  const int64_t none = add("not a url", std::nullopt);
  // The "summarized" line and status 0 mean that the id was handled, not that a summary was
  // written. This holds even for the row with no content and no valid URL.
  for (int64_t id : {empty, noise, none}) {
    RunResult r = run({"summarize-one", std::to_string(id)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "[summaries] item " + std::to_string(id) + " summarized.")) << r.out;
  }
  EXPECT_EQ(summary(empty), "kept summary");
  EXPECT_EQ(summary(noise), "kept too");
  EXPECT_EQ(summary(none), std::nullopt);
}

TEST_F(SummarizeCli, UnknownIdEndsWithTheNoRowsError) {
  const int64_t id = add("https://example.com/a", k_story, "an old summary");
  // The table holds a single row, so the id after it is free.
  RunResult r = run({"summarize-one", std::to_string(id + 1)});
  EXPECT_EQ(r.status, 1);
  // The leading newline requires the error to stand on a line of its own, as the last thing on
  // stderr.
  EXPECT_TRUE(r.err.ends_with("\nError: Query returned no rows\n")) << r.err;
  EXPECT_EQ(r.out.find("summarized"), std::string::npos) << r.out;
  EXPECT_EQ(summary(id), "an old summary");
}

}  // namespace
}  // namespace vt::test
