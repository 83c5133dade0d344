/*
 * Exercises the HTTP client against local servers, and the decoding of response bodies on
 * responses built by hand. In the server tests the handlers often copy parts of the request into
 * the response, so the assertions see what was really sent. A test registers its routes, starts
 * the server, builds a client through make_client and then sends requests by full URL. Transport
 * failures, refused redirects and bodies that are too large come back as errors, whereas a status
 * such as 404 is an ordinary response that the caller has to examine.
 */
#include "engine/net/http.hpp"
#include "tests/net/gzip.hpp"
#include "tests/support/fixture_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vt::net {
namespace {

using httplib::Request;
using httplib::Response;

// Fills in a user agent when the test gives none and passes the rest of the configuration on. The
// result is dereferenced after a mere EXPECT, so it is meant for valid configurations; the test of
// a bad default header calls HttpClient::create itself.
std::shared_ptr<HttpClient> make_client(HttpClientConfig cfg = {}) {
  if (cfg.user_agent.empty()) {
    cfg.user_agent = "vorne-test/1";
  }
  auto c = HttpClient::create(std::move(cfg));
  EXPECT_TRUE(c) << c.error().message();
  return *c;
}

using test::gzip;

TEST(HttpClient, SendsUserAgentHeadersAndReadsResponseHeaders) {
  test::FixtureServer fx;
  // Copies the request headers into response headers, through which the test can see what reached
  // the server.
  fx.server().Get("/h", [](const Request& req, Response& res) {
    res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
    res.set_header("X-Seen-Key", req.get_header_value("X-Key"));
    res.set_header("X-Seen-Default", req.get_header_value("X-Default"));
    res.set_header("Retry-After", "  120 ");
    res.set_header("X-Multi", "one");
    // Adds to the header multimap directly, so that X-Multi is sent twice.
    res.headers.emplace("X-Multi", "two");
    res.status = 404;
    res.set_content("missing", "text/plain");
  });
  fx.start();
  auto client = make_client(
      {.user_agent = "-VorneCTI/v1.4 (+https://example.org)", .default_headers = {{"X-Default", "d"}}});
  auto r = client->send(HttpRequest::get(fx.url("/h")).header("X-Key", "k1"));
  // The 404 set by the handler still counts as a successful send: the result holds a response, and
  // turning the status into an error is left to the caller.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->status_text(), "404 Not Found");
  // Names are looked up without regard to case, as HTTP requires.
  EXPECT_EQ(r->header("x-seen-agent"), "-VorneCTI/v1.4 (+https://example.org)");
  EXPECT_EQ(r->header("X-SEEN-KEY"), "k1");
  EXPECT_EQ(r->header("x-seen-default"), "d");
  // The blanks the handler put around the value are gone, so a caller gets "120" rather than "
  // 120 ".
  EXPECT_EQ(r->retry_after(), "120");
  // For a repeated header the lookup gives the first value, and headers_named gives the values in
  // the order they were sent.
  EXPECT_EQ(r->header("x-multi"), "one");
  EXPECT_EQ(r->headers_named("X-Multi"), (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(r->header("x-absent"));
  EXPECT_EQ(r->body, "missing");
  EXPECT_EQ(status_error(*r).message(),
            fmt::format("HTTP status client error (404 Not Found) for url ({})", fx.url("/h")));
}

// A code without a known phrase still gives a text. The wording depends on the class of the
// status: 404 is a client error in the test above, 502 a server error here.
TEST(HttpClient, StatusTexts) {
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(200), "200 OK");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  HttpResponse r;
  r.status = 502;
  r.url = "https://x.example/";
  EXPECT_EQ(status_error(r).message(),
            "HTTP status server error (502 Bad Gateway) for url (https://x.example/)");
  // The error range starts at 400, so a redirect status that was not followed passes as no error.
  EXPECT_TRUE(error_for_status(HttpResponse{.status = 302}));
  EXPECT_FALSE(error_for_status(HttpResponse{.status = 400}));
}

// Unreserved characters stay and other bytes become %XX. The slashes turn into %2F, so "../a/b"
// cannot climb or split the path even though its dots are kept. Encoding works on bytes: ä is C3
// A4 in UTF-8 and gives %C3%A4.
TEST(HttpClient, PathSegmentEncodingKeepsOneSegment) {
  EXPECT_EQ(encode_path_segment("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(encode_path_segment("../a/b?c d%#"), "..%2Fa%2Fb%3Fc%20d%25%23");
  EXPECT_EQ(encode_path_segment("\xC3\xA4+\r\n"), "%C3%A4%2B%0D%0A");
}

TEST(HttpClient, FormAndJsonBodies) {
  test::FixtureServer fx;
  // Answers with method, content type and body joined by "|". The number of Content-Type headers
  // goes into a header of its own, because reading the value alone would not reveal a duplicate.
  auto echo = [](const Request& req, Response& res) {
    res.set_header("X-Content-Types", std::to_string(req.get_header_value_count("Content-Type")));
    res.set_content(req.method + "|" + req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  };
  fx.server().Post("/e", echo);
  fx.server().Put("/e", echo);
  fx.start();
  auto client = make_client();
  auto form = client->send(HttpRequest::post_form(fx.url("/e"), {{"query", "a b&c"}, {"k", "ä=1"}}));
  ASSERT_TRUE(form) << form.error().message();
  // Form encoding writes a blank as "+", unlike the %20 of a path segment. The & and = inside
  // values are escaped, or the server would see additional fields.
  EXPECT_EQ(form->body, "POST|application/x-www-form-urlencoded|query=a+b%26c&k=%C3%A4%3D1");
  auto post = client->send(HttpRequest::post_json(fx.url("/e"), R"({"iocs":[]})"));
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, R"(POST|application/json|{"iocs":[]})");
  // A header of a name already set is sent beside it, not instead of it.
  auto twice =
      client->send(HttpRequest::post_json(fx.url("/e"), "[]").header("Content-Type", "text/x-extra"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->header("x-content-types"), "2");
  auto put = client->send(HttpRequest::put_json(fx.url("/e"), "{}"));
  ASSERT_TRUE(put);
  EXPECT_EQ(put->body, "PUT|application/json|{}");
}

TEST(HttpClient, RedirectsAreFollowedCappedOrTurnedOff) {
  test::FixtureServer fx;
  fx.server().Get("/old", [](const Request&, Response& res) { res.set_redirect("/new"); });
  fx.server().Get("/new", [](const Request&, Response& res) { res.set_content("moved here", "text/plain"); });
  fx.server().Get("/loop", [](const Request&, Response& res) { res.set_redirect("/loop"); });
  fx.server().Get("/to-file", [](const Request&, Response& res) { res.set_redirect("file:///etc/passwd"); });
  fx.start();
  // The small cap lets the loop below end after a few requests.
  auto client = make_client({.max_redirects = 3});

  auto followed = client->get(fx.url("/old"));
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "moved here");
  // The response carries the address that finally answered, not the one that was asked for.
  EXPECT_EQ(followed->url, fx.url("/new"));

  // Turning redirects off for one request hands the 302 and its Location to the caller unchanged;
  // the client itself still follows them for other requests.
  auto kept = client->send(HttpRequest::get(fx.url("/old")).no_redirects());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("location"), "/new");

  // /loop redirects to itself, so the request can end only by reaching the cap, and that is an
  // error rather than the last 302.
  EXPECT_FALSE(client->get(fx.url("/loop")));

  auto to_file = client->get(fx.url("/to-file"));
  ASSERT_FALSE(to_file);
  // The message names the requested URL and not the redirect target. The reason, which mentions
  // the file scheme, is the last link of the error chain.
  EXPECT_EQ(to_file.error().message(), fmt::format("error sending request for url ({})", fx.url("/to-file")));
  EXPECT_NE(to_file.error().chain().back().find("file"), std::string::npos) << to_file.error().chain().back();
}

// The refusal has the same outer message as a failed connection, so callers cannot tell the two
// apart by that text.
TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  auto client = make_client();
  for (const char* url :
       {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "dict://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    auto r = client->get(url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("error sending request for url ({})", url));
  }
  // No scheme guessing (curl would resolve "intranet" as a host name).
  auto bare = client->get("intranet");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "invalid URL (intranet)");
}

TEST(HttpClient, ConnectionFailureNamesTheUrl) {
  int port = 0;
  {
    // Starting a server and letting it go out of scope yields a port that was free a moment ago
    // and on which nothing listens now.
    test::FixtureServer gone;
    port = gone.start();
  }
  auto client = make_client();
  std::string url = fmt::format("http://127.0.0.1:{}/feed", port);
  auto r = client->get(url);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "error sending request for url (" + url + ")");
  // The outer message says which URL failed; why it failed is found in the cause.
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_FALSE(r.error().cause()->message().empty());
}

TEST(HttpClient, BodyAboveTheCapIsAnError) {
  test::FixtureServer fx;
  // With set_content the length is announced up front, so 5000 bytes can be recognised as too many
  // from the header alone.
  fx.server().Get(
      "/sized", [](const Request&, Response& res) { res.set_content(std::string(5000, 'x'), "text/plain"); });
  fx.server().Get("/chunked", [](const Request&, Response& res) {
    // Here no length is announced. Five blocks of 1024 bytes make 5120, so the limit of 4096 is
    // passed only while the fifth block arrives and has to be checked as data comes in.
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      std::string block(1024, 'y');
      for (int i = 0; i < 5; ++i) {
        sink.write(block.data(), block.size());
      }
      sink.done();
      return true;
    });
  });
  fx.server().Get("/bomb", [](const Request&, Response& res) {
    res.set_header("Content-Encoding", "gzip");
    // 100000 equal bytes compress to far less than 4096, so this fails only if the cap counts
    // decoded bytes rather than those on the wire.
    res.set_content(gzip(std::string(100000, 'z')), "text/plain");
  });
  fx.server().Get(
      "/fits", [](const Request&, Response& res) { res.set_content(std::string(4096, 'x'), "text/plain"); });
  fx.start();
  auto client = make_client({.max_body_bytes = 4096});
  for (const char* path : {"/sized", "/chunked", "/bomb"}) {
    SCOPED_TRACE(path);
    auto r = client->get(fx.url(path));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("exceeds the limit of 4096 bytes"), std::string::npos)
        << r.error().message();
  }
  auto fits = client->get(fx.url("/fits"));
  ASSERT_TRUE(fits) << fits.error().message();
  // A body of exactly 4096 bytes is accepted: the limit is inclusive.
  EXPECT_EQ(fits->body.size(), 4096u);
}

