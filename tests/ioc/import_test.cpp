/*
 * Checks the path from pasted indicator text to stored rows. refang_ioc undoes defanged spellings,
 * parse_ioc_import_line turns one line into a value, its raw spelling and a type, and
 * parse_ioc_lines does that for a whole text, dropping the lines that give nothing. The lists it
 * returns are then handed to insert_item_iocs against a test database. The parsing tests are
 * tables of literal input and expected output, while the insert tests look at both the returned
 * count and the rows.
 */
#include "engine/ioc/import.hpp"
#include "engine/store/items.hpp"
#include "shared/time.hpp"
#include "tests/support/test_db.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::ioc {
namespace {

// The rewrite is a plain, case-sensitive replacement with outer whitespace trimmed, so HXXP and
// [DOT] stay as they are. The spelled-out " at " takes its spaces with it, but [at] is replaced
// where it stands: "user [at] mail.example" keeps both spaces and becomes "user @ mail.example".
TEST(RefangIocTest, EveryFormInOrder) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"evil[.]example", "evil.example"},
      {"evil(.)example", "evil.example"},
      {"evil dot example", "evil.example"},
      {"evil[dot]example", "evil.example"},
      {"evil . example", "evil.example"},
      {"hxxps://a.example/x", "https://a.example/x"},
      {"hxxp://a.example/x", "http://a.example/x"},
      {"hxxps[:]//a.example", "https://a.example"},
      {"hxxp[:]//a.example", "http://a.example"},
      {"http[:]//a.example[/]x", "http://a.example/x"},
      {"http[://]a.example", "http://a.example"},
      {"user[at]mail.example", "user@mail.example"},
      {"user at mail.example", "user@mail.example"},
      {"user [at] mail.example", "user @ mail.example"},
      {"  \t evil[.]example \n", "evil.example"},
      {"HXXP://A[DOT]B", "HXXP://A[DOT]B"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refang_ioc(c.in), c.out) << c.in;
  }
}

