/*
 * Fetches one TAXII answer over HTTP and turns its JSON into collections or a page of objects.
 * taxii_get_json checks the status, then the content type, and hands the body to parse_taxii_body;
 * the resulting value goes to read_collection_list or read_objects_page, which do no network work
 * themselves. Failures travel back as Result errors, and a reader that meets one bad entry returns
 * no partial list. No state is kept between calls, so following "next" from page to page is up to
 * the caller.
 */
#include "engine/taxii/fetch.hpp"

#include "shared/strict_json.hpp"
#include "shared/text.hpp"

#include <fmt/format.h>

#include <array>

namespace vt::taxii {
namespace {

using nlohmann::json;

// Deeper than any TAXII answer; stored objects are written out again recursively.
constexpr size_t k_max_answer_depth = 100;

// The members the readers take are refused twice: which value counts would be a guess. Depth 1
// holds the members of the document, depth 3 those of an entry of its list.
bool decides_reading(size_t depth, std::string_view key) {
  // In {"objects":[{"id":"a","x":{"id":"b"}}]} the first "id" is at depth 3 and counts, while the
  // inner one is at depth 5 at most and does not. Only depth and key are looked at, not which list
  // the entry belongs to.
  if (depth == 1) {
    return key == "collections" || key == "objects" || key == "more" || key == "next";
  }
  return depth == 3 && (key == "id" || key == "title" || key == "type");
}

// Media types under which a TAXII or STIX server sends JSON.
bool is_json_media_type(std::string_view content_type) {
  // Without a semicolon, find gives npos and substr keeps the whole text. "Application/JSON ;
  // charset=utf-8" is cut to "Application/JSON ", then trimmed and lowered to match
  // "application/json".
  std::string_view type = content_type.substr(0, content_type.find(';'));
  std::string lower = text::ascii_lower(text::trim_ws(type));
  static constexpr std::array<std::string_view, 5> k_accepted = {
      "application/taxii+json", "application/vnd.oasis.taxii+json", "application/stix+json",
      "application/vnd.oasis.stix+json", "application/json"};
  for (std::string_view t : k_accepted) {
    if (lower == t) {
      return true;
    }
  }
  return false;
}

// A null title reads the same as an absent one; any other value that is not a string is an error.
Result<std::optional<std::string>> read_title(const json& v) {
  if (v.is_null()) {
    return std::optional<std::string>{};
  }
  if (!v.is_string()) {
    return strict_json::invalid_type(v, "a string");
  }
  return std::optional<std::string>(v.get<std::string>());
}

Result<std::string> read_id(const json& v) {
  if (!v.is_string()) {
    return strict_json::invalid_type(v, "a string");
  }
  return v.get<std::string>();
}

// For a three-element collection array this reads "invalid length 3, expected struct Collection
// with 2 elements"; the plural "s" is dropped when one element is wanted.
Error invalid_length(size_t n, std::string_view record, size_t wanted) {
  return Error(fmt::format("invalid length {}, expected {} with {} element{}", n, record, wanted,
                           wanted == 1 ? "" : "s"),
               ErrorKind::parse);
}

std::string answer_from(std::string_view url) {
  return fmt::format("the objects answer from {}", url);
}

}  // namespace

Result<nlohmann::json> parse_taxii_body(std::string_view url, std::string_view body) {
  auto value = strict_json::parse_strict(body, decides_reading, k_max_answer_depth);
  if (!value) {
    return Error(fmt::format("JSON decode failed for {}: {}\nBody: {}", url, value.error().message(), body),
                 ErrorKind::parse);
  }
  return std::move(value).value();
}

Result<nlohmann::json> taxii_get_json(const net::HttpClient& client, const std::string& url,
                                      const std::optional<std::string>& authorization) {
  net::HttpRequest request = net::HttpRequest::get(url);
  request.header("Accept", std::string(k_taxii_accept));
  if (authorization) {
    request.header("Authorization", *authorization).no_redirects();
  }
  net::HttpResponse response = TRY(client.send(request));
  const std::string body = response.text();
  // The status is checked before the content type, so an HTML error page is reported with its HTTP
  // status and body, not as an unexpected type.
  if (!response.is_success()) {
    return make_error("HTTP {} for {}: {}", response.status_text(), url, body);
  }
  std::optional<std::string> content_type = response.header("content-type");
  if (!content_type || !is_json_media_type(*content_type)) {
    // The {:?} form quotes and escapes the received header, which keeps it apart from the bare
    // (none) of a missing one.
    return make_error("unexpected content type {} for {} (expected {})",
                      content_type ? fmt::format("{:?}", *content_type) : std::string("(none)"), url,
                      k_taxii_accept);
  }
  return parse_taxii_body(url, body);
}

Result<Collection> read_collection(const json& value) {
  Collection out;
  // The array form is positional and both places must be there: ["a", null] is a collection
  // without a title, while ["a"] fails on its length.
  if (value.is_array()) {
    if (value.size() != 2) {
      return invalid_length(value.size(), "struct Collection", 2);
    }
    out.id = TRY(read_id(value[0]));
    out.title = TRY(read_title(value[1]));
    return out;
  }
  if (!value.is_object()) {
    return strict_json::invalid_type(value, "struct Collection");
  }
  // A flag is needed because an empty "id" string is accepted, so an empty out.id would not tell
  // whether the member was present.
  bool has_id = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "id") {
      out.id = TRY(read_id(it.value()));
      has_id = true;
    } else if (it.key() == "title") {
      out.title = TRY(read_title(it.value()));
    }
  }
  if (!has_id) {
    return Error("missing field `id`", ErrorKind::parse);
  }
  return out;
}

