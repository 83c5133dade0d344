/*
 * Pulls posts, the newest id or a user id out of JSON answers while the parser runs. A stack of
 * frames tells which container the parser is in, and a key combined with that frame gives the slot
 * where the next value belongs. Each value uses up the slot, then opens a frame, fills a text or
 * clears what an earlier repeat gave. The members of a post gather in optionals until the closing
 * brace of its object turns them into a post. Both readers run the same handler and take different
 * results from it.
 */
#include "engine/twitter/answers.hpp"

#include "shared/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

namespace vt::twitter {
namespace {

using nlohmann::json;

// Where a value sits; anything not named here is skipped with its whole content.
enum class Frame : uint8_t { skip, root, data_array, data_object, post, meta };
enum class Slot : uint8_t {
  none,
  data,
  meta,
  post_id,
  post_text,
  post_created,
  post_author,
  newest_id,
  user_id
};

// Reads the few members of an answer in one pass without building a tree: a hostile answer
// can only make the pass longer, not the memory larger than a stack of one byte per level.
class AnswerSax {
 public:
  // Values that are not strings arrive as null and clear their field, so a post with `"id":7`
  // counts as having no id.
  bool null() { return scalar(nullptr); }
  bool boolean(bool) { return scalar(nullptr); }
  bool number_integer(json::number_integer_t) { return scalar(nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(nullptr); }
  bool string(json::string_t& v) { return scalar(&v); }
  bool binary(json::binary_t&) { return scalar(nullptr); }

  bool start_object(std::size_t) {
    // open_frame judges the new container by its parent, the current top of the stack, so it has
    // to run before the push.
    m_frames.push_back(open_frame(true));
    return true;
  }
  bool start_array(std::size_t) {
    m_frames.push_back(open_frame(false));
    return true;
  }
  bool key(json::string_t& k) {
    m_slot = slot_for_key(m_frames.back(), k);
    return true;
  }
  bool end_object() {
    // An element needs both texts to become a post. `{"id":"7"}` raises data_count to 1 but leaves
    // `posts` empty, which lets a caller see that elements were unusable.
    if (m_frames.back() == Frame::post && m_post_id && m_post_text) {
      m_answer.posts.push_back({std::move(*m_post_id), std::move(*m_post_text), std::move(m_post_created),
                                std::move(m_post_author)});
    }
    m_frames.pop_back();
    return true;
  }
  bool end_array() {
    m_frames.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    m_error = strict_json::parse_error_text(ex);
    return false;
  }

  PostsAnswer& answer() { return m_answer; }
  std::optional<std::string>& user_id() { return m_user_id; }
  const std::string& error() const { return m_error; }

 private:
  static Slot slot_for_key(Frame frame, std::string_view k) {
    switch (frame) {
      case Frame::root:
        return k == "data" ? Slot::data : k == "meta" ? Slot::meta : Slot::none;
      case Frame::post:
        if (k == "id") {
          return Slot::post_id;
        }
        if (k == "text") {
          return Slot::post_text;
        }
        if (k == "created_at") {
          return Slot::post_created;
        }
        return k == "author_id" ? Slot::post_author : Slot::none;
      case Frame::meta:
        return k == "newest_id" ? Slot::newest_id : Slot::none;
      case Frame::data_object:
        return k == "id" ? Slot::user_id : Slot::none;
      default:
        return Slot::none;
    }
  }

  // The slot of the value that starts now, taken once: the root value, an element of `data`,
  // or the value of the last key.
  enum class Place : uint8_t { root, data_element, member };
  Place place(Slot& slot) {
    // Clearing the slot as it is taken keeps a key from reaching past its own value: in
    // `"text":["a"]` the array uses up post_text, and "a" finds no slot to fill.
    slot = std::exchange(m_slot, Slot::none);
    if (m_frames.empty()) {
      return Place::root;
    }
    return m_frames.back() == Frame::data_array ? Place::data_element : Place::member;
  }

  // `data` starts again: a repeated member replaces what the earlier one gave.
  void reset_data(DataMember now) {
    m_answer.data = now;
    m_answer.data_count = 0;
    m_answer.posts.clear();
    m_user_id.reset();
  }

  // The frame of an object or array that starts now, from where it sits.
  Frame open_frame(bool object) {
    Slot slot;
    switch (place(slot)) {
      case Place::root:
        // A root that is an array is skipped whole, so it reads as an answer without `data` rather
        // than as an error.
        return object ? Frame::root : Frame::skip;
      case Place::data_element:
        ++m_answer.data_count;
        if (object) {
          // The previous element may have left members behind, for instance an id without a text,
          // and they must not leak into this post.
          m_post_id.reset();
          m_post_text.reset();
          m_post_created.reset();
          m_post_author.reset();
          return Frame::post;
        }
        return Frame::skip;
      case Place::member:
        break;
    }
    switch (slot) {
      case Slot::data:
        // An object under `data` is the form read for a user lookup; a reader of posts sees it as
        // not_list.
        reset_data(object ? DataMember::not_list : DataMember::list);
        return object ? Frame::data_object : Frame::data_array;
      case Slot::meta:
        m_answer.newest_id.reset();
        return object ? Frame::meta : Frame::skip;
      default:
        // A post member, newest_id or user id that is a container counts as absent.
        set_text(slot, nullptr);
        return Frame::skip;
    }
  }

  bool scalar(std::string* text) {
    Slot slot;
    switch (place(slot)) {
      case Place::root:
        return true;
      case Place::data_element:
        ++m_answer.data_count;
        return true;
      case Place::member:
        break;
    }
    if (slot == Slot::data) {
      reset_data(DataMember::not_list);
    } else if (slot == Slot::meta) {
      m_answer.newest_id.reset();
    } else {
      set_text(slot, text);
    }
    return true;
  }

  void set_text(Slot slot, std::string* text) {
    std::optional<std::string>* target = nullptr;
    switch (slot) {
      case Slot::post_id:
        target = &m_post_id;
        break;
      case Slot::post_text:
        target = &m_post_text;
        break;
      case Slot::post_created:
        target = &m_post_created;
        break;
      case Slot::post_author:
        target = &m_post_author;
        break;
      case Slot::newest_id:
        target = &m_answer.newest_id;
        break;
      case Slot::user_id:
        target = &m_user_id;
        break;
      default:
        return;
    }
    // A repeat that is not text also wipes the earlier text, which keeps the rule that the last
    // value counts.
    if (text) {
      *target = std::move(*text);
    } else {
      target->reset();
    }
  }

  // The innermost container is last. The stack is empty only before the root value opens and after
  // it closes.
  std::vector<Frame> m_frames;
  Slot m_slot = Slot::none;
  PostsAnswer m_answer;
  std::optional<std::string> m_user_id;
  std::optional<std::string> m_post_id;
  std::optional<std::string> m_post_text;
  std::optional<std::string> m_post_created;
  std::optional<std::string> m_post_author;
  std::string m_error;
};

Result<void> run(AnswerSax& sax, std::string_view body) {
  bool parsed = false;
  try {
    // The final `true` asks for strict parsing, so anything but whitespace after the first JSON
    // value fails the read.
    parsed = json::sax_parse(body.begin(), body.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return Error(strict_json::parse_error_text(e), ErrorKind::parse);
  }
  if (!parsed) {
    return Error(sax.error().empty() ? std::string("invalid JSON") : sax.error(), ErrorKind::parse);
  }
  return ok();
}

}  // namespace

Result<PostsAnswer> read_posts_answer(std::string_view body) {
  AnswerSax sax;
  TRY(run(sax, body));
  return std::move(sax.answer());
}

// Success with nothing inside means that the body was valid JSON but its last `data` was not an
// object with a text `id`. When `data` is a list, the ids in it belong to posts and the user id
// stays unset.
Result<std::optional<std::string>> read_user_id_answer(std::string_view body) {
  AnswerSax sax;
  TRY(run(sax, body));
  return std::move(sax.user_id());
}

}  // namespace vt::twitter
