/*
 * Runs a table of small HTML pages through extract_page_metadata and compares the title, author
 * and publication time it returns with the expected ones. Each row holds a page with its expected
 * values, and one loop checks them all. The rows fix which source wins when several are present,
 * which spellings are ignored, and which date formats are accepted. Times are compared twice, as
 * UTC text and as the offset the page gave, because the UTC form alone no longer shows the offset.
 */
#include "engine/feeds/page_meta.hpp"

#include "shared/time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::feeds {
namespace {

// One page and what should come out of it. An unset optional means the field must be absent, which
// differs from an empty string: an og:title of blanks is expected as "", while a page without any
// title expects no value.
struct MetaCase {
  // Shown as the trace when a row fails, so it should say which rule the row is about.
  std::string name;
  std::string html;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> published_utc;  // time text in UTC
  // Seconds to add to UTC to get the page's local time, negative west of Greenwich. It is compared
  // only when published_utc is set, so rows without a time can leave it out.
  int offset_seconds = 0;
};

const std::vector<MetaCase>& meta_cases() {
  // To work out a row, subtract the offset from the local time: 10:20:30 at -05:30 is an offset of
  // -19800 seconds and gives 15:50:30 UTC, and 10:20:30 at +02:00 gives 08:20:30 with 7200. The
  // garbage row is joined from pieces because a literal with a zero byte inside would end there
  // when turned into a string.
  static const std::vector<MetaCase> cases = {
      {"open graph title wins over the title element, author and published meta",
       R"(<html><head><title>Site | Page</title>
          <meta property="og:title" content="  Lazarus returns  ">
          <meta name="author" content="Jane Doe">
          <meta property="article:published_time" content="2024-03-05T10:20:30+02:00"></head></html>)",
       "Lazarus returns", "Jane Doe", "2024-03-05T08:20:30+00:00", 7200},
      {"title element only, trimmed; single-quoted attributes",
       "<title>\n  Patch Tuesday roundup \t</title><meta name='author' content='Ops Team'>",
       "Patch Tuesday roundup", "Ops Team", std::nullopt},
      {"open graph title that trims to nothing still wins",
       R"(<meta property="og:title" content="   "><title>Fallback</title>)", "", std::nullopt, std::nullopt},
      {"content before property or name is not recognised",
       R"(<meta content="Wrong title" property="og:title"><meta content="Wrong author" name="author">
          <title>Right title</title>)",
       "Right title", std::nullopt, std::nullopt},
      {"upper-case tags are not recognised",
       R"(<TITLE>Shouting</TITLE><META NAME="author" CONTENT="Someone">)", std::nullopt, std::nullopt,
       std::nullopt},
      {"an apostrophe ends a double-quoted value", R"(<meta name="author" content="Dara O'Brien">)",
       std::nullopt, "Dara O", std::nullopt},
      {"empty title element does not match", "<title></title>", std::nullopt, std::nullopt, std::nullopt},
      {"character references stay as written",
       R"(<meta property="og:title" content="Tom &amp; Jerry &#8211; a tale">)",
       "Tom &amp; Jerry &#8211; a tale", std::nullopt, std::nullopt},
      {"the leftmost match counts",
       R"(<meta name="author" content="First Author"><meta name="author" content="Second Author">)",
       std::nullopt, "First Author", std::nullopt},
      {"date without time leaves published absent",
       R"(<meta property="article:published_time" content="2024-03-05">)", std::nullopt, std::nullopt,
       std::nullopt},
      {"unparsable published meta is final even with valid structured data",
       R"(<meta property="article:published_time" content="last Tuesday">
          <script type="application/ld+json">{"datePublished": "2024-03-05T10:20:30Z"}</script>)",
       std::nullopt, std::nullopt, std::nullopt},
      {"structured data object keeps its two-hour offset",
       R"(<script type="application/ld+json">{"@type":"NewsArticle","datePublished" : "2024-03-05T10:20:30+02:00"}</script>)",
       std::nullopt, std::nullopt, "2024-03-05T08:20:30+00:00", 7200},
      {"structured data inside a @graph array, JSON broken further on",
       R"(<script type="application/ld+json">{"@graph":[{"@type":"WebPage"},{"@type":"Article",
          "datePublished":"2023-11-30T23:59:59.250Z", "author": {"name": )",
       std::nullopt, std::nullopt, "2023-11-30T23:59:59.250+00:00", 0},
      {"author given only in structured data is not read",
       R"(<script type="application/ld+json">{"author":{"@type":"Person","name":"Ghost Writer"}}</script>)",
       std::nullopt, std::nullopt, std::nullopt},
      {"RFC 3339 with a lower-case t",
       R"(<meta property="article:published_time" content="2024-03-05t10:20:30Z">)", std::nullopt,
       std::nullopt, "2024-03-05T10:20:30+00:00", 0},
      {"RFC 3339 with a space and a negative offset",
       R"(<meta property="article:published_time" content="2024-03-05 10:20:30-05:30">)", std::nullopt,
       std::nullopt, "2024-03-05T15:50:30+00:00", -19800},
      {"RFC 2822 keeps its offset",
       R"(<meta property="article:published_time" content="Tue, 05 Mar 2024 10:20:30 -0500">)", std::nullopt,
       std::nullopt, "2024-03-05T15:20:30+00:00", -18000},
      {"date, time and numeric offset pattern",
       R"(<meta property="article:published_time" content=" 2024-03-05 10:20:30 +0100 ">)", std::nullopt,
       std::nullopt, "2024-03-05T09:20:30+00:00", 3600},
      {"empty page", "", std::nullopt, std::nullopt, std::nullopt},
      {"garbage bytes and an invalid UTF-8 value",
       std::string("\xff\xfe<meta") + '\0' + " name=\"author\" content=\"\xc3\x28\"><title>\xe2\x82</title>",
       std::nullopt, std::nullopt, std::nullopt},
  };
  return cases;
}

TEST(PageMeta, ExtractsTitleAuthorAndPublicationTime) {
  for (const auto& c : meta_cases()) {
    SCOPED_TRACE(c.name);
    PageMeta meta = extract_page_metadata(c.html);
    // Compares the optionals themselves, so a missing title and an empty one do not pass for each
    // other.
    EXPECT_EQ(meta.title, c.title);
    EXPECT_EQ(meta.author, c.author);
    // Has to be an ASSERT, since the lines below dereference the published time. It leaves the
    // whole test, so rows after a failing one are not run.
    ASSERT_EQ(meta.published.has_value(), c.published_utc.has_value());
    if (c.published_utc) {
      // The text form also covers fractions of a second, as in the row that expects 23:59:59.250.
      EXPECT_EQ(format_time_text(meta.published->utc), *c.published_utc);
      EXPECT_EQ(meta.published->offset_seconds, c.offset_seconds);
    }
  }
}

}  // namespace
}  // namespace vt::feeds