TEST(HttpClient, GzipBodyIsDecoded) {
  test::FixtureServer fx;
  fx.server().Get("/gz", [](const Request& req, Response& res) {
    // Echoes what the client offered, to show that it asks for gzip and does not merely cope with
    // it.
    res.set_header("X-Accept-Encoding", req.get_header_value("Accept-Encoding"));
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip("<rss>compressed \xC3\xA9</rss>"), "application/rss+xml");
  });
  fx.start();
  auto r = make_client()->get(fx.url("/gz"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_NE(r->header("x-accept-encoding")->find("gzip"), std::string::npos);
  // The header names no charset, so the bytes C3 A9 are read by the UTF-8 default.
  EXPECT_EQ(r->text(), "<rss>compressed \xC3\xA9</rss>");
}

// Sets the header and body of a response directly, with no server involved, so just the choice of
// charset and the decoding are tested.
TEST(HttpResponse, TextDecodesByHeaderBomAndDeclaration) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string text;
  };
  // A Latin-1 label is read as windows-1252, so byte 80 gives the euro sign; 81, which that code
  // page leaves undefined, becomes U+0081. The UTF-16 body contains NUL bytes and therefore needs
  // its length of 6 spelled out. Byte-order marks do not appear in the text, and a byte that is
  // invalid in UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"header charset", "text/html; charset=windows-1252", "caf\xE9 \x93q\x94", "caf\u00e9 \u201cq\u201d"},
      {"latin-1 label reads as cp1252", "text/plain; charset=\"ISO-8859-1\"", "\x80", "\u20ac"},
      {"utf-8 bom", "text/plain", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "gr\u00fc\u00df"},
      {"utf-16le bom", "text/plain", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"meta charset", "text/html", "<html><head><meta charset=\"windows-1251\"></head>\xCF",
       "<html><head><meta charset=\"windows-1251\"></head>\u041f"},
      {"xml declaration", "application/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xB1</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\u0105</a>"},
      {"default utf-8 with a bad byte", "text/plain", "ok \xFF end", "ok \uFFFD end"},
      {"unknown charset falls back to utf-8", "text/plain; charset=x-nonsense", "\xC3\xA9", "\u00e9"},
      {"cp1252 unmapped byte", "text/plain; charset=windows-1252", "a\x81z", "a\u0081z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    r.headers.push_back({"Content-Type", c.content_type});
    r.body = c.body;
    EXPECT_EQ(r.text(), c.text);
  }
}

