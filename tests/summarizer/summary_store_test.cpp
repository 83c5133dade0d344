/*
 * Exercises the pass that fills in missing item summaries in the database, along with the calls
 * that load and store a single item. summarize_missing_items reads items whose summary is absent
 * or short, summarizes their content and writes the result inside one transaction, returning the
 * number written. The fixture adds rows with chosen content and summary, runs the pass and reads
 * the column back. GoogleTest builds a new fixture for each test, so ids and URLs do not carry
 * over between tests.
 */
#include "engine/summarizer/summary_store.hpp"
#include "shared/text.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

namespace vt::summarizer {
namespace {

// Two paragraphs whose summary is "<tag> second paragraph opens the story here."
std::string content_for(std::string_view tag) {
  // Both paragraphs are single sentences and the summary drops the first, which leaves the second.
  // With a five-letter tag that is 44 bytes, enough to be stored and not to be picked up again.
  return fmt::format("{0} first paragraph sets the scene.\n\n{0} second paragraph opens the story here.",
                     tag);
}
std::string summary_for(std::string_view tag) {
  return fmt::format("{} second paragraph opens the story here.", tag);
}

// Owns the database and the counter that keeps item URLs distinct.
class SummaryStore : public testing::Test {
 protected:
  // An absent argument is bound as NULL, which the tests keep apart from an empty string.
  int64_t add(const std::optional<std::string>& content,
              const std::optional<std::string>& summary = std::nullopt) {
    int64_t id = m_db.add_item(fmt::format("https://example.com/{}", m_next++));
    auto st = m_db.db().prepare("UPDATE items SET content = ?1, summary = ?2 WHERE id = ?3");
    EXPECT_TRUE(st);
    st->bind(1, content).bind(2, summary).bind(3, id);
    EXPECT_TRUE(st->run());
    return id;
  }
  std::optional<std::string> summary(int64_t id) {
    auto st = m_db.db().prepare("SELECT summary FROM items WHERE id = ?1");
    st->bind(1, id);
    auto row = st->step();
    // Two things are checked: that the step did not fail and that it found a row. A NULL summary
    // is a row all the same and comes back as nullopt.
    EXPECT_TRUE(row && *row);
    return st->get_optional_text(0);
  }
  // On failure the error text is recorded and 0 returned, so a test that expects 0 still fails.
  size_t run(size_t max = k_summary_batch_size) {
    auto r = summarize_missing_items(m_db.db(), k_summary_limits, max);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : 0;
  }

