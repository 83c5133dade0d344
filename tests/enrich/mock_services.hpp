/*
 * Runs local HTTP servers whose handlers pick an indicator value out of the request, look up the
 * reply stored under it and write that reply back. A derived service registers its routes in its
 * constructor and starts the server last; its handlers all end in one shared method that records
 * the request and chooses the reply. Tests store replies and read the record while the server is
 * running, so both containers sit behind one mutex. Static builders make the JSON bodies, and a
 * scope guard for environment variables lets a test point a client at the local address.
 */
#pragma once

// Loopback stand-ins for VirusTotal API v3 and the URLhaus API. Each answers per indicator value
// from a table of replies the test fills; a value without a reply gets the service's "not found"
// answer. Every request is recorded.

#include "tests/support/fixture_server.hpp"

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

// Filled by position in the tests, as in {302, "", "application/json", 0ms, target}, so the order
// of the members matters. A short form such as {404, body} keeps the JSON type, no delay and no
// redirect.
struct MockReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  std::string location{};  // a redirect target, sent with the status given
};

struct SeenRequest {
  std::string method;
  std::string target;  // as sent, before percent-decoding
  std::string key;     // x-apikey or Auth-Key
  std::string user_agent;
  std::string body;
};

class MockService {
 public:
  MockService() = default;
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  // A second reply for the same value replaces the first and holds for later requests.
  void reply(const std::string& value, MockReply r) {
    std::lock_guard lock(m_mutex);
    m_replies[value] = std::move(r);
  }
  // Returns a copy made under the lock, so a caller can walk it while a handler appends.
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  std::string base() const { return m_server.url(""); }
  FixtureServer& server() { return m_server; }

 protected:
  void answer(const httplib::Request& req, httplib::Response& res, const std::string& value,
              const char* key_header, const MockReply& not_found) {
    // Works on a copy so that the lock can be released before the delay and the writing of the
    // answer.
    MockReply r = not_found;
    {
      std::lock_guard lock(m_mutex);
      // Recorded before the delay, so a request whose client gives up waiting still counts in
      // seen().
      m_seen.push_back({req.method, req.target, req.get_header_value(key_header),
                        req.get_header_value("User-Agent"), req.body});
      if (auto it = m_replies.find(value); it != m_replies.end()) {
        r = it->second;
      }
    }
    // Sleeps without the lock; holding it would stall reply(), seen() and other requests for the
    // whole delay.
    if (r.delay.count() > 0) {
      std::this_thread::sleep_for(r.delay);
    }
    res.status = r.status;
    if (!r.location.empty()) {
      res.set_header("Location", r.location);
    }
    res.set_content(r.body, r.content_type.c_str());
  }

  FixtureServer m_server;
  mutable std::mutex m_mutex;
  std::map<std::string, MockReply> m_replies;
  std::vector<SeenRequest> m_seen;
};

// GET /api/v3/{ip_addresses,domains,files}/<value>, key in x-apikey.
class MockVirusTotal : public MockService {
 public:
  MockVirusTotal() {
    // The second group takes one path segment without a slash, and that segment is the key into
    // the reply table. The route is set before the server starts.
    m_server.server().Get(R"(/api/v3/(ip_addresses|domains|files)/([^/]+))",
                          [this](const httplib::Request& req, httplib::Response& res) {
                            answer(req, res, req.matches[2], "x-apikey", not_found(req.matches[2]));
                          });
    m_server.start();
  }

  // The value goes into the JSON text without escaping, so it must not hold quotes or backslashes
  // of its own.
  static MockReply not_found(const std::string& value) {
    return {404,
            R"({"error": {"code": "NotFoundError", "message": "Resource \")" + value + R"(\" not found"}})"};
  }
  static MockReply wrong_key() {
    return {401, R"({"error": {"code": "WrongCredentialsError", "message": "Wrong API key"}})"};
  }
  static MockReply quota() {
    return {429, R"({"error": {"code": "QuotaExceededError", "message": "Quota exceeded"}})"};
  }
  // A file answer as the service writes it: engine statistics and submission dates.
  static MockReply file(int malicious, int suspicious, const std::string& extra = "") {
    // The extra text lands between two members of "attributes", so when it is not empty it must be
    // whole members ending in a comma.
    return {200, R"({"data": {"id": "x", "type": "file", "links": {"self": "https://vt.example/x"},
      "attributes": {"first_submission_date": 1589913222, "last_submission_date": 1700000000,
      "last_analysis_date": 1700000100, "type_description": "Win32 EXE", )" +
                     extra +
                     R"("last_analysis_stats": {"harmless": 0, "type-unsupported": 4, "suspicious": )" +
                     std::to_string(suspicious) + R"(, "confirmed-timeout": 0, "timeout": 0, "failure": 0,
      "malicious": )" +
                     std::to_string(malicious) + R"(, "undetected": 60}}}})"};
  }
  // As with file(), the dates must end in a comma because "last_analysis_stats" follows directly.
  static MockReply ip(int malicious, const std::string& dates) {
    return {
        200,
        R"({"data": {"id": "x", "type": "ip_address", "attributes": {"country": "NL", "as_owner": "Example",
      )" + dates +
            R"("last_analysis_stats": {"harmless": 70, "malicious": )" + std::to_string(malicious) +
            R"(, "suspicious": 0, "undetected": 20, "timeout": 0}}}})"};
  }
};