// Where the sources disagree, the first that names a charset decides: a byte-order mark, then
// the Content-Type charset, then the document's own <?xml encoding> or <meta charset> within
// its first KiB, then UTF-8.
TEST(HttpResponse, CharsetOrderWhenSourcesDisagree) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    std::string text;
  };
  // The two meta tags name different code pages so that the result shows which source won: byte CF
  // is U+041F in windows-1251 but U+00CF in windows-1252.
  const std::string meta_1251 = "<meta charset=\"windows-1251\">";
  const std::string meta_1252 =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">";
  // Each body ends in or contains a byte that the competing charsets decode differently; B1, for
  // instance, is U+0105 in ISO-8859-2 but U+00B1 in windows-1252. In the case about the first KiB,
  // 1024 blanks push the meta tag just past the limit, so E9 is read as UTF-8 and becomes U+FFFD.
  const Case cases[] = {
      {"utf-8 bom over header and meta", "text/html; charset=windows-1252",
       "\xEF\xBB\xBF" + meta_1251 + "\xC3\xA9", meta_1251 + "\u00e9"},
      {"utf-16be bom over a utf-8 header", "text/html; charset=utf-8", std::string("\xFE\xFF\0h\0\xE9", 6),
       "h\u00e9"},
      {"header over meta", "text/html; charset=windows-1251", meta_1252 + "\xCF", meta_1252 + "\u041f"},
      {"header over xml declaration", "application/rss+xml; charset=windows-1252",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xB1</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\u00b1</a>"},
      {"meta when the header names none", "text/html", meta_1252 + "caf\xE9", meta_1252 + "caf\u00e9"},
      {"xml declaration when there is no header", "",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\x80</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u20ac</a>"},
      {"meta after the first KiB is not read", "text/html", std::string(1024, ' ') + meta_1252 + "\xE9",
       std::string(1024, ' ') + meta_1252 + "\uFFFD"},
      {"nothing names one: utf-8", "text/html", "<p>\xC3\xA9 \xE9</p>", "<p>\u00e9 \uFFFD</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse r;
    // An empty content_type in the table stands for a response without the header, not for a
    // header with an empty value.
    if (!c.content_type.empty()) {
      r.headers.push_back({"Content-Type", c.content_type});
    }
    r.body = c.body;
    EXPECT_EQ(r.text(), c.text);
  }
}

TEST(HttpClient, PerRequestTimeoutAndBadHeaders) {
  test::FixtureServer fx;
  fx.server().Get("/slow", [](const Request&, Response& res) {
    // The delay lies well above the 50 ms limit of the request and well below the 20 s of the
    // client, so a timeout here proves that the limit of the request took precedence.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    res.set_content("late", "text/plain");
  });
  fx.server().Get("/ok", [](const Request&, Response& res) { res.set_content("ok", "text/plain"); });
  fx.start();
  auto client = make_client({.timeout = std::chrono::seconds(20)});
  auto slow = client->send(HttpRequest::get(fx.url("/slow")).with_timeout(std::chrono::milliseconds(50)));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "error sending request for url (" + fx.url("/slow") + ")");

  // A line break in a value could start a header of its own, and a name may be neither empty nor
  // contain a blank. The route answers normally, so a failure comes from the header and not from
  // the server.
  for (const HttpHeader& bad :
       {HttpHeader{"X-Evil", "a\r\nInjected: 1"}, HttpHeader{"Bad Name", "v"}, HttpHeader{"", "v"}}) {
    SCOPED_TRACE(bad.name);
    auto r = client->send(HttpRequest::get(fx.url("/ok")).header(bad.name, bad.value));
    EXPECT_FALSE(r);
  }
  // Default headers are checked when the client is created, before there is any request; a bare LF
  // is enough for refusal.
  EXPECT_FALSE(HttpClient::create({.default_headers = {{"X", "a\nb"}}}));
}

// A name listed in loopback_hosts connects to the local machine without needing a DNS entry, while
// the Host header keeps the original name and port.
TEST(HttpClient, LoopbackHostsReachTheFixtureUnderTheirName) {
  test::FixtureServer fx;
  fx.server().Get("/p", [](const Request& req, Response& res) {
    res.set_content(req.get_header_value("Host"), "text/plain");
  });
  int port = fx.start();
  auto client = make_client({.loopback_hosts = {"www.look-alike.test"}});
  auto r = client->get(fmt::format("http://www.look-alike.test:{}/p", port));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body, fmt::format("www.look-alike.test:{}", port));
}

