/*
 * Extracts the article body from the text of a Chinese portal page. The start is sought in three
 * ways, each used when the one before gives no usable line: after the title, at the first dense
 * prose line, or past the leading navigation. From there lines are kept until a footer or script
 * mark, less chrome and attribution lines. The line tests are stateless, and the menu and content
 * tests serve the article summary rather than this cleaner.
 */
#include "engine/summarizer/site_cleaners.hpp"
#include "engine/summarizer/text_parts.hpp"
#include "shared/host_settings.hpp"
#include "shared/text.hpp"

#include <fmt/ranges.h>

namespace vt::summarizer {
namespace {

using detail::contains;
using detail::contains_any;
using detail::count_present;

constexpr size_t k_nav_short_line_chars = 80;
constexpr size_t k_chrome_max_chars = 40;
constexpr size_t k_menu_max_chars = 60;
constexpr size_t k_dense_min_chars = 28;
constexpr size_t k_dense_scan_lines = 250;
constexpr float k_dense_cjk_share = 0.4f;

// The ranges take in CJK and full-width punctuation, so "。" (U+3002) and "，" (U+FF0C) count
// towards the share. Kana and Hangul syllables lie outside them.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// True for an empty string, so callers must fix the length first, as the `switch` on the size does
// below.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// HH:MM, HH:MM:SS or YYYY-MM-DD in ASCII digits (values not range-checked).
bool is_time_or_date(std::string_view w) {
  auto digits_at = [&](size_t at, size_t n) { return all_digits(w.substr(at, n)); };
  switch (w.size()) {
    case 5:
      return w[2] == ':' && digits_at(0, 2) && digits_at(3, 2);
    case 8:
      return w[2] == ':' && w[5] == ':' && digits_at(0, 2) && digits_at(3, 2) && digits_at(6, 2);
    case 10:
      return w[4] == '-' && w[7] == '-' && digits_at(0, 4) && digits_at(5, 2) && digits_at(8, 2);
    default:
      return false;
  }
}

bool is_dense_prose(std::string_view line) {
  size_t chars = 0;
  size_t cjk = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    char32_t c = text::decode_at(line, pos);
    ++chars;
    cjk += is_cjk(c) ? 1 : 0;
  }
  // The length test also keeps the division below from a zero divisor. A nav line can be long and
  // mostly CJK, so it is ruled out by its words, and at least one full-width mark is required.
  if (chars < k_dense_min_chars || is_cjk_portal_nav_word(line) || is_cjk_article_chrome(line) ||
      !contains_any(line, {"，", "。", "！", "？", "；"})) {
    return false;
  }
  // With 28 characters, 12 CJK ones give 0.43 and pass, while 10 give 0.36 and fail.
  return static_cast<float>(cjk) / static_cast<float>(chars) >= k_dense_cjk_share;
}

bool is_attribution(std::string_view line) {
  constexpr std::string_view k_prefix = "本文由";
  if (!line.starts_with(k_prefix)) {
    return false;
  }
  std::string_view rest = line.substr(k_prefix.size());
  // Only a byline form counts: the prefix alone, or followed by a space or colon. A sentence that
  // runs straight on from the prefix is kept as text.
  return rest.empty() || rest.starts_with(' ') || rest.starts_with("：") || rest.starts_with(':');
}

}  // namespace

bool is_cjk_portal_nav_word(std::string_view raw) {
  std::string_view line = text::trim_ws(raw);
  size_t n = count_present(
      line, {"主站",     "分类",     "特色",     "热点",     "工具",     "漏洞",     "人物志",   "活动",
             "安全招聘", "攻防演练", "政策法规", "报告",     "专辑",     "培训站",   "商城",     "用户服务",
             "行业服务", "政 府",    "CNCERT",   "CNNVD",    "会员体系", "产品名录", "企业空间", "知识大陆",
             "搜索",     "创作中心", "登录",     "注册",     "云安全",   "AI安全",   "开发安全", "终端安全",
             "数据安全", "Web安全",  "基础安全", "企业安全", "关基安全", "移动安全", "系统安全", "其他安全"});
  // Four hits suffice at any length, while two or three need a short line. "工具 漏洞 活动" has three
  // hits in 8 characters and is navigation; a 200-character sentence with only those three is not.
  return n >= 4 || (n >= 2 && text::char_count(line) <= k_nav_short_line_chars);
}

