/*
 * Holds the fixed data behind attack-flow detection, the phases with their keywords and the
 * display names, plus the lookups and filters over them. A matched keyword is first turned into
 * its display name; the names collected for a phase then go through pick_title_terms and
 * pick_detail_terms, which drop the generic ones. The tables do not change at run time, and the
 * order of phases and keywords carries meaning, because steps, terms and keyword indexes follow
 * it.
 */
#include "engine/attack_flow/phases.hpp"

#include "shared/flow_terms.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vt::attack_flow {
namespace {

// Keys are lower case like the keywords and are compared exactly; their order does not matter. The
// array size has to follow the number of entries: too small does not compile, too large leaves
// blank pairs at the end. The lower-cased name is also what phase_evidence searches for, so
// renaming an entry can change which sentences are picked.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> k_display_names{{
    {"7z", "7-Zip archive"},
    {"rar", "RAR archive"},
    {"zip", "ZIP archive"},
    {"lnk", "LNK shortcut"},
    {".url", ".URL file"},
    {"url file", ".URL file"},
    {"c2", "C2"},
    {"c&c", "C2"},
    {"rdp", "RDP"},
    {"smb", "SMB"},
    {"wmic", "WMIC"},
    {"clop", "Clop"},
    {"mshta", "mshta.exe"},
    {"lsass", "LSASS"},
    {"dcrat", "DCRat"},
    {"dc rat", "DCRat"},
    {"plugx", "PlugX"},
    {"akira", "Akira"},
    {"alphv", "ALPHV"},
    {"rclone", "Rclone"},
    {"wasabi", "Wasabi"},
    {"tuktuk", "TukTuk"},
    {"cscript", "cscript.exe"},
    {"arweave", "Arweave"},
    {"lockbit", "LockBit"},
    {"rhysida", "Rhysida"},
    {"rundll32", "rundll32.exe"},
    {"regsvr32", "regsvr32.exe"},
    {"ethereum", "Ethereum"},
    {"mimikatz", "Mimikatz"},
    {"etherrat", "EtherRAT"},
    {"blackcat", "BlackCat"},
    {"s3 bucket", "S3 bucket"},
    {"blacksuit", "BlackSuit"},
    {"powershell", "PowerShell"},
    {"brute ratel", "Brute Ratel"},
    {"etherhiding", "EtherHiding"},
    {"trycloudflare", "TryCloudflare"},
    {"cobalt strike", "Cobalt Strike"},
    {"cloudflare tunnel", "Cloudflare Tunnel"},
    {"gentleman ransomware", "Gentleman Ransomware"},
    {"wscript", "wscript.exe"},
    {"psexec", "PsExec"},
    {"sliver", "Sliver"},
}};

// Keeps the order of `terms` and stops once `limit` are collected. The result is empty when every
// term is generic, and the caller then falls back to the phase label.
std::vector<std::string> specific_terms(const std::vector<std::string>& terms, size_t limit) {
  std::vector<std::string> out;
  for (const std::string& t : terms) {
    if (out.size() == limit) {
      break;
    }
    if (!is_generic_flow_term(t)) {
      out.push_back(t);
    }
  }
  return out;
}

}  // namespace

