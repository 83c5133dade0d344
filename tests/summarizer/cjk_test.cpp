/*
 * Checks the steps that cut a Chinese portal page down to its article and an article down to a
 * short summary. Line predicates tell navigation, menu and chrome lines from content.
 * clean_cjk_portal_page looks for the line where the body starts and then drops chrome lines up to
 * a stop marker, while summarize_cjk_article prefers a summary section and otherwise takes the
 * first sentences. The sample lines sit on either side of length and punctuation conditions, so
 * editing their characters can change which rule a case reaches.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "shared/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::summarizer {
namespace {

// 35 characters of Chinese prose with clause marks: a body start by density.
constexpr std::string_view k_dense = "攻击者利用该漏洞在受害者主机上部署了远控木马，随后窃取了大量敏感数据。";
// This line has a clause mark but just 27 characters, and the next has 31 characters but no mark.
// Each misses one condition for a dense line, so neither may start the body ahead of k_dense.
constexpr std::string_view k_dense_27 = "研究人员发现攻击者在受害者主机上部署了木马，窃取数据。";
constexpr std::string_view k_dense_no_mark = "安全团队在本周披露了一起针对金融机构的网络攻击活动影响范围较广";
constexpr std::string_view k_next = "该组织此前曾多次针对能源行业发起攻击。";

std::string lines(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view p : parts) {
    out.append(p);
    out += '\n';
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts) {
  std::string out = lines(parts);
  // Callers pass at least one part, since pop_back needs a non-empty string.
  out.pop_back();
  return out;
}

TEST(CjkPredicates, Cases) {
  // Makes a line long without adding a word the predicates know. Two navigation words then no
  // longer suffice, while four still do.
  const std::string long_tail(90, 'x');
  EXPECT_TRUE(is_cjk_portal_nav_word("  主站 分类 "));
  EXPECT_FALSE(is_cjk_portal_nav_word("主站 分类 " + long_tail));
  EXPECT_TRUE(is_cjk_portal_nav_word("主站 分类 特色 热点 " + long_tail));
  EXPECT_FALSE(is_cjk_portal_nav_word("漏洞 漏洞 漏洞"));

  EXPECT_TRUE(is_cjk_article_chrome("10:30"));
  EXPECT_TRUE(is_cjk_article_chrome(" 2024-05-01  10:30:15 "));
  EXPECT_FALSE(is_cjk_article_chrome("2024-05-01 发布"));
  EXPECT_FALSE(is_cjk_article_chrome("10:3x"));
  EXPECT_TRUE(is_cjk_article_chrome("阅读 1234"));
  // 27 characters plus 3 make 30, still short enough for a read-count line. The next line has 35
  // plus 9, or 44, and counts as text.
  EXPECT_TRUE(is_cjk_article_chrome(std::string(k_dense_27) + "阅读量"));            // 30 characters
  EXPECT_FALSE(is_cjk_article_chrome(std::string(k_dense) + "，阅读量超过一万次"));  // 44 characters
  EXPECT_TRUE(is_cjk_article_chrome(" --\u00B7\u2022.. "));
  // One blank between the signs is enough to make this no separator line, whereas blanks around
  // them, as above, do no harm.
  EXPECT_FALSE(is_cjk_article_chrome("-- --"));
  EXPECT_TRUE(is_cjk_article_chrome(""));

  EXPECT_TRUE(is_cjk_portal_menu_word("FreeBuf 主站"));
  EXPECT_TRUE(is_cjk_portal_menu_word("资讯 快讯 专题"));
  EXPECT_FALSE(is_cjk_portal_menu_word("资讯 快讯"));
  EXPECT_FALSE(is_cjk_portal_menu_word("资讯 快讯 专题 " + long_tail));

  EXPECT_FALSE(is_cjk_content_line("上一篇：某文章"));
  EXPECT_TRUE(is_cjk_content_line(k_dense));
}

TEST(CollectCjkSentences, EveryEndEndsASentence) {
  // The ASCII full stop ends a sentence even inside 3.5, and the tail without an end mark is still
  // returned. summarize_cjk_article joins the pieces with nothing between them, so the number
  // comes out whole again.
  EXPECT_EQ(collect_cjk_sentences(" 攻击。随后！是否？是. 版本3.5发布 "),
            (std::vector<std::string>{"攻击。", "随后！", "是否？", "是.", "版本3.", "5发布"}));
  EXPECT_TRUE(collect_cjk_sentences("  \n ").empty());
}

TEST(CleanCjkPortalPage, Cases) {
  const std::string_view title = "某组织发起新攻击";
  struct Case {
    const char* name;
    std::string content;
    std::string title;
    std::string expected;
  };
  // The second line equal to the title marks the start, and a later title line is dropped. A title
  // found just on the last line leaves nothing, without falling back to density. With no title the
  // first dense line starts the body, or failing that the first line that is no navigation. The
  // attribution words skip a line when they open it, not when they stand inside a sentence.
  const Case cases[] = {
      {"the second title line decides",
       lines({"主站 分类 特色", title, "作者 10:30", title, k_dense, title, k_next}), std::string(title),
       joined({k_dense, k_next})},
      {"title only on the last line", lines({"主站 分类", k_dense, title}), std::string(title), ""},
      {"density start: 27 characters and no clause mark are no start",
       lines({"主站 分类", std::string_view(k_dense_27), k_dense_no_mark, k_dense, k_next}), "",
       joined({k_dense, k_next})},
      {"no dense line: first line that is no navigation",
       lines({"主站 分类", "登录 注册", k_dense_27, k_next}), "", joined({k_dense_27, k_next})},
      {"a stop marker ends the body", lines({k_dense, k_next, "document.write(1)", "更多内容"}), "",
       joined({k_dense, k_next})},
      {"attribution and chrome lines skipped",
       lines({k_dense, "本文由：张三", "本文由 李四", "2024-05-01 10:30", "阅读 1234", "据悉本文由张三撰写",
              k_next}),
       "", joined({k_dense, "据悉本文由张三撰写", k_next})},
      {"empty", " \n \n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_cjk_portal_page(c.content, c.title), c.expected);
  }
}

TEST(CleanCjkPortalPage, LinesBeyondTwoHundredFiftyAreNotExamined) {
  // The dense line is number 251, one past the lines examined, so the density rule cannot find it.
  // The 7 bytes compared in the second check are two three-byte characters and the newline.
  std::vector<std::string_view> parts(250, "主站 分类");
  parts.push_back(k_dense);
  parts.push_back(k_next);
  // Every one of the first 250 lines is navigation, so the fallback start is the dense line.
  EXPECT_EQ(clean_cjk_portal_page(lines(parts), ""), std::string(k_dense) + "\n" + std::string(k_next));
  // One line before them that is no navigation: that line is the start.
  EXPECT_EQ(clean_cjk_portal_page("首页\n" + lines(parts), "").substr(0, 7), "首页\n");
}

TEST(SummarizeCjkArticle, Cases) {
  const SummaryLimits& limits = k_summary_limits;
  struct Case {
    const char* name;
    std::string title;
    std::string text;
    std::string expected;
  };
  // In the title case the first of six sentences holds the title and goes, the next four are
  // returned across the line break, and the sixth is left out.
  const Case cases[] = {
      {"summary section first", "", "Executive Summary\nThe group targeted banks in Asia. More.",
       "The group targeted banks in Asia."},
      {"first sentence holding the title goes", "标题文字",
       "据报道标题文字已经发布。第二句。第三句。\n第四句。第五句。第六句。",
       "第二句。第三句。第四句。第五句。"},
      {"first sentence that differs stays", "标题文字", "第一句话。第二句话。", "第一句话。第二句话。"},
      {"menu and footer lines filtered", "", "FreeBuf 主站 首页\n上一篇：旧文章\n第一句话。第二句话。",
       "第一句话。第二句话。"},
      {"no sentence end: first line, then the whole text", "", "第一行文字内容\n第二行文字内容",
       "第一行文字内容第一行文字内容\n第二行文字内容"},
      {"decimals are cut", "", "版本3.5发布了。", "版本3.5发布了。"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize_cjk_article(c.title, c.text, limits), c.expected);
  }
}

TEST(SummarizeCjkArticle, CutBeforeAThreeByteCharacter) {
  std::string text = "a";
  // The leading a shifts the three-byte characters, so they end at 1 + 3n bytes. A cut at 1800
  // falls inside one: 1 + 3 * 599 = 1798 is the last boundary before it, and the next is 1801.
  while (text.size() < 2100) {
    text += "中";
  }
  std::string s = summarize_cjk_article("", text, k_summary_limits);
  EXPECT_EQ(s.size(), 1798u);
  EXPECT_TRUE(text::is_valid_utf8(s));
}

}  // namespace
}  // namespace vt::summarizer
