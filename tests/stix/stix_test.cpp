/*
 * Tests the building of STIX content from the bottom up: timestamps and identifiers, escaped
 * comparison patterns, indicator objects and finally bundles. The generated content goes through
 * the checkers in tests/support/stix_check.hpp, which judge its form separately from the code that
 * wrote it. The last test turns this round and spoils valid objects, to show that a checker
 * reporting no problems means something.
 */
#include "engine/stix/common.hpp"
#include "engine/stix/indicator.hpp"
#include "engine/stix/pattern.hpp"
#include "tests/support/stix_check.hpp"

#include <gtest/gtest.h>

#include <date/date.h>

#include <set>
#include <string>
#include <vector>

namespace vt::stix {
namespace {

using namespace std::chrono;

// Widens the day to nanoseconds before adding, so that the time of day keeps its full precision.
Timestamp at(date::year_month_day day, nanoseconds since_midnight) {
  return time_point_cast<nanoseconds>(date::sys_days(day)) + since_midnight;
}

TEST(StixCommon, TimestampsHaveExactlyMillisecondsAndZ) {
  struct Case {
    Timestamp t;
    std::string text;
  };
  const auto leap_day = date::year{2024} / 2 / 29;
  // The second case lies one nanosecond before midnight: rounding would carry it into the next
  // day, while cutting keeps .999 on the leap day. The third has 5.7 ms past the second and keeps
  // 005, with leading zeros.
  const std::vector<Case> cases = {
      {at(leap_day, 0ns), "2024-02-29T00:00:00.000Z"},
      {at(leap_day, 23h + 59min + 59s + 999999999ns), "2024-02-29T23:59:59.999Z"},  // cut, not rounded
      {at(leap_day, 1s + 5ms + 700us), "2024-02-29T00:00:01.005Z"},
      {at(date::year{1999} / 12 / 31, 12h + 34min + 56s + 70ms), "1999-12-31T12:34:56.070Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stix_timestamp(c.t), c.text);
    EXPECT_TRUE(test::is_stix_timestamp(stix_timestamp(c.t), true));
  }
}

TEST(StixCommon, IdentifiersAreTypeAndFreshVersion4Uuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_stix_id("indicator");
    EXPECT_TRUE(test::is_stix_identifier(id, "indicator")) << id;
    // The insert reports false for an identifier already in the set, so a repeat fails at once.
    EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
  EXPECT_TRUE(test::is_stix_identifier(new_stix_id("bundle"), "bundle"));
  // The check itself refuses what is not a version 4 identifier of the type.
  for (const char* bad :
       {"indicator--6ba7b810-9dad-11d1-80b4-00c04fd430c8",  // version 1
        "indicator--6ba7b810-9dad-41d1-70b4-00c04fd430c8",  // wrong variant
        "indicator--6BA7B810-9DAD-41D1-80B4-00C04FD430C8",  // upper case
        "bundle--6ba7b810-9dad-41d1-80b4-00c04fd430c8", "indicator-6ba7b810-9dad-41d1-80b4-00c04fd430c8"}) {
    EXPECT_FALSE(test::is_stix_identifier(bad, "indicator")) << bad;
  }
}

TEST(StixPattern, EscapingDoublesBackslashesThenQuotesQuotes) {
  // Backslashes have to be doubled first. For \' that gives \\' and then \\\', three backslashes
  // and the quote; in the other order the backslash added for the quote would be doubled too, and
  // the quote would end the string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"it's", R"(it\'s)"},
      {R"(C:\temp)", R"(C:\\temp)"},
      {R"(\')", R"(\\\')"},  // the quote's backslash is not doubled again
      {R"('\\'')", R"(\'\\\\\'\')"},
      {"", ""},
      {"é ' ü", R"(é \' ü)"},
  };
  for (const auto& [value, escaped] : cases) {
    EXPECT_EQ(escape_stix_pattern_value(value), escaped) << value;
    std::string pattern = comparison_pattern("url:value", value);
    EXPECT_EQ(pattern, "[url:value = '" + escaped + "']");
    // Reading the pattern back must return the original value, so the escaping loses nothing.
    auto parsed = test::parse_comparison_pattern(pattern);
    ASSERT_TRUE(parsed) << pattern;
    EXPECT_EQ(parsed->path, "url:value");
    EXPECT_EQ(parsed->value, value);
  }
  // Unescaped, a quote would end the string early and let the rest be read as pattern text.
  EXPECT_FALSE(test::parse_comparison_pattern("[url:value = 'a' OR 'b']"));
}

TEST(StixIndicator, PropertiesInNameOrderWithoutEmptyOnes) {
  Indicator full;
  full.id = new_stix_id("indicator");
  full.created = full.modified = full.valid_from = "2024-01-02T03:04:05.006Z";
  full.pattern = comparison_pattern("domain-name:value", "evil.example");
  full.name = "IOC domain: evil.example";
  full.description = "VT hits: 3";
  full.labels = {"malicious-activity", "c2"};
  full.confidence = 30;
  full.first_seen = "2024-01-01";
  // nlohmann::json keeps its members sorted by name, which fixes the order expected below whatever
  // order the fields were set in.
  nlohmann::json o = indicator_json(full);
  std::vector<std::string> keys;
  for (auto it = o.begin(); it != o.end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"confidence", "created", "description", "first_seen", "id",
                                            "labels", "modified", "name", "pattern", "pattern_type",
                                            "spec_version", "type", "valid_from"}));
  EXPECT_TRUE(test::stix_object_problems(o, "o").empty());

