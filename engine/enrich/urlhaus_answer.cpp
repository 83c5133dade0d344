/*
 * Decodes three forms of URLhaus JSON answer into typed records and maps those to the common
 * EnrichResult. Each decode function passes a table of fields to decode_record, which parses the
 * body, demands a query_status and runs the reader of each listed member it finds. Decoding does
 * not judge the status; the urlhaus_result overloads do, and give an empty result for anything but
 * "ok". A malformed answer is thus an error, while an answer without a match is not.
 */
#include "engine/enrich/urlhaus_answer.hpp"

#include "shared/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace vt::enrich {
namespace {

using nlohmann::json;

Error decode_error(std::string message) {
  return Error(std::move(message), ErrorKind::parse);
}

// A null reads as an empty optional, the same as a missing member. Any other type that is not a
// string is an error prefixed with the key.
Result<std::optional<std::string>> read_text(const json& v, std::string_view key) {
  if (v.is_null()) {
    return std::optional<std::string>{};
  }
  if (!v.is_string()) {
    return decode_error(fmt::format("{}: {}", key, strict_json::invalid_type(v, "a string").message()));
  }
  return std::optional<std::string>(v.get<std::string>());
}

// One element that is not a string fails the whole list. An empty array gives a present but empty
// list, unlike null.
Result<std::optional<std::vector<std::string>>> read_tags(const json& v, std::string_view key) {
  if (v.is_null()) {
    return std::optional<std::vector<std::string>>{};
  }
  if (!v.is_array()) {
    return decode_error(fmt::format("{}: {}", key, strict_json::invalid_type(v, "a sequence").message()));
  }
  std::vector<std::string> tags;
  tags.reserve(v.size());
  for (const json& t : v) {
    if (!t.is_string()) {
      return decode_error(fmt::format("{}: {}", key, strict_json::invalid_type(t, "a string").message()));
    }
    tags.push_back(t.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(tags));
}

// A count: an unsigned integer, or a text of decimal digits after at most one "+".
Result<std::optional<uint64_t>> read_count(const json& v, std::string_view key) {
  if (v.is_null()) {
    return std::optional<uint64_t>{};
  }
  // A negative number or a fraction, such as -5 or 5.0, does not match here and ends in the type
  // error at the bottom.
  if (v.is_number_unsigned()) {
    return std::optional<uint64_t>(v.get<uint64_t>());
  }
  if (v.is_string()) {
    std::string_view s = v.get_ref<const std::string&>();
    if (!s.empty() && s.front() == '+') {
      s.remove_prefix(1);
    }
    uint64_t n = 0;
    // Starts out false for an empty text, which also rejects a lone "+" once the sign has been
    // removed.
    bool ok = !s.empty();
    for (char c : s) {
      // The digit tests come first, so the subtraction is never done on another character. The
      // bound is checked before multiplying, as n would otherwise wrap round to a wrong count.
      if (c < '0' || c > '9' ||
          n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(c - '0')) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (ok) {
      return std::optional<uint64_t>(n);
    }
    return decode_error(fmt::format("{}: invalid count {}", key, strict_json::describe(v)));
  }
  return decode_error(fmt::format("{}: {}", key, strict_json::invalid_type(v, "a count").message()));
}

// One known key of a record and where its value goes.
template <typename R>
struct Field {
  // Held as a bare pointer, so the text must outlive the table; the tables below use string
  // literals.
  const char* key;
  std::function<Result<void>(R&, const json&)> read;
};

// Ties a JSON key to a record member through a pointer to member. The key is captured as well, so
// that a read error can name it.
template <typename R>
Field<R> text_field(const char* key, std::optional<std::string> R::*member) {
  return {key, [key, member](R& r, const json& v) -> Result<void> {
            r.*member = TRY(read_text(v, key));
            return ok();
          }};
}
template <typename R>
Field<R> tags_field(const char* key, std::optional<std::vector<std::string>> R::*member) {
  return {key, [key, member](R& r, const json& v) -> Result<void> {
            r.*member = TRY(read_tags(v, key));
            return ok();
          }};
}
template <typename R>
Field<R> count_field(const char* key, std::optional<uint64_t> R::*member) {
  return {key, [key, member](R& r, const json& v) -> Result<void> {
            r.*member = TRY(read_count(v, key));
            return ok();
          }};
}
// Accepts a value of any type and stores nothing; its use is to make the key one that
// decode_record knows.
template <typename R>
Field<R> any_field(const char* key) {
  return {key, [](R&, const json&) -> Result<void> { return ok(); }};
}

// Builds a record of type R from the body. The field table serves twice: it tells the parser which
// keys are known, and it drives the reading afterwards.
template <typename R>
Result<R> decode_record(std::string_view body, const std::vector<Field<R>>& fields, std::string_view name) {
  auto known = [&](size_t depth, std::string_view key) {
    // Names count at the top level only, so a "tags" nested inside another member is not taken for
    // the record's own.
    if (depth != 1) {
      return false;
    }
    if (key == "query_status") {
      return true;
    }
    for (const auto& f : fields) {
      if (key == f.key) {
        return true;
      }
    }
    return false;
  };
  // Only the record's own members are stored, and of them only the tags' elements; "virustotal"
  // and unknown members are read and dropped.
  auto keep = [&](const std::vector<std::string>& path) {
    return (path.size() == 1 && known(1, path[0])) ||
           (path.size() == 2 && path[0] == "tags" && path[1] == "[]");
  };
  json root = TRY(strict_json::parse_strict(body, known, k_answer_max_depth, keep));
  if (!root.is_object()) {
    return strict_json::invalid_type(root, fmt::format("struct {}", name));
  }
  R record;
  auto status = root.find("query_status");
  // This is the one required member. Listed fields that are absent simply leave their optionals
  // empty.
  if (status == root.end()) {
    return decode_error("missing field `query_status`");
  }
  if (!status->is_string()) {
    return decode_error(
        fmt::format("query_status: {}", strict_json::invalid_type(*status, "a string").message()));
  }
  record.query_status = status->get<std::string>();
  // Goes by the order of the table, not of the document, so with two bad members the error names
  // the one listed first.
  for (const auto& f : fields) {
    if (auto it = root.find(f.key); it != root.end()) {
      TRY(f.read(record, *it));
    }
  }
  return record;
}

}  // namespace

Result<UrlResp> decode_url_resp(std::string_view body) {
  // Built on the first call and reused. C++ guards this initialisation, so concurrent first calls
  // are fine, and the table is not changed afterwards.
  static const std::vector<Field<UrlResp>> k_fields = {
      text_field("url_status", &UrlResp::url_status),
      text_field("date_added", &UrlResp::date_added),
      text_field("host", &UrlResp::host),
      tags_field("tags", &UrlResp::tags),
      text_field("urlhaus_reference", &UrlResp::urlhaus_reference),
  };
  return decode_record(body, k_fields, "UrlResp");
}

Result<HostResp> decode_host_resp(std::string_view body) {
  static const std::vector<Field<HostResp>> k_fields = {
      text_field("firstseen", &HostResp::firstseen),
      count_field("url_count", &HostResp::url_count),
      text_field("urlhaus_reference", &HostResp::urlhaus_reference),
      tags_field("tags", &HostResp::tags),
  };
  return decode_record(body, k_fields, "HostResp");
}

Result<PayloadResp> decode_payload_resp(std::string_view body) {
  static const std::vector<Field<PayloadResp>> k_fields = {
      text_field("md5_hash", &PayloadResp::md5_hash),
      text_field("sha256_hash", &PayloadResp::sha256_hash),
      text_field("firstseen", &PayloadResp::firstseen),
      text_field("lastseen", &PayloadResp::lastseen),
      text_field("file_type", &PayloadResp::file_type),
      text_field("signature", &PayloadResp::signature),
      count_field("url_count", &PayloadResp::url_count),
      text_field("urlhaus_download", &PayloadResp::urlhaus_download),
      any_field<PayloadResp>("virustotal"),
  };
  return decode_record(body, k_fields, "PayloadResp");
}

// The date the URL was added serves as its first-seen date. The host is decoded, and so
// type-checked, but not carried over.
EnrichResult urlhaus_result(const UrlResp& r) {
  EnrichResult out;
  if (r.query_status == "ok") {
    out.urlhaus_status = r.url_status;
    out.urlhaus_first_seen = r.date_added;
    out.urlhaus_tags = r.tags;
    out.urlhaus_reference = r.urlhaus_reference;
  }
  return out;
}

// Host answers set no status, so enrichment_row recognises a hit by the date, count or reference.
EnrichResult urlhaus_result(const HostResp& r) {
  EnrichResult out;
  if (r.query_status == "ok") {
    out.urlhaus_first_seen = r.firstseen;
    out.urlhaus_url_count = r.url_count;
    out.urlhaus_tags = r.tags;
    out.urlhaus_reference = r.urlhaus_reference;
  }
  return out;
}

EnrichResult urlhaus_result(const PayloadResp& r) {
  EnrichResult out;
  if (r.query_status == "ok") {
    // A fixed text in place of a status from the service. It makes enrichment_row count any "ok"
    // payload as a hit, even when the other members are empty.
    out.urlhaus_status = "payload";
    out.urlhaus_first_seen = r.firstseen;
    out.urlhaus_last_seen = r.lastseen;
    out.urlhaus_url_count = r.url_count;
    // The file type stands in when no signature is given: a null signature with file type "exe"
    // yields "exe".
    out.urlhaus_signature = r.signature ? r.signature : r.file_type;
    out.urlhaus_download = r.urlhaus_download;
  }
  return out;
}

}  // namespace vt::enrich
