/*
 * Runs the secrets store against real files, from storing a key through loading the record to
 * revealing the plain value. Storing protects a key and writes it as base64 into a JSON record,
 * loading turns that file into a SecretCfg, and revealing undoes the protection or, for a
 * plaintext value, adds it and saves the record. The fixture separates the user's config home,
 * which holds the protection key, from the executable folder, which holds config/secrets.json.
 * Pointing XDG_CONFIG_HOME elsewhere during a test therefore acts as a change of user while the
 * secrets file stays the same.
 */
#include "shared/secrets/secrets.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "platform/data_protection.h"
#include "shared/core/error.h"
#include "tests/platform/temp_home.h"
#include "tests/support/support.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;
using velka::testing::TempDir;
using velka::test::error_of;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Decoded bytes never outnumber the base64 characters, so a buffer of text.size() is enough. len
// receives the real count and the resize drops the rest: "YWJj" reserves 4 bytes and keeps 3. With
// no end pointer given, characters left over after the base64 make the call fail.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

// One user (a private config home for the protection key) and an
// executable folder of its own.
class Secrets : public ::testing::Test {
 protected:
  fs::path file() const { return exe_dir_.path() / "config" / "secrets.json"; }
  // The key must be present, since the optional is dereferenced unchecked. cfg goes along as well
  // because a reveal may replace the stored value in it.
  std::string reveal_vt(SecretCfg& cfg) { return reveal_vt_api_key(*cfg.vt_api_key, cfg, file()); }
  std::string reveal_urlhaus(SecretCfg& cfg) { return reveal_urlhaus_api_key(*cfg.urlhaus_api_key, cfg, file()); }

  TempDir home_;
  // Initialised from home_, so it has to stay declared after it.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", home_.path().string()};
  TempDir exe_dir_;
};

TEST(SecretsPath, IsConfigBesideTheExecutable) {
  EXPECT_EQ(secrets_path("/opt/velka/velka-ti"), fs::path("/opt/velka/config/secrets.json"));
  // The root path has no executable folder to offer, and the expected result is relative to the
  // current folder.
  EXPECT_EQ(secrets_path("/"), fs::path("./config/secrets.json"));
  EXPECT_EQ(secrets_path(), secrets_path(fs::read_symlink("/proc/self/exe")));
}

