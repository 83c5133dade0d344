/*
 * Checks the background runs behind the summary, techniques and statistics windows, above all that
 * a result reaches only the item it was asked for. Intents start the workers, whose actions block
 * in a Gates object until the test opens the gate for their key. The test thread then polls, and
 * polling is what moves a finished result into the app's state. This lets a test choose the order
 * in which overlapping runs finish. A gate opened with nothing makes the action throw, which the
 * app shows as a disconnected worker.
 */
#include "viewer/core/window_workers.hpp"

#include "tests/support/test_db.hpp"
#include "viewer/core/intents.hpp"
#include "viewer/core/workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vt::viewer {
namespace {

using namespace std::chrono_literals;

// Results the test hands out per item, each when the test says so; a gate opened with nothing
// ends its worker without a result. The worker touches nothing of this after its gate opens.
template <typename T>
class Gates {
 public:
  // The returned function keeps a pointer to this object, so the Gates must outlive every call up
  // to the opening of its gate.
  std::function<T(int64_t)> action() {
    return [this](int64_t id) {
      std::shared_future<std::optional<T>> result;
      {
        // Held only while the maps are touched. Waiting for the result under this lock would block
        // open(), and the gate could never be opened.
        std::lock_guard lock(m_mutex);
        ++m_calls[id];
        // The subscript creates the gate if it is missing, so it does not matter whether the
        // worker or the test gets here first.
        result = m_gates[id].result;
      }
      std::optional<T> r = result.get();
      if (!r) {
        // The exception ends the action without a value, which is how the tests bring about a
        // "disconnected" message.
        throw std::runtime_error("worker fault");
      }
      return std::move(*r);
    };
  }
  void open(int64_t id, std::optional<T> value) {
    std::lock_guard lock(m_mutex);
    // A promise takes one value only, so a second open() for the same id would throw.
    m_gates[id].promise.set_value(std::move(value));
  }
  int calls(int64_t id) {
    std::lock_guard lock(m_mutex);
    // An id that was never asked for is added with a count of 0.
    return m_calls[id];
  }

 private:
  struct Gate {
    std::promise<std::optional<T>> promise;
    // Must follow the promise, since members are initialised in order of declaration. It is shared
    // so that a worker can take its own copy and wait outside the lock, and so that repeated calls
    // for one id get the same result.
    std::shared_future<std::optional<T>> result = promise.get_future().share();
  };
  // Guards both maps, which the test thread and several workers use at the same time.
  std::mutex m_mutex;
  std::map<int64_t, Gate> m_gates;
  std::map<int64_t, int> m_calls;
};

using Lines = Result<std::vector<std::string>>;

// Connects the app's three services to gates, so no run finishes before its test allows it.
class WindowWorkersTest : public testing::Test {
 protected:
  void SetUp() override {
    m_app.db = m_db.open();
    m_app.db_path = m_db.path();
    m_app.services.summarize = m_summaries.action();
    m_app.services.techniques = m_techniques.action();
    // Packs both settings into one gate key: 30 days with junk is 30 * 10 + 1 = 301, and 90 days
    // without is 900. The key therefore also proves which settings reached the worker.
    m_app.services.stats = [this](int days, bool junk) {
      return m_stats.action()(days * 10 + (junk ? 1 : 0));
    };
  }
  // Polls until `done` holds (or two seconds pass).
  void settle(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      poll_workers(m_app);
      std::this_thread::sleep_for(5ms);
    }
  }
  // Gives a worker time to deliver, polling all along.
  void poll_for(std::chrono::milliseconds d) {
    // Runs for its full time on purpose: it is used to show that something does not happen, so
    // there is no condition to stop at.
    for (auto end = std::chrono::steady_clock::now() + d; std::chrono::steady_clock::now() < end;) {
      poll_workers(m_app);
      std::this_thread::sleep_for(5ms);
    }
  }
  test::TestDb m_db;
  ViewerApp m_app;
  // Each service has its own gates, so equal keys in different windows do not meet.
  Gates<TextResult> m_summaries;
  Gates<Lines> m_techniques;
  Gates<TextResult> m_stats;
};

