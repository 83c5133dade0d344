// `auto-export` as a user runs it: ingest (an empty feed list here), retention, the two CSV files
// and the webhook push against loopback collectors.
#include "tests/cli_binary/workspace.hpp"
#include "tests/ioc_exports/python_csv.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/webhook_collector.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

// Item 1 is dated 2999 so that it stays recent whenever the test runs; the others are placed
// relative to now. Item 2 falls inside the 7-day window, item 3 outside it, and item 4 is old
// enough for retention to delete. The NULLs in item 2 check that missing values come out as empty
// fields.
const std::string k_items = R"(
INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, country, confidence) VALUES
  (1, 'S, 1', 'f', 'https://n.example/1', 'T "q"', '2999-01-01T00:00:00+00:00', '2999-01-01T00:00:00+00:00', 'US', 'High'),
  (2, 'Blog', 'f', 'https://n.example/2', NULL, strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 days'), NULL, NULL, NULL),
  (3, 'Blog', 'f', 'https://n.example/3', 'Ten days', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-10 days'), NULL, '', 'Low'),
  (4, 'Blog', 'f', 'https://n.example/4', 'Forty days', strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-40 days'), NULL, '', 'Low');
INSERT INTO iocs(item_id, type, value) VALUES
  (1, 'ip', '198.51.100.1'), (1, 'domain', 'evil.example'), (2, 'sha1', 'aaaa'), (3, 'md5', 'bbbb'), (4, 'ip', 'x');
)";

struct AutoExportCli : testing::Test {
  void SetUp() override {
    // Any command that opens the database creates its schema, which the inserts below need.
    ASSERT_EQ(w.run({"list"}).status, 0);
    w.sql(k_items);
    // auto-export does not create its output folder; a later test relies on that.
    std::filesystem::create_directory(w.dir.file("out"));
  }
  RunResult auto_export(const std::string& url, std::vector<std::string> more = {}) {
    // The header value has a colon of its own, so the option must be split at the first colon
    // only.
    std::vector<std::string> args = {"auto-export", "--out-dir",     "out", "--days",
                                     "7",           "--webhook-url", url,   "--webhook-header",
                                     "X-T: a:b"};
    args.insert(args.end(), more.begin(), more.end());
    return w.run(args);
  }
  Workspace w;
};

// The last n lines of a text that ends with a line feed.
std::string tail_lines(const std::string& text, size_t n) {
  size_t start = text.size();
  for (size_t i = 0; i < n && start > 0; ++i) {
    // Starts two back to step over the line feed that ends the current line. For "a\nb\n" and n =
    // 1 the search begins at index 2, finds the line feed at 1 and returns "b\n". The check on
    // start keeps the unsigned subtraction from wrapping, and asking for more lines than there are
    // returns the whole text.
    const size_t prev = start >= 2 ? text.rfind('\n', start - 2) : std::string::npos;
    start = prev == std::string::npos ? 0 : prev + 1;
  }
  return text.substr(start);
}

TEST_F(AutoExportCli, WritesBothFilesAndPushesTheIndicators) {
  WebhookCollector collector(200, "ok");
  RunResult r = auto_export(collector.url("/"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The statistics cover 14 days whatever --days says.
  EXPECT_EQ(r.out.rfind("[+] TI Stats (last 14 days, by ingestion time)\n", 0), 0u) << r.out;
  EXPECT_EQ(tail_lines(r.out, 3),
            "[+] Wrote out/articles_7d.csv\n[+] Wrote out/iocs_7d.csv\n[+] Webhook push ok\n");

  // The database computed this time, so it is read back. The first 25 characters are the timestamp
  // itself, without the line feed that sqlite3 prints.
  const std::string published = w.sql("SELECT published_at FROM items WHERE id = 2").substr(0, 25);
  EXPECT_EQ(
      python_csv_rows(w.dir.file("out/articles_7d.csv")),
      (std::vector<std::vector<std::string>>{
          {"published_at", "first_seen_at", "source", "title", "author", "country", "confidence", "item_url"},
          {"2999-01-01T00:00:00+00:00", "2999-01-01T00:00:00+00:00", "S, 1", "T \"q\"", "", "US", "High",
           "https://n.example/1"},
          {published, "", "Blog", "", "", "", "", "https://n.example/2"}}));
  // The domain stored for item 1 is expected neither here nor in the push below.
  EXPECT_EQ(python_csv_rows(w.dir.file("out/iocs_7d.csv")),
            (std::vector<std::vector<std::string>>{
                {"type", "value", "source", "title", "published_at", "country", "confidence"},
                {"ip", "198.51.100.1", "S, 1", "T \"q\"", "2999-01-01T00:00:00+00:00", "US", "High"},
                {"sha1", "aaaa", "Blog", "", published, "", ""}}));

  ASSERT_EQ(collector.requests().size(), 1u);
  const httplib::Request req = collector.requests().at(0);
  // Compared as raw text, so the key order and the escaping of quotes are fixed too. Country and
  // confidence are in the CSV but not in the push.
  EXPECT_EQ(req.body,
            "{\"iocs\":[{\"published_at\":\"2999-01-01T00:00:00+00:00\",\"source\":\"S, 1\",\"title\":\"T "
            "\\\"q\\\"\","
            "\"type\":\"ip\",\"value\":\"198.51.100.1\"},{\"published_at\":\"" +
                published + "\",\"source\":\"Blog\",\"title\":\"\",\"type\":\"sha1\",\"value\":\"aaaa\"}]}");
  EXPECT_EQ(req.get_header_value("X-T"), "a:b");
  EXPECT_EQ(req.get_header_value("Content-Type"), "application/json");
  // Retention ran before the files: the 40-day item is gone, the 10-day one is junk.
  EXPECT_EQ(w.sql("SELECT id, is_junk FROM items ORDER BY id"), "1|0\n2|0\n3|1\n");
}

TEST_F(AutoExportCli, RefusedOrUnansweredPush) {
  WebhookCollector gone(404, "no such hook");
  RunResult refused = auto_export(gone.url("/hook/s3cret"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: webhook POST failed: 404 Not Found no such hook\n"), std::string::npos)
      << refused.err;
  // The files are written before the push, so they stay when it fails.
  EXPECT_EQ(tail_lines(refused.out, 2), "[+] Wrote out/articles_7d.csv\n[+] Wrote out/iocs_7d.csv\n");
  // A refusal is not retried.
  EXPECT_EQ(gone.requests().size(), 1u);

  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  const auto started = std::chrono::steady_clock::now();
  RunResult hung = auto_export(silent.url("/hook/s3cret"), {"--timeout", "1"});
  // Far above the one-second timeout, to leave room for a slow machine while still catching a run
  // that ignores the option.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(hung.status, 1);
  EXPECT_NE(
      hung.err.find("Error: error sending request for url ([hidden])\n\nCaused by:\n    Operation timed out"),
      std::string::npos)
      << hung.err;
  // The three strings come from the URL path, the host and the header value, and none may reach
  // either output stream.
  for (const RunResult* run : {&refused, &hung}) {
    for (const char* secret : {"s3cret", "127.0.0.1", "a:b"}) {
      EXPECT_EQ((run->out + run->err).find(secret), std::string::npos) << secret;
    }
  }

  // Without the output folder nothing is written and nothing is pushed.
  WebhookCollector collector(200, "");
  RunResult no_folder = w.run({"auto-export", "--out-dir", "missing", "--webhook-url", collector.url("/")});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_NE(no_folder.err.find("Error: No such file or directory (os error 2)\n"), std::string::npos)
      << no_folder.err;
  EXPECT_EQ(no_folder.out.find("[+] Wrote"), std::string::npos);
  EXPECT_TRUE(collector.requests().empty());
}

TEST_F(AutoExportCli, WithoutWebhookEndsAfterTheFiles) {
  // The equals sign keeps "-1" from being read as an option. A negative day count is accepted and
  // selects nothing, not even the item dated 2999, so the file holds just its header. The folder
  // is joined to the name with a slash as given, hence "out//".
  RunResult r = w.run({"auto-export", "--out-dir", "out/", "--days=-1", "--include-junk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tail_lines(r.out, 2), "[+] Wrote out//articles_-1d.csv\n[+] Wrote out//iocs_-1d.csv\n");
  EXPECT_EQ(read_text(w.dir.file("out/iocs_-1d.csv")),
            "type,value,source,title,published_at,country,confidence\n");
}

}  // namespace
}  // namespace vt::test
