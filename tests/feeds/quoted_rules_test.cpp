// Detection rules quoted in an article the way research blogs quote them (in <pre><code>, in
// <pre> alone, or as plain text between prose paragraphs) are stored whole: each stored rule
// is one of the quoted rules, every quoted rule is stored once, nothing else is stored.
// YARA rules compile with yarac, Sigma rules read with a strict YAML reader give the quoted
// rule's mapping, Snort/Suricata rules keep their header and options.
#include "engine/feeds/ingest_arms.hpp"
#include "engine/rules/detect.hpp"
#include "engine/rules/rule_text.hpp"
#include "engine/store/items.hpp"
#include "shared/paths.hpp"
#include "shared/text.hpp"
#include "tests/feeds/arm_startup.hpp"
#include "tests/feeds/ingest_site.hpp"
#include "tests/support/html_escape.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <libfyaml.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::feeds {
namespace {

using rules::ArtifactKind;

// A rule as the page quotes it. For Sigma the text may hold several YAML documents, so one entry
// can stand for more than one stored rule.
struct Quoted {
  ArtifactKind kind;
  std::string text;
};

// The rules as their authors would publish them, in the order the page quotes them.
std::vector<Quoted> quoted_rules() {
  // The result has one entry per file in the order of the list. That order pairs each rule with
  // the sentences at the same index in k_before and k_after, so a new file needs a new sentence in
  // both.
  const std::filesystem::path dir =
      std::filesystem::path(VT_SOURCE_DIR) / "tests/feeds/fixtures/quoted_rules";
  const std::vector<std::pair<ArtifactKind, std::string>> files = {
      {ArtifactKind::yara, "loader_config.yar"},        {ArtifactKind::sigma, "schtasks_temp.yml"},
      {ArtifactKind::snort, "beacon_http.rules"},       {ArtifactKind::sigma, "encoded_cradle.yml"},
      {ArtifactKind::yara, "stager_common.yar"},        {ArtifactKind::snort, "tls_hello.rules"},
      {ArtifactKind::sigma, "loader_network_pair.yml"}, {ArtifactKind::yara, "webshell_aspx.yar"},
      {ArtifactKind::snort, "dns_lookalike.rules"},     {ArtifactKind::sigma, "office_child_shell.yml"},
  };
  std::vector<Quoted> out;
  for (const auto& [kind, name] : files) {
    auto content = paths::read_file(dir / name);
    EXPECT_TRUE(content) << name;
    // A file that cannot be read still adds an entry, with empty text, so the later rules keep
    // their index. Trimming removes the newline at the end of the file, as article puts its own
    // line breaks around each rule.
    out.push_back({kind, content ? std::string(text::trim_ws(*content)) : std::string()});
  }
  return out;
}

// The sentence at index i stands right before rule i, giving the rule finder ordinary prose that
// it must not take into the rule.
const std::vector<std::string> k_before = {
    "The loader keeps its configuration in an encrypted blob, which the following YARA rule matches.",
    "Persistence comes from a scheduled task; this Sigma rule catches it being created.",
    "On the network the beacon is easy to spot, and the Suricata signature below covers it:",
    "The first stage starts PowerShell with an encoded command, as the next rule describes.",
    "A private rule holds the stager prologue that several of the samples share.",
    "The TLS client hello carries an unusual order of curves, which this Snort rule looks for.",
    "Two related Sigma rules cover the DNS lookup and the download of the second stage.",
    "Some victims also had a web shell on their mail servers; we detect it with this rule.",
    "The lookalike domain can be caught at the resolver with this multi-line rule.",
    "The lure documents start their first stage from Office, which this longer rule covers:",
};

// Follows rule i directly. This is the harder side in plain text, where no markup shows that the
// rule has ended.
const std::vector<std::string> k_after = {
    "Tune the file size limit if your samples are packed with a different packer.",
    "False positives are rare, but some installers stage helpers in the same folder.",
    "The user agent string differs between versions, so keep the content match loose.",
    "We saw no legitimate use of encoded commands in the environments we examined.",
    "Because the rule is private, it only fires as part of the rules that use it.",
    "The signature needs the TLS preprocessor enabled on older sensors.",
    "Both rules were tested against two weeks of telemetry from the affected network.",
    "The web shell was renamed on every host, so the rule does not rely on file names.",
    "Resolvers that log queries in lower case match it as it stands.",
    "Its long header is typical of rules that collect the references of a whole campaign.",
};

const std::string k_intro =
    "This report describes a loader campaign that we tracked through the spring, its infrastructure and "
    "the detection content we wrote while responding to it. Each rule below is quoted in full.";

// The two pre forms become HTML pages and go through the whole ingest; plain_text has no markup
// and goes straight to the rule finder.
enum class Form { pre_code, pre_only, plain_text };

// Builds the page by alternating prose and rules. Both sentence lists are indexed by the rule
// number, so rules must not be longer than either list.
std::string article(const std::vector<Quoted>& rules, Form form) {
  std::string out =
      form == Form::plain_text ? k_intro + "\n\n" : "<html><body><article><p>" + k_intro + "</p>\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (form == Form::plain_text) {
      // The rule goes in unescaped, because this form is not HTML and nothing would decode it
      // again.
      out += k_before[i] + "\n\n" + rules[i].text + "\n\n" + k_after[i] + "\n\n";
      continue;
    }
    std::string open = form == Form::pre_code ? "<pre><code>" : "<pre>";
    std::string close = form == Form::pre_code ? "</code></pre>" : "</pre>";
    // Escaping keeps characters such as '<' and '&' in a rule from being read as markup, so the
    // ingest has to decode them to get the quoted text back.
    out += "<p>" + k_before[i] + "</p>\n" + open + "\n" + test::escape_html(rules[i].text) + "\n" + close +
           "\n<p>" + k_after[i] + "</p>\n";
  }
  return form == Form::plain_text ? out : out + "</article></body></html>";
}

