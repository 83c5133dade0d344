/*
 * Gives the feed tests a local web server and the documents to serve from it. A test registers
 * answers with set(), starts the server, builds addresses with url() and lets the code under test
 * fetch them; afterwards it reads the request log, headers and parallel peak. Requests are handled
 * on server threads while the test thread sets and reads, so one mutex guards the recorded state
 * and the answers. The builders below the class produce RSS, Atom and JSON feeds, article pages
 * and PDFs as strings to use as answer bodies. They insert text unescaped, so callers must pass
 * text that is valid in the target format.
 */
#pragma once

#include "tests/support/pdf_fixture.hpp"

// A loopback site for the ingest tests: fixed answers per path (a list of answers is served in
// turn, the last one repeating), a request log and the peak of parallel requests.

#include "engine/net/http.hpp"
#include "tests/support/fixture_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vt::test {

// The defaults let a test write {200, body} for a web page. The delay is waited out before the
// response is filled in.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::chrono::milliseconds delay{0};
};

class IngestSite {
 public:
  IngestSite() {
    // One handler takes every GET path, so paths without an answer are logged too. An exception
    // becomes a plain 500 for the client.
    m_server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      try {
        serve(req, res);
      } catch (...) {
        res.status = 500;
      }
    });
  }

  void set(const std::string& path, Answer answer) { set(path, std::vector<Answer>{std::move(answer)}); }
  // The list needs at least one answer, since serve() picks by size() - 1. Setting a path again
  // starts over with the first answer of the new list.
  void set(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answers);
    m_served[path] = 0;
  }
  void start() { m_server.start(); }
  std::string url(const std::string& path) const { return m_server.url(path); }

  // Returns a copy, so the caller can read it while requests still arrive. Entries are in order of
  // arrival, without query strings, and include requests answered 404.
  std::vector<std::string> log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
  }
  int hits(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_log.begin(), m_log.end(), path));
  }
  // A header of the last request for the path; empty when none came.
  std::string last_header(const std::string& path, const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_last_headers.find(path);
    if (it == m_last_headers.end()) {
      return {};
    }
    // Names are stored in lower case, so "Accept" and "accept" find the same value. A header the
    // request did not carry also gives the empty string.
    auto h = it->second.find(lower(name));
    return h == it->second.end() ? std::string() : h->second;
  }
  // Most requests under a path prefix that were being answered at the same moment.
  int peak_parallel(const std::string& prefix) const {
    std::lock_guard lock(m_mutex);
    // The prefix must be spelled as it was given to track_parallel(); an untracked one gives 0.
    auto it = m_peak.find(prefix);
    return it == m_peak.end() ? 0 : it->second;
  }
  // Call this before the requests start, and once per prefix: a prefix listed twice would count
  // each request twice.
  void track_parallel(const std::string& prefix) {
    std::lock_guard lock(m_mutex);
    m_tracked.push_back(prefix);
  }

 private:
  static std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    for (char& c : s) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
  }
  // Works in two locked steps with the delay between them: first log the request, copy its answer
  // and count it as in flight, then count it out again. Using a copy means a set() during the
  // delay cannot change the answer being sent.
  void serve(const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    std::vector<std::string> tracked;
    {
      std::lock_guard lock(m_mutex);
      m_log.push_back(req.path);
      auto& seen = m_last_headers[req.path];
      // Drops the headers of the previous request, so last_header() cannot report one that the
      // latest request left out.
      seen.clear();
      for (const auto& [name, value] : req.headers) {
        seen[lower(name)] = value;
      }
      auto it = m_answers.find(req.path);
      if (it == m_answers.end()) {
        res.status = 404;
        res.set_content("not here", "text/plain");
        return;
      }
      size_t n = m_served[req.path]++;
      // With two answers, requests 1 and 2 get indexes 0 and 1, and request 6 gets min(5, 1) = 1,
      // the last one again.
      answer = it->second[std::min(n, it->second.size() - 1)];
      for (const auto& prefix : m_tracked) {
        if (req.path.starts_with(prefix)) {
          tracked.push_back(prefix);
          // The peak is raised as a request enters and not lowered as it leaves: two overlapping
          // requests take it to 2, where it stays.
          m_peak[prefix] = std::max(m_peak[prefix], ++m_in_flight[prefix]);
        }
      }
    }
    // Sleeps without the lock. Holding it would serve delayed requests one after another, and the
    // peak could not rise above 1.
    if (answer.delay.count() > 0) {
      std::this_thread::sleep_for(answer.delay);
    }
    {
      std::lock_guard lock(m_mutex);
      // Uses the prefixes noted on entry, so a prefix added during the delay is not counted down
      // without having been counted up.
      for (const auto& prefix : tracked) {
        --m_in_flight[prefix];
      }
    }
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) {
      res.set_header(name, value);
    }
    res.set_content(answer.body, answer.content_type);
  }

  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<Answer>> m_answers;
  std::map<std::string, size_t> m_served;
  std::vector<std::string> m_log;
  std::map<std::string, std::map<std::string, std::string>> m_last_headers;
  std::vector<std::string> m_tracked;
  std::map<std::string, int> m_in_flight;
  std::map<std::string, int> m_peak;
  // Declared last and therefore destroyed first, while the mutex and maps that its handler uses
  // still exist.
  FixtureServer m_server;
};

