/*
 * Tests the store for two API keys against real files: keys are set and read back, and the JSON
 * file, the key file, their modes and the text on stderr are checked in between. The fixture
 * points XDG_CONFIG_HOME into a temporary folder and clears both key variables, so neither the
 * user's own protect key nor exported API keys reach a test. Several tests write or damage the
 * files by hand and then watch what the next get or set makes of them. The tests at the end cover
 * the parser, base64 and the protect key path without the fixture.
 */
#include "shared/protect.hpp"
#include "shared/secret_store.hpp"
#include "tests/support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace vt::secrets {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  // A null value unsets the variable. The name is kept as a bare pointer, so it must outlive the
  // object; the value need not, because setenv copies it.
  EnvVar(const char* name, const char* value) : m_name(name) {
    // Copied before setenv runs, as the pointer from getenv may be invalid after the variable
    // changes.
    if (const char* old = std::getenv(name)) {
      m_old = old;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    // A variable that was unset is unset again, not left as an empty string. Nested objects for
    // one name restore correctly because scopes destroy them in reverse order.
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type bits, so a regular file of mode 0600 compares equal to 0600.
  return st.st_mode & 07777;
}

// Member order matters: home must exist before xdg and key_file take their paths from it.
// Destruction runs in reverse, so the environment is restored before home is destroyed.
class SecretStore : public testing::Test {
 protected:
  TempDir home;
  EnvVar xdg{"XDG_CONFIG_HOME", (home.path() / "xdg").c_str()};
  EnvVar vt{"VT_API_KEY", nullptr};
  EnvVar urlhaus{"URLHAUS_AUTH_KEY", nullptr};
  TempDir exe_dir;
  fs::path config = exe_dir.path() / "config";
  fs::path file = config / "secrets.json";
  // Spells out where the store is expected to put its protect key under XDG_CONFIG_HOME, so tests
  // can remove or replace that file directly.
  fs::path key_file = home.path() / "xdg" / "vorne-ti" / "protect.key";
};

TEST_F(SecretStore, RoundTripKeepsKeysOutOfTheFile) {
  // With nothing stored a get is an empty result, not an error, and it must not write a file.
  EXPECT_EQ(get_vt_api_key(config), std::nullopt);
  EXPECT_EQ(get_urlhaus_auth_key(config), std::nullopt);
  EXPECT_TRUE(fs::is_directory(config));  // a get creates the folder
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(set_vt_api_key("vt-secret-0123456789", config));
  std::string text = read_text(file);
  // Pins the whole text: member order, two-space indent, null for a key that is not set, version 1
  // for a new file and no final line feed.
  EXPECT_THAT(text, testing::MatchesRegex("\\{\n  \"vt_api_key\": \"[A-Za-z0-9+/]+=*\",\n"
                                          "  \"urlhaus_api_key\": null,\n  \"ver\": 1\n\\}"));
  // Setting one key must carry the other over, since both share one file.
  ASSERT_TRUE(set_urlhaus_auth_key("uh-secret-abcdef", config));
  EXPECT_EQ(get_vt_api_key(config), "vt-secret-0123456789");
  EXPECT_EQ(get_urlhaus_auth_key(config), "uh-secret-abcdef");

  text = read_text(file);
  // Both test keys contain "secret", so a single search covers the two of them.
  EXPECT_THAT(text, testing::Not(HasSubstr("secret")));
  auto cfg = parse_secret_cfg(text);
  ASSERT_TRUE(cfg);
  // Base64 alone would already hide the key from the search above, so the decoded bytes are
  // searched too.
  auto blob = base64_decode(*cfg->vt_api_key);
  ASSERT_TRUE(blob);
  EXPECT_TRUE(has_blob_prefix(*blob));
  EXPECT_THAT(*blob, testing::Not(HasSubstr("secret")));

  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(key_file), 0600u);
  EXPECT_EQ(mode_of(key_file.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key_file), 32u);
  // The atomic write leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1);
}

TEST_F(SecretStore, PlainTextValueIsProtectedOnFirstRead) {
  fs::create_directories(config);
  test::TempDir scratch;
  // The value carries no base64 padding, the version differs from the default, and "other" is a
  // member the store does not know.
  std::ofstream(file) << R"({"vt_api_key": "hand-typed-key", "urlhaus_api_key": "YWI", "ver": 7, "other": 1})";
  EXPECT_EQ(get_vt_api_key(config), "hand-typed-key");
  // The get itself rewrote the file: the key is now sealed, version 7 is carried over and the
  // unknown member is gone.
  std::string text = read_text(file);
  EXPECT_THAT(text, testing::Not(HasSubstr("hand-typed-key")));
  EXPECT_THAT(text, HasSubstr("\"ver\": 7"));
  EXPECT_THAT(text, testing::Not(HasSubstr("other")));
  EXPECT_EQ(get_vt_api_key(config), "hand-typed-key");
  EXPECT_EQ(read_text(file), text);  // the protected form is read without a rewrite

  // A text that is not strict base64 (no padding) is a plain key as well.
  EXPECT_EQ(get_urlhaus_auth_key(config), "YWI");
  // Searched with its quotes, because the sealed base64 text might contain these three letters by
  // chance.
  EXPECT_THAT(read_text(file), testing::Not(HasSubstr("\"YWI\"")));
}

