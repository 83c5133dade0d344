/*
 * Checks two line-based cleaners. clean_news_page cuts a story at its recommendation headings and
 * removes by-line, label and share-button lines, while skip_blog_header_lines drops what stands
 * above a post's text. The second stops judging at the first line that is no header, so a later
 * line of the same shape stays. Many cases set a line that must go beside a similar one that must
 * stay.
 */
#include "engine/summarizer/site_cleaners.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::summarizer {
namespace {

// A full sentence that no rule should touch, so what is left around it shows what the rules did.
constexpr const char* k_body = "The attack began with a phishing mail to the finance team.";

TEST(CleanNewsPage, Cases) {
  const std::string body = k_body;
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The line after by gives the author's name. Lines holding just that name go, whatever their
  // ASCII case, and so does one that opens with the name twice, but a name inside a sentence or
  // after the word Report stays. Without a by line none of this applies. Just neighbouring
  // duplicates collapse, so a copy of the body behind another line is kept. The cut falls at the
  // earliest heading in the text, here Top Stories.
  const Case cases[] = {
      {"cut at the earliest recommendation heading",
       body + "\nSecond line of the story is here.\nTop Stories\nOther story.\nMore Like This\nX",
       body + "\nSecond line of the story is here."},
      {"markers are case-sensitive", body + " Then read more about it.\nLine two of it.",
       body + " Then read more about it.\nLine two of it."},
      {"a marker inside a sentence cuts too", body + " Read More here", body},
      {"by-line widget, author alone and twice",
       "by\nJane O'Neil\nJane O'Neil Jane O'Neil 5 min\n" + body +
           "\nThe mail was described by Jane O'Neil in detail.",
       body + "\nThe mail was described by Jane O'Neil in detail."},
      {"author twice off the word groups stays", "by\nJane O'Neil\nReport Jane O'Neil Jane O'Neil\n" + body,
       "Report Jane O'Neil Jane O'Neil\n" + body},
      {"author line compared without ASCII case", "By\nJane O'Neil\nJANE O'NEIL\n" + body, body},
      {"name-shaped labels and lower-case short lines go",
       "Security\nThreat Intel News Desk\n5 min read\nCVE-2024 Patch Now\n" + body,
       "CVE-2024 Patch Now\n" + body},
      {"share buttons go, longer prompts stay",
       "Facebook\n  LinkedIn \nCOPY LINK\ntwitter\nShare on Facebook now\n" + body,
       "Share on Facebook now\n" + body},
      {"consecutive duplicates collapse", body + "\n" + body + "\nOther line stays here.\n" + body,
       body + "\nOther line stays here.\n" + body},
      {"no by line, no author rules", "Jane O'Neil Jane O'Neil\n" + body, "Jane O'Neil Jane O'Neil\n" + body},
      {"date lines stay for the summary's own noise filter", "January 5, 2024\n" + body,
       "January 5, 2024\n" + body},
      {"empty page", "", ""},
      {"nothing left", "by\nShare\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_news_page(c.content), c.expected);
  }
}

TEST(SkipBlogHeaderLines, Cases) {
  const std::string body = k_body;
  struct Case {
    const char* name;
    std::string content;
    std::string title;
    std::string expected;
  };
  // Everything up to the first title line goes, wherever that line is. Date and name lines are
  // then skipped until a line is neither: 2024-5-01 opens the body, and the name line after it
  // stays. Five capitalised words are too many for a name. With no title, or one that is not
  // found, skipping starts at the top, which is why Intro Line goes: its two capitalised words
  // pass for a name. Blank lines are dropped and the others trimmed.
  const Case cases[] = {
      {"title, date and author lines",
       "\n  My Title \n2024-05-01\nJane Doe\nBy John Smith\n\nAnna-Lena Berg\n" + body +
           "\n\n  Second line.  \n\n",
       "My Title", body + "\nSecond line."},
      {"first title line wherever it is",
       "Intro text.\nMore text.\nMy Title\nAfter the title.\nMy Title\nEnd.", "My Title",
       "After the title.\nMy Title\nEnd."},
      {"one-digit month is no date and opens the body", "My Title\n2024-5-01\nJane Doe\n" + body, "My Title",
       "2024-5-01\nJane Doe\n" + body},
      {"dotted date opens the body", "My Title\n2024.05.01\n" + body, "My Title", "2024.05.01\n" + body},
      {"name with a role", "My Title\nJane Doe, Researcher\n" + body, "My Title",
       "Jane Doe, Researcher\n" + body},
      {"name with an abbreviation", "My Title\nJ. Doe\n" + body, "My Title", "J. Doe\n" + body},
      {"five capitalised words", "My Title\nAnna Berg Carl Dahl Emil\n" + body, "My Title",
       "Anna Berg Carl Dahl Emil\n" + body},
      {"names outside ASCII", "My Title\nZo\u00EB M\u00FCller\n" + body, "My Title", body},
      {"no title given", "Jane Doe\n" + body, "", body},
      {"title not found", "Intro Line\n" + body, "Other", body},
      {"only a header", "My Title\n2024-05-01\nJane Doe\n", "My Title", ""},
      {"white space only", " \n\t\n", "My Title", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skip_blog_header_lines(c.content, c.title), c.expected);
  }
}

}  // namespace
}  // namespace vt::summarizer
