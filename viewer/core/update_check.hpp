#pragma once

// The update check: on request a worker fetches the release document from the update host,
// and the UI thread compares its version with the viewer's own and opens one of three windows.

#include "shared/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vt::viewer {

struct ViewerApp;

// The maker's update host; VORNE_TI_UPDATE_URL replaces it (tests point it at loopback).
inline constexpr std::string_view k_update_base = "https://updates.vorne-ti.example";
inline constexpr std::string_view k_update_path = "/releases/latest.json";
inline constexpr std::string_view k_update_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) VorneCTI/1.4";
// A release document is a few hundred bytes; anything above this is refused unread.
inline constexpr size_t k_update_body_cap = 1024 * 1024;

// The release document.
struct UpdateInfo {
  std::string version;
  std::string download_url;
  std::optional<std::string> changelog_url;
  std::optional<std::string> notes;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// What the worker sends: the document or the failure text.
using UpdateMessage = std::variant<UpdateInfo, std::string>;

// Reads the document: one JSON object (other keys skipped, a key given twice refused) or an
// array of exactly the four values, nothing but white space around it, no byte-order mark.
Result<UpdateInfo> parse_update_info(std::string_view body);

// True when `remote` is newer: dot-separated unsigned 32-bit parts ("+" allowed in front), a
// part that does not read so counts as 0, the shorter list padded with zeros.
bool compare_versions(std::string_view local, std::string_view remote);

// The host of an https address, none for any other address (the download page must be https).
std::optional<std::string> https_host(std::string_view url);

// The request and its reading, on the worker thread: the document, or "Update client failed:
// {e}", "Update check failed: {e}", "Update check failed: HTTP {status}" or "Invalid update
// response: {e}". `base` is the update host's address; the fixed path is added to it.
UpdateMessage run_update_check(std::string_view base);

// "Check for updates": does nothing while a check runs; otherwise closes the update windows,
// sets "Checking for updates..." and starts the worker.
void start_update_check(ViewerApp& app);

// Takes the worker's message and opens the matching window; true when it took one.
bool poll_update_check(ViewerApp& app);

// "Yes" of "Update Available": opens the stored download page (errors ignored) and closes it.
void download_update(ViewerApp& app);

}  // namespace vt::viewer