  // Covers both ways of being empty: fields without a value, and a description and a label list
  // that are present but hold nothing.
  Indicator bare = full;
  bare.name.reset();
  bare.description = "";
  bare.labels.clear();
  bare.confidence.reset();
  bare.first_seen.reset();
  nlohmann::json b = indicator_json(bare);
  for (const char* key : {"name", "description", "labels", "confidence", "first_seen"}) {
    EXPECT_FALSE(b.contains(key)) << key;
  }
  EXPECT_TRUE(test::stix_object_problems(b, "b").empty()) << b.dump();
}

// append_indicator_json writes text directly, and indicator_json builds a tree that is then
// dumped. Both must give the same bytes, so a change to the fields or escapes of one has to be
// made in the other.
TEST(StixIndicator, TextWriterWritesWhatTheTreeDumps) {
  Indicator bare;
  bare.id = new_stix_id("indicator");
  bare.created = bare.modified = bare.valid_from = "2024-01-02T03:04:05.006Z";
  bare.pattern = comparison_pattern("url:value", "http://x.example/");
  Indicator full = bare;
  // The NUL is added as a string of length one, because inside the literal it would end the text
  // early.
  full.name =
      "quote \" backslash \\ tab \t nl \n cr \r bs \b ff \f nul " + std::string(1, '\0') + " \x1f \x7f";
  full.description = "é ü 中文 😀";
  full.labels = {"malicious-activity", "c\"2"};
  full.confidence = -7;
  full.first_seen = "";
  Indicator odd = bare;
  // The value holds a quote and ends in a backslash, so it is escaped once for the pattern and
  // once more for JSON.
  odd.pattern = comparison_pattern("url:value", R"(http://x/it's\)");
  odd.pattern_type = "";
  for (const Indicator& i : {bare, full, odd}) {
    std::string text;
    append_indicator_json(text, i);
    EXPECT_EQ(text, indicator_json(i).dump());
  }
  // Ill-formed bytes come out as U+FFFD, and the text stays JSON.
  Indicator bad = bare;
  // Checked by parsing the text back, since dump() by default throws on ill-formed UTF-8 and so
  // gives nothing to compare with. Each of the two stray bytes becomes one U+FFFD.
  bad.pattern = comparison_pattern("url:value", "http://x/\xff\xc3(");
  std::string text;
  append_indicator_json(text, bad);
  // With exceptions turned off, a parse failure gives a discarded value, which the check for an
  // object catches.
  nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(back.is_object()) << text;
  EXPECT_EQ(back["pattern"], "[url:value = 'http://x/\xef\xbf\xbd\xef\xbf\xbd(']");
}

