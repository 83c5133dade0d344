/*
 * Walks a TAXII server with HTTP GETs and records what it finds in one TaxiiWalk. walk() follows
 * discovery to one API root and its collection list, and walk_collection() handles each entry down
 * to its STIX objects. Requests go through get(), which returns a body only when there is a JSON
 * object to inspect. Problems gather in m_walk.problems, and the walk goes on wherever it still
 * has data to follow. take() hands the result over at the end.
 */
#include "tests/support/taxii_walk.hpp"

#include "tests/support/stix_check.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace vt::test {
namespace {

using nlohmann::json;

std::string trim(std::string s) {
  // The cast is needed because isspace is undefined for negative char values.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
    s.erase(s.begin());
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
    s.pop_back();
  }
  return s;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct Address {
  std::string host;
  int port = 80;
  std::string path;
};

std::optional<Address> split_url(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) {
    return std::nullopt;
  }
  std::string rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  Address a;
  a.path = slash == std::string::npos ? "/" : rest.substr(slash);
  size_t colon = authority.rfind(':');
  // With no colon, npos as the length takes the whole authority as the host.
  a.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    a.port = std::stoi(authority.substr(colon + 1));
  }
  return a;
}

class Walker {
 public:
  Walker(std::optional<std::string> key, unsigned limit) : m_key(std::move(key)), m_limit(limit) {}

