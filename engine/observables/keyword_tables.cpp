/*
 * Holds the fixed keyword rows for actions, artifact categories and intents, and picks the row
 * that fits a sentence best. `best_keyword_category` lower-cases the sentence once and lets
 * `best_row` ask, keyword by keyword, whether it occurs as a substring. Hits count distinct
 * keywords, not occurrences, so a longer form scores together with the shorter one inside it. Row
 * order settles full ties, so moving a row can change results. The tables are built on first use
 * and then shared read-only.
 */
#include "engine/observables/keyword_tables.hpp"

#include "engine/textscan/bytes.hpp"
#include "shared/text.hpp"

namespace vt::observables {

using textscan::contains;

// Several inflected forms are listed next to their stem, so one word can score twice: in "the task
// was created and runs", "created" hits both "create" and "created", while "runs" gives `execute`
// one hit, and `create` wins by 2 to 1. Some stems are absent because they occur inside other
// words: a bare "run" would also hit "rundll32", and a bare "add" would hit "address".
const KeywordTable& action_table() {
  static const KeywordTable t{
      {"execute",
       {"execute", "executes", "executed", "runs", "running", "launch", "launches", "launched", "spawn",
        "spawns", "spawned", "invoke", "invokes", "invoked"}},
      {"create",
       {"create", "creates", "created", "adds", "install", "installs", "installed", "register", "registers",
        "registered", "write", "writes", "written"}},
      {"modify",
       {"modify", "modifies", "modified", "change", "changes", "changed", "update", "updates", "updated",
        "set", "sets", "setting", "replace", "replaces", "replaced", "increment", "increments",
        "incremented"}},
      {"query", {"query",     "queries",    "queried",   "enumerate", "enumerates", "enumerated", "discover",
                 "discovers", "discovered", "collect",   "collects",  "collected",  "lists",      "listed",
                 "retrieve",  "retrieves",  "retrieved", "check",     "checks",     "checked"}},
      {"delete",
       {"delete", "deletes", "deleted", "remove", "removes", "removed", "clear", "clears", "cleared", "wipe",
        "wipes", "wiped", "overwrite", "overwrites", "overwritten"}},
      {"connect",
       {"connect", "connects", "connected", "communicate", "communicates", "communicated", "beacon",
        "beacons", "beaconed", "callback", "calls back", "tunnel", "tunnels", "tunneled", "forward",
        "forwards", "forwarded"}},
      {"transfer",
       {"upload", "uploads", "uploaded", "download", "downloads", "downloaded", "send", "sends", "sent",
        "transfer", "transfers", "transferred", "exfiltrate", "exfiltrates", "exfiltrated", "fetch",
        "fetches", "fetched"}},
      {"disable",
       {"disable", "disables", "disabled", "stops", "stopped", "terminate", "terminates", "terminated",
        "bypass", "bypasses", "bypassed", "tamper", "tampers", "tampered"}},
      {"encrypt", {"encrypt", "encrypts", "encrypted", "encipher", "enciphers", "enciphered"}},
      {"inject",
       {"inject", "injects", "injected", "hollow", "hollows", "hollowed", "map into", "mapped into"}},
  };
  return t;
}

// Rows may share keywords. "binary" alone gives `process` and `file` one hit of 6 bytes, and the
// earlier row, `process`, wins. "remote desktop users" stands in two rows, but `remote_desktop`
// also scores "remote desktop" inside it and beats `account` by 2 to 1.
const KeywordTable& category_table() {
  static const KeywordTable t{
      {"scheduled_task", {"scheduled task", "task scheduler", "task scheduler library", "schtasks"}},
      {"registry",
       {"registry key", "registry value", "registry", "hkcu\\", "hklm\\", "hkcr\\", "hkey_current_user",
        "hkey_local_machine"}},
      {"wmi", {"windows management instrumentation", "wmi query", "wmi", "win32_"}},
      {"service", {"windows service", "service control manager", "service name", "sc.exe"}},
      {"process", {"process", "executable", "binary", "powershell", "cmd.exe", "rundll32", "regsvr32"}},
      {"file", {"file", "payload", "binary", "executable", "dll", "archive", "document"}},
      {"event_log", {"event log", "windows event log", "security log", "system log", "wevutil"}},
      {"firewall", {"firewall rule", "windows firewall", "netsh advfirewall", "firewall"}},
      {"remote_desktop", {"remote desktop", "rdp", "remote desktop users", "termsrv.dll", "local rdp port"}},
      {"network_connection",
       {"network connection", "tcp connection", "socket", "command and control", "command-and-control", "c2",
        "reverse ssh", "ssh tunnel", "port forwarding"}},
      {"account",
       {"user account", "local account", "domain account", "administrator account", "remote desktop users"}},
      {"credential",
       {"credential", "password", "token", "cookie", "authentication data", "wallet", "private key",
        "seed phrase"}},
      {"browser", {"browser", "browser extension", "chromium", "chrome", "edge", "firefox", ".crx"}},
      {"clipboard", {"clipboard", "cf_hdrop", "cf_dib", "cf_unicodetext"}},
      {"screen_capture", {"screenshot", "screen capture", "captures the screen", "desktop image"}},
      {"command_history", {"consolehost_history.txt", "powershell history", "command history"}},
      {"disk", {"physical disk", "disk drive", "disk", "volume", "win32_diskdrive"}},
  };
  return t;
}

// Hit count goes before keyword length. "maintain a reverse ssh tunnel" gives `persistence` one
// hit of 29 bytes, but `command_and_control` gets two, "reverse ssh" and "ssh tunnel", with 21
// bytes together, and is chosen.
const KeywordTable& intent_table() {
  static const KeywordTable t{
      {"persistence",
       {"persistence", "persist", "startup", "system startup", "logon", "every hour", "every minute",
        "task scheduler", "maintain a reverse ssh tunnel"}},
      {"discovery",
       {"discovery", "enumerate", "enumerates", "system information", "environment information", "identify"}},
      {"credential_access",
       {"credential access", "steal credentials", "steal passwords", "wallet credentials", "private keys",
        "seed phrase", "browser cookies"}},
      {"defense_evasion",
       {"defense evasion", "avoid detection", "evades", "bypass", "clear logs", "disable security", "tamper",
        "patched"}},
      {"command_and_control",
       {"command and control", "command-and-control", "c2", "receive commands", "reverse ssh", "ssh tunnel",
        "port forwarding"}},
      {"exfiltration",
       {"exfiltration", "exfiltrate", "upload stolen", "send collected", "transfer stolen", "send files"}},
      {"impact", {"destructive", "wipe", "destroy", "overwrite", "encrypt files", "render unusable"}},
  };
  return t;
}

// The returned name views a string literal of the table, so for the three tables above it stays
// valid after `text` is gone.
std::optional<std::string_view> best_keyword_category(std::string_view text, const KeywordTable& table) {
  // Only the text is folded here; a keyword written with a capital letter would not be found.
  const std::string lower = text::to_lower(text);
  return best_row(table, [&](size_t r, size_t k) { return contains(lower, table[r].keywords[k]); });
}

}  // namespace vt::observables