// One document read strictly (libfyaml's own loader: repeated keys, a second document or
// anything after the document refuse the text).
class StrictYaml {
 public:
  // Loads the first document, then asks for another one. A good text gives exactly one document
  // and leaves no stream error behind.
  explicit StrictYaml(const std::string& text) : m_text(text) {
    fy_parse_cfg cfg{};
    cfg.flags = FYPCF_QUIET;
    m_parser = fy_parser_create(&cfg);
    // The parser reads from this buffer without copying it, which is why the text is kept in
    // m_text for as long as the parser lives.
    fy_parser_set_string(m_parser, m_text.data(), m_text.size());
    m_doc = fy_parse_load_document(m_parser);
    fy_document* second = m_doc != nullptr ? fy_parse_load_document(m_parser) : nullptr;
    // The stream error is needed as well: trailing text that cannot be parsed also gives no second
    // document, and would otherwise look like a clean end.
    m_ok = m_doc != nullptr && second == nullptr && !fy_parser_get_stream_error(m_parser);
    if (second != nullptr) {
      fy_parse_document_destroy(m_parser, second);
    }
  }
  // The document is released through its parser, so the parser has to go last.
  ~StrictYaml() {
    if (m_doc != nullptr) {
      fy_parse_document_destroy(m_parser, m_doc);
    }
    fy_parser_destroy(m_parser);
  }
  // The object owns raw libfyaml handles, and a copy would free them a second time.
  StrictYaml(const StrictYaml&) = delete;
  StrictYaml& operator=(const StrictYaml&) = delete;

  bool ok() const { return m_ok; }
  bool same_as(const StrictYaml& other) const {
    // Both must have loaded before their roots are touched. The comparison is by content, so key
    // order, quoting style and indentation do not count as differences.
    return m_ok && other.m_ok && fy_node_compare(fy_document_root(m_doc), fy_document_root(other.m_doc));
  }

 private:
  std::string m_text;
  fy_parser* m_parser = nullptr;
  fy_document* m_doc = nullptr;
  bool m_ok = false;
};

