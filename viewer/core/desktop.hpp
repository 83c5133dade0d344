#pragma once

// Handing links and folders to the desktop: `xdg-open` started with an argument vector (never
// a shell) and not waited on, so the UI thread is never held.

#include "shared/process.hpp"
#include "shared/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vt::viewer {

struct DesktopServices {
  // The program that opens a link or folder in its default application.
  std::string opener = "xdg-open";
  // Starts it; tests swap in a recorder.
  std::function<Result<void>(const process::ChildSpec&)> start = process::start_detached;
};

// The address handed to the browser: trimmed, "https://" put in front unless it begins with
// "http://" or "https://", blanks written as %20. Fails with "empty URL", or with "only http and
// https links are opened" for an address with any other scheme (file:, javascript:, ftp:, ...).
Result<std::string> normalise_web_address(std::string_view address);

// The opener's argument vector for one target: the target is always one argument.
process::ChildSpec opener_command(const DesktopServices& desktop, const std::string& target);

// Opens the address in the default browser.
Result<void> open_url_in_browser(const DesktopServices& desktop, std::string_view address);

// Opens the folder (made absolute, so it never reads as an option) in the file manager.
Result<void> open_folder(const DesktopServices& desktop, const std::filesystem::path& folder);

}  // namespace vt::viewer