  // The body of a GET as JSON; none (and a problem noted) when it is not a TAXII 2.1 answer.
  std::optional<json> get(const std::string& url, const std::string& what) {
    auto address = split_url(url);
    if (!address) {
      note("{}: {} is not an http address", what, url);
      return std::nullopt;
    }
    httplib::Client client(address->host, address->port);
    // Keeps a server that accepts but never answers from hanging the test: the read gives up after
    // 10 seconds and the missing answer is noted.
    client.set_read_timeout(10, 0);
    httplib::Headers headers = {{"Accept", "application/taxii+json;version=2.1"}};
    if (m_key) {
      headers.emplace("Authorization", "Bearer " + *m_key);
    }
    auto res = client.Get(address->path.c_str(), headers);
    if (!res) {
      note("{}: no answer from {}", what, url);
      return std::nullopt;
    }
    if (res->status != 200) {
      note("{}: status {} from {}", what, res->status, url);
      return std::nullopt;
    }
    // A wrong Content-Type is noted but does not end the request, so the body still gets checked.
    if (!is_taxii21_content_type(res->get_header_value("Content-Type"))) {
      note("{}: Content-Type {:?}", what, res->get_header_value("Content-Type"));
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is_object()
    // rejects along with arrays and scalars.
    json body = json::parse(res->body, nullptr, false);
    if (!body.is_object()) {
      note("{}: body is not a JSON object", what);
      return std::nullopt;
    }
    return body;
  }

  // True only when the member is present and a string, so the caller may then read it. An absent
  // optional member gives false without a problem; a wrong type is noted either way.
  bool string_member(const json& o, const char* key, const std::string& what, bool required = true) {
    if (!o.contains(key)) {
      if (required) {
        note("{}: no \"{}\"", what, key);
      }
      return false;
    }
    if (!o[key].is_string()) {
      note("{}.{}: not a string", what, key);
      return false;
    }
    return true;
  }

  // True also promises at least one element, which walk() relies on when it reads roots[0].
  bool string_list(const json& o, const char* key, const std::string& what, bool required = true) {
    if (!o.contains(key)) {
      if (required) {
        note("{}: no \"{}\"", what, key);
      }
      return false;
    }
    const json& v = o[key];
    if (!v.is_array() || v.empty() ||
        !std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); })) {
      note("{}.{}: not a list of texts", what, key);
      return false;
    }
    return true;
  }

  void boolean_member(const json& o, const char* key, const std::string& what) {
    if (!o.contains(key) || !o[key].is_boolean()) {
      note("{}.{}: missing or not a boolean", what, key);
    }
  }

  // Arguments are checked against the format string at compile time.
  template <typename... Args>
  void note(fmt::format_string<Args...> f, Args&&... args) {
    m_walk.problems.push_back(fmt::format(f, std::forward<Args>(args)...));
  }

  void walk(const std::string& discovery_url) {
    auto discovery = get(discovery_url, "discovery");
    if (!discovery) {
      return;
    }
    string_member(*discovery, "title", "discovery");
    string_member(*discovery, "description", "discovery", false);
    if (!string_list(*discovery, "api_roots", "discovery")) {
      return;
    }
    const json& roots = (*discovery)["api_roots"];
    std::string root = roots[0].get<std::string>();
    // The default root wins over the first of api_roots. If it is not in that list this is noted,
    // yet the walk still follows it.
    if (string_member(*discovery, "default", "discovery", false)) {
      root = (*discovery)["default"].get<std::string>();
      if (std::find(roots.begin(), roots.end(), json(root)) == roots.end()) {
        note("discovery.default: {} is not one of api_roots", root);
      }
    }
    // The paths below are appended directly: without the slash, ".../api" would become
    // ".../apicollections/".
    if (root.empty() || root.back() != '/') {
      note("API root {} does not end in \"/\"", root);
      root += '/';
    }
    // A failed API root request does not stop the walk; the collections are still asked for.
    auto api_root = get(root, "API root");
    if (api_root) {
      string_member(*api_root, "title", "API root");
      string_list(*api_root, "versions", "API root");
      if (!api_root->contains("max_content_length") ||
          !(*api_root)["max_content_length"].is_number_integer() ||
          (*api_root)["max_content_length"].get<int64_t>() < 0) {
        note("API root.max_content_length: missing or not a non-negative integer");
      }
    }
    auto collections = get(root + "collections/", "collections");
    // A resource without the "collections" member ends the walk with no problem noted.
    if (!collections || !collections->contains("collections")) {
      return;
    }
    if (!(*collections)["collections"].is_array()) {
      note("collections.collections: not a list");
      return;
    }
    for (const json& c : (*collections)["collections"]) {
      walk_collection(root, c);
    }
  }

  void walk_collection(const std::string& root, const json& c) {
    const std::string where = fmt::format("collection {}", c.value("id", "?"));
    if (!string_member(c, "id", where) || !string_member(c, "title", where)) {
      return;
    }
    string_member(c, "description", where, false);
    boolean_member(c, "can_read", where);
    boolean_member(c, "can_write", where);
    string_list(c, "media_types", where, false);
    const std::string id = c["id"].get<std::string>();
    // Recorded before any request, so collections that cannot be read are listed too.
    m_walk.collection_ids.push_back(id);
    auto single = get(root + "collections/" + id + "/", where);
    // Compares the whole JSON values; the order of members does not matter.
    if (single && *single != c) {
      note("{}: its own resource differs from its entry in the list", where);
    }
    // An unreadable collection gets no entry in m_walk.objects.
    if (!c.value("can_read", false)) {
      return;
    }
    // Asks for a single page. If "more" is true, "next" must be a string, but it is only checked
    // and not followed.
    auto envelope =
        get(fmt::format("{}collections/{}/objects/?limit={}", root, id, m_limit), where + " objects");
    if (!envelope) {
      return;
    }
    bool more = false;
    if (envelope->contains("more")) {
      if (!(*envelope)["more"].is_boolean()) {
        note("{} envelope.more: not a boolean", where);
      } else {
        more = (*envelope)["more"].get<bool>();
      }
    }
    if (more) {
      string_member(*envelope, "next", where + " envelope");
    }
    // Creates the entry even if the envelope holds no objects, so a readable empty collection maps
    // to an empty list, while one whose request failed is absent.
    std::vector<json>& objects = m_walk.objects[id];
    if (envelope->contains("objects")) {
      const json& list = (*envelope)["objects"];
      if (!list.is_array()) {
        note("{} envelope.objects: not a list", where);
        return;
      }
      // Objects beyond the limit are noted but still checked and kept, as are those with STIX
      // problems.
      if (list.size() > m_limit) {
        note("{} envelope: {} objects for limit {}", where, list.size(), m_limit);
      }
      for (size_t i = 0; i < list.size(); ++i) {
        for (std::string& p : stix_object_problems(list[i], fmt::format("{} objects[{}]", where, i))) {
          m_walk.problems.push_back(std::move(p));
        }
        objects.push_back(list[i]);
      }
    }
  }

  // Moves the result out, so call it once, after walk(); it needs an rvalue Walker to make that
  // visible at the call.
  TaxiiWalk take() && { return std::move(m_walk); }

 private:
  // When unset, requests carry no Authorization header.
  std::optional<std::string> m_key;
  unsigned m_limit;
  TaxiiWalk m_walk;
};

}  // namespace

// Splits at semicolons, then trims and lower-cases each part. "Application/TAXII+json;
// charset=utf-8; version=2.1" passes, since the version may stand anywhere after the type. An
// empty value still yields one part, so parts[0] exists.
bool is_taxii21_content_type(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t semi = value.find(';', start);
    parts.push_back(
        lower(trim(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start))));
    if (semi == std::string::npos) {
      break;
    }
    start = semi + 1;
  }
  if (parts[0] != "application/taxii+json") {
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "version=2.1") {
      return true;
    }
  }
  return false;
}

TaxiiWalk walk_taxii_server(const std::string& discovery_url, const std::optional<std::string>& key,
                            unsigned limit) {
  Walker w(key, limit);
  w.walk(discovery_url);
  return std::move(w).take();
}

}  // namespace vt::test
