#include "viewer/core/update_check.hpp"

#include "engine/net/http.hpp"
#include "engine/net/url.hpp"
#include "shared/strict_json.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/workers.hpp"

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace vt::viewer {
namespace {

using nlohmann::json;

constexpr std::string_view k_decode_error = "error decoding response body";

Result<std::string> required_text(const json& v, std::string_view field) {
  if (!v.is_string()) {
    return Error(fmt::format("{}: {}", field, strict_json::invalid_type(v, "a string").message()),
                 ErrorKind::parse);
  }
  return v.get<std::string>();
}

Result<std::optional<std::string>> optional_text(const json& v, std::string_view field) {
  if (v.is_null()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(TRY(required_text(v, field)));
}

Result<UpdateInfo> from_array(const json& doc) {
  if (doc.size() != 4) {
    return Error(fmt::format("invalid length {}, expected an array of 4 values", doc.size()),
                 ErrorKind::parse);
  }
  return UpdateInfo{TRY(required_text(doc[0], "version")), TRY(required_text(doc[1], "download_url")),
                    TRY(optional_text(doc[2], "changelog_url")), TRY(optional_text(doc[3], "notes"))};
}

Result<UpdateInfo> deserialize_update_info(const json& doc) {
  if (doc.is_array()) {
    return from_array(doc);
  }
  if (!doc.is_object()) {
    return strict_json::invalid_type(doc, "an UpdateInfo object");
  }
  std::optional<std::string> version;
  std::optional<std::string> download_url;
  UpdateInfo info;
  for (const auto& [key, value] : doc.items()) {
    if (key == "version") {
      version = TRY(required_text(value, key));
    } else if (key == "download_url") {
      download_url = TRY(required_text(value, key));
    } else if (key == "changelog_url") {
      info.changelog_url = TRY(optional_text(value, key));
    } else if (key == "notes") {
      info.notes = TRY(optional_text(value, key));
    }
  }
  if (!version || !download_url) {
    return Error(fmt::format("missing field `{}`", version ? "download_url" : "version"), ErrorKind::parse);
  }
  info.version = std::move(*version);
  info.download_url = std::move(*download_url);
  return info;
}

// One part of a version: digits with an optional "+" in front, at most 4294967295; else 0.
uint32_t version_part(std::string_view part) {
  if (part.starts_with('+')) {
    part.remove_prefix(1);
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size()) {
    return 0;
  }
  return value;
}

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

Result<UpdateInfo> parse_update_info(std::string_view body) {
  // Only the document's own keys must be unique; values of skipped keys need only be well-formed.
  json doc = TRY(strict_json::parse_strict(body, [](size_t depth, std::string_view) { return depth == 1; }));
  return deserialize_update_info(doc);
}

bool compare_versions(std::string_view local, std::string_view remote) {
  std::vector<uint32_t> a = version_parts(local);
  std::vector<uint32_t> b = version_parts(remote);
  a.resize(std::max(a.size(), b.size()), 0);
  b.resize(a.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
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
  const auto* message = std::get_if<UpdateMessage>(&*got);
  if (message != nullptr && std::holds_alternative<UpdateInfo>(*message)) {
    app.latest_update = std::get<UpdateInfo>(*message);
    const bool newer = compare_versions(k_viewer_version, app.latest_update->version);
    app.show_update_available = newer;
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
  app.show_update_available = false;
}

}  // namespace vt::viewer
