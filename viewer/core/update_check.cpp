/*
 * Fetches the release document, decides whether it names a newer version and sets the flags that
 * show the outcome. start_update_check hands run_update_check to a worker, which returns either an
 * UpdateInfo or a failure text and never touches ViewerApp. poll_update_check later takes that
 * message and changes the app's state. update_check_running spans the time between the two and
 * keeps a second worker from starting. A successful check leaves latest_update behind, and
 * download_update reads its address from there.
 */
#include "viewer/core/update_check.hpp"

#include "engine/net/http.hpp"
#include "engine/net/url.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/workers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace vt::viewer {
namespace {

constexpr std::string_view k_decode_error = "error decoding response body";

// One part of a version: digits with an optional "+" in front, at most 4294967295; else 0.
uint32_t version_part(std::string_view part) {
  // std::from_chars accepts no leading plus, so one is removed here; "++1" still has one left and
  // reads as 0.
  if (part.starts_with('+')) {
    part.remove_prefix(1);
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The end check refuses partly numeric text: "4-beta" stops after the 4 and gives 0, not 4. An
  // overflow such as "4294967296" is reported through ec.
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) {
    return 0;
  }
  return value;
}

// The result has at least one element: "" gives {0}, "1.4" gives {1, 4} and "1." gives {1, 0}.
std::vector<uint32_t> version_parts(std::string_view v) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  while (true) {
    size_t dot = v.find('.', start);
    parts.push_back(
        version_part(v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
    if (dot == std::string_view::npos) {
      return parts;
    }
    start = dot + 1;
  }
}

}  // namespace

bool compare_versions(std::string_view local, std::string_view remote) {
  std::vector<uint32_t> a = version_parts(local);
  std::vector<uint32_t> b = version_parts(remote);
  // a grows to the longer length first, and b then takes a's new size, so one index is valid in
  // both. "1.4" against "1.4.1" becomes {1, 4, 0} against {1, 4, 1}, which makes the remote newer.
  a.resize(std::max(a.size(), b.size()), 0);
  b.resize(a.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    // The first differing part decides, as a number and not as text, so 1.10 is newer than 1.9.
    if (a[i] != b[i]) {
      return b[i] > a[i];
    }
  }
  return false;
}

std::optional<std::string> https_host(std::string_view url) {
  auto parsed = net::Url::parse(url);
  if (!parsed || parsed->scheme() != "https") {
    return std::nullopt;
  }
  auto host = parsed->host();
  if (!host || host->empty()) {
    return std::nullopt;
  }
  return std::string(*host);
}

UpdateMessage run_update_check(std::string_view base) {
  net::HttpClientConfig config;
  config.user_agent = std::string(k_update_user_agent);
  // The response head and then the body each get 30 seconds.
  config.timeout = std::chrono::seconds(60);
  config.max_redirects = 10;
  config.max_body_bytes = k_update_body_cap;
  auto client = net::HttpClient::create(config);
  if (!client) {
    return fmt::format("Update client failed: {}", client.error().message());
  }
  std::string address(base);
  // k_update_path brings its own leading slash, so trailing ones are dropped to avoid a double
  // slash in the address.
  while (address.ends_with('/')) {
    address.pop_back();
  }
  address += k_update_path;
  auto response =
      (*client)->send(net::HttpRequest::get(address).header("Accept", "application/json,text/plain,*/*"));
  if (!response) {
    // The client's cap is the only failure whose text names the limit.
    if (response.error().message().find("exceeds the limit") != std::string::npos) {
      return fmt::format("Invalid update response: {} (larger than {} bytes)", k_decode_error,
                         k_update_body_cap);
    }
    return fmt::format("Update check failed: {}", response.error().message());
  }
  if (!response->is_success()) {
    return fmt::format("Update check failed: HTTP {}", net::status_with_reason(response->status));
  }
  auto info = parse_update_info(response->body);
  if (!info) {
    return fmt::format("Invalid update response: {}", k_decode_error);
  }
  // Checked before the document leaves the worker, so an address without an https host becomes a
  // failure message and is not stored in latest_update.
  if (!https_host(info->download_url)) {
    return std::string("Invalid update response: download_url is not an https address");
  }
  return std::move(info).value();
}

void start_update_check(ViewerApp& app) {
  if (app.update_check_running) {
    return;
  }
  app.update_check_running = true;
  app.update_message = "Checking for updates...";
  app.show_update_available = false;
  app.show_no_updates = false;
  app.show_update_failed = false;
  // The address is copied into the lambda, so the worker holds no reference to app.
  app.update_rx =
      start_worker<UpdateMessage>([base = app.services.update_base] { return run_update_check(base); });
}

bool poll_update_check(ViewerApp& app) {
  auto got = take(app.update_rx);
  if (!got) {
    return false;
  }
  app.update_check_running = false;
  app.show_update_available = false;
  app.show_no_updates = false;
  app.show_update_failed = false;
  // Null when the channel delivered something other than a worker's message; the branch below then
  // supplies a general failure text.
  const auto* message = std::get_if<UpdateMessage>(&*got);
  if (message != nullptr && std::holds_alternative<UpdateInfo>(*message)) {
    app.latest_update = std::get<UpdateInfo>(*message);
    const bool newer = compare_versions(k_viewer_version, app.latest_update->version);
    app.show_update_available = newer;
    // An equal or older remote version counts as no update. With the flags reset above, exactly
    // one of the three is true after a message is taken.
    app.show_no_updates = !newer;
  } else {
    app.update_message = message != nullptr ? std::get<std::string>(*message) : "Update check failed";
    app.show_update_failed = true;
  }
  return true;
}

void download_update(ViewerApp& app) {
  if (app.latest_update) {
    (void)open_url_in_browser(app.services.desktop, app.latest_update->download_url);
  }
  // The window closes even when no document is stored or the browser did not open.
  app.show_update_available = false;
}

}  // namespace vt::viewer