bool is_cjk_article_chrome(std::string_view raw) {
  std::string_view line = text::trim_ws(raw);
  bool any_word = false;
  bool all_times = true;
  text::for_each_word(line, [&](std::string_view w) {
    any_word = true;
    all_times = all_times && is_time_or_date(w);
  });
  // Every word must be a time or date: "2024-03-04 12:30" is chrome, but one other word beside
  // them sends the line on to the next tests.
  if (any_word && all_times) {
    return true;
  }
  // The length cap spares body sentences that merely mention such a word.
  if (contains_any(line,
                   {"关注", "展开更多", "相关推荐", "文章目录", "被以下专辑收录", "收入我的专辑", "关 注",
                    "文章数", "关注者", "所属地", "客服", "微信", "阅读", "评论", "点赞", "分享", "收藏"}) &&
      text::char_count(line) <= k_chrome_max_chars) {
    return true;
  }
  // What remains is chrome only if made up entirely of dashes, dots and bullets. An empty line
  // gets here as well and comes out true, as the loop never runs.
  size_t pos = 0;
  while (pos < line.size()) {
    char32_t c = text::decode_at(line, pos);
    if (c != '-' && c != '.' && c != 0x2022 && c != 0x00B7) {
      return false;
    }
  }
  return true;
}

bool is_cjk_portal_menu_word(std::string_view raw) {
  std::string_view line = text::trim_ws(raw);
  // The brand beside one of these words decides at any length; the count below holds only for
  // lines of up to 60 characters.
  if (contains(line, settings::k_summary_cjk_portal_brand) &&
      contains_any(line, {"主站", "分类", "网络安全行业门户"})) {
    return true;
  }
  size_t n =
      count_present(line, {"云安全", "AI安全", "开发安全", "终端安全", "数据安全", "Web安全", "基础安全",
                           "资讯", "快讯", "专题", "专栏", "工具", "招聘", "投稿", "登录", "注册"});
  return n >= 3 && text::char_count(line) <= k_menu_max_chars;
}

// There is no length cap here, unlike in `is_cjk_article_chrome`: a long line with one of these
// words is rejected too.
bool is_cjk_content_line(std::string_view raw) {
  std::string_view line = text::trim_ws(raw);
  return !contains_any(
      line, {"上一篇", "下一篇", "相关阅读", "相关文章", "热门文章", "推荐阅读", "标签", "版权", "免责声明",
             "转载", "来源：", "编辑：", "作者：", "收藏", "点赞", "分享", "评论", "扫码", "关注公众号"});
}

std::string clean_cjk_portal_page(std::string_view content, std::string_view title_in) {
  const std::string_view title = text::trim_ws(title_in);
  std::vector<std::string_view> lines;
  for (std::string_view raw : text::split_lines(content)) {
    std::string_view line = text::trim_ws(raw);
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  if (lines.empty()) {
    return {};
  }

  std::optional<size_t> start;
  if (!title.empty()) {
    std::vector<size_t> with_title;
    // The search stops at the second line with the title, and the body starts after the last one
    // found. With hits at 2 and 9, `start` is 10.
    for (size_t i = 0; i < lines.size() && with_title.size() < 2; ++i) {
      if (contains(lines[i], title)) {
        with_title.push_back(i);
      }
    }
    if (!with_title.empty()) {
      // The clamp keeps `start` a valid index when the title stands on the last line; that line is
      // then removed from `body` by the title check at the end.
      start = std::min(with_title.back() + 1, lines.size() - 1);
    }
  }
  if (!start) {
    for (size_t i = 0; i < lines.size() && i < k_dense_scan_lines; ++i) {
      if (is_dense_prose(lines[i])) {
        start = i;
        break;
      }
    }
  }
  // Also reached with a start of 0. If that line is dense prose, the loop stops at once, since
  // `is_dense_prose` rules out nav lines. If all lines are navigation, `start` equals the size and
  // the result is empty.
  if (!start || *start == 0) {
    size_t i = 0;
    while (i < lines.size() && is_cjk_portal_nav_word(lines[i])) {
      ++i;
    }
    start = i;
  }

  std::vector<std::string_view> body;
  for (size_t i = *start; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (contains_any(line, {"Copyright", "All Rights Reserved", "沪ICP备", "公安网备", "var _czc",
                            "function(){", "document.", "<script", "</script"})) {
      break;
    }
    if (is_cjk_article_chrome(line) || is_attribution(line)) {
      continue;
    }
    body.push_back(line);
  }
  // Removes a title line that comes after the chosen start, such as a third mention. Only the
  // first goes, and the loop must end there because `erase` invalidates `it`.
  if (!title.empty()) {
    for (auto it = body.begin(); it != body.end(); ++it) {
      if (contains(*it, title)) {
        body.erase(it);
        break;
      }
    }
  }
  return fmt::format("{}", fmt::join(body, "\n"));
}

}  // namespace vt::summarizer