// A keyed request follows redirects on its own server only: the key never reaches another host,
// whether the redirect names another port or another name.
TEST(HttpClient, SameOriginRedirectsKeepTheKeyAtHome) {
  test::FixtureServer other;
  // Atomic because the handler counts on a server thread while the test reads the value from its
  // own.
  std::atomic<int> other_hits{0};
  other.server().Get(".*", [&](const Request&, Response& res) {
    ++other_hits;
    res.set_content("elsewhere", "text/plain");
  });
  other.start();
  test::FixtureServer fx;
  fx.server().Get("/hop", [](const Request&, Response& res) { res.set_redirect("/home"); });
  fx.server().Get("/home", [](const Request& req, Response& res) {
    res.set_content("home " + req.get_header_value("X-Key"), "text/plain");
  });
  // A 302 after a POST is followed by a GET without the form body, which /seen makes visible by
  // echoing method, body and content type.
  fx.server().Post("/form", [](const Request&, Response& res) { res.set_redirect("/seen", 302); });
  fx.server().Get("/seen", [](const Request& req, Response& res) {
    res.set_content(req.method + " [" + req.body + "] " + req.get_header_value("Content-Type"), "text/plain");
  });
  fx.server().Get("/away-port", [&](const Request&, Response& res) { res.set_redirect(other.url("/x")); });
  fx.server().Get("/away-name", [&](const Request&, Response& res) {
    // fx is captured by reference and its port is read when the request comes in, because the port
    // is not known until the server has started.
    res.set_redirect(fmt::format("http://elsewhere.test:{}/x", fx.port()));
  });
  fx.server().Get("/loop", [](const Request&, Response& res) { res.set_redirect("/loop"); });
  fx.start();
  // elsewhere.test is mapped to the local machine so that it can be reached. Without that, a
  // failed name lookup could pass for the refusal the test wants to see.
  auto client = make_client({.max_redirects = 3, .loopback_hosts = {"elsewhere.test"}});
  // Adds the key and the same-origin rule to a request, so the calls below differ just in method
  // and path.
  auto keyed = [&](HttpRequest r) {
    return client->send(r.header("X-Key", "k1").same_origin_redirects_only());
  };

  auto home = keyed(HttpRequest::get(fx.url("/hop")));
  ASSERT_TRUE(home) << home.error().message();
  // The key has to be sent again on the second hop, since the redirect stays on the same server.
  EXPECT_EQ(home->body, "home k1");
  EXPECT_EQ(home->url, fx.url("/home"));

  auto form = keyed(HttpRequest::post_form(fx.url("/form"), {{"a", "b"}}));
  ASSERT_TRUE(form) << form.error().message();
  // The brackets are empty and nothing follows the last blank: neither the body nor its
  // Content-Type was carried over to the GET.
  EXPECT_EQ(form->body, "GET [] ");

  for (const char* path : {"/away-port", "/away-name"}) {
    SCOPED_TRACE(path);
    auto away = keyed(HttpRequest::get(fx.url(path)));
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().message(), fmt::format("error sending request for url ({})", fx.url(path)));
    EXPECT_NE(away.error().chain().back().find("redirect to another host refused"), std::string::npos);
  }
  // An error alone would not prove that the key stayed at home, so the count confirms that no
  // request reached the other server.
  EXPECT_EQ(other_hits.load(), 0);
  // Without the rule the client goes there, as before.
  auto plain = client->get(fx.url("/away-port"));
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ(plain->body, "elsewhere");

  // The cap on redirects still applies under the same-origin rule: each hop of the loop is
  // allowed, yet the chain ends after three.
  auto loop = keyed(HttpRequest::get(fx.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().chain().back().find("Maximum (3) redirects"), std::string::npos);
}

}  // namespace
}  // namespace vt::net
