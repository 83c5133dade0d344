/*
 * Builds the input texts of the extraction benchmarks in memory, with no files to load. Prose
 * comes from a fixed list of sentences: a seeded generator picks them, and the same generator then
 * fills their placeholders, so a seed gives the same text again in one build. Hostile text is
 * plainer: one unit repeated, either kept whole past the wanted size or cut to the exact size.
 * Each function returns a new string and keeps no state between calls; the generator belongs to
 * the caller and moves on with each draw.
 */
#pragma once

// Report-like text for the extraction benchmarks: threat-report prose with indicators in the
// forms reports use (defanged URLs and hosts, bare addresses, digests in tables), and
// hostile inputs that stress one scanner each.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vt::bench {

// Takes one draw from the generator per digit, so an MD5-like value moves it on by 32 steps and a
// SHA-256-like one by 64. The digits are random and are the digest of nothing.
inline std::string hex_digest(std::mt19937_64& rng, size_t len) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    s += k_hex[rng() % 16];
  }
  return s;
}

// Copies the template and swaps each `{key}` for a random value. A key that no branch knows adds
// nothing, so its placeholder vanishes. Every '{' must have a later '}', as in the sentences
// below, because the position of the closing brace drives the loop.
inline std::string fill(std::string_view tmpl, std::mt19937_64& rng) {
  std::string out;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '{') {
      out += tmpl[i];
      continue;
    }
    size_t close = tmpl.find('}', i);
    std::string_view key = tmpl.substr(i + 1, close - i - 1);
    if (key == "ip") {
      // The first number runs from 20 to 219, the middle two from 0 to 255 and the last from 1 to
      // 254, so no address starts or ends in 0.
      out += std::to_string(20 + rng() % 200) + "." + std::to_string(rng() % 256) + "." +
             std::to_string(rng() % 256) + "." + std::to_string(1 + rng() % 254);
    } else if (key == "ipd") {
      out += std::to_string(20 + rng() % 200) + "[.]" + std::to_string(rng() % 256) + "[.]" +
             std::to_string(rng() % 256) + "[.]" + std::to_string(1 + rng() % 254);
    } else if (key == "md5") {
      out += hex_digest(rng, 32);
    } else if (key == "sha1") {
      out += hex_digest(rng, 40);
    } else if (key == "sha256") {
      out += hex_digest(rng, 64);
    } else if (key == "url") {
      out += "hxxps://cdn-" + std::to_string(rng() % 1000) + "[.]update-check[.]net/gate/" +
             std::to_string(rng() % 100000) + ".php";
    } else if (key == "furl") {
      out += "https://www.vendor-blog.example/wp-content/uploads/2024/0" + std::to_string(1 + rng() % 9) + "/fig.png";
    } else if (key == "domain") {
      out += "login-" + std::to_string(rng() % 1000) + "[.]micros0ft-auth[.]com";
    }
    // Lands on the closing brace, and the loop's own step then moves past it. For "{ip}" at
    // position 0, close is 3, the key is the two characters from 1, and copying goes on at 4.
    i = close;
  }
  return out;
}

// About `bytes` of report prose.
inline std::string report_prose(size_t bytes, uint64_t seed = 1) {
  static const std::vector<std::string_view> k_sentences = {
      "The intrusion began with a spear-phishing message that carried a password-protected archive.",
      "Once opened, the archive dropped a loader that reached out to {url} for its second stage.",
      "We observed the operators moving laterally with remote service creation and stolen credentials.",
      "The implant beacons every sixty seconds with a jitter of twenty percent over HTTPS.",
      "Infrastructure overlapped with a cluster we have tracked since early 2023, including {ip}.",
      "Defenders should block {ipd} and {ip} at the perimeter and review proxy logs for the last ninety days.",
      "The payload (SHA-256 {sha256}) is packed with a custom packer that decrypts its configuration at run time.",
      "A second sample, MD5 {md5}, differs only in its embedded campaign identifier.",
      "Persistence is achieved through a scheduled task named after a legitimate updater.",
      "The group registered look-alike domains such as {domain} a few days before the campaign.",
      "Figure 3 (see {furl}) shows the execution chain from the document to the final payload.",
      "Victims were concentrated in the manufacturing, logistics and public sectors across three regions.",
      "Exfiltration used a cloud storage service, with archives split into 50 MB parts before upload.",
      "We assess with moderate confidence that the activity is financially motivated.",
      "The dropper checks for analysis tools and sleeps for 300 seconds when it finds one.",
      "Table 2 lists the file hashes: {sha1}, {md5} and {sha256}.",
      "Command-and-control traffic was also seen to {ip}:443 and to a fallback host at {url}.",
      "Version 2.4 of the toolkit added string encryption and a new module for credential theft.",
      "Organisations should apply the vendor's patch for CVE-2024-3400 and rotate exposed secrets.",
      "Our telemetry recorded 1,204 attempted connections on 2024-05-17 between 09:00 and 11:30 UTC.",
  };
  std::mt19937_64 rng(seed);
  std::string out;
  // Size is tested only between paragraphs, so the text can overshoot `bytes`; the spare 512 just
  // saves some of the regrowth.
  out.reserve(bytes + 512);
  while (out.size() < bytes) {
    // Gives 3 to 7 sentences per paragraph.
    int n = 3 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      out += fill(k_sentences[rng() % k_sentences.size()], rng);
      out += ' ';
    }
    out += "\n\n";
  }
  return out;
}

// `unit` repeated until the text holds at least `bytes`, whole units only.
inline std::string whole_units(std::string_view unit, size_t bytes) {
  // The unit must not be empty, or the loop would never reach its size. The overshoot is always
  // less than one unit: "abc" for 4 bytes gives "abcabc", and 0 bytes gives an empty string.
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) {
    out += unit;
  }
  return out;
}

// A hostile text of exactly `bytes` made by repeating `unit` (cut at the end).
inline std::string repeated(std::string_view unit, size_t bytes) {
  std::string out = whole_units(unit, bytes);
  // The text already holds at least `bytes`, so this only ever shortens it: "abc" for 4 bytes ends
  // as "abca". The cut counts bytes and may fall inside a word or a multi-byte character.
  out.resize(bytes);
  return out;
}

}  // namespace vt::bench
