/*
 * Feeds literal answer bodies to the readers of X API answers and checks the posts, ids and errors
 * that come out, with no network or database involved. Well-formed JSON of an unexpected shape
 * must still be read successfully, with the unusable parts left out, while text that is not JSON
 * must give a parse error. The last test covers the title and link made from a post. The cases
 * share no state, so they can be added or reordered freely.
 */
#include "engine/twitter/answers.hpp"
#include "engine/twitter/post_store.hpp"

#include <gtest/gtest.h>

namespace vt::twitter {
namespace {

// data_count is the number of elements in the data list, usable or not; ids holds the posts that
// were kept.
struct PostsCase {
  const char* name;
  std::string body;
  DataMember data;
  size_t data_count;
  std::vector<std::string> ids;  // of the usable posts
  std::optional<std::string> newest_id;
};

TEST(TwitterAnswers, PostsAnswerShapes) {
  constexpr DataMember missing = DataMember::missing, list = DataMember::list,
                       not_list = DataMember::not_list;
  // In the mixed list, nine elements give data_count 9 but two posts: a post needs both id and
  // text as strings, so the numeric id 2 is dropped, and the id and text nested in the entities of
  // post 9 do not replace its own. With repeated members the last one decides: id "1" then "5"
  // gives 5, text "b" then null drops the post, and the second meta, holding a number, leaves no
  // newest_id.
  const PostsCase cases[] = {
      {"no results: no data member", R"({"meta":{"result_count":0}})", missing, 0, {}, std::nullopt},
      {"empty data", R"({"data":[],"meta":{"newest_id":"9"}})", list, 0, {}, "9"},
      {"data an object", R"({"data":{"id":"1","text":"x"},"meta":{"newest_id":"1"}})", not_list, 0, {}, "1"},
      {"data a string", R"({"data":"1"})", not_list, 0, {}, std::nullopt},
      {"data null", R"({"data":null})", not_list, 0, {}, std::nullopt},
      {"not an object", R"([{"data":[{"id":"1","text":"x"}]}])", missing, 0, {}, std::nullopt},
      {"usable and unusable posts",
       R"({"data":[{"id":"1","text":"a"},{"id":2,"text":"b"},{"text":"c"},{"id":"4"},7,null,[],)"
       R"({"id":"8","text":{"t":1}},{"id":"9","text":"i","entities":{"urls":[{"id":"x","text":"y"}]}}],)"
       R"("meta":{"newest_id":"9","oldest_id":"1"}})",
       list,
       9,
       {"1", "9"},
       "9"},
      {"last of a repeated member counts",
       R"({"data":[{"id":"1","text":"a","id":"5"},{"id":"2","text":"b","text":null}],"meta":{"newest_id":"5"},)"
       R"("meta":{"newest_id":6}})",
       list,
       2,
       {"5"},
       std::nullopt},
      {"a later data replaces the first",
       R"({"data":[{"id":"1","text":"a"}],"data":[{"id":"3","text":"c"}]})",
       list,
       1,
       {"3"},
       std::nullopt},
      {"a later data that is no list",
       R"({"data":[{"id":"1","text":"a"}],"data":7})",
       not_list,
       0,
       {},
       std::nullopt},
      {"nested data is not the answer's",
       R"({"includes":{"data":[{"id":"1","text":"a"}]},"meta":[1]})",
       missing,
       0,
       {},
       std::nullopt},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = read_posts_answer(c.body);
    // ASSERT leaves the test function, so a failure here also skips the cases after it.
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->data, c.data);
    EXPECT_EQ(a->data_count, c.data_count);
    std::vector<std::string> ids;
    for (const auto& p : a->posts) {
      ids.push_back(p.id);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(a->newest_id, c.newest_id);
  }
}

TEST(TwitterAnswers, PostMembersAreKeptExactly) {
  auto a = read_posts_answer(
      R"({"data":[{"created_at":"2025-01-02T03:04:05.000Z","author_id":"77","text":"line\u00e9\nmore","id":"123"},)"
      R"({"id":"124","text":"","author_id":null}]})");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->posts.size(), 2u);
  EXPECT_EQ(a->posts[0].text, "line\xC3\xA9\nmore");
  EXPECT_EQ(a->posts[0].created_at, "2025-01-02T03:04:05.000Z");
  EXPECT_EQ(a->posts[0].author_id, "77");
  EXPECT_EQ(a->posts[1].text, "");
  EXPECT_EQ(a->posts[1].author_id, std::nullopt);
  EXPECT_EQ(a->posts[1].created_at, std::nullopt);
}

TEST(TwitterAnswers, MalformedBodiesAreParseErrors) {
  // Nothing at all, HTML, a cut-off answer, text after a complete value, and a byte that is not
  // valid UTF-8.
  const char* bodies[] = {"", "<html>rate limited</html>", R"({"data":[{"id":"1")", R"({"data":[]} trailing)",
                          "{\"data\":[{\"id\":\"1\",\"text\":\"\xff\"}]}"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto a = read_posts_answer(body);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind(), ErrorKind::parse);
    EXPECT_FALSE(a.error().message().empty());
    // The JSON library begins its messages with this prefix; it must not reach the user.
    EXPECT_EQ(a.error().message().find("[json.exception"), std::string::npos) << a.error().message();
    EXPECT_FALSE(read_user_id_answer(body));
  }
}

TEST(TwitterAnswers, DeepNestingIsSkippedNotBuilt) {
  // The 200000 nested arrays come before data, so the reader has to get past them to find the
  // post. One that recursed for each level could run out of stack.
  std::string body = R"({"junk":)" + std::string(200000, '[') + std::string(200000, ']') +
                     R"(,"data":[{"id":"1","text":"a"}],"meta":{"newest_id":"1"}})";
  auto a = read_posts_answer(body);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->posts.size(), 1u);
  EXPECT_EQ(a->newest_id, "1");
}

// Two levels of result: the outer one says the body was JSON, the inner optional whether it held a
// usable id. A numeric id is not converted to text, and the last of a repeated id wins.
TEST(TwitterAnswers, UserLookupId) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"data":{"id":"2244994945","name":"X Dev","username":"XDevelopers"}})", "2244994945"},
      {R"({"data":{"id":2244994945}})", std::nullopt},
      {R"({"data":[{"id":"1"}]})", std::nullopt},
      {R"({"errors":[{"detail":"Could not find user with username: [nobody].","title":"Not Found Error"}]})",
       std::nullopt},
      {R"({"data":{"name":"n","id":"1","id":"2"}})", "2"},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    auto id = read_user_id_answer(body);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, want);
  }
}

// The cut is at the first line feed, and one carriage return directly before it goes too:
// "a\r\r\nb" gives "a\r". A carriage return with no line feed after it stays.
TEST(TwitterPosts, TitleIsTheFirstLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"one line", "one line"},
      {"first\nsecond", "first"},
      {"first\r\nsecond", "first"},
      {"\nafter a break", ""},
      {"", ""},
      {"ends in cr\r", "ends in cr\r"},
      {"a\r\r\nb", "a\r"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(post_title(text), want);
  }
  EXPECT_EQ(post_item_url("1790000000000000001"), "https://x.com/i/web/status/1790000000000000001");
}

}  // namespace
}  // namespace vt::twitter