TEST_F(Secrets, FirstStoreCreatesFolderAndFile) {
  store_vt_api_key("vt-key-1", file());
  const std::string text = read_text(file());
  const SecretCfg cfg = load_secrets(file());
  ASSERT_TRUE(cfg.vt_api_key);
  EXPECT_EQ(cfg.urlhaus_api_key, std::nullopt);
  EXPECT_EQ(cfg.ver, 1u);
  // Pins the exact layout: key order, two-space indent, an explicit null for an absent key and no
  // newline at the end.
  EXPECT_EQ(text, "{\n  \"vt_api_key\": \"" + *cfg.vt_api_key + "\",\n  \"urlhaus_api_key\": null,\n  \"ver\": 1\n}");
  EXPECT_EQ(text.find("vt-key-1"), std::string::npos);
  EXPECT_TRUE(platform::looks_protected(base64_decode(*cfg.vt_api_key)));
  EXPECT_EQ(unprotect_secret(base64_decode(*cfg.vt_api_key)), "vt-key-1");

  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The replacement leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

// The version tells two failures apart. A missing or non-UTF-8 file gives version 1, while text
// that does not parse into a valid record gives 0. One bad field discards the whole record, and
// "ver" is required and must fit 32 unsigned bits: 4294967295 loads, 4294967296 does not.
TEST_F(Secrets, LoadTurnsEveryFailureIntoAnEmptyRecord) {
  static const struct {
    const char* text;  // nullptr: no file
    SecretCfg want;
  } cases[] = {
      {nullptr, {std::nullopt, std::nullopt, 1}},
      {"{\"ver\": 1, \"vt_api_key\": \"caf\xFF\"}", {std::nullopt, std::nullopt, 1}},  // not UTF-8
      {"not json", {std::nullopt, std::nullopt, 0}},
      {"", {std::nullopt, std::nullopt, 0}},
      {"[1]", {std::nullopt, std::nullopt, 0}},
      {"{\"vt_api_key\": \"a\"}", {std::nullopt, std::nullopt, 0}},
      {"{\"vt_api_key\": 5, \"ver\": 1}", {std::nullopt, std::nullopt, 0}},
      {"{\"ver\": -1}", {std::nullopt, std::nullopt, 0}},
      {"{\"ver\": 1.5}", {std::nullopt, std::nullopt, 0}},
      {"{\"ver\": \"1\"}", {std::nullopt, std::nullopt, 0}},
      {"{\"ver\": 4294967296}", {std::nullopt, std::nullopt, 0}},
      {"{\"ver\": 4294967295}", {std::nullopt, std::nullopt, 4294967295u}},
      {"{\"ver\": 7, \"urlhaus_api_key\": \"u\", \"other\": [1]}", {std::nullopt, "u", 7}},
      {"{\"vt_api_key\": null, \"urlhaus_api_key\": \"\", \"ver\": 2}", {std::nullopt, "", 2}},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clearing the path first makes the nullptr row mean no file at all, and keeps one row's text
    // from reaching the next.
    fs::remove(file(), ec);
    if (c.text) write_text(file(), c.text);
    EXPECT_EQ(load_secrets(file()), c.want) << (c.text ? c.text : "<no file>");
  }
  // A folder in place of the file reads as "no file".
  fs::remove(file());
  // Creating the folder works only because the last row's file has just been removed from the same
  // path.
  fs::create_directory(file());
  EXPECT_EQ(load_secrets(file()), (SecretCfg{std::nullopt, std::nullopt, 1}));
}

TEST_F(Secrets, LoadReadsOnlySmallRegularFiles) {
  const std::string valid = "{\"ver\": 3, \"urlhaus_api_key\": \"u\"}";
  write_text(exe_dir_ / "elsewhere.json", valid);
  // Trailing spaces keep the JSON valid, so size alone decides: 1048576 bytes load, and one more
  // space gives the empty record.
  const std::string padded = valid + std::string((1 << 20) - valid.size(), ' ');
  struct Case {
    const char* what;
    // Returns void because ASSERT_EQ in the FIFO row requires it. A failure there leaves just the
    // lambda, and the comparison in the loop still runs.
    std::function<void()> place;
    SecretCfg want;
  } cases[] = {
      {"1 MiB file", [&] { write_text(file(), padded); }, {std::nullopt, "u", 3}},
      {"larger file", [&] { write_text(file(), padded + " "); }, {std::nullopt, std::nullopt, 1}},
      // Neither may block nor read without end.
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, {std::nullopt, std::nullopt, 1}},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file()); }, {std::nullopt, std::nullopt, 1}},
      {"link to a valid file", [&] { fs::create_symlink(exe_dir_ / "elsewhere.json", file()); },
       {std::nullopt, std::nullopt, 1}},
  };
  for (const Case& c : cases) {
    fs::create_directories(file().parent_path());
    // Removes a symbolic link itself, not what it points to.
    fs::remove(file());
    c.place();
    EXPECT_EQ(load_secrets(file()), c.want) << c.what;
  }
}

// A store starts from the loaded record, so the 0 that stands for an invalid file is written back
// rather than raised to 1.
TEST_F(Secrets, InvalidFileKeepsVersionZeroOnStore) {
  write_text(file(), "{ broken");
  store_urlhaus_api_key("u-key", file());
  const SecretCfg cfg = load_secrets(file());
  EXPECT_EQ(cfg.ver, 0u);
  EXPECT_EQ(cfg.vt_api_key, std::nullopt);
  ASSERT_TRUE(cfg.urlhaus_api_key);
  EXPECT_EQ(unprotect_secret(base64_decode(*cfg.urlhaus_api_key)), "u-key");
}

TEST_F(Secrets, StoringOneKeyKeepsTheOtherAndVersion) {
  // The other key is deliberately not in protected form: a store must carry it over verbatim,
  // without protecting it on the way.
  write_text(file(), "{\"vt_api_key\": \"kept as is\", \"urlhaus_api_key\": null, \"ver\": 9}");
  store_urlhaus_api_key("u-key", file());
  SecretCfg cfg = load_secrets(file());
  EXPECT_EQ(cfg.vt_api_key, "kept as is");
  EXPECT_EQ(cfg.ver, 9u);
  EXPECT_EQ(reveal_urlhaus(cfg), "u-key");

  store_vt_api_key("v-key", file());
  SecretCfg again = load_secrets(file());
  EXPECT_EQ(again.urlhaus_api_key, cfg.urlhaus_api_key);
  EXPECT_EQ(reveal_vt(again), "v-key");
}