// A line may end in a comma and a type name, matched without regard to case or surrounding spaces.
// A named type is taken on trust, so " anything at all ,ip" gives the value "anything@all" as an
// ip. Without one the type is worked out from the refanged value, and a value that fits no type
// gives nullopt.
TEST(ParseIocImportLineTest, RecognisedAndTypedLines) {
  struct Case {
    std::string line;
    std::optional<ParsedIoc> want;
  };
  const std::string md5 = "D41D8CD98F00B204E9800998ECF8427E";
  const std::string sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  const std::string sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::vector<Case> cases = {
      {"1.2.3.4", ParsedIoc{"1.2.3.4", "1.2.3.4", "ip"}},
      {"999.999.999.999", ParsedIoc{"999.999.999.999", "999.999.999.999", "ip"}},
      {"1[.]2[.]3[.]4", ParsedIoc{"1.2.3.4", "1[.]2[.]3[.]4", "ip"}},
      {"hxxps://evil[.]example/a b", std::nullopt},
      {"hxxps://evil[.]example/a", ParsedIoc{"https://evil.example/a", "hxxps://evil[.]example/a", "url"}},
      {"FTP://files.example/x", ParsedIoc{"FTP://files.example/x", "FTP://files.example/x", "url"}},
      {"https://evil.example/a,notatype", ParsedIoc{"https://evil.example/a,notatype",
                                                    "https://evil.example/a,notatype", "url"}},
      {"https://evil.example/a, notatype", std::nullopt},
      {"bad[at]mail.example", ParsedIoc{"bad@mail.example", "bad[at]mail.example", "email"}},
      {"bad [at] mail.example", std::nullopt},
      {"bad at mail.example", ParsedIoc{"bad@mail.example", "bad at mail.example", "email"}},
      {"cve-2024-12345", ParsedIoc{"cve-2024-12345", "cve-2024-12345", "cve"}},
      {"CVE-2024-123", std::nullopt},
      {"evil dot example dot com", ParsedIoc{"evil.example.com", "evil dot example dot com", "domain"}},
      {md5, ParsedIoc{md5, md5, "md5"}},
      {sha1, ParsedIoc{sha1, sha1, "sha1"}},
      {sha256, ParsedIoc{sha256, sha256, "sha256"}},
      {"abcdef0123", std::nullopt},
      {"2024", std::nullopt},
      {"  8.8.8.8  ", ParsedIoc{"8.8.8.8", "8.8.8.8", "ip"}},
      {"8.8.8.8, IP", ParsedIoc{"8.8.8.8", "8.8.8.8", "ip"}},
      {" anything at all ,ip", ParsedIoc{"anything@all", "anything at all", "ip"}},
      {"evil[.]example , Domain ", ParsedIoc{"evil.example", "evil[.]example", "domain"}},
      {"8.8.8.8, address", std::nullopt},
      {", ip", std::nullopt},
      {"a, ip, x", std::nullopt},
      {"", std::nullopt},
      {"   \t ", std::nullopt},
      {"# 1.2.3.4", std::nullopt},
      {"   # 1.2.3.4", std::nullopt},
      {"\xEF\xBB\xBF" "1.2.3.4", std::nullopt},
      {"\xEF\xBB\xBF" "1.2.3.4, ip", ParsedIoc{"\xEF\xBB\xBF" "1.2.3.4", "\xEF\xBB\xBF" "1.2.3.4", "ip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parse_ioc_import_line(c.line);
    // Fatal on purpose: past this point got and c.want are both set or both empty, so the
    // dereferences below are valid.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->value, c.want->value);
      EXPECT_EQ(got->raw, c.want->raw);
      EXPECT_EQ(got->type, c.want->type);
    }
  }
}

TEST(ParseIocLinesTest, LineEndsCommentsAndOrder) {
  auto a = parse_ioc_lines("# list\r\n1.2.3.4\r\n\r\nevil[.]example\n  \n1.2.3.4\nnot a thing\nCVE-2020-0001");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].value, "1.2.3.4");
  EXPECT_EQ(a[1].value, "evil.example");
  EXPECT_EQ(a[1].type, "domain");
  EXPECT_EQ(a[2].value, "1.2.3.4");
  EXPECT_EQ(a[3].type, "cve");
  // Whole lists are compared, so a carriage return left in any value or raw text would show up
  // here.
  EXPECT_EQ(parse_ioc_lines("1.2.3.4\n"), parse_ioc_lines("1.2.3.4"));
  EXPECT_EQ(parse_ioc_lines("1.2.3.4\r\n8.8.8.8\r\n"), parse_ioc_lines("1.2.3.4\n8.8.8.8\n"));
  EXPECT_TRUE(parse_ioc_lines("").empty());
  EXPECT_TRUE(parse_ioc_lines("\n\n# x\n").empty());
}

class InsertItemIocsTest : public test::OneItemTest {};

TEST_F(InsertItemIocsTest, CountsNewRowsOnly) {
  auto list = parse_ioc_lines("1.2.3.4\nevil.example\n1.2.3.4\n1.2.3.4, domain");
  ASSERT_EQ(list.size(), 4u);
  auto n = insert_item_iocs(m_db.db(), m_item, list);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 3u);
  // One count covers all three rows: both timestamps must be equal and carry the +00:00 offset.
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs WHERE first_seen_at = ingested_at AND first_seen_at LIKE '%+00:00'"),
            3);
  // Inserting the same list again is no error; rows already there are skipped and not counted.
  EXPECT_EQ(*insert_item_iocs(m_db.db(), m_item, list), 0u);
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 3);
}

TEST_F(InsertItemIocsTest, EmptyListTouchesNothing) {
  // Even a closed connection would do: nothing is run.
  db::Database closed;
  auto n = insert_item_iocs(closed, m_item, {});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST_F(InsertItemIocsTest, UnknownItemFailsAndStoresNothing) {
  // No item has this id, so the insert breaks a constraint. Two entries are passed to show that
  // nothing of the list remains.
  auto n = insert_item_iocs(m_db.db(), m_item + 1, parse_ioc_lines("1.2.3.4\n8.8.8.8"));
  ASSERT_FALSE(n);
  EXPECT_TRUE(db::is_constraint_error(n.error()));
  EXPECT_EQ(m_db.scalar("SELECT COUNT(*) FROM iocs"), 0);
  // A transaction left open after the failure would take in later writes on the same connection.
  EXPECT_FALSE(m_db.db().in_transaction());
}

}  // namespace
}  // namespace vt::ioc
