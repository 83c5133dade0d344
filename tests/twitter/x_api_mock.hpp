#pragma once

// A loopback stand-in for the X API v2: the recent-search, user-lookup and user-timeline
// routes answer from scripts (a list per route is served in turn, the last one repeating),
// and every request is logged with its raw target, decoded parameters and headers.

#include "tests/support/fixture_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::test {

struct XAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::chrono::milliseconds delay{0};
};

struct XRequest {
  std::string path;    // decoded
  std::string target;  // as sent, query included
  std::multimap<std::string, std::string> params;
  std::string authorization;

  std::optional<std::string> param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

struct TestPost {
  std::string id;
  std::string text;
  std::optional<std::string> created_at = "2025-12-30T08:00:00.000Z";
  std::optional<std::string> author_id = "4242";
};

// A search or timeline answer as the API writes it: `data` only when there are posts (the API
// leaves it out for none), `meta` with the count and the newest and oldest ids.
inline std::string posts_body(const std::vector<TestPost>& posts) {
  nlohmann::ordered_json doc;
  if (!posts.empty()) {
    for (const auto& p : posts) {
      nlohmann::ordered_json post = {{"edit_history_tweet_ids", {p.id}}, {"id", p.id}, {"text", p.text}};
      if (p.author_id) {
        post["author_id"] = *p.author_id;
      }
      if (p.created_at) {
        post["created_at"] = *p.created_at;
      }
      post["lang"] = "en";
      doc["data"].push_back(post);
    }
    doc["meta"] = {
        {"newest_id", posts.front().id}, {"oldest_id", posts.back().id}, {"result_count", posts.size()}};
  } else {
    doc["meta"] = {{"result_count", 0}};
  }
  return doc.dump();
}

inline std::string user_body(const std::string& id, const std::string& username) {
  return nlohmann::ordered_json{{"data", {{"id", id}, {"name", "Test User"}, {"username", username}}}}.dump();
}

// The problem body of a refused request.
inline std::string problem_body(int status, const std::string& title, const std::string& detail) {
  return nlohmann::ordered_json{{"title", title},
                                {"detail", detail},
                                {"type", "https://api.twitter.com/2/problems/" + title},
                                {"status", status}}
      .dump();
}

class XApiMock {
 public:
  static constexpr const char* k_search = "/2/tweets/search/recent";

  XApiMock() {
    m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      try {
        serve(req, res);
      } catch (...) {
        res.status = 500;
      }
    });
    m_server.start();
  }

  // Answers for a path; for the search path a key of "search:" and the query serves that
  // query alone.
  void set(const std::string& key, std::vector<XAnswer> answers) {
    std::lock_guard lock(m_mutex);
    m_answers[key] = std::move(answers);
    m_served[key] = 0;
  }
  void set(const std::string& key, XAnswer answer) { set(key, std::vector<XAnswer>{std::move(answer)}); }
  void set_search(const std::string& query, XAnswer answer) { set("search:" + query, std::move(answer)); }
  void set_user(const std::string& username, const std::string& id) {
    set("/2/users/by/username/" + username, XAnswer{200, user_body(id, username)});
  }
  void set_timeline(const std::string& id, std::vector<XAnswer> answers) {
    set("/2/users/" + id + "/tweets", std::move(answers));
  }

  std::string base() const { return m_server.url(""); }

  std::vector<XRequest> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  std::vector<XRequest> requests_to(const std::string& path) const {
    std::vector<XRequest> out;
    for (auto& r : requests()) {
      if (r.path == path) {
        out.push_back(r);
      }
    }
    return out;
  }
  int peak_parallel() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
  }

 private:
  void serve(const httplib::Request& req, httplib::Response& res) {
    XAnswer answer;
    {
      std::lock_guard lock(m_mutex);
      XRequest logged{req.path, req.target, {}, req.get_header_value("Authorization")};
      for (const auto& [name, value] : req.params) {
        logged.params.emplace(name, value);
      }
      m_requests.push_back(logged);
      std::string key = req.path;
      if (req.path == k_search) {
        std::string by_query = "search:" + logged.param("query").value_or("");
        if (m_answers.count(by_query)) {
          key = by_query;
        }
      }
      auto it = m_answers.find(key);
      if (it == m_answers.end() || it->second.empty()) {
        res.status = 404;
        res.set_content(problem_body(404, "not-found", "no such route"), "application/problem+json");
        return;
      }
      size_t n = m_served[key]++;
      answer = it->second[std::min(n, it->second.size() - 1)];
      m_peak = std::max(m_peak, ++m_in_flight);
    }
    if (answer.delay.count() > 0) {
      std::this_thread::sleep_for(answer.delay);
    }
    {
      std::lock_guard lock(m_mutex);
      --m_in_flight;
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
      res.set_header(name, value);
    }
    res.set_content(answer.body, answer.status >= 400 ? "application/problem+json" : "application/json");
  }

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<XAnswer>> m_answers;
  std::map<std::string, size_t> m_served;
  std::vector<XRequest> m_requests;
  int m_in_flight = 0;
  int m_peak = 0;
  FixtureServer m_server;
};

}  // namespace vt::test