TEST(StixIndicator, BundleOrderAndNoEmptyObjectList) {
  // Without objects the bundle has only its type and id; the "objects" member is left out, not
  // written as an empty list.
  nlohmann::ordered_json empty = bundle_json({});
  EXPECT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty.begin().key(), "type");
  EXPECT_TRUE(test::stix_bundle_problems(nlohmann::json::parse(empty.dump())).empty());

  Indicator i;
  i.id = new_stix_id("indicator");
  i.created = i.modified = i.valid_from = "2024-01-02T03:04:05.006Z";
  i.pattern = comparison_pattern("ipv4-addr:value", "192.0.2.1");
  // The bundle keeps its insertion order, type before id, while the indicator inside is sorted by
  // name and so starts with "created".
  std::string text = bundle_json({indicator_json(i)}).dump(2);
  EXPECT_EQ(text.substr(0, 39), "{\n  \"type\": \"bundle\",\n  \"id\": \"bundle--");
  EXPECT_NE(text.find("\"objects\": [\n    {\n      \"created\": "), std::string::npos) << text;
  EXPECT_TRUE(test::stix_bundle_problems(nlohmann::json::parse(text)).empty());
}

// The checker finds the faults that make a bundle invalid.
TEST(StixCheck, FindsInvalidContent) {
  // Builds a fresh object on each call, so no fault carries over from one case to the next.
  auto valid = [] {
    Indicator i;
    i.id = new_stix_id("indicator");
    i.created = i.modified = i.valid_from = "2024-01-02T03:04:05.006Z";
    i.pattern = comparison_pattern("url:value", "http://x/");
    i.labels = {"c2"};
    return indicator_json(i);
  };
  struct Case {
    const char* fault;
    void (*spoil)(nlohmann::json&);
  };
  // Each entry changes one property only. The day case works because 2023 is not a leap year, and
  // the modified case because its date lies one day before created.
  const std::vector<Case> cases = {
      {"null property", [](nlohmann::json& o) { o["first_seen"] = nullptr; }},
      {"empty list", [](nlohmann::json& o) { o["labels"] = nlohmann::json::array(); }},
      {"no pattern", [](nlohmann::json& o) { o.erase("pattern"); }},
      {"no valid_from", [](nlohmann::json& o) { o.erase("valid_from"); }},
      {"offset instead of Z", [](nlohmann::json& o) { o["created"] = "2024-01-02T03:04:05.006+00:00"; }},
      {"no such day", [](nlohmann::json& o) { o["valid_from"] = "2023-02-29T00:00:00Z"; }},
      {"modified before created", [](nlohmann::json& o) { o["modified"] = "2024-01-01T00:00:00.000Z"; }},
      {"id of another type", [](nlohmann::json& o) { o["id"] = new_stix_id("malware"); }},
      {"unescaped quote", [](nlohmann::json& o) { o["pattern"] = "[url:value = 'it's']"; }},
      {"confidence above 100", [](nlohmann::json& o) { o["confidence"] = 101; }},
      {"bad custom property name", [](nlohmann::json& o) { o["First-Seen"] = "x"; }},
      {"spec_version 2.0", [](nlohmann::json& o) { o["spec_version"] = "2.0"; }},
  };
  // The unspoiled object must pass first; otherwise the cases below could fail for a reason other
  // than their own fault.
  EXPECT_TRUE(test::stix_object_problems(valid(), "o").empty());
  for (const Case& c : cases) {
    nlohmann::json o = valid();
    c.spoil(o);
    EXPECT_FALSE(test::stix_object_problems(o, "o").empty()) << c.fault;
  }
  // The counterpart of the empty bundle above: an "objects" list that is present but empty has to
  // be reported.
  EXPECT_FALSE(test::stix_bundle_problems(
                   {{"type", "bundle"}, {"id", new_stix_id("bundle")}, {"objects", nlohmann::json::array()}})
                   .empty());
}

}  // namespace
}  // namespace vt::stix