// Makes the protect key unusable in three ways. Each time the get must give nothing, print one
// line and leave the file byte for byte as it was, so that the sealed value can still be opened
// once the right key is back.
TEST_F(SecretStore, SealedValueThatCannotBeOpenedIsLeftAlone) {
  ASSERT_TRUE(set_vt_api_key("vt-secret-0123456789", config));
  const std::string stored = read_text(file);
  // Kept so that the last case can put the right key back, which leaves the file mode as the only
  // reason to refuse it.
  const std::string own_key = read_text(key_file);

  struct Case {
    const char* name;
    std::function<void()> break_it;
  };
  // The cases run in this order on one folder, each starting from what the one before left behind.
  const std::vector<Case> cases = {
      {"key file lost", [&] { fs::remove(key_file); }},
      {"another user's key", [&] {
         fs::remove(key_file);
         // Has the right length and gets mode 0600 next, so only the content of the key is wrong.
         std::ofstream(key_file) << std::string(32, 'k');
         fs::permissions(key_file, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"key file open to others", [&] {
         std::ofstream(key_file) << own_key;
         fs::permissions(key_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.break_it();
    CaptureStderr();
    EXPECT_EQ(get_vt_api_key(config), std::nullopt);
    std::string printed = GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_THAT(printed, HasSubstr("vt_api_key"));
    // These digits are the tail of the stored key; the message may name the field but not show its
    // value.
    EXPECT_THAT(printed, testing::Not(HasSubstr("0123456789")));
    EXPECT_EQ(read_text(file), stored);
  }
}

TEST_F(SecretStore, KeyFolderMustBePrivate) {
  ASSERT_TRUE(set_vt_api_key("first", config));
  const std::string stored = read_text(file);
  // Mode 0750: the key file itself stays valid, and the group's access to its folder alone must
  // make the set fail.
  fs::permissions(key_file.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  auto r = set_urlhaus_auth_key("second", config);
  ASSERT_FALSE(r);
  // The outer message names the failed operation, while the root of the error chain names the mode
  // that is required.
  EXPECT_EQ(r.error().message(), "CryptProtectData failed");
  EXPECT_THAT(r.error().root().message(), HasSubstr("mode 0700"));
  EXPECT_EQ(read_text(file), stored);  // a failed protection writes nothing
}

TEST_F(SecretStore, EnvironmentValues) {
  ASSERT_TRUE(set_vt_api_key("stored-key", config));
  {
    // A variable holding only blanks counts as unset, both for the get and for storing.
    EnvVar blank("VT_API_KEY", "  \t ");
    EXPECT_EQ(get_vt_api_key(config), "stored-key");
    std::string before = read_text(file);
    persist_env_api_keys(config);
    EXPECT_EQ(read_text(file), before);
  }
  {
    EnvVar padded("VT_API_KEY", "  env-key ");
    EnvVar uh("URLHAUS_AUTH_KEY", " uh-env ");
    EXPECT_EQ(get_vt_api_key(config), "  env-key ");  // the variable wins, untrimmed
    CaptureStderr();
    persist_env_api_keys(config);
    EXPECT_EQ(GetCapturedStderr(), "");
  }
  // The inner variables are gone here and the fixture's unset state is back, so these values come
  // from the file.
  EXPECT_EQ(get_vt_api_key(config), "env-key");  // stored trimmed
  EXPECT_EQ(get_urlhaus_auth_key(config), "uh-env");
}

TEST_F(SecretStore, UnparsableFileCountsAsEmptyWithVersionZero) {
  fs::create_directories(config);
  // The repeated member makes the text unparsable, so neither "a" nor "b" may be returned.
  std::ofstream(file) << R"({"vt_api_key": "a", "vt_api_key": "b", "ver": 1})";
  EXPECT_EQ(get_vt_api_key(config), std::nullopt);
  ASSERT_TRUE(set_urlhaus_auth_key("new", config));
  auto cfg = parse_secret_cfg(read_text(file));
  ASSERT_TRUE(cfg);
  // Tells the two starts apart: a missing file begins at version 1, an unparsable one at 0.
  EXPECT_EQ(cfg->ver, 0u);
  EXPECT_FALSE(cfg->vt_api_key);
  EXPECT_EQ(get_urlhaus_auth_key(config), "new");
}

// Returns names rather than a count, so a caller can subtract an earlier set and find the copy
// just added.
std::set<std::string> unreadable_copies(const fs::path& config) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(config)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("secrets.json.unreadable-")) {
      out.insert(name);
    }
  }
  return out;
}

// An unparsable file may still hold keys: before it is replaced it is kept beside the store,
// once, under its own name, and the line that says so shows no key.
TEST_F(SecretStore, UnparsableFileIsKeptBesideTheNewOne) {
  ASSERT_TRUE(set_vt_api_key("vt-secret-kept-0123", config));
  const std::string valid = read_text(file);
  const std::string sealed = *parse_secret_cfg(valid)->vt_api_key;

  struct Case {
    const char* name;
    std::string text;
  };
  // The first case cuts the closing "\n}" off a valid file and adds one more member, so the sealed
  // key is still whole in the text. In the last, 4294967296 is one more than a uint32_t can hold.
  const Case cases[] = {
      {"unknown key holding a number out of range",
       valid.substr(0, valid.size() - 2) + ",\n  \"x\": 1e999\n}"},
      {"file cut short", valid.substr(0, valid.size() / 2)},
      {"hand-typed key beside a ver out of range",
       R"({"vt_api_key": "hand-typed-key-4567", "ver": 4294967296})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(parse_secret_cfg(c.text));
    std::ofstream(file, std::ios::trunc) << c.text;
    // Mode 0604, so the 0600 expected of the copy below cannot simply have been taken over from
    // the original.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Copies made by earlier cases stay in the folder, so only the difference is looked at.
    const std::set<std::string> before = unreadable_copies(config);

    CaptureStderr();
    ASSERT_TRUE(set_urlhaus_auth_key("uh-new-key", config));
    const std::string printed = GetCapturedStderr();

    std::set<std::string> added;
    for (const auto& name : unreadable_copies(config)) {
      if (!before.contains(name)) {
        added.insert(name);
      }
    }
    ASSERT_EQ(added.size(), 1u);
    const fs::path kept = config / *added.begin();
    EXPECT_THAT(kept.filename().string(),
                testing::MatchesRegex("secrets\\.json\\.unreadable-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?"));
    EXPECT_EQ(read_text(kept), c.text);
    EXPECT_EQ(mode_of(kept), 0600u);

    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_THAT(printed, HasSubstr(kept.filename().string()));
    // The sealed form must stay out of the message as well, not just the plain keys.
    for (const std::string& secret : {std::string("vt-secret-kept"), std::string("hand-typed-key"), sealed}) {
      EXPECT_THAT(printed, testing::Not(HasSubstr(secret)));
    }

    // The new file parses: a later write keeps no further copy and prints nothing.
    EXPECT_EQ(get_urlhaus_auth_key(config), "uh-new-key");
    CaptureStderr();
    ASSERT_TRUE(set_urlhaus_auth_key("uh-newer-key", config));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(unreadable_copies(config).size(), before.size() + 1);
  }
}

TEST(SecretCfgFormat, ReaderCases) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t ver;
  };
  // An object or a three-element array is accepted, with the version last in the array. The
  // version is required and must be an integer from 0 to 4294967295, while the keys may be null
  // or, in an object, absent. Unknown members are skipped even when repeated; a repeated "ver" is
  // an error, and so is a leading byte order mark.
  const std::vector<Case> cases = {
      {R"({"ver": 4})", true, 4},
      {R"({"vt_api_key": null, "urlhaus_api_key": "x", "ver": 4294967295})", true, 4294967295u},
      {R"(["a", null, 2])", true, 2},
      {R"({"ver": 1, "junk": {"ver": 1, "ver": 2}, "junk": 3})", true, 1},
      {R"(["a", null])", false, 0},
      {R"(["a", null, 2, 3])", false, 0},
      {R"({"vt_api_key": "a"})", false, 0},
      {R"({"ver": -1})", false, 0},
      {R"({"ver": 4294967296})", false, 0},
      {R"({"ver": 1.0})", false, 0},
      {R"({"ver": "1"})", false, 0},
      {R"({"vt_api_key": 5, "ver": 1})", false, 0},
      {R"({"ver": 1, "ver": 1})", false, 0},
      {R"({"ver": 1} x)", false, 0},
      {"\xEF\xBB\xBF{\"ver\": 1}", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_secret_cfg(c.text);
    ASSERT_EQ(r.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(r->ver, c.ver);
    }
  }
  EXPECT_EQ(encode_secret_cfg(SecretCfg{std::string("QUJD"), std::nullopt, 1}),
            "{\n  \"vt_api_key\": \"QUJD\",\n  \"urlhaus_api_key\": null,\n  \"ver\": 1\n}");
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_decode("YWI="), "ab");
  EXPECT_EQ(base64_decode(""), "");
  for (const char* bad : {"YWI", "YWJ=", "YW I=", "YWI=\n", "YW*=", "YWI==="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64_decode(bad), std::nullopt);
  }
}

TEST(ProtectKey, FallsBackToHomeConfig) {
  TempDir home;
  // A relative path does not count as a value here, so the lookup goes on to HOME.
  EnvVar xdg("XDG_CONFIG_HOME", "relative/ignored");
  EnvVar h("HOME", home.path().c_str());
  auto p = protect_key_path();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, home.path() / ".config" / "vorne-ti" / "protect.key");
  auto blob = protect_bytes("x");
  ASSERT_TRUE(blob);
  EXPECT_EQ(mode_of(home.path() / ".config"), 0700u);
  auto plain = unprotect_bytes(*blob);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "x");
  std::string altered = *blob;
  // One flipped bit must make opening fail instead of yielding different plain text.
  altered.back() ^= 1;
  EXPECT_FALSE(unprotect_bytes(altered));
}

}  // namespace
}  // namespace vt::secrets