// POST /v1/{url,host,payload}/ with one form field, key in Auth-Key.
class MockUrlhaus : public MockService {
 public:
  MockUrlhaus() {
    for (const char* endpoint : {"url", "host", "payload"}) {
      // The trailing slash is part of the route, and a path with a doubled slash in front matches
      // none of the three.
      m_server.server().Post(std::string("/v1/") + endpoint + "/",
                             [this](const httplib::Request& req, httplib::Response& res) {
                               std::string value;
                               // Each endpoint accepts any of the four fields. If several are
                               // present the last in this list wins; if none is, the value stays
                               // empty.
                               for (const char* field : {"url", "host", "md5_hash", "sha256_hash"}) {
                                 if (req.has_param(field)) {
                                   value = req.get_param_value(field);
                                 }
                               }
                               answer(req, res, value, "Auth-Key", no_results());
                             });
    }
    m_server.start();
  }

  static MockReply no_results() { return {200, R"({"query_status": "no_results"})"}; }
  static MockReply unauthorized() { return {401, R"({"query_status": "unknown_auth_key"})"}; }
  // The tags are raw JSON, a list or null, while the date is plain text placed inside quotes.
  static MockReply url_ok(const std::string& tags, const std::string& date = "2024-01-02 03:04:05 UTC") {
    return {
        200,
        R"({"query_status": "ok", "id": "2804123", "urlhaus_reference": "https://urlhaus.example/url/2804123/",
      "url": "http://bad.example/x.exe", "url_status": "online", "host": "bad.example", "date_added": ")" +
            date + R"(", "threat": "malware_download", "blacklists": {"spamhaus_dbl": "not listed",
      "surbl": "not listed"}, "reporter": "someone", "larted": "true", "takedown_time_seconds": null, "tags": )" +
            tags + R"(, "payloads": []})"};
  }
  // Both arguments are raw JSON: a string must bring its own quotes, and null is passed bare.
  static MockReply host_ok(const std::string& firstseen, const std::string& url_count) {
    return {200,
            R"({"query_status": "ok", "urlhaus_reference": "https://urlhaus.example/host/h/", "host": "h",
      "firstseen": )" +
                firstseen + R"(, "url_count": )" + url_count +
                R"(, "blacklists": {"spamhaus_dbl": "not listed"}, "urls": []})"};
  }
  static MockReply payload_ok(const std::string& firstseen) {
    return {
        200,
        R"({"query_status": "ok", "md5_hash": "m", "sha256_hash": "s", "file_type": "exe", "file_size": "73802",
      "signature": "AgentTesla", "firstseen": )" +
            firstseen + R"(, "lastseen": "2022-02-01 00:00:00",
      "url_count": "3", "urlhaus_download": "https://urlhaus.example/v1/download/s/",
      "virustotal": {"result": "40 / 70", "percent": "57.14", "link": "https://vt.example/s"}, "urls": []})"};
  }
};

// Sets (a value) or removes (nothing) environment variables for one scope, then puts them back.
class ScopedEnv {
 public:
  using Var = std::pair<std::string, std::optional<std::string>>;
  ScopedEnv(std::initializer_list<Var> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string because the pointer from getenv may no longer be valid once the
      // variable changes.
      m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ~ScopedEnv() {
    // Undone in reverse so that a name listed twice gets its first saved value back: for an unset
    // A given 1 and then 2, the saved states are unset and 1, and the last one restored is unset.
    for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  // A copy would restore the same variables a second time.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

}  // namespace vt::test
