#pragma once

// Report text for the behaviour and attack-flow benchmarks: intrusion write-ups that name
// processes, command lines, registry keys, tasks, services, DLLs and cloud services, and
// hostile inputs for the host-observable scanners.

#include "bench/report_text.hpp"

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vt::bench {

inline std::string host_report(size_t bytes, uint64_t seed = 1) {
  static const std::vector<std::string_view> k_sentences = {
      "The loader then started PowerShell.exe with a hidden window to fetch the payload from {url}.",
      "Operators ran cmd /c whoami /all > C:\\Users\\Public\\o{n}.txt to enumerate the account.",
      "The implant writes its path to HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run so it starts "
      "at logon.",
      "It created a scheduled task named Updater{n}, which runs every hour for persistence.",
      "A second stage was side-loaded as version{n}.dll by a signed binary in C:\\ProgramData\\Vendor{n}\\.",
      "Stolen archives were uploaded to a Dropbox folder and to mega.nz before the ransomware ran.",
      "The backdoor installs itself under the service name WinUpd{n} and beacons to {ip} every minute.",
      "rundll32.exe C:\\Windows\\Temp\\d{n}.dll,Start was used to execute the payload.",
      "schtasks /create /tn Sync{n} /tr C:\\Users\\Public\\s{n}.exe /sc minute /mo 30",
      "Credentials were dumped from LSASS with Mimikatz and reused over RDP for lateral movement.",
      "The group tunnels traffic through trycloudflare and a Cloudflare Tunnel to reach the C2 at {url}.",
      "Researchers say the phishing email carried a 7z archive with an LNK shortcut that launched mshta.",
      "The script queries Win32_ComputerSystem and Win32_DiskDrive to identify the host before encryption.",
      "wevutil cl security and netsh advfirewall set allprofiles state off were run to avoid detection.",
      "Cobalt Strike and Sliver beacons communicated with {ip} over HTTPS with a jitter of twenty percent.",
      "Files were encrypted with LockBit and the shadow copies were deleted with vssadmin.",
      "Victims were concentrated in the manufacturing and logistics sectors across three regions.",
      "We assess with moderate confidence that the activity is financially motivated.",
      "Rclone copied the share to Wasabi storage with rclone copy \\\\fs01\\finance wasabi:bucket{n} "
      "--transfers 8",
      "The stealer reads Chrome cookies, browser credentials and wallet seed phrases and sends them to "
      "Telegram.",
  };
  std::mt19937_64 rng(seed);
  std::string out;
  out.reserve(bytes + 512);
  while (out.size() < bytes) {
    int n = 2 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      std::string s(k_sentences[rng() % k_sentences.size()]);
      size_t at = 0;
      while ((at = s.find("{n}", at)) != std::string::npos) {
        s.replace(at, 3, std::to_string(rng() % 100000));
      }
      out += fill(s, rng);
      out += ' ';
    }
    out += "\n\n";
  }
  return out;
}

// Hostile inputs of about `bytes`, one per kind.
inline std::string hostile_host_text(int kind, size_t bytes) {
  std::mt19937_64 rng(static_cast<uint64_t>(kind) + 11);
  std::string out;
  switch (kind) {
    case 0:  // one long path without a break
      return "C:\\" + repeated("Users\\Public\\a", bytes);
    case 1:  // registry keys run together
      return repeated("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\", bytes);
    case 2:  // command lines without spaces
      return repeated("cmd.exe/c/powershell.exe-enc/rundll32.exe,x.dll", bytes);
    case 3: {  // one line of report prose (no line feed)
      std::string t = host_report(bytes, 5);
      for (char& c : t) {
        c = c == '\n' ? ' ' : c;
      }
      return t;
    }
    case 4:  // binary-looking text
      out.reserve(bytes);
      while (out.size() < bytes) {
        out += static_cast<char>(rng() % 256);
      }
      return out;
    case 5:  // paths, one per line
      while (out.size() < bytes) {
        out += "C:\\Windows\\System32\\tasks\\run_set_file_" + std::to_string(out.size()) + ".dll\n";
      }
      return out;
    case 6:  // keywords without end: every phase, every action, no full stop
      return repeated("powershell creates a scheduled task registry key c2 beacon lsass rclone wipe ", bytes);
    case 7:  // sentence marks only
      return repeated(".!?", bytes);
    case 8:  // distinct sentences that each make a behaviour of the same type
      while (out.size() < bytes) {
        out += "The malware creates a scheduled task named T" + std::to_string(rng()) +
               " that runs every hour for "
               "persistence on host " +
               std::to_string(rng()) + ". ";
      }
      return out;
    case 9:  // quotes and brackets that the artifact patterns look at
      return repeated("'\"(HKLM\\x.exe\")' \"C:\\a\\b\\", bytes);
    default:
      return {};
  }
}

}  // namespace vt::bench