Result<CollectionList> read_collection_list(const json& value) {
  // Points into `value` to avoid copying the list. In the array form the outer array stands for
  // the record, so [[["a","t"]]] holds one list with one collection, "a" titled "t".
  const json* list = nullptr;
  if (value.is_array()) {
    if (value.size() != 1) {
      return invalid_length(value.size(), "struct CollectionList", 1);
    }
    list = &value[0];
  } else if (value.is_object()) {
    auto it = value.find("collections");
    if (it == value.end()) {
      return Error("missing field `collections`", ErrorKind::parse);
    }
    list = &*it;
  } else {
    return strict_json::invalid_type(value, "struct CollectionList");
  }
  if (!list->is_array()) {
    return strict_json::invalid_type(*list, "a sequence");
  }
  CollectionList out;
  out.collections.reserve(list->size());
  for (const json& entry : *list) {
    out.collections.push_back(TRY(read_collection(entry)));
  }
  return out;
}

Result<ObjectsPage> read_objects_page(const json& envelope, std::string_view url) {
  if (!envelope.is_object()) {
    return make_error("{} is not a TAXII envelope (found {} instead of a JSON object)", answer_from(url),
                      strict_json::describe(envelope));
  }
  ObjectsPage page;
  if (envelope.contains("objects")) {
    const json& list = envelope.at("objects");
    if (!list.is_array()) {
      return make_error("\"objects\" in {} is not an array (found {})", answer_from(url),
                        strict_json::describe(list));
    }
    page.objects.reserve(list.size());
    // Zero-based position for the error text; it advances only after the check, so for [{}, 5] the
    // message names element 1.
    size_t index = 0;
    for (const json& o : list) {
      if (!o.is_object()) {
        return make_error("element {} of \"objects\" in {} is not a JSON object (found {})", index,
                          answer_from(url), strict_json::describe(o));
      }
      ++index;
      PulledObject pulled;
      // A missing or non-string "id" or "type" does not fail the page; the field stays empty and
      // raw still carries the object as received.
      if (auto id = o.find("id"); id != o.end() && id->is_string()) {
        pulled.id = id->get<std::string>();
      }
      if (auto type = o.find("type"); type != o.end() && type->is_string()) {
        pulled.type = type->get<std::string>();
      }
      // dump recurses through nested values. The depth limit is applied in parse_taxii_body, so an
      // envelope built some other way has no such bound here.
      pulled.raw = o.dump(-1, ' ', false, json::error_handler_t::replace);
      page.objects.push_back(std::move(pulled));
    }
  }
  bool more = false;
  if (auto it = envelope.find("more"); it != envelope.end()) {
    if (!it->is_boolean()) {
      return make_error("\"more\" in {} is not a boolean (found {})", answer_from(url),
                        strict_json::describe(*it));
    }
    more = it->get<bool>();
  }
  // A "next" sent while "more" is false or absent is ignored, so page.next is set exactly when
  // another page is announced.
  if (more) {
    auto it = envelope.find("next");
    // The order of these tests matters: the iterator must be valid before it is read, and get_ref
    // throws on a value that is not a string.
    if (it == envelope.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      return make_error("{} says \"more\" but gives no \"next\" to fetch the rest with", answer_from(url));
    }
    page.next = it->get<std::string>();
  }
  return page;
}

}  // namespace vt::taxii