// A Snort/Suricata rule as header words and options, line continuations removed.
std::vector<std::string> snort_parts(std::string_view rule) {
  std::string flat;
  for (size_t i = 0; i < rule.size(); ++i) {
    // A backslash before a newline vanishes together with it, while a bare newline becomes a
    // space. A rule split over several lines thus gives the same parts as the same rule on one
    // line.
    if (rule[i] == '\\' && i + 1 < rule.size() && rule[i + 1] == '\n') {
      ++i;
      continue;
    }
    flat += rule[i] == '\n' ? ' ' : rule[i];
  }
  std::vector<std::string> parts;
  // Without a parenthesis, substr takes the whole text as header words and the option loop does
  // not run.
  size_t open = flat.find('(');
  text::for_each_word(std::string_view(flat).substr(0, open),
                      [&](std::string_view w) { parts.emplace_back(w); });
  std::string option;
  bool quoted = false;
  for (size_t i = open + 1; i < flat.size() && open != std::string::npos; ++i) {
    char c = flat[i];
    // A quote after a backslash belongs to the string and does not end it. Looking one back is
    // always possible, since i starts after the opening parenthesis.
    if (c == '"' && flat[i - 1] != '\\') {
      quoted = !quoted;
    }
    // Only a semicolon outside quotes, or a parenthesis that is the very last character, ends an
    // option. The options (msg:"a;b"; sid:1;) give msg:"a;b" and sid:1, and the blank rest before
    // the closing parenthesis is dropped.
    if (!quoted && (c == ';' || (c == ')' && i + 1 == flat.size()))) {
      if (!text::is_blank(option)) {
        parts.emplace_back(text::trim_ws(option));
      }
      option.clear();
      continue;
    }
    option += c;
  }
  return parts;
}