// Opening the summaries of two items one after the other: the second item shows its own
// summary, and the first one's late result never appears under it.
TEST_F(WindowWorkersTest, SummaryOfTwoItemsQuickly) {
  apply_intent(m_app, intent::ViewSummary{1});
  apply_intent(m_app, intent::ViewSummary{2});
  EXPECT_EQ(m_app.summary_item, 2);
  EXPECT_TRUE(m_app.summary_running);
  // The second worker gets to its gate while the first still waits at its own, so a new item does
  // not queue behind the old one.
  settle([&] { return m_summaries.calls(2) == 1; });
  m_summaries.open(2, TextResult::success("summary of two"));
  settle([&] { return !m_app.summary_running; });
  EXPECT_EQ(m_app.summary_text, "summary of two");
  // Item 1 finishes only now, when item 2's summary is already on display.
  m_summaries.open(1, TextResult::success("summary of one"));
  poll_for(100ms);
  EXPECT_EQ(m_app.summary_text, "summary of two");
  EXPECT_FALSE(m_app.summary_error);
  EXPECT_EQ(m_summaries.calls(1), 1);
}

TEST_F(WindowWorkersTest, SummaryRequestsOfOneItem) {
  apply_intent(m_app, intent::ViewSummary{5});
  // "Regenerate" and "View Summary" again while it runs: emptied, nothing new started.
  m_app.summary_text = "stale";
  apply_intent(m_app, intent::RegenerateSummary{});
  EXPECT_EQ(m_app.summary_text, "");
  // Closing hides the window but leaves the run alive, so reopening the same item joins it; the
  // single call counted below proves this.
  apply_intent(m_app, intent::CloseSummary{});
  EXPECT_FALSE(m_app.show_summary);
  apply_intent(m_app, intent::ViewSummary{5});
  EXPECT_TRUE(m_app.show_summary);
  m_summaries.open(5, TextResult::failure("spawn failed: vorne-ti (No such file or directory)"));
  settle([&] { return !m_app.summary_running; });
  EXPECT_EQ(m_summaries.calls(5), 1);
  EXPECT_EQ(m_app.summary_error, "spawn failed: vorne-ti (No such file or directory)");
  EXPECT_EQ(m_app.summary_text, "");
  // A result injected for another item is not shown.
  auto [tx, rx] = make_channel<SummaryResult>();
  m_app.summary_rx = std::move(rx);
  m_app.summary_running = true;
  // The result carries item 6 while the app still shows item 5.
  tx.send(SummaryResult{6, TextResult::success("someone else's")});
  // One poll is enough, as the message is already in the channel.
  poll_workers(m_app);
  // The foreign result still ends the run, though its text is dropped.
  EXPECT_FALSE(m_app.summary_running);
  EXPECT_EQ(m_app.summary_text, "");
}

TEST_F(WindowWorkersTest, SummaryWorkerDisconnected) {
  apply_intent(m_app, intent::ViewSummary{8});
  m_summaries.open(8, std::nullopt);
  settle([&] { return !m_app.summary_running; });
  EXPECT_EQ(m_app.summary_error, "Summary worker disconnected");
  EXPECT_FALSE(m_app.summary_rx);
  // Without an item nothing starts.
  ViewerApp fresh;
  // A fresh app has no summary item chosen, so the call returns without starting a run.
  start_summary_worker(fresh);
  EXPECT_FALSE(fresh.summary_running);
}

TEST_F(WindowWorkersTest, TechniquesOfTwoItemsQuickly) {
  apply_intent(m_app, intent::ShowTechniques{1});
  apply_intent(m_app, intent::ShowTechniques{2});
  EXPECT_TRUE(m_app.show_techniques);
  EXPECT_EQ(m_app.techniques_item, 2);
  // The reverse of the summary case: the first item's result arrives while the second item's run
  // is still open, and must neither fill the list nor end that run.
  m_techniques.open(1, Lines(std::vector<std::string>{"T1059 of one"}));
  poll_for(100ms);
  EXPECT_TRUE(m_app.techniques_running) << "the first item's result ended the second item's run";
  EXPECT_TRUE(m_app.technique_lines.empty());
  m_techniques.open(2, Lines(std::vector<std::string>{"T1027 of two"}));
  settle([&] { return !m_app.techniques_running; });
  EXPECT_EQ(m_app.technique_lines, std::vector<std::string>{"T1027 of two"});
  EXPECT_EQ(m_techniques.calls(1), 1);
  EXPECT_EQ(m_techniques.calls(2), 1);
}

