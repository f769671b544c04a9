/*
 * Checks how API keys in VT_API_KEY and URLHAUS_AUTH_KEY reach secrets.json. Each test sets the
 * variables, calls run(), which also captures what is printed, and then looks at the file, reading
 * keys back through the load and reveal functions. Keys are trimmed and stored independently,
 * unusable values create no file, and a failed store neither throws nor prints.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shared/secrets/secrets.h"
#include "tests/platform/temp_home.h"

namespace velka::secrets {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;
using velka::testing::TempDir;

// One user (a private config home for the protection key) and an
// executable folder of its own.
class StoreApiKeysFromEnv : public ::testing::Test {
 protected:
  fs::path dir() const { return root_.path(); }
  fs::path secrets_file() const { return dir() / "config" / "secrets.json"; }
  // Loads the file afresh on each call, so it shows what was really written. Any member other than
  // vt_api_key is revealed as the URLhaus key.
  std::optional<std::string> revealed(std::optional<std::string> SecretCfg::*member) {
    SecretCfg cfg = load_secrets(secrets_file());
    if (!(cfg.*member)) return std::nullopt;
    return member == &SecretCfg::vt_api_key ? reveal_vt_api_key(*cfg.vt_api_key, cfg, secrets_file())
                                            : reveal_urlhaus_api_key(*cfg.urlhaus_api_key, cfg, secrets_file());
  }
  void run() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    store_api_keys_from_env(secrets_file());
    output_ = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  }

  TempDir root_;
  TempDir home_;
  // Must follow home_, whose path it uses. The two key variables start unset, so keys in the
  // developer's own environment cannot affect a test.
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
  EXPECT_EQ(revealed(&SecretCfg::vt_api_key), "vt-secret-123");
  EXPECT_EQ(revealed(&SecretCfg::urlhaus_api_key), "urlhaus-secret-456");

  // A new VT key replaces only its own member.
  const auto urlhaus_before = load_secrets(secrets_file()).urlhaus_api_key;
  vt_.set("vt-secret-789");
  urlhaus_.set(std::nullopt);
  run();
  EXPECT_EQ(revealed(&SecretCfg::vt_api_key), "vt-secret-789");
  EXPECT_EQ(load_secrets(secrets_file()).urlhaus_api_key, urlhaus_before);
}

TEST_F(StoreApiKeysFromEnv, BlankInvalidOrUnsetVariablesStoreNothing) {
  // Includes a no-break space between a tab and a line feed, and a value that is not valid UTF-8.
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
  // A plain file named config keeps secrets.json from being created beneath it.
  std::ofstream(dir() / "config") << "a file where the folder should be";
  vt_.set("vt-secret-123");
  EXPECT_NO_THROW(run());
  EXPECT_EQ(output_, "");
}

}  // namespace
}  // namespace velka::secrets
