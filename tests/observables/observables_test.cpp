/*
 * Runs whole texts through the extractor and then tests the pieces it relies on. A candidate value
 * must pass the checks for its kind and find evidence, then goes through a push step that trims
 * it, bounds its length and drops repeats by a key of kind and value. The first entry for a key
 * wins, so the order of the passes decides which confidence and evidence survive. The command
 * tests come in two variants, one for pattern matches and one for whole lines.
 */
#include "engine/observables/observables.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::observables {
namespace {

using List = std::vector<Observable>;

TEST(ExtractObservables, WorkedExamples) {
  struct Case {
    std::string name;
    std::string text;
    // The whole list is compared, so an extra observable, a missing one or a changed order fails
    // the case.
    List expect;
  };
  // Evidence is looked up separately for each value, so two values from one text can get different
  // cuts. In the registry case the first value runs on to the closing full stop, which is part of
  // the term and therefore stays in the evidence; the second value ends at "Run", so its evidence
  // loses that full stop. In the repeated command case the confidence of 0.92 rather than 0.90
  // tells which pass stored the entry.
  const Case cases[] = {
      {"empty", "", {}},
      {"process name in its sentence",
       "The loader then started PowerShell.exe with a hidden window to fetch the payload.",
       {{"process", "powershell.exe",
         "The loader then started PowerShell.exe with a hidden window to fetch the payload", 0.90f}}},
      {"process list order, not text order; other names' full stops still cut",
       "First cmd.exe was started by the macro, and then powershell.exe was spawned from it.",
       {{"process", "powershell.exe",
         "exe was started by the macro, and then powershell.exe was spawned from it", 0.90f},
        {"process", "cmd.exe", "First cmd.exe was started by the macro, and then powershell", 0.90f}}},
      {"command line is its own evidence",
       "cmd /c whoami /all",
       {{"command_line", "cmd /c whoami /all", "cmd /c whoami /all", 0.90f}}},
      {"a line ending with a full stop is prose", "cmd /c whoami /all.", {}},
      {"the pattern pass wins over the line pass, case-insensitively",
       "cmd /c net user admin P4ss /add /domain\nCMD /C NET USER ADMIN P4SS /ADD /DOMAIN\n",
       {{"command_line", "cmd /c net user admin P4ss /add /domain",
         "cmd /c net user admin P4ss /add /domain CMD /C NET USER ADMIN P4SS /ADD /DOMAIN", 0.92f}}},
      {"the second task pattern keeps the whole phrase",
       "It created a scheduled task named Updater, which runs daily.",
       {{"scheduled_task", "scheduled task named Updater",
         "It created a scheduled task named Updater, which runs daily", 0.84f}}},
      {"registry paths from both patterns",
       "The implant writes its path to HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run so it starts "
       "at logon.",
       {{"registry_path", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run so it starts at logon.",
         "The implant writes its path to HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run so it "
         "starts at logon.",
         0.88f},
        {"registry_path", "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         "The implant writes its path to HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run so it "
         "starts at logon",
         0.88f}}},
      {"cloud services need a context word (Dropbox holds one itself)",
       "The stolen archives were uploaded to mega.nz by the operators. The operators kept their notes in a "
       "Dropbox "
       "folder. The group also chatted on Telegram about weekend plans.",
       {{"cloud_service", "MEGA", "The stolen archives were uploaded to mega.nz by the operators", 0.88f},
        {"cloud_service", "Dropbox", "The operators kept their notes in a Dropbox folder", 0.88f}}},
      {"services by name",
       "The backdoor installs itself under the service name WinUpdSvc for the long haul.",
       {{"service_name", "WinUpdSvc",
         "The backdoor installs itself under the service name WinUpdSvc for the long haul", 0.82f}}},
      // The leftmost alternative wins: "Windows service" comes before "service named".
      {"services: leftmost phrase",
       "The backdoor installs itself as a Windows service named WinUpdSvc for good.",
       {{"service_name", "named",
         "The backdoor installs itself as a Windows service named WinUpdSvc for good", 0.82f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_observables(c.text), c.expect);
  }
}

TEST(ExtractObservables, SentencesOutOfBoundsOrBoilerplateGiveNothing) {
  // A process name needs a qualifying sentence as evidence. With none, the observable is dropped
  // altogether, unlike a command line, which can serve as its own evidence.
  const std::string cases[] = {
      "Ran cmd.exe twice.",                                                           // 17 bytes
      "It ran cmd.exe " + std::string(700, 'x') + ".",                                // over 700 bytes
      "Open <a href=\"/x\">cmd.exe</a> documentation for the details of this flag.",  // boilerplate
  };
  for (const std::string& text : cases) {
    // Cut to 60 bytes to keep the 700-byte case out of the failure output.
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_TRUE(extract_observables(text).empty());
  }
}

TEST(ExtractObservables, NoisyValuesAreNeverTasksServicesOrDlls) {
  // Each sentence has wording that introduces a service, a DLL or a task, and is long enough to be
  // evidence, so what disqualifies the values is the "http" or "script" inside them.
  const std::string text =
      "The attacker ran sc create http_svc for the second stage of the intrusion. It loaded http-helper.dll "
      "from "
      "the share drive on the server. A task was added with /tn ScriptRunner for every user of the machine.";
  // Other kinds are left open, and an empty result passes too.
  for (const Observable& o : extract_observables(text)) {
    EXPECT_NE(o.kind, "service_name") << o.value;
    EXPECT_NE(o.kind, "dll") << o.value;
    EXPECT_NE(o.kind, "scheduled_task") << o.value;
  }
}

TEST(ExtractObservables, MatchCapsPerPattern) {
  std::string text;
  // The number makes each value distinct, so the drop from 60 to 50 comes from the match cap and
  // not from the removal of repeats.
  for (int i = 0; i < 60; ++i) {
    text += "Module number " + std::to_string(i) + " loads helper" + std::to_string(i) +
            ".dll from the temp folder. ";
  }
  List found = extract_observables(text);
  // Must stop the test on failure, because front() and back() on an empty list are undefined.
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.front().value, "helper0.dll");
  EXPECT_EQ(found.front().evidence, "Module number 0 loads helper0.dll from the temp folder");
  EXPECT_EQ(found.back().value, "helper49.dll");
}

TEST(PushObservable, BoundsKeysAndEvidence) {
  List list;
  // Shared by all the calls below; it holds the keys already taken, and the caller keeps it alive
  // between pushes.
  std::unordered_set<std::string> seen;
  // The length is checked after trimming: 3 to 260 bytes are kept, so "ab" is refused and "abc"
  // below is accepted.
  push_observable(list, seen, "dll", "  ab ", 0.78f, "e");                    // 2 bytes once trimmed
  push_observable(list, seen, "dll", std::string(261, 'a'), 0.78f, "e");      // 261 bytes
  push_observable(list, seen, "dll", std::string(260, 'a'), 0.78f, "e");      // kept
  push_observable(list, seen, "dll", " abc ", 0.78f, std::string(500, 'v'));  // kept, evidence clipped
  push_observable(list, seen, "DLL", "ABC", 0.5f, "other");                   // same key
  // A different kind makes a different key, so "abc" is stored again. The evidence is trimmed
  // before it is clipped: 322 bytes shrink to 320 and fit, whereas clipping first would have added
  // "...".
  push_observable(list, seen, "process", "abc", 0.9f, std::string(320, 'w') + "  ");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].value, "abc");
  // Still the first evidence for this key; the later push with "other" changed nothing.
  EXPECT_EQ(list[1].evidence, std::string(320, 'v') + "...");
  EXPECT_EQ(list[2].evidence, std::string(320, 'w'));
  // The key is the lower-case kind, a colon and the trimmed lower-case value.
  EXPECT_TRUE(seen.contains("dll:abc"));
}

TEST(CommandTests, PatternAndLineTestsDiffer) {
  struct Case {
    std::string value;
    bool pattern;
    bool line;
  };
  // Both tests want a command-like start and a marker, and both refuse prose. The variants differ
  // in which starts and markers they accept, so a value can pass either one alone.
  const Case cases[] = {
      {"rundll32.exe,Entry \\\\host\\x", true,
       false},  // ".exe" without a space is enough for the pattern test
      {"wmic process call create calc", false, false},  // no marker
      {"wmic /node:host process list", false, true},    // "wmic " leads only for lines
      {"netsh advfirewall set rule -x", false, true},
      {"cloudflared.exe tunnel run", true, false},  // "tunnel" is a marker only for the pattern test
      {"reg add HKCU\\Run /v x", true, true},
      {"cmd /c start http://x", true, true},
      {"cmd /c start this /now", false, false},  // prose word
      {"x.exe -a.", false, false},               // ends with a full stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(passes_pattern_command_test(c.value), c.pattern);
    EXPECT_EQ(passes_line_command_test(c.value), c.line);
  }
}

}  // namespace
}  // namespace vt::observables