TEST_F(WindowWorkersTest, TechniqueFailures) {
  apply_intent(m_app, intent::ShowTechniques{3});
  m_techniques.open(3, Lines(Error("update-techniques failed (exit: exit code: 2).")));
  settle([&] { return !m_app.techniques_running; });
  EXPECT_EQ(m_app.techniques_error, "update-techniques failed (exit: exit code: 2).");
  EXPECT_TRUE(m_app.technique_lines.empty());
  apply_intent(m_app, intent::ShowTechniques{4});
  EXPECT_FALSE(m_app.techniques_error) << "a new run clears the error";
  // An empty gate makes the worker throw, which gives the fixed text instead of one from the
  // service.
  m_techniques.open(4, std::nullopt);
  settle([&] { return !m_app.techniques_running; });
  EXPECT_EQ(m_app.techniques_error, "MITRE worker disconnected");
  apply_intent(m_app, intent::CloseTechniques{});
  EXPECT_FALSE(m_app.show_techniques);
}

TEST_F(WindowWorkersTest, StatsRuns) {
  apply_intent(m_app, intent::SetStatsDays{30});
  apply_intent(m_app, intent::SetStatsIncludeJunk{true});
  m_app.stats_error = "old";
  apply_intent(m_app, intent::ShowStats{});
  EXPECT_TRUE(m_app.show_stats);
  EXPECT_TRUE(m_app.stats_running);
  EXPECT_FALSE(m_app.stats_error);
  // Refresh while it runs: emptied again, nothing new started; the running run fills it.
  m_app.stats_output = "stale";
  apply_intent(m_app, intent::RefreshStats{});
  EXPECT_EQ(m_app.stats_output, "");
  apply_intent(m_app, intent::CloseStats{});
  // Key 301 stands for the 30 days with junk set above. The window is closed by now, yet the
  // result is still stored.
  m_stats.open(301, TextResult::success("[+] TI Stats (last 30 days, by ingestion time)\n"));
  settle([&] { return !m_app.stats_running; });
  EXPECT_EQ(m_stats.calls(301), 1);
  EXPECT_EQ(m_app.stats_output, "[+] TI Stats (last 30 days, by ingestion time)\n");
  EXPECT_FALSE(m_app.show_stats);

  // The slider's range holds whatever is asked.
  apply_intent(m_app, intent::SetStatsDays{0});
  EXPECT_EQ(m_app.stats_days, 1);
  apply_intent(m_app, intent::SetStatsDays{91});
  EXPECT_EQ(m_app.stats_days, 90);
  apply_intent(m_app, intent::SetStatsIncludeJunk{false});
  apply_intent(m_app, intent::RefreshStats{});
  // Opens the run for the limited value: 90 * 10 + 0 = 900.
  m_stats.open(900, TextResult::failure("VORNE_TI_DB not set"));
  settle([&] { return !m_app.stats_running; });
  EXPECT_EQ(m_app.stats_error, "VORNE_TI_DB not set");
  EXPECT_EQ(m_app.stats_output, "");
  apply_intent(m_app, intent::SetStatsDays{2});
  apply_intent(m_app, intent::RefreshStats{});
  // Two days without junk give key 20. A new key is needed here because the earlier gates are
  // already used up.
  m_stats.open(20, std::nullopt);
  settle([&] { return !m_app.stats_running; });
  EXPECT_EQ(m_app.stats_error, "Stats worker disconnected");
}

TEST_F(WindowWorkersTest, AttackFlowAndHookNames) {
  apply_intent(m_app, intent::ShowAttackFlow{12});
  EXPECT_EQ(m_app.attack_flow_item, 12);
  EXPECT_TRUE(m_app.show_attack_flow);
  apply_intent(m_app, intent::CloseAttackFlow{});
  EXPECT_FALSE(m_app.show_attack_flow);
  EXPECT_EQ(m_app.attack_flow_item, 12) << "closing keeps the item";
  EXPECT_TRUE(std::holds_alternative<intent::ViewSummary>(*item_window_intent("summary", 1)));
  EXPECT_TRUE(std::holds_alternative<intent::ShowTechniques>(*item_window_intent("techniques", 1)));
  EXPECT_TRUE(std::holds_alternative<intent::ShowAttackFlow>(*item_window_intent("attack-flow", 1)));
  // Statistics belong to no single item, so this name gives no intent.
  EXPECT_FALSE(item_window_intent("stats", 1));
}

}  // namespace
}  // namespace vt::viewer
