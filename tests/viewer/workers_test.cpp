/*
 * Checks the ingest, enrichment and STIX export workers, the channel that carries their results,
 * and some toolbar and toast behaviour. A worker runs its service in the background and sends one
 * result; polling on the test thread takes it, clears the running flag and updates the status.
 * Gates hold a service back so that a test can act while it runs. The channel tests cover the two
 * ways a side can vanish: a lost receiver makes sending fail, and a lost sender makes receiving
 * report a disconnection.
 */
#include "viewer/core/workers.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/intents.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace vt::viewer {
namespace {

using namespace std::chrono_literals;

// A worker action that waits for the test to let it finish with a chosen result.
struct Gate {
  // Can be filled once only, so every further run with a chosen result needs a new Gate.
  std::promise<TextResult> promise;
  std::shared_future<TextResult> result = promise.get_future().share();
  // Atomic because the worker raises it while the test thread may read it. It counts calls begun,
  // not calls finished.
  std::atomic<int> calls = 0;
  // The function points back to this Gate, which must stay alive until the worker has left it.
  std::function<TextResult(const std::filesystem::path&)> action() {
    return [this](const std::filesystem::path&) {
      ++calls;
      TextResult r = result.get();
      // The text "throw" is a signal between test and gate: it makes the action end by exception
      // instead of returning a result.
      if (r.text == "throw") {
        throw std::runtime_error("worker fault");
      }
      return r;
    };
  }
};

// Polls until the work of that kind is idle again (or two seconds pass).
void settle(ViewerApp& app, const std::function<bool()>& open) {
  // The condition here means "still running", so the loop ends when it turns false, or after 400
  // rounds of 5 ms. A timeout is not reported; the checks that follow have to notice it.
  for (int i = 0; i < 400 && open(); ++i) {
    poll_workers(app);
    std::this_thread::sleep_for(5ms);
  }
}

class WorkersTest : public testing::Test {
 protected:
  void SetUp() override {
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
    // Added to the database without loading the app's list, so a test can tell a reload by the
    // item appearing.
    m_db.add_item("https://src.example/a");
    m_app.services.ingest = m_ingest.action();
    m_app.services.enrich = m_enrich.action();
  }
  test::TestDb m_db;
  ViewerApp m_app;
  Gate m_ingest;
  Gate m_enrich;
};

TEST_F(WorkersTest, IngestSuccessReloadsAndShowsTheText) {
  apply_intent(m_app, intent::StartIngest{});
  apply_intent(m_app, intent::StartIngest{});  // ignored while one runs
  EXPECT_TRUE(m_app.ingest_running);
  // The gate is still shut, so polling finds nothing to take and reports no change.
  EXPECT_FALSE(poll_workers(m_app));
  // Stands for a message left from before; the result of the ingest has to replace it.
  m_app.status = "COUNT failed: earlier";
  m_ingest.promise.set_value(TextResult::success(" \xE2\x9C\x94 Ingest completed"));
  settle(m_app, [&] { return m_app.ingest_running; });
  EXPECT_FALSE(m_app.ingest_rx);
  EXPECT_EQ(m_app.status, std::optional<std::string>(" \xE2\x9C\x94 Ingest completed"));
  // The app had loaded no items itself, so this one comes from the reload after the ingest.
  EXPECT_EQ(m_app.items.size(), 1u);
  EXPECT_EQ(m_app.item_total, 1);
  EXPECT_EQ(m_ingest.calls, 1);
}

TEST_F(WorkersTest, FailureAndDisconnectionTexts) {
  struct Case {
    TextResult result;
    std::string ingest_status;
    std::string enrich_status;
  };
  // A failure keeps its own text behind a prefix, while a worker that throws has no text to give
  // and gets a fixed message.
  const std::vector<Case> cases = {
      {TextResult::failure("boom"), "Ingest failed: boom", "Enrich failed: boom"},
      {TextResult{false, "throw"}, "Ingest worker disconnected", "Enrich worker disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ingest_status);
    // Each case takes a new app and new gates, since a gate's promise cannot be set twice.
    ViewerApp app;
    app.db = m_db.open();
    Gate ingest;
    Gate enrich;
    app.services.ingest = ingest.action();
    app.services.enrich = enrich.action();
    start_ingest(app);
    ingest.promise.set_value(c.result);
    settle(app, [&] { return app.ingest_running; });
    EXPECT_EQ(app.status, std::optional<std::string>(c.ingest_status));
    start_enrich(app);
    enrich.promise.set_value(c.result);
    settle(app, [&] { return app.enrich_running; });
    EXPECT_EQ(app.status, std::optional<std::string>(c.enrich_status));
    ASSERT_TRUE(app.enrich_result);
    // A lost worker also leaves a result marked as failed, so the outcome can be read without
    // looking at the status line.
    EXPECT_FALSE(app.enrich_result->ok);
    // The start mark is cleared after failures too; otherwise a dead run would still look as if it
    // were going.
    EXPECT_FALSE(app.enrich_started);
  }
}

TEST_F(WorkersTest, EnrichmentGuardResultAndBothAtOnce) {
  start_enrich(m_app);
  start_ingest(m_app);
  start_enrich(m_app);  // in flight: ignored
  // Each kind guards only against itself, so an ingest does not block an enrichment.
  EXPECT_TRUE(m_app.enrich_running && m_app.ingest_running);
  m_enrich.promise.set_value(TextResult::success("Enrichment completed"));
  m_ingest.promise.set_value(TextResult::success("Ingest completed"));
  settle(m_app, [&] { return m_app.enrich_running || m_app.ingest_running; });
  EXPECT_EQ(m_enrich.calls, 1);
  EXPECT_EQ(m_ingest.calls, 1);
  // The enrichment's text is shown, not dropped, and its IOC reload ran.
  EXPECT_EQ(m_app.enrich_result, std::optional<TextResult>(TextResult::success("Enrichment completed")));
  // The two workers finish in no fixed order and share one status line, so either text may be the
  // last one written.
  EXPECT_TRUE(m_app.status == std::optional<std::string>("Enrichment completed") ||
              m_app.status == std::optional<std::string>("Ingest completed"));

  // After its result a new enrichment starts.
  Gate again;
  // The first gate is used up, so the second run gets its own. That gate lives only in this test
  // body, which is why the run is brought to its end before the test returns.
  m_app.services.enrich = again.action();
  start_enrich(m_app);
  EXPECT_TRUE(m_app.enrich_running);
  again.promise.set_value(TextResult::success("Enrichment completed"));
  settle(m_app, [&] { return m_app.enrich_running; });
  EXPECT_EQ(again.calls, 1);
  EXPECT_EQ(m_app.status, std::optional<std::string>("Enrichment completed"));
}

TEST_F(WorkersTest, StixExportOpensTheFolderOnSuccessOnly) {
  std::vector<process::ChildSpec> opened;
  // Records the request and then fails, which shows that a missing file manager does not replace
  // the export's success text in the status.
  m_app.services.desktop.start = [&](const process::ChildSpec& spec) -> Result<void> {
    opened.push_back(spec);
    return Error("no file manager");
  };
  m_app.services.export_stix = [](const std::filesystem::path&) {
    return StixExportResult{TextResult::success("\xE2\x9C\x94 STIX export completed to /data"), "/data"};
  };
  apply_intent(m_app, intent::ExportStix{});
  settle(m_app, [&] { return m_app.stix_running; });
  EXPECT_EQ(m_app.status, std::optional<std::string>("\xE2\x9C\x94 STIX export completed to /data"));
  ASSERT_EQ(opened.size(), 1u);
  // The folder from the export result is the only argument given to the opener.
  EXPECT_EQ(opened[0].args, (std::vector<std::string>{"/data"}));

  m_app.services.export_stix = [](const std::filesystem::path&) {
    return StixExportResult{TextResult::failure("Export failed (status exit code: 1): x\n(cli: c | cwd: d)"),
                            {}};
  };
  apply_intent(m_app, intent::ExportStix{});
  settle(m_app, [&] { return m_app.stix_running; });
  EXPECT_EQ(m_app.status,
            std::optional<std::string>("Export failed (status exit code: 1): x\n(cli: c | cwd: d)"));
  // Still the one call from the first export: a failed export opens nothing.
  EXPECT_EQ(opened.size(), 1u);
}

// Dropping the receiver (the viewer closing) makes the worker's send fail quietly.
TEST(Channel, SendAfterTheReceiverIsGoneAndDisconnection) {
  auto [tx, rx] = make_channel<TextResult>();
  // An empty channel with a living sender answers with a Poll value, not with a message.
  EXPECT_TRUE(std::holds_alternative<Poll>(rx.try_recv()));
  EXPECT_TRUE(tx.send(TextResult::success("one")));
  // The receiver is still there, but the first message has not been taken: the channel holds one
  // at a time, and the first one stays.
  EXPECT_FALSE(tx.send(TextResult::success("two")));
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<TextResult>(got));
  EXPECT_EQ(std::get<TextResult>(got).text, "one");
  {
    auto [tx2, rx2] = make_channel<TextResult>();
    { auto gone = std::move(rx2); }
    // A send to a lost receiver returns false and does not throw, so a worker can outlast the
    // viewer.
    EXPECT_FALSE(tx2.send(TextResult::success("late")));
  }
  {
    std::optional<Receiver<TextResult>> rx3;
    {
      auto [tx3, r] = make_channel<TextResult>();
      // Moved out of the inner block so that the receiver survives while its sender is destroyed
      // at the closing brace.
      rx3.emplace(std::move(r));
    }
    // On disconnection take() hands back the outcome and also empties the optional, so the next
    // poll does not meet the same dead receiver.
    auto outcome = take(rx3);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(std::get<Poll>(*outcome), Poll::disconnected);
    EXPECT_FALSE(rx3);
  }
}

TEST(Toolbar, RefreshBookmarksAndWindowsIntents) {
  test::TestDb db;
  db.add_item("https://src.example/a");
  ASSERT_TRUE(db.db().exec("UPDATE items SET bookmarked = 1"));
  ViewerApp app;
  app.db = db.open();
  app.search_keyword = "apt29";
  app.search_active = true;
  // A refresh also leaves the search, so the list shows the stored items again and not the last
  // matches.
  apply_intent(app, intent::Refresh{});
  EXPECT_EQ(app.search_keyword, "");
  EXPECT_FALSE(app.search_active);
  EXPECT_EQ(app.items.size(), 1u);
  // In the IOC view the same intent clears that view's old message.
  app.view = ViewMode::IOCs;
  app.ioc_message = "old error";
  apply_intent(app, intent::Refresh{});
  EXPECT_FALSE(app.ioc_message);

  apply_intent(app, intent::ShowBookmarks{});
  EXPECT_TRUE(app.show_bookmarks);
  EXPECT_EQ(app.bookmarks.size(), 1u);
  // Choosing a view leaves the bookmark list, even though the intent does not mention it.
  apply_intent(app, intent::SetView{ViewMode::Items});
  EXPECT_FALSE(app.show_bookmarks);

  app.stats_output = "old";
  app.stats_error = "old";
  app.weekly_text = "old";
  // Both windows drop their old content as soon as the intents are applied; nothing is polled
  // here, so no worker result plays a part.
  apply_intents(app, {intent::ShowStats{}, intent::ShowWeekly{}});
  EXPECT_TRUE(app.show_stats && app.show_weekly);
  EXPECT_EQ(app.stats_output, "");
  EXPECT_FALSE(app.stats_error);
  EXPECT_EQ(app.weekly_text, "");
}

TEST(ExportToast, FadesOutOverThreeSeconds) {
  EXPECT_EQ(export_toast_alpha(0ms), std::optional<int>(220));
  EXPECT_EQ(export_toast_alpha(2600ms), std::optional<int>(220));
  // The values fit a straight fade over the last 400 ms: at 2700 ms there are 300 left, and 220 *
  // 300 / 400 = 165. At 2999 ms the share is 0.55, cut to 0.
  EXPECT_EQ(export_toast_alpha(2700ms), std::optional<int>(165));
  EXPECT_EQ(export_toast_alpha(2999ms), std::optional<int>(0));
  // No value means the toast is over, which is different from the alpha of 0 just before.
  EXPECT_EQ(export_toast_alpha(3000ms), std::nullopt);
}

}  // namespace
}  // namespace vt::viewer