// Built on the first call and kept until the program ends. The keyword patterns and the substring
// set are each built from it once and matched up by position, so entries may be added or moved
// here without touching them. New keywords must be lower case, because the scan runs over
// lower-cased text.
const std::vector<AttackFlowPhase>& phase_table() {
  // Alphanumeric keywords match whole words only, which is why "run key" and "run keys" are both
  // listed. Overlaps are recorded side by side: "spear-phishing" also matches "phishing", since
  // the hyphen is a word boundary, while "spearphishing" does not. A keyword may serve two phases:
  // a text whose only keyword is "rdp" gives a c2 step and a lateral_movement step, enough for a
  // flow to be stored.
  static const std::vector<AttackFlowPhase> t{
      {"delivery",
       "Initial Delivery",
       0.75f,
       {"phishing", "spear-phishing", "spearphishing", "email", "malicious email", "attachment", "rar", "zip",
        "7z", "iso", "lnk", "shortcut", "url file", ".url", "maldoc"}},
      {"execution",
       "Execution",
       0.82f,
       {"powershell", "cmd.exe", "wscript", "cscript", "mshta", "rundll32", "regsvr32", "wmic", "vbs",
        "vbscript", "jscript", "macro", "hta", "dll sideloading", "side-loading", "sideloading"}},
      {"payload",
       "Payload Retrieval",
       0.78f,
       {"downloaded", "downloads", "payload", "loader", "dropper", "downloader", "curl", "wget", "bitsadmin",
        "certutil", "invoke-webrequest", "iwr", "msiexec", "msi", "dll", "exe"}},
      {"malware", "Malware / Payload", 0.88f, {"etherrat",      "tuktuk",      "plugx",       "dc rat",
                                               "dcrat",         "remcos",      "agent tesla", "asyncrat",
                                               "njrat",         "quasar",      "darkgate",    "icedid",
                                               "bumblebee",     "qakbot",      "emotet",      "trickbot",
                                               "cobalt strike", "brute ratel", "sliver",      "metasploit",
                                               "beacon",        "backdoor",    "rat",         "trojan"}},
      {"c2",
       "Remote Access / C2",
       0.86f,
       {"c2",
        "c&c",
        "command and control",
        "beacon",
        "beaconing",
        "trycloudflare",
        "cloudflare tunnel",
        "ngrok",
        "telegram",
        "discord",
        "github",
        "pastebin",
        "arweave",
        "ethereum",
        "etherhiding",
        "dead drop",
        "webdav",
        "ftp",
        "ssh",
        "vnc",
        "rdp",
        "anydesk",
        "screenconnect",
        "atera",
        "splashtop",
        "goto resolve"}},
      {"persistence",
       "Persistence",
       0.80f,
       {"persistence", "run key", "run keys", "registry key", "registry keys", "scheduled task",
        "startup folder", "windows service", "wmi event", "autorun", "logon script"}},
      {"credential_access",
       "Credential Access",
       0.84f,
       {"credential", "credentials", "password", "passwords", "lsass", "mimikatz", "nanodump", "procdump",
        "dumped credentials", "browser credentials", "cookies", "tokens", "token theft", "ntds.dit"}},
      {"discovery",
       "Discovery",
       0.72f,
       {"discovery", "reconnaissance", "enumeration", "whoami", "ipconfig", "systeminfo", "net view",
        "net user", "net group", "nltest", "quser", "tasklist", "process discovery", "network discovery",
        "domain discovery"}},
      {"lateral_movement",
       "Lateral Movement",
       0.82f,
       {"lateral movement", "psexec", "wmic", "remote service", "smb", "admin share", "rdp", "winrm",
        "remote desktop", "pass-the-hash", "pass the hash"}},
      {"exfiltration",
       "Exfiltration",
       0.86f,
       {"exfiltration", "exfiltrate", "exfiltrated", "stolen data", "data theft", "rclone", "wasabi",
        "s3 bucket", "dropbox", "google drive", "onedrive", "ftp upload", "cloud upload"}},
      {"impact",
       "Impact",
       0.90f,
       {"ransomware", "encrypted files", "file encryption", "encryptor", "wiper", "wipe", "destructive",
        "data destruction", "gentleman ransomware", "lockbit", "blacksuit", "akira", "alphv", "blackcat",
        "play ransomware", "clop", "medusa", "rhysida"}},
  };
  return t;
}

// Returns a view of a literal or, without an entry, the argument itself, so the result may live
// only as long as `keyword`. The lookup is case-sensitive.
std::string_view flow_term_display_name(std::string_view keyword) {
  for (const auto& [k, name] : k_display_names) {
    if (k == keyword) {
      return name;
    }
  }
  return keyword;
}

// The list is kept in flow_terms, so changes to it belong there. The terms arriving from
// find_attack_flow_steps are display names such as "C2", not the raw keywords.
bool is_generic_flow_term(std::string_view term) {
  return flow_terms::is_generic_flow_term(term);
}

// The limit keeps titles short; further terms still reach the detail and the step's matched_terms.
std::vector<std::string> pick_title_terms(const std::vector<std::string>& terms) {
  return specific_terms(terms, 3);
}

std::vector<std::string> pick_detail_terms(const std::vector<std::string>& terms) {
  // The input's own size as limit never cuts anything off.
  return specific_terms(terms, terms.size());
}

}  // namespace vt::attack_flow
