#pragma once

#include "shared/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::twitter {

// One post of an answer with the two members it cannot do without.
struct XPost {
  std::string id;
  std::string text;
  std::optional<std::string> created_at;
  std::optional<std::string> author_id;
};

enum class DataMember : uint8_t { missing, list, not_list };

// What the search and timeline answers say; everything else in them is ignored.
struct PostsAnswer {
  DataMember data = DataMember::missing;  // the API leaves `data` out when nothing matched
  size_t data_count = 0;                  // elements of `data`, usable or not
  std::vector<XPost> posts;               // the elements with a text `id` and a text `text`, in order
  std::optional<std::string> newest_id;   // `meta`.`newest_id` when it is text
};

// Reads a search or timeline answer. A member given twice counts by its last value. Fails
// (kind parse) only when the body is not one JSON value; memory stays proportional to what is
// kept, however deep the answer nests.
Result<PostsAnswer> read_posts_answer(std::string_view body);

// The `data`.`id` text of a user lookup answer, or nothing; fails as read_posts_answer.
Result<std::optional<std::string>> read_user_id_answer(std::string_view body);

}  // namespace vt::twitter
