/*
 * Calls the functions behind the commands that add or import indicators and checks their messages,
 * results and stored rows. Each test gets its own database with one item, runs an arm through a
 * helper that captures both output streams, then counts rows. A refused input prints a message and
 * still returns success, while a failed read or an unknown item returns an error and prints
 * nothing.
 */
#include "engine/ioc/ioc_arms.hpp"
#include "engine/store/items.hpp"
#include "shared/time.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::ioc {
namespace {

// Gives every test a database with a single item, and helpers to run an arm and count the stored
// indicators.
class IocArmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store::upsert_item(m_db.db(), "src", "https://src.example/feed", "https://src.example/a", "t",
                                   std::nullopt, std::nullopt, utc_now(), "c"));
    // The tests pass the literal item id 1, so the setup stops if the row got another one.
    ASSERT_EQ(m_db.scalar("SELECT id FROM items"), 1);
  }

  // Runs an arm and returns what it printed (all of it goes to standard error).
  template <typename F>
  std::string printed(F&& arm, bool expect_ok = true) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures must be running before the arm is called, and both are read back before any
    // check, so that a failure message is not swallowed by them.
    Result<void> r = arm();
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    // Checked on each call, so an arm that writes to standard output fails whichever test runs it.
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.has_value(), expect_ok) << (r ? "" : r.error().message());
    return err;
  }

  int64_t iocs() { return m_db.scalar("SELECT COUNT(*) FROM iocs"); }

  test::TestDb m_db;
};

TEST_F(IocArmsTest, AddStoresOnceThenCountsZero) {
  // The value is given in defanged form and stored restored: hxxp becomes http and [.] becomes a
  // dot. The second call finds that same value and adds nothing.
  auto add = [&] { return run_ioc_add(m_db.db(), "hxxp://evil[.]example/x", std::nullopt, 1); };
  EXPECT_EQ(printed(add), "Inserted 1 IOC(s) for item_id=1\n");
  EXPECT_EQ(printed(add), "Inserted 0 IOC(s) for item_id=1\n");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='url' AND value='http://evil.example/x'"), 1);
}

TEST_F(IocArmsTest, AddWithTypeOverride) {
  // With a type given, the value is stored without being checked against it, and the type's case
  // does not matter.
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "not-an-ip", std::string("IP"), 1); }),
            "Inserted 1 IOC(s) for item_id=1\n");
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE type='ip' AND value='not-an-ip'"), 1);
  // An unknown type name is refused even though the value is a valid address.
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "1.2.3.4", std::string("address"), 1); }),
            "No valid IOC found in input.\n");
  EXPECT_EQ(iocs(), 1);
}

TEST_F(IocArmsTest, AddRefusals) {
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "1.2.3.4", std::nullopt, std::nullopt); }),
            "--item-id is required for IocAdd\n");
  // The item id is checked before the value, so unusable input still gets the message about the
  // id.
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "???", std::nullopt, std::nullopt); }),
            "--item-id is required for IocAdd\n");
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "not an indicator", std::nullopt, 1); }),
            "No valid IOC found in input.\n");
  EXPECT_EQ(iocs(), 0);
}

TEST_F(IocArmsTest, AddToUnknownItemIsAnError) {
  // Item 99 does not exist, so the insert itself fails and the arm reports an error, not a count
  // of zero.
  EXPECT_EQ(printed([&] { return run_ioc_add(m_db.db(), "1.2.3.4", std::nullopt, 99); }, false), "");
  EXPECT_EQ(iocs(), 0);
}

TEST_F(IocArmsTest, ImportCountsNewRows) {
  // Three lines are new: the address, the restored domain and the hash with its type after the
  // comma. The header, the nonsense line and the repeated address add nothing, and the CRLF ends
  // must not become part of a value.
  auto file = m_db.dir().write("iocs.txt", "# header\r\n1.2.3.4\r\nevil[.]example\r\nnonsense line\r\n1.2.3.4\r\n"
                                           "d41d8cd98f00b204e9800998ecf8427e,md5\r\n");
  auto import = [&] { return run_ioc_import(m_db.db(), file.string(), 1); };
  EXPECT_EQ(printed(import), "Inserted 3 IOC(s) from " + file.string() + " for item_id=1\n");
  EXPECT_EQ(printed(import), "Inserted 0 IOC(s) from " + file.string() + " for item_id=1\n");
  EXPECT_EQ(iocs(), 3);
}

TEST_F(IocArmsTest, ImportRefusalsAndErrors) {
  // The path does not exist, yet the call succeeds with a message, so the id is checked before the
  // file is opened.
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), "/no/such/file", std::nullopt); }),
            "--item-id is required for IocImport\n");
  auto empty = m_db.dir().write("empty.txt", "");
  auto junk = m_db.dir().write("junk.txt", "\n# only a comment\nnot an indicator\n");
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), empty.string(), 1); }),
            "No valid IOCs found in file " + empty.string() + "\n");
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), junk.string(), 1); }),
            "No valid IOCs found in file " + junk.string() + "\n");
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), (m_db.dir().path() / "missing.txt").string(), 1); },
                    false),
            "");
  // The byte E9 followed by a line feed is not valid UTF-8. The whole file is refused, so even the
  // good address on its first line is not stored.
  auto latin1 = m_db.dir().write("latin1.txt", "1.2.3.4\ncaf\xE9\n");
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), latin1.string(), 1); }, false), "");
  auto good = m_db.dir().write("good.txt", "1.2.3.4\n");
  // The file is fine, but item 42 does not exist, and the insert fails as it does for a single
  // value.
  EXPECT_EQ(printed([&] { return run_ioc_import(m_db.db(), good.string(), 42); }, false), "");
  EXPECT_EQ(iocs(), 0);
}

}  // namespace
}  // namespace vt::ioc