struct RssItem {
  std::string title;
  std::string link;      // empty: no <link>
  std::string pub_date;  // RFC 2822; empty: none
  std::string description{};
  std::string guid{};
};

// Empty optional parts are left out altogether, which is how tests get a channel without a title
// or an item without link or date. The guid is marked as no permalink, so it does not stand in for
// a missing link.
inline std::string rss_feed(const std::string& title, const std::vector<RssItem>& items) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>";
  if (!title.empty()) {
    out += fmt::format("<title>{}</title>", title);
  }
  for (const auto& item : items) {
    out += fmt::format("<item><title>{}</title>", item.title);
    if (!item.link.empty()) {
      out += fmt::format("<link>{}</link>", item.link);
    }
    if (!item.guid.empty()) {
      out += fmt::format("<guid isPermaLink=\"false\">{}</guid>", item.guid);
    }
    if (!item.pub_date.empty()) {
      out += fmt::format("<pubDate>{}</pubDate>", item.pub_date);
    }
    if (!item.description.empty()) {
      out += fmt::format("<description>{}</description>", item.description);
    }
    out += "</item>";
  }
  return out + "</channel></rss>\n";
}

struct AtomEntry {
  std::string title;
  std::string link;  // empty: no link element
  std::string id;
  std::string updated;  // RFC 3339
};

// Unlike rss_feed(), this writes the feed title even when it is empty.
inline std::string atom_feed(const std::string& title, const std::vector<AtomEntry>& entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">";
  out += fmt::format("<title>{}</title><id>urn:feed</id><updated>2026-01-01T00:00:00Z</updated>", title);
  for (const auto& e : entries) {
    out += fmt::format("<entry><title>{}</title><id>{}</id><updated>{}</updated>", e.title, e.id, e.updated);
    if (!e.link.empty()) {
      out += fmt::format("<link rel=\"alternate\" href=\"{}\"/>", e.link);
    }
    out += "</entry>";
  }
  return out + "</feed>\n";
}

struct JsonItem {
  std::string id;
  std::string url;
  std::string title;
  std::string date_published;  // RFC 3339
};

inline std::string json_feed(const std::string& title, const std::vector<JsonItem>& items) {
  std::string out =
      fmt::format("{{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"{}\",\"items\":[", title);
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& it = items[i];
    // The comma goes in front of each item but the first, so the array has no trailing one.
    // Doubled braces are fmt's way to print a single brace.
    out += fmt::format(
        "{}{{\"id\":\"{}\",\"url\":\"{}\",\"title\":\"{}\",\"date_published\":\"{}\",\"content_text\":\"x\"}"
        "}",
        i ? "," : "", it.id, it.url, it.title, it.date_published);
  }
  return out + "]}\n";
}

// An article page whose body holds `words` words of prose and the given extra sentence.
inline std::string article_page(const std::string& title, size_t words, const std::string& extra = "") {
  std::string prose;
  for (size_t i = 0; i < words; ++i) {
    // For words = 3 this gives "Attackers word0 word1 word2 ". The last word is numbered words -
    // 1, so a test can look for it to prove that the whole text arrived.
    prose += fmt::format("{}word{} ", i ? "" : "Attackers ", i);
  }
  return fmt::format(
      "<!DOCTYPE html><html><head><title>{0}</title></head><body><article><h1>{0}</h1><p>{1}</p><p>{2}</p>"
      "</article></body></html>",
      title, prose, extra);
}

// A client for the loopback site.
inline std::shared_ptr<net::HttpClient> loopback_client(std::chrono::seconds timeout) {
  net::HttpClientConfig config;
  config.user_agent = "vorne-ingest-test";
  config.timeout = timeout;
  return *net::HttpClient::create(std::move(config));
}

// A small valid PDF with one page of text.
inline std::string make_pdf(const std::string& text) {
  // The explicit vector selects the overload taking a list of strings; passing the string itself
  // would call this function again without end.
  return vt::test::make_pdf(std::vector<std::string>{text});
}

}  // namespace vt::test
