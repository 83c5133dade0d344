// The viewer's readers of outside text on large and hostile input: the release document of the
// update check (capped at 1 MiB, so 1 MB is the most it ever reads), the Markdown escaping of the
// weekly report, and rule exports whose rules all bear one name. Time and peak memory at 100 KB
// and 1 MB, each case in a child process.
// Usage: viewer_reports_hostile_bench [seconds per case]
#include "bench/forked_case.hpp"
#include "bench/report_text.hpp"
#include "shared/schema.hpp"
#include "viewer/core/app_state.hpp"
#include "viewer/core/rule_export.hpp"
#include "viewer/core/update_check.hpp"
#include "viewer/core/weekly_report.hpp"

#include <fmt/format.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using vt::bench::whole_units;

std::string wrap(const std::string& extra) {
  return R"({"version":"1.5.0","download_url":"https://dl.example/x",)" + extra + "}";
}

std::string keys(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) {
    s += fmt::format(R"("k{}":0,)", i);
  }
  return wrap(s + R"("z":0)");
}

// A database with rules that all bear one name (one rule per 100 bytes of the size); its path.
std::string one_name_rules(size_t bytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("vt_rules_bench_{}_{}", getpid(), bytes);
  std::filesystem::create_directories(dir);
  auto db = vt::db::Database::open((dir / "ti.db").string());
  if (!db || !vt::db::init_db(*db) ||
      !db->exec("INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i')")) {
    return "";
  }
  (void)db->exec("BEGIN");
  auto st =
      db->prepare("INSERT INTO artifacts(item_id, kind, name, content) VALUES (1, 'yara', 'loader', ?1)");
  for (size_t i = 0; st && i < bytes / 100; ++i) {
    st->bind(1, fmt::format("rule r{} {{ condition: true }}", i));
    (void)st->run();
    st->reset();
  }
  (void)db->exec("COMMIT");
  return (dir / "ti.db").string();
}

}  // namespace

int main(int argc, char** argv) {
  vt::bench::CaseLimits limits;
  if (argc > 1) {
    limits.seconds = static_cast<unsigned>(std::atoi(argv[1]));
  }
  using Work = std::function<std::string(const std::string&)>;
  Work read_doc = [](const std::string& t) {
    auto info = vt::viewer::parse_update_info(t);
    if (!info) {
      return std::string("refused");
    }
    return fmt::format("ok, newer {}",
                       vt::viewer::compare_versions(vt::viewer::k_viewer_version, info->version));
  };
  std::printf("release document\n");
  vt::bench::report_cases(
      {
          {"many other keys", keys},
          {"one repeated other key",
           [](size_t n) { return wrap(R"("x":{)" + whole_units(R"("a":1,)", n) + R"("a":1})"); }},
          {"deep arrays in another key",
           [](size_t n) { return wrap(R"("x":)" + whole_units("[", n / 2) + whole_units("]", n / 2)); }},
          {"open arrays", [](size_t n) { return whole_units("[", n); }},
          {"long version of many parts",
           [](size_t n) {
             return R"({"version":")" + whole_units("1.", n) + R"(1","download_url":"https://d.example/"})";
           }},
          {"escaped notes", [](size_t n) { return wrap(R"("notes":")" + whole_units("\\u00e9\\n", n) + "\""); }},
          {"array of many values", [](size_t n) { return "[" + whole_units("\"1.5.0\",", n) + "null]"; }},
      },
      read_doc, limits);

  std::printf("\nweekly report Markdown\n");
  vt::bench::report_cases(
      {
          {"title of brackets and angles", [](size_t n) { return whole_units("[<x>](javascript:)\\", n); }},
          {"address of blanks and parentheses",
           [](size_t n) { return "https://e.example/" + whole_units("( )", n); }},
      },
      [](const std::string& t) {
        return fmt::format("{} bytes", vt::viewer::markdown_text(t).size() +
                                           vt::viewer::markdown_link_target(t).value_or("").size());
      },
      limits);

  std::printf("\nrule export\n");
  vt::bench::report_cases(
      {{"rules of one name (one per 100 bytes)", one_name_rules}},
      [](const std::string& path) {
        auto db = vt::db::Database::open(path);
        const std::filesystem::path out = std::filesystem::path(path).parent_path() / "out";
        auto bundle =
            db ? vt::viewer::export_yara_files(*db, out) : vt::Result<std::filesystem::path>(db.error());
        std::string note = bundle ? "ok" : bundle.error().message();
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
        return note;
      },
      limits);
  return 0;
}
