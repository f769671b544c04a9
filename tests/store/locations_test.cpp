#include "velka-ti/store/locations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/core/error.h"
#include "shared/secrets/secrets.h"
#include "tests/platform/temp_home.h"

namespace velka::store {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;
using velka::testing::TempDir;

Error error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  return Error("<no error>");
}

// A fake installation: an executable path (the file need not exist) in a
// folder of its own.
class Locations : public ::testing::Test {
 protected:
  fs::path dir() const { return root_.path(); }
  fs::path exe() const { return root_.path() / "velka-ti"; }

  TempDir root_;
  ScopedEnv ref_{"VELKA_TI_REFERENCE_DIR", std::nullopt};
};

TEST(ResolveExeRelativePath, JoinsRelativePathsWithTheExecutablesFolder) {
  static const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/data/ti.db", "/data/ti.db"},
      {"ti.db", "/opt/velka/ti.db"},
      {"../shared/ti.db", "/opt/velka/../shared/ti.db"},
      {"db/./ti.db", "/opt/velka/db/./ti.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_exe_relative_path(c.path, "/opt/velka/velka-ti"), fs::path(c.want));

  EXPECT_EQ(error_of([] { resolve_exe_relative_path("ti.db", "/"); }).message(),
            "Could not resolve executable directory");
  EXPECT_EQ(resolve_exe_relative_path("/abs/ti.db", "/"), fs::path("/abs/ti.db"));
  // Without a given executable: the running one, whatever the current directory.
  EXPECT_EQ(resolve_exe_relative_path("ti.db"), fs::read_symlink("/proc/self/exe").parent_path() / "ti.db");
}

TEST_F(Locations, ConfigFileCountsWhenAnythingExistsThere) {
  fs::create_directories(dir() / "config" / "attack_map.yaml");  // a folder counts
  std::ofstream(dir() / "config" / "feeds.yaml") << "feeds: []\n";
  EXPECT_EQ(find_config_file("feeds.yaml", exe()), dir() / "config" / "feeds.yaml");
  EXPECT_EQ(find_config_file("attack_map.yaml", exe()), dir() / "config" / "attack_map.yaml");
  EXPECT_EQ(find_config_file("sources.yaml", exe()), std::nullopt);
  EXPECT_EQ(find_config_file("feeds.yaml", "/"), std::nullopt);
  EXPECT_EQ(find_config_file("no-such-file.yaml"), std::nullopt);
}

TEST_F(Locations, ReferenceDirBesideTheExecutableIsCanonical) {
  EXPECT_EQ(error_of([&] { find_reference_dir(exe()); }).message(),
            "Reference directory not found: " + (dir() / "assets" / "reference").string());
  fs::create_directories(dir() / "assets" / "reference");
  // Reached through a link, the result still names the real folder.
  fs::create_directory_symlink(dir(), dir() / "link");
  EXPECT_EQ(find_reference_dir(dir() / "link" / "velka-ti"), fs::canonical(dir() / "assets" / "reference"));
  EXPECT_EQ(error_of([] { find_reference_dir("/"); }).message(), "Could not find CLI executable directory");
}

TEST_F(Locations, ReferenceDirVariableWinsWithoutFallback) {
  fs::create_directories(dir() / "assets" / "reference");
  static const struct {
    const char* value;
    const char* want;
  } missing[] = {
      {"/no/such/reference", "VELKA_TI_REFERENCE_DIR not found: /no/such/reference"},
      {"", "VELKA_TI_REFERENCE_DIR not found: "},
  };
  for (const auto& c : missing) {
    ref_.set(c.value);
    const Error e = error_of([&] { find_reference_dir(exe()); });
    EXPECT_EQ(e.message(), c.want);
    EXPECT_TRUE(e.causes().empty());
  }
  fs::create_directories(dir() / "packs");
  ref_.set((dir() / "packs" / ".." / "packs").string());
  EXPECT_EQ(find_reference_dir(exe()), fs::canonical(dir() / "packs"));
  // Relative values are taken from the current directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir());
  ref_.set("packs");
  const fs::path relative = find_reference_dir(exe());
  fs::current_path(cwd);
  EXPECT_EQ(relative, fs::canonical(dir() / "packs"));
  // A value that is not UTF-8 counts as unset.
  ref_.set("/no/such/\xFF");
  EXPECT_EQ(find_reference_dir(exe()), fs::canonical(dir() / "assets" / "reference"));
}

class StoreApiKeysFromEnv : public Locations {
 protected:
  fs::path secrets_file() const { return dir() / "config" / "secrets.json"; }
  std::optional<std::string> revealed(std::optional<std::string> secrets::SecretCfg::*member) {
    secrets::SecretCfg cfg = secrets::load_secrets(secrets_file());
    if (!(cfg.*member)) return std::nullopt;
    return member == &secrets::SecretCfg::vt_api_key
               ? secrets::reveal_vt_api_key(*cfg.vt_api_key, cfg, secrets_file())
               : secrets::reveal_urlhaus_api_key(*cfg.urlhaus_api_key, cfg, secrets_file());
  }
  void run() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    store_api_keys_from_env(exe());
    output_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  }

  TempDir home_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", home_.path().string()};
  ScopedEnv vt_{"VT_API_KEY", std::nullopt};
  ScopedEnv urlhaus_{"URLHAUS_AUTH_KEY", std::nullopt};
  std::string output_;
};

TEST_F(StoreApiKeysFromEnv, StoresTrimmedKeysSilently) {
  vt_.set(" \t vt-secret-123\xE3\x80\x80\n");  // ends in U+3000 and a line feed
  urlhaus_.set("urlhaus-secret-456");
  run();
  EXPECT_EQ(output_, "");
  EXPECT_EQ(revealed(&secrets::SecretCfg::vt_api_key), "vt-secret-123");
  EXPECT_EQ(revealed(&secrets::SecretCfg::urlhaus_api_key), "urlhaus-secret-456");

  // A new VT key replaces only its own member.
  const auto urlhaus_before = secrets::load_secrets(secrets_file()).urlhaus_api_key;
  vt_.set("vt-secret-789");
  urlhaus_.set(std::nullopt);
  run();
  EXPECT_EQ(revealed(&secrets::SecretCfg::vt_api_key), "vt-secret-789");
  EXPECT_EQ(secrets::load_secrets(secrets_file()).urlhaus_api_key, urlhaus_before);
}

TEST_F(StoreApiKeysFromEnv, BlankInvalidOrUnsetVariablesStoreNothing) {
  static const std::optional<std::string> values[] = {std::nullopt, "", "   ", "\t\xC2\xA0\n", "key\xFF"};
  for (const auto& value : values) {
    vt_.set(value);
    urlhaus_.set(value);
    run();
    EXPECT_EQ(output_, "");
    EXPECT_FALSE(fs::exists(secrets_file())) << value.value_or("<unset>");
  }
}

TEST_F(StoreApiKeysFromEnv, StoringErrorsAreDropped) {
  std::ofstream(dir() / "config") << "a file where the folder should be";
  vt_.set("vt-secret-123");
  EXPECT_NO_THROW(run());
  EXPECT_EQ(output_, "");
}

}  // namespace
}  // namespace velka::store