// Compiles the rule on its own in a fresh folder, so a rule that lost a brace or a section is
// refused. Only the exit status counts, and the compiler's messages are discarded.
bool yara_compiles(const std::string& rule) {
  test::TempDir dir;
  std::filesystem::path src = dir.write("rule.yar", rule);
  std::string cmd =
      "/usr/bin/yarac '" + src.string() + "' '" + dir.file("rule.yarc").string() + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Sorts the quoted rules into one list per kind, then matches each stored rule against its list.
// YARA is compared as text, Sigma by YAML content and Snort by its parts, so layout may change
// only for the last two.
void expect_rules_back_whole(const std::vector<rules::FoundRule>& stored, const std::vector<Quoted>& quoted) {
  std::vector<std::string> want_yara;
  std::vector<std::unique_ptr<StrictYaml>> want_sigma;
  std::vector<std::vector<std::string>> want_snort;
  for (const Quoted& q : quoted) {
    if (q.kind == ArtifactKind::yara) {
      // The expected text gets the same newline form that stored rules are compared in.
      want_yara.push_back(rules::normalize_newlines(q.text));
    } else if (q.kind == ArtifactKind::snort) {
      want_snort.push_back(snort_parts(q.text));
    } else {
      size_t start = 0;
      // Cuts a file at its separator lines, as each YAML document is expected back as a rule of
      // its own. In "a: 1\n---\nb: 2" the separator is found at 4, the first document is "a: 1",
      // and the next starts at 4 + 5 = 9.
      while (start < q.text.size()) {
        size_t sep = q.text.find("\n---\n", start);
        size_t end = sep == std::string::npos ? q.text.size() : sep;
        // Held by pointer because StrictYaml cannot be copied or moved into a vector.
        want_sigma.push_back(std::make_unique<StrictYaml>(q.text.substr(start, end - start)));
        EXPECT_TRUE(want_sigma.back()->ok()) << "fixture does not read strictly";
        start = sep == std::string::npos ? q.text.size() : sep + 5;
      }
    }
  }
  std::vector<std::string> got_yara;
  // One flag for each expected document, set when a stored rule matches it; a flag still false at
  // the end is a rule that was lost.
  std::vector<bool> sigma_seen(want_sigma.size(), false);
  std::vector<bool> snort_seen(want_snort.size(), false);
  for (const rules::FoundRule& r : stored) {
    SCOPED_TRACE(r.content);
    if (r.kind == ArtifactKind::yara) {
      got_yara.push_back(r.content);
      // On machines without yarac the compile check is skipped, and the text comparison below
      // still applies.
      if (std::filesystem::exists("/usr/bin/yarac")) {
        EXPECT_TRUE(yara_compiles(r.content));
      }
    } else if (r.kind == ArtifactKind::sigma) {
      StrictYaml got(r.content);
      ASSERT_TRUE(got.ok()) << "stored Sigma rule does not read strictly";
      auto it =
          std::find_if(want_sigma.begin(), want_sigma.end(), [&](const auto& w) { return got.same_as(*w); });
      // Must stop here on a miss, as the end iterator would give an index past the flags.
      ASSERT_NE(it, want_sigma.end()) << "stored Sigma rule is none of the quoted ones";
      size_t i = static_cast<size_t>(it - want_sigma.begin());
      EXPECT_FALSE(sigma_seen[i]) << "stored twice";
      sigma_seen[i] = true;
    } else {
      auto it = std::find(want_snort.begin(), want_snort.end(), snort_parts(r.content));
      ASSERT_NE(it, want_snort.end()) << "stored Snort rule lost or changed an option";
      snort_seen[static_cast<size_t>(it - want_snort.begin())] = true;
    }
  }
  // The order of storing does not matter, so both lists are sorted. Comparing whole lists still
  // catches a missing, changed, extra or repeated rule.
  std::sort(want_yara.begin(), want_yara.end());
  std::sort(got_yara.begin(), got_yara.end());
  EXPECT_EQ(got_yara, want_yara);
  EXPECT_EQ(std::count(sigma_seen.begin(), sigma_seen.end(), true), static_cast<long>(want_sigma.size()));
  EXPECT_EQ(std::count(snort_seen.begin(), snort_seen.end(), true), static_cast<long>(want_snort.size()));
}

class QuotedRules : public testing::Test, protected test::ArmStartup {
 protected:
  // The site has to be running before a test asks it for a URL.
  void SetUp() override { site.start(); }

  // Reads back what the ingest wrote for one item, in the order of the artifact ids.
  std::vector<rules::FoundRule> stored_rules(int64_t item_id) {
    std::vector<rules::FoundRule> out;
    auto st = tdb.db().prepare("SELECT kind, name, content FROM artifacts WHERE item_id = ?1 ORDER BY id");
    st->bind(1, item_id);
    while (*st->step()) {
      std::string kind = st->get_text(0);
      // Any kind other than yara or sigma is taken as Snort, so a row of an unexpected kind would
      // fail the Snort comparison.
      out.push_back({kind == "yara"    ? ArtifactKind::yara
                     : kind == "sigma" ? ArtifactKind::sigma
                                       : ArtifactKind::snort,
                     st->get_text(1), st->get_text(2)});
    }
    return out;
  }

  test::IngestSite site;
};

TEST_F(QuotedRules, PagesOfQuotedRulesStoreEachRuleWhole) {
  const std::vector<Quoted> quoted = quoted_rules();
  for (Form form : {Form::pre_code, Form::pre_only}) {
    SCOPED_TRACE(form == Form::pre_code ? "<pre><code>" : "<pre>");
    // Each form gets its own path and so its own item, which keeps the rules of the first page out
    // of the check of the second.
    const std::string path = form == Form::pre_code ? "/pre-code" : "/pre";
    site.set(path, {200, article(quoted, form)});
    const std::string url = site.url(path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Result<void> r = cmd_ingest_single(tdb.db(), {url, std::nullopt}, startup);
    // Both captures end before the first assertion, so that a failure message is printed and not
    // swallowed. The error output is taken only to keep it off the test log.
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().message();
    auto id = store::find_item_id_by_url(tdb.db(), url);
    ASSERT_TRUE(id);
    // The ten files hold three YARA rules, three Snort rules and four Sigma files, one of which
    // has two documents: 3 + 3 + 5 = 11.
    EXPECT_NE(out.find("extracted 11 detection artifacts"), std::string::npos) << out;
    expect_rules_back_whole(stored_rules(*id), quoted);
  }
}

TEST_F(QuotedRules, PlainTextWithProseAfterEachRule) {
  const std::vector<Quoted> quoted = quoted_rules();
  // Calls the finder directly, without site or database, so a failure here points to how rule ends
  // are found in prose and not to the HTML handling.
  expect_rules_back_whole(rules::find_rules(article(quoted, Form::plain_text)), quoted);
}

}  // namespace
}  // namespace vt::feeds
