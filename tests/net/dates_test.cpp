/*
 * Checks the readers for RFC 3339 times, RFC 2822 mail dates and strftime-like patterns, and the
 * writing of a time in its own offset. A reading gives a ParsedTime: the UTC instant, with the
 * offset already taken out, and the offset itself in seconds. The tables compare the instant
 * through format_time_text, so a change in that formatter shows up in the reader tests too. The
 * last test goes the other way and puts the offset back.
 */
#include "engine/net/dates.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vt::net {
namespace {

// An expected reading: the UTC instant in the stored time text and the offset kept.
struct Reading {
  const char* text;
  const char* utc;  // nullptr: the text must not parse
  // Seconds east of UTC, so zones west of it are negative. The default lets rejected texts leave
  // it out.
  int offset = 0;
};

using Reader = std::optional<ParsedTime> (*)(std::string_view);

// Runs one table through one reader. The ASSERT leaves this function, so a valid text that fails
// to parse ends the table, while a wrong value or an unexpected parse lets the next case run.
void check_readings(Reader reader, const std::vector<Reading>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = reader(c.text);
    if (c.utc == nullptr) {
      // The message is evaluated on failure alone, and then parsed holds a value, so the
      // dereference never meets an empty optional.
      EXPECT_FALSE(parsed.has_value()) << format_time_text(parsed->utc);
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(format_time_text(parsed->utc), c.utc);
    EXPECT_EQ(parsed->offset_seconds, c.offset);
  }
}

TEST(Rfc3339, ReadsValidForms) {
  // The offset is subtracted to reach UTC: 07:08:09+02:00 is 05:08:09, and 01:08:09-05:30 is
  // 06:38:09 with -(5 * 3600 + 30 * 60) = -19800. That can move the date into another year.
  // Fractions print as three, six or nine digits, so .5 becomes .500, and longer ones end at the
  // ninth. Second 60 is accepted as a leap second but read as 59.
  const std::vector<Reading> cases = {
      {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06t07:08:09z", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06 07:08:09+00:00", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06T07:08:09+02:00", "2024-05-06T05:08:09+00:00", 7200},
      {"2024-05-06T01:08:09-05:30", "2024-05-06T06:38:09+00:00", -19800},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00+00:00", 3600},
      {"2024-12-31T23:00:00-02:00", "2025-01-01T01:00:00+00:00", -7200},
      {"2024-05-06T07:08:09-00:00", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06T07:08:09.5Z", "2024-05-06T07:08:09.500+00:00", 0},
      {"2024-05-06T07:08:09.123456Z", "2024-05-06T07:08:09.123456+00:00", 0},
      {"2024-05-06T07:08:09.123456789+02:00", "2024-05-06T05:08:09.123456789+00:00", 7200},
      {"2024-05-06T07:08:09.1234567891234Z", "2024-05-06T07:08:09.123456789+00:00", 0},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00+00:00", 0},
      {"2000-02-29T12:00:00Z", "2000-02-29T12:00:00+00:00", 0},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59+00:00", 0},
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00+00:00", 0},
      {"2262-01-01T00:00:00Z", "2262-01-01T00:00:00+00:00", 0},
      {"2024-05-06T23:59:59+23:59", "2024-05-06T00:00:59+00:00", 86340},
  };
  check_readings(parse_rfc3339, cases);
}

// The form is strict: fields have fixed widths, the zone is required, its offset needs a colon,
// and no space may stand at either end. Dates must exist in the calendar, so 29 February fails in
// 1900, which divides by 100 but not by 400, while 2000 passes above.
TEST(Rfc3339, RejectsWhatTheGrammarDoesNot) {
  const std::vector<Reading> cases = {
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-00-01T00:00:00Z", nullptr},
      {"2024-04-31T00:00:00Z", nullptr},
      {"2023-02-29T00:00:00Z", nullptr},
      {"1900-02-29T00:00:00Z", nullptr},
      {"2024-01-00T00:00:00Z", nullptr},
      {"2024-01-01T24:00:00Z", nullptr},
      {"2024-01-01T00:60:00Z", nullptr},
      {"2024-01-01T00:00:61Z", nullptr},
      {"2024-01-01T00:00:00", nullptr},
      {"2024-01-01T00:00:00+0200", nullptr},
      {"2024-01-01T00:00:00+02", nullptr},
      {"2024-01-01T00:00:00+24:00", nullptr},
      {"2024-01-01T00:00:00+02:60", nullptr},
      {"2024-01-01T00:00:00.Z", nullptr},
      {"2024-01-01", nullptr},
      {"2024-1-01T00:00:00Z", nullptr},
      {"24-01-01T00:00:00Z", nullptr},
      {"2024-01-01T0:00:00Z", nullptr},
      {"2024-01-01T00:00Z", nullptr},
      {"2024-01-01X00:00:00Z", nullptr},
      {" 2024-01-01T00:00:00Z", nullptr},
      {"2024-01-01T00:00:00Z ", nullptr},
      {"2024-01-01T00:00:00ZZ", nullptr},
      {"", nullptr},
      {"garbage", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 GMT", nullptr},
      // Beyond what a nanosecond timestamp holds, rather than a wrapped-around time.
      {"0001-01-01T00:00:00Z", nullptr},
      {"1600-01-01T00:00:00Z", nullptr},
      {"9999-12-31T23:59:59Z", nullptr},
  };
  check_readings(parse_rfc3339, cases);
}

// Mail dates are read leniently. The weekday and the seconds may be missing, letter case does not
// matter, and spaces may surround the commas and colons. Parenthesised comments, even nested ones,
// are skipped, and a folded line counts as a space.
TEST(Rfc2822, ReadsValidAndObsoleteForms) {
  // Short years are widened: 00 to 49 belong to 2000, so 49 is 2049; 50 to 99 belong to 1900, so
  // 50 is 1950; three digits are added to 1900, so 103 is 2003. Named North American zones carry
  // their offset, EST being -5 * 3600 = -18000. The single letters tried here, A, y and Z, count
  // as offset zero.
  const std::vector<Reading> cases = {
      {"Tue, 10 Jun 2003 04:00:00 +0000", "2003-06-10T04:00:00+00:00", 0},
      {"10 Jun 2003 04:00:00 +0200", "2003-06-10T02:00:00+00:00", 7200},
      {"Tue, 10 Jun 2003 04:00:00 -0530", "2003-06-10T09:30:00+00:00", -19800},
      {"Tue, 3 Jun 2003 04:00 +0000", "2003-06-03T04:00:00+00:00", 0},
      {"tue, 03 JUN 2003 04:00:00 gmt", "2003-06-03T04:00:00+00:00", 0},
      {"Fri, 01 Mar 24 10:00:00 GMT", "2024-03-01T10:00:00+00:00", 0},
      {"Wed, 01 Mar 50 10:00:00 GMT", "1950-03-01T10:00:00+00:00", 0},
      {"01 Mar 49 10:00:00 GMT", "2049-03-01T10:00:00+00:00", 0},
      {"01 Mar 103 10:00:00 GMT", "2003-03-01T10:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 UT", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 UTC", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 EST", "2003-06-10T09:00:00+00:00", -18000},
      {"Tue, 10 Jun 2003 04:00:00 EDT", "2003-06-10T08:00:00+00:00", -14400},
      {"Tue, 10 Jun 2003 04:00:00 CST", "2003-06-10T10:00:00+00:00", -21600},
      {"Tue, 10 Jun 2003 04:00:00 CDT", "2003-06-10T09:00:00+00:00", -18000},
      {"Tue, 10 Jun 2003 04:00:00 MST", "2003-06-10T11:00:00+00:00", -25200},
      {"Tue, 10 Jun 2003 04:00:00 MDT", "2003-06-10T10:00:00+00:00", -21600},
      {"Tue, 10 Jun 2003 04:00:00 PST", "2003-06-10T12:00:00+00:00", -28800},
      {"Tue, 10 Jun 2003 04:00:00 PDT", "2003-06-10T11:00:00+00:00", -25200},
      {"Tue, 10 Jun 2003 04:00:00 Z", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 A", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 y", "2003-06-10T04:00:00+00:00", 0},
      {"  Tue ,  10   Jun\t2003  04 : 00 : 00   +0100  ", "2003-06-10T03:00:00+00:00", 3600},
      {"Tue,10 Jun 2003 04:00:00 +0000", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 04:00:00 +0000 (Coordinated (Universal) Time)", "2003-06-10T04:00:00+00:00", 0},
      {"(sent) Tue, 10 (day) Jun 2003 04:00:00 GMT", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003\r\n 04:00:00 GMT", "2003-06-10T04:00:00+00:00", 0},
      {"Tue, 10 Jun 2003 4:05:06 GMT", "2003-06-10T04:05:06+00:00", 0},
      {"Sat, 31 Dec 2016 23:59:60 GMT", "2016-12-31T23:59:59+00:00", 0},
      {"Thu, 29 Feb 2024 12:00:00 GMT", "2024-02-29T12:00:00+00:00", 0},
  };
  check_readings(parse_rfc2822, cases);
}

TEST(Rfc2822, RejectsBadDatesZonesAndGarbage) {
  // Leniency has limits. A weekday must be the short name, be followed by a comma and agree with
  // the date. A numeric zone needs a sign and four digits without a colon, with hours up to 23 and
  // minutes up to 59. J is not accepted among the single letters. Spaces are required between day
  // and month and between time and zone, and a comment must be closed.
  const std::vector<Reading> cases = {
      {"Tue, 10 Foo 2003 04:00:00 GMT", nullptr},
      {"Tue, 31 Jun 2003 04:00:00 GMT", nullptr},
      {"Sat, 29 Feb 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 24:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:60:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:00:61 GMT", nullptr},
      {"Wed, 10 Jun 2003 04:00:00 GMT", nullptr},  // 10 June 2003 was a Tuesday
      {"Tuesday, 10 Jun 2003 04:00:00 GMT", nullptr},
      {"Tue 10 Jun 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:00:00", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 J", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 XYZ", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 +02", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 +02:00", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 +0260", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 +2400", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 GMT trailing", nullptr},
      {"Tue, 10 Jun 2003 04:00:00 GMT (open", nullptr},
      {"Tue, 100 Jun 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 20031 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 3 04:00:00 GMT", nullptr},
      {"10Jun 2003 04:00:00 GMT", nullptr},
      {"Tue, 10 Jun 2003 04:00:00GMT", nullptr},
      {"2003-06-10T04:00:00Z", nullptr},
      {"", nullptr},
      {"garbage", nullptr},
  };
  check_readings(parse_rfc2822, cases);
}

TEST(DatePattern, ReadsThePageMetadataPattern) {
  // A space in the pattern matches any run of spaces, even none, so both "09  +0000" and "09+0000"
  // are read.
  constexpr std::string_view pattern = "%Y-%m-%d %H:%M:%S %z";
  auto read = [&](std::string_view text) { return parse_with_pattern(text, pattern); };
  struct Case {
    const char* text;
    const char* utc;
    int offset;
  };
  // %z takes an offset with or without a colon, but not Z or a zone name. Months, days and hours
  // may have one digit, while a two-digit year is refused. For -0130 the offset is -(3600 + 1800)
  // = -5400, which turns 07:08:09 into 08:38:09 UTC. The whole text must be used up, so trailing
  // words fail.
  const Case cases[] = {
      {"2024-05-06 07:08:09 +0200", "2024-05-06T05:08:09+00:00", 7200},
      {"2024-05-06 07:08:09 -0130", "2024-05-06T08:38:09+00:00", -5400},
      {"2024-05-06 07:08:09 +02:00", "2024-05-06T05:08:09+00:00", 7200},
      {"2024-5-6 7:08:09 +0000", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06 07:08:09  +0000", "2024-05-06T07:08:09+00:00", 0},
      {"2024-05-06 07:08:09+0000", "2024-05-06T07:08:09+00:00", 0},
      {"2024-02-30 07:08:09 +0000", nullptr, 0},
      {"2024-05-06 24:00:00 +0000", nullptr, 0},
      {"2024-05-06 07:08:09 Z", nullptr, 0},
      {"2024-05-06 07:08:09 UTC", nullptr, 0},
      {"2024-05-06 07:08:09", nullptr, 0},
      {"2024-05-06 07:08:09 +0000 extra", nullptr, 0},
      {"24-05-06 07:08:09 +0000", nullptr, 0},
      {"2024-05-06", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = read(c.text);
    if (c.utc == nullptr) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(format_time_text(parsed->utc), c.utc);
    EXPECT_EQ(parsed->offset_seconds, c.offset);
  }
}

TEST(DatePattern, OtherDirectives) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* utc;  // nullptr: no match
  };
  // A missing time means midnight and a missing zone means UTC, but a year and month without a day
  // are not enough. Run-together digits can be split because %Y takes at most four and %m and %d
  // two. %f reads a fraction, so 25 is .250. An unknown directive or a lone % at the end fails the
  // match instead of being skipped.
  const Case cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 +0000", "%a, %d %b %Y %H:%M:%S %z", "2003-06-10T04:00:00+00:00"},
      {"Wed, 10 Jun 2003 04:00:00 +0000", "%a, %d %b %Y %H:%M:%S %z", nullptr},
      {"Jun  3 2003", "%b %e %Y", "2003-06-03T00:00:00+00:00"},
      {"20030603T0405", "%Y%m%dT%H%M", "2003-06-03T04:05:00+00:00"},
      {"2003-06-03 04:05:06.25", "%Y-%m-%d %H:%M:%S.%f", "2003-06-03T04:05:06.250+00:00"},
      {"100% 2003-06-03", "100%% %Y-%m-%d", "2003-06-03T00:00:00+00:00"},
      {"2003-06-03", "%Y-%m-%d %q", nullptr},
      {"2003-06", "%Y-%m", nullptr},
      {"2003-06-03", "%Y-%m-%", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_with_pattern(c.text, c.pattern);
    if (c.utc == nullptr) {
      EXPECT_FALSE(parsed.has_value());
      continue;
    }
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(format_time_text(parsed->utc), c.utc);
  }
}

// The writer adds the offset back to the stored instant: 07:08:09+02:00 is held as 05:08:09 UTC
// and written as it was read. Z comes out as +00:00, because the value keeps an offset and not its
// spelling.
TEST(Rfc3339Offset, WritesTheTimeInItsOwnOffset) {
  struct Case {
    const char* text;
    const char* written;
  };
  // The last case sits at the edge of the range. Its instant, 19:00 UTC on 11 April 2262, fits in
  // 64-bit nanoseconds, which end at about 23:47 that day, but its local time does not. Adding the
  // offset to the nanosecond count would overflow.
  const Case cases[] = {
      {"2024-05-06T07:08:09+02:00", "2024-05-06T07:08:09+02:00"},
      {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09+00:00"},
      {"2024-01-01T00:30:00-05:30", "2024-01-01T00:30:00-05:30"},
      {"2024-05-06T07:08:09.120+01:00", "2024-05-06T07:08:09.120+01:00"},
      {"2024-05-06T07:08:09.000001-01:00", "2024-05-06T07:08:09.000001-01:00"},
      {"2262-04-12T05:00:00+10:00", "2262-04-12T05:00:00+10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(format_rfc3339_offset(*parsed), c.written);
  }
  // The result does not depend on the reader: a named zone from a mail date is written as its
  // numeric offset, here -14400 seconds as -04:00.
  auto mail = parse_rfc2822("Tue, 10 Jun 2003 04:00:00 EDT");
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(format_rfc3339_offset(*mail), "2003-06-10T04:00:00-04:00");
}

}  // namespace
}  // namespace vt::net