  test::TestDb m_db;
  int m_next = 0;
};

TEST_F(SummaryStore, FillsMissingAndShortSummariesOnce) {
  const int64_t missing = add(content_for("Alpha"));
  // 39 characters is the longest summary still replaced; the 40 of `kept` are left alone.
  const int64_t short39 = add(content_for("Bravo"), std::string(39, 's'));
  const std::string kept(40, 'k');
  const int64_t full = add(content_for("Charlie"), kept);
  const int64_t no_content = add(std::nullopt);
  const int64_t empty_content = add(std::string());
  EXPECT_EQ(run(), 2u);
  EXPECT_EQ(summary(missing), summary_for("Alpha"));
  EXPECT_EQ(summary(short39), summary_for("Bravo"));
  EXPECT_EQ(summary(full), kept);
  EXPECT_EQ(summary(no_content), std::nullopt);
  EXPECT_EQ(summary(empty_content), std::nullopt);
  // The new summaries are long enough and the items without content stay out, so nothing is left
  // to do.
  EXPECT_EQ(run(), 0u);
}

TEST_F(SummaryStore, TooShortSummariesAreNotWritten) {
  // "Tiny second one here." is 21 bytes: under 40, so the item stays as it was.
  const int64_t id = add("Tiny first one here.\n\nTiny second one here.");
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(summary(id), std::nullopt);
}

// Two measures meet here: the check before writing counts bytes, while the selection counts
// characters. Text in two-byte letters can pass the first and still be selected on the next pass.
TEST_F(SummaryStore, FortyBytesUnderFortyCharactersIsWrittenOnceNotAgain) {
  // 21 characters of two-byte letters and a full stop: 43 bytes, 22 characters.
  const std::string second =
      "Z\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9"
      "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9.";
  const int64_t id = add("First one here is plain.\n\n" + second);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(summary(id), second);
  // Selected again (under 40 characters), but the same summary is not rewritten.
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(summary(id), second);
}

TEST_F(SummaryStore, NewestFirstUpToTheBatchSize) {
  const int64_t a = add(content_for("Alpha"));
  const int64_t b = add(content_for("Bravo"));
  const int64_t c = add(content_for("Charlie"));
  // The limit of 2 takes the last two added, Charlie and then Bravo; Alpha waits for the next
  // pass.
  EXPECT_EQ(run(2), 2u);
  EXPECT_EQ(summary(a), std::nullopt);
  EXPECT_EQ(summary(b), summary_for("Bravo"));
  EXPECT_EQ(summary(c), summary_for("Charlie"));
  EXPECT_EQ(run(2), 1u);
  EXPECT_EQ(summary(a), summary_for("Alpha"));
}

TEST_F(SummaryStore, ItemsThatStayShortDoNotHoldOlderOnesBack) {
  const int64_t older = add(content_for("Alpha"));
  for (int i = 0; i < 3; ++i) {
    add("Tiny first one here.\n\nTiny second one here.");
  }
  // The limit counts summaries written, not items looked at. Three newer items yield nothing, more
  // than the limit of 2, and yet the older one is reached. If they used up the limit, they would
  // block it on each pass.
  EXPECT_EQ(run(2), 1u);
  EXPECT_EQ(summary(older), summary_for("Alpha"));
}

TEST_F(SummaryStore, AFailedWriteRollsTheWholePassBack) {
  const int64_t older = add(content_for("Alpha"));
  const int64_t newer = add(content_for("Bravo"));
  // The trigger refuses the older item only. As the pass goes from newest to oldest, one write has
  // already succeeded when the error comes, which gives the rollback something to undo.
  ASSERT_TRUE(
      m_db.db().exec(fmt::format("CREATE TRIGGER refuse BEFORE UPDATE OF summary ON items WHEN NEW.id = {} "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                 older)));
  auto r = summarize_missing_items(m_db.db(), k_summary_limits, k_summary_batch_size);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("refused"), std::string::npos) << r.error().message();
  // The newer item was written first in the same pass; nothing of the pass remains.
  EXPECT_EQ(summary(newer), std::nullopt);
  // The transaction must be closed after the error too, or the connection could not begin another
  // one.
  EXPECT_FALSE(m_db.db().in_transaction());
}

TEST_F(SummaryStore, InvalidUtf8IsReadWithReplacementCharacters) {
  // Both paragraphs hold a broken byte; the second is the one that reaches the summary, where a
  // single U+FFFD stands for it.
  const int64_t id = add("First one here \xFF is plain.\n\nThe second \xC3 paragraph opens the story here.");
  EXPECT_EQ(run(), 1u);
  const auto s = summary(id);
  ASSERT_TRUE(s);
  EXPECT_TRUE(text::is_valid_utf8(*s));
  EXPECT_EQ(*s, "The second \uFFFD paragraph opens the story here.");
}

TEST_F(SummaryStore, LoadAndStoreOneItem) {
  const int64_t id = add(std::nullopt);
  // With title and content both NULL, loading has to turn each into an empty string.
  ASSERT_TRUE(m_db.db().exec(fmt::format("UPDATE items SET title = NULL WHERE id = {}", id)));
  auto item = load_item_for_summary(m_db.db(), id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "");
  EXPECT_EQ(item->url, "https://example.com/0");
  EXPECT_EQ(item->content, "");

  // One item exists, so this id belongs to no row; loading reports that as an error of its own
  // kind.
  auto missing = load_item_for_summary(m_db.db(), id + 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::no_rows);

  // Storing a single item applies no minimum length: even an empty summary is written.
  ASSERT_TRUE(store_item_summary(m_db.db(), "", id));
  EXPECT_EQ(summary(id), "");
  // An UPDATE that matches no row is no error in SQL, so storing to an unknown id succeeds and
  // changes nothing.
  EXPECT_TRUE(store_item_summary(m_db.db(), "x", id + 100));
}

}  // namespace
}  // namespace vt::summarizer