// Revealing plaintext returns it unchanged but swaps the protected form into both the record and
// the file. The 64-digit key decodes cleanly to 48 bytes, so being valid base64 must not be enough
// to count as protected.
TEST_F(Secrets, PlaintextKeysAreProtectedOnFirstReveal) {
  static const char* const keys[] = {
      "my-urlhaus-key",
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",  // valid base64 too
      "",
  };
  for (const char* key : keys) {
    write_text(file(), std::string("{\"vt_api_key\": null, \"urlhaus_api_key\": \"") + key + "\", \"ver\": 1}");
    SecretCfg cfg = load_secrets(file());
    EXPECT_EQ(reveal_urlhaus(cfg), key);
    EXPECT_NE(cfg.urlhaus_api_key, key);

    SecretCfg reloaded = load_secrets(file());
    EXPECT_EQ(reloaded, cfg);
    EXPECT_EQ(reveal_urlhaus(reloaded), key);
    EXPECT_EQ(reloaded, cfg) << "a protected value is not rewritten";
  }
}

TEST_F(Secrets, AnotherUsersValueFailsAndLeavesTheFile) {
  store_vt_api_key("theirs", file());
  const std::string before = read_text(file());

  TempDir my_home;
  // Overrides the fixture's setting until the test ends, so the value stored above meets a config
  // home without its key.
  ScopedEnv me("XDG_CONFIG_HOME", my_home.path().string());
  SecretCfg cfg = load_secrets(file());
  // Copied before the reveal, which takes cfg by reference, to show that a failed reveal changes
  // nothing in it.
  const SecretCfg loaded = cfg;
  EXPECT_EQ(error_of([&] { reveal_vt(cfg); }), "CryptUnprotectData failed");
  EXPECT_EQ(cfg, loaded);
  EXPECT_EQ(read_text(file()), before);

  // A damaged value of ours fails the same way.
  std::string bytes = base64_decode(*cfg.vt_api_key);
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  EXPECT_EQ(error_of([&] { unprotect_secret(bytes); }), "CryptUnprotectData failed");
}

TEST_F(Secrets, RevealedPlaintextIsMadeValidUtf8) {
  write_text(file(), "{\"ver\": 1}");
  SecretCfg cfg = load_secrets(file());
  // The literal is split because a hex escape would otherwise take the following c as another
  // digit. The result of protect_secret goes into the record as it is, already in stored form.
  cfg.vt_api_key = protect_secret("ab\xFF" "c");
  // The single invalid byte becomes U+FFFD, which is three bytes in UTF-8.
  EXPECT_EQ(reveal_vt(cfg), "ab\xEF\xBF\xBD" "c");
}

TEST_F(Secrets, FailedSaveReportsAndLeavesNoTemporaryFile) {
  // Something that cannot be replaced by a file stands where the file goes.
  write_text(file() / "inside", "x");
  // Writing "inside" made secrets.json a folder with content, which a rename cannot replace with a
  // file.
  EXPECT_THROW(store_urlhaus_api_key("u-key", file()), Error);
  EXPECT_EQ(read_text(file() / "inside"), "x");
  // The one entry is that folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
  // Nor can it be written into a folder that does not exist.
  EXPECT_THROW(save_secrets(SecretCfg{}, exe_dir_.path() / "missing" / "secrets.json"), Error);
}

TEST_F(Secrets, ProtectionFailureLeavesTheFileUntouched) {
  store_vt_api_key("v-key", file());
  const std::string before = read_text(file());
  // A broken key file makes protection fail.
  fs::remove(home_.path() / "velka-ti" / "protection.key");
  // The store above created the key file, so its parent folder exists and the name is free again
  // after the removal.
  fs::create_directory(home_.path() / "velka-ti" / "protection.key");
  EXPECT_EQ(error_of([&] { store_urlhaus_api_key("u-key", file()); }), "CryptProtectData failed");
  write_text(file(), "{\"vt_api_key\": null, \"urlhaus_api_key\": \"plain\", \"ver\": 1}");
  SecretCfg cfg = load_secrets(file());
  // Plaintext has to be protected before it is handed out, so the reveal fails too, and both
  // record and file keep the plain value.
  EXPECT_EQ(error_of([&] { reveal_urlhaus(cfg); }), "CryptProtectData failed");
  EXPECT_EQ(cfg.urlhaus_api_key, "plain");
  EXPECT_EQ(read_text(file()), "{\"vt_api_key\": null, \"urlhaus_api_key\": \"plain\", \"ver\": 1}");
}

}  // namespace
}  // namespace velka::secrets
