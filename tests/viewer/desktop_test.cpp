/*
 * Tests how links and folders are handed to the desktop's opener program. An address is first
 * normalised and limited to http and https, then passed as a single argument in an argument
 * vector, without a shell. The tests move outwards: the text rules alone, a recorder in place of
 * the process start, a real script as the opener, and finally the OpenLink intent with its error
 * report.
 */
#include "viewer/core/desktop.hpp"

#include "tests/support/temp_dir.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/intents.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace vt::viewer {
namespace {

TEST(WebAddress, Normalisation) {
  struct Case {
    std::string in;
    std::string out;  // or the error text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a", "https://example.com/a", true},
      {"  http://example.com/a b  ", "http://example.com/a%20b", true},
      {"example.com/path", "https://example.com/path", true},
      {"example.com:8443/x", "https://example.com:8443/x", true},
      {"https://example.com/a%20b", "https://example.com/a%20b", true},
      {"https://example.com/a\tb", "https://example.com/a\tb", true},
      {"HTTPS://example.com/", "https://HTTPS://example.com/", true},
      {"   ", "empty URL", false},
      {"", "empty URL", false},
      {"javascript:alert(1)", "only http and https links are opened", false},
      {"file:///etc/passwd", "only http and https links are opened", false},
      {" FILE:/etc/passwd", "only http and https links are opened", false},
      {"ftp://example.com/x", "only http and https links are opened", false},
      {"data:text/html,<b>x</b>", "only http and https links are opened", false},
  };
  for (const Case& c : cases) {
    auto r = normalise_web_address(c.in);
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    EXPECT_EQ(r ? *r : r.error().message(), c.out) << c.in;
  }
}

TEST(WebAddress, ReachesTheOpenerAsOneArgument) {
  std::vector<process::ChildSpec> started;
  DesktopServices desktop;
  // Records what would be started and reports success, so no browser opens during the test.
  desktop.start = [&](const process::ChildSpec& spec) -> Result<void> {
    started.push_back(spec);
    return ok();
  };
  // Spaces are the only characters changed here. Quotes, semicolons and $(...) must arrive as they
  // are, because they are plain text in an argument vector.
  const std::vector<std::string> hostile = {
      "https://example.com/a b\"c'd;rm -rf ~;$(touch pwned)`id`|x&y>z",
      "https://example.com/?q=$(reboot)&x=;ls",
  };
  for (const std::string& url : hostile) {
    ASSERT_TRUE(open_url_in_browser(desktop, url)) << url;
  }
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].program, "xdg-open");
  EXPECT_EQ(
      started[0].args,
      (std::vector<std::string>{"https://example.com/a%20b\"c'd;rm%20-rf%20~;$(touch%20pwned)`id`|x&y>z"}));
  EXPECT_EQ(started[1].args, (std::vector<std::string>{"https://example.com/?q=$(reboot)&x=;ls"}));

  EXPECT_FALSE(open_url_in_browser(desktop, "javascript:alert(1)"));
  EXPECT_FALSE(open_url_in_browser(desktop, "file:///etc/passwd"));
  // The count is still two: a refused address never gets as far as the start.
  EXPECT_EQ(started.size(), 2u);
}

// The real launcher: a recording script in place of xdg-open gets exactly one argument and no
// shell ever reads it.
TEST(WebAddress, RealLaunchPassesTheArgumentVector) {
  test::TempDir dir;
  const auto record = dir.file("argv.txt");
  // The script writes the number of arguments, then one per line. It writes to a temporary name
  // and renames it, so the loop below cannot see a half-written record.
  const auto script =
      dir.write("opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.string() +
                                 ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
  // The script is started directly as a program, so it needs execute permission.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  DesktopServices desktop;
  desktop.opener = script.string();
  ASSERT_TRUE(
      open_url_in_browser(desktop, "https://example.com/x;$(touch " + dir.file("pwned").string() + ")"));
  // The open does not wait for the script to finish, so the test looks for the record for up to
  // 500 times 10 ms, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(test::read_text(record),
            "1\nhttps://example.com/x;$(touch%20" + dir.file("pwned").string() + ")\n");
  // This file would exist if a shell had run the command inside the address.
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));

  // A folder is made absolute, so a name like "-x" is never read as an option.
  std::filesystem::remove(record);
  std::filesystem::create_directory(dir.file("-x"));
  std::error_code ec;
  auto old = std::filesystem::current_path();
  // The folder is given by a relative name, so it has to be found from the current directory.
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(open_folder(desktop, "-x"));
  std::filesystem::current_path(old, ec);
  // This wait works only because the first record was removed; otherwise it would end at once on
  // the old text.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(test::read_text(record), "1\n" + (dir.path() / "-x").string() + "\n");
}

TEST(WebAddress, AFailedOpenIsReportedAndLeavesTheState) {
  ViewerApp app;
  app.services.desktop.opener = "/nonexistent/opener";
  testing::internal::CaptureStderr();
  apply_intent(app, intent::OpenLink{"https://example.com/"});
  // This one fails while the address is normalised, before any opener is tried. The report still
  // quotes the address as it was given, blanks included.
  apply_intent(app, intent::OpenLink{"  "});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Open failed: /nonexistent/opener failed: No such file or directory (url=https://example.com/)\n"
            "Open failed: empty URL (url=  )\n");
  // A failed open is written to standard error only and does not show up in the status.
  EXPECT_FALSE(app.status);
}

}  // namespace
}  // namespace vt::viewer
