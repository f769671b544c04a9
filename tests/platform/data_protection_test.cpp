/*
 * Runs protect, unprotect and looks_protected against a real key file on disk. The fixture points
 * XDG_CONFIG_HOME at a temporary folder, so the first protect in a test creates
 * velka-ti/protection.key there and later calls read it back. A test then alters the sealed bytes,
 * the key file, its folder or the environment, and compares the resulting error text. The key on
 * disk is the state shared by all these calls, so sealing has to come before the change that
 * should make unsealing fail.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "shared/core/error.h"
#include "temp_home.h"
#include "tests/support/support.h"

namespace velka::platform {
namespace {

namespace fs = std::filesystem;
using velka::testing::ScopedEnv;
using velka::testing::TempDir;
using velka::test::error_of;

// A failed stat gives 0, so a missing path shows up as a mode mismatch instead of an exception.
// The mask drops the file type but keeps setuid, setgid and sticky, so 0700 also means that none
// of those is set.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Each fixture is one "user": a config home of its own.
class DataProtection : public ::testing::Test {
 protected:
  fs::path key_dir() const { return home_.path() / "velka-ti"; }
  fs::path key_file() const { return key_dir() / "protection.key"; }

  // Must stay declared before xdg_: members are built in declaration order and xdg_ reads
  // home_.path(). In reverse, the variable is restored before home_ is destroyed.
  TempDir home_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", home_.path().string()};
};

TEST_F(DataProtection, RoundTripsAnyBytes) {
  // The length is given because the text starts with a NUL, which would otherwise end it at once:
  // 3 control bytes, " key " with 5, and 3 bytes of UTF-8 make 11.
  const std::string binary("\0\x01\xFF key \xE6\x83\x85", 11);
  for (const std::string& plain : {std::string(), std::string("a1b2c3"), binary, std::string(100000, 'k')}) {
    const std::string sealed = protect(plain);
    EXPECT_TRUE(looks_protected(sealed));
    // An empty needle is found at position 0 of any string, so the empty plaintext searches for
    // three other bytes instead.
    EXPECT_EQ(sealed.find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos);
    EXPECT_EQ(unprotect(sealed), plain);
  }
  // A fresh nonce each time: the same plaintext never seals the same way.
  EXPECT_NE(protect("same"), protect("same"));
}

TEST_F(DataProtection, KeyIsMadeOnceWithPrivateModes) {
  EXPECT_FALSE(fs::exists(key_dir()));
  const std::string sealed = protect("secret");
  EXPECT_EQ(mode_of(key_dir()), 0700u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  // The key is reread from the file, not kept in memory or remade.
  std::ifstream in(key_file(), std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(unprotect(sealed), "secret");
  (void)protect("again");
  std::ifstream again(key_file(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
  // Only the key file is left in the folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(key_dir()), fs::directory_iterator()), 1);
}

TEST_F(DataProtection, TamperedOrForeignBytesAreRejected) {
  const std::string sealed = protect("secret");
  // Flips the lowest bit of one byte at a time in a new copy, so no byte of the sealed form may go
  // unchecked.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string bad = sealed;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_EQ(error_of([&] { unprotect(bad); }), "CryptUnprotectData failed") << "byte " << i;
  }
  // Besides plain text, this tries the first four bytes alone, one byte cut off the end and one
  // byte added.
  static const std::string others[] = {"", "secret", sealed.substr(0, 4), sealed.substr(0, sealed.size() - 1),
                                       sealed + "x"};
  for (const std::string& other : others)
    EXPECT_EQ(error_of([&] { unprotect(other); }), "CryptUnprotectData failed");
  EXPECT_FALSE(looks_protected("secret"));
  EXPECT_FALSE(looks_protected(""));
  // Four leading bytes are enough for a yes, although unprotect has just refused the same four. A
  // yes therefore doesn't promise that the text can be unsealed.
  EXPECT_TRUE(looks_protected(sealed.substr(0, 4)));
}

TEST_F(DataProtection, AnotherUserCannotUnprotect) {
  const std::string sealed = protect("mine");
  TempDir other_home;
  // Nests over the fixture's xdg_. It is destroyed first and puts the fixture's folder back, after
  // which xdg_ restores the value from before the test.
  ScopedEnv other("XDG_CONFIG_HOME", other_home.path().string());
  // The other user has no key yet; unprotect must not make one.
  EXPECT_EQ(error_of([&] { unprotect(sealed); }), "CryptUnprotectData failed");
  EXPECT_FALSE(fs::exists(other_home.path() / "velka-ti" / "protection.key"));
  // Nor with a key of their own.
  EXPECT_EQ(unprotect(protect("theirs")), "theirs");
  // A key exists in this home by now, so this failure comes from the wrong key and not from a
  // missing one. The text is the same for both.
  EXPECT_EQ(error_of([&] { unprotect(sealed); }), "CryptUnprotectData failed");
}

TEST_F(DataProtection, BrokenKeyFileFailsWithTheFixedTexts) {
  fs::create_directories(key_dir());
  std::ofstream(key_file()) << "short";
  EXPECT_EQ(error_of([] { protect("x"); }), "CryptProtectData failed");
  fs::remove(key_file());
  fs::create_directory(key_file());  // unreadable as a key
  EXPECT_EQ(error_of([] { protect("x"); }), "CryptProtectData failed");
}

// The cause of the failure, for the cases where the key is not trusted.
template <class Fn>
std::string cause_of(Fn&& fn) {
  // The two placeholder texts match no expected cause, so a call that doesn't throw, or throws
  // without a cause, appears as a readable mismatch. Exceptions other than Error pass through.
  try {
    fn();
  } catch (const Error& e) {
    return e.causes().empty() ? "<no cause>" : e.causes().front();
  }
  return "<no error>";
}

TEST_F(DataProtection, UntrustedKeyOrFolderIsRefusedNeverReplaced) {
  // Sealed once and reused with the saved key in each case, so a refusal can only stem from what
  // spoil did.
  const std::string sealed = protect("secret");
  const std::string key = velka::test::read_file(key_file());
  TempDir elsewhere;
  const fs::path planted = elsewhere / "velka-ti";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    fs::path named;  // the path the cause names
    std::string why;
  } cases[] = {
      {"key file is a link", [&] {
         fs::rename(key_file(), elsewhere / "k");
         fs::create_symlink(elsewhere / "k", key_file());
       }, key_file(), "is a symbolic link"},
      {"key file of another user", [&] { ASSERT_EQ(::chown(key_file().c_str(), 4242, 4242), 0); }, key_file(),
       "not owned by the current user"},
      {"group-writable key file", [&] { fs::permissions(key_file(), fs::perms(0620)); }, key_file(),
       "writable by group or others"},
      {"world-writable key file", [&] { fs::permissions(key_file(), fs::perms(0602)); }, key_file(),
       "writable by group or others"},
      {"key file is a FIFO", [&] {
         fs::remove(key_file());
         ASSERT_EQ(::mkfifo(key_file().c_str(), 0600), 0);
       }, key_file(), "not a regular file"},
      {"key folder is a link", [&] {
         fs::rename(key_dir(), planted);
         fs::create_directory_symlink(planted, key_dir());
       }, key_dir(), "is a symbolic link"},
      {"key folder of another user", [&] { ASSERT_EQ(::chown(key_dir().c_str(), 4242, 4242), 0); }, key_dir(),
       "not owned by the current user"},
      {"world-writable key folder", [&] { fs::permissions(key_dir(), fs::perms(0777)); }, key_dir(),
       "writable by group or others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a link leaves its target alone, so the places where earlier cases moved the folder
    // or the key are cleared separately.
    fs::remove_all(key_dir());
    fs::remove_all(planted);
    fs::remove_all(elsewhere / "k");
    fs::create_directory(key_dir());
    fs::permissions(key_dir(), fs::perms(0700));
    velka::test::write_file(key_file(), key);
    fs::permissions(key_file(), fs::perms(0600));
    // Shows that the restored key works before it is spoiled; otherwise the refusals below would
    // prove nothing.
    ASSERT_EQ(unprotect(sealed), "secret");
    c.spoil();
    const std::string why = "protection key " + c.named.string() + ": " + c.why;
    EXPECT_EQ(error_of([] { protect("x"); }), "CryptProtectData failed");
    EXPECT_EQ(cause_of([] { protect("x"); }), why);
    EXPECT_EQ(cause_of([&] { unprotect(sealed); }), why);
    // Nothing was made in the key's place.
    EXPECT_FALSE(fs::exists(key_file()) && fs::is_regular_file(fs::symlink_status(key_file())) &&
                 velka::test::read_file(key_file()) != key);
  }
}

TEST_F(DataProtection, FallsBackToHomeConfigWhenXdgIsUnsetOrRelative) {
  for (const std::optional<std::string>& xdg : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/dir")}) {
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    // Changes the value only. The one saved when the fixture was built is still restored at the
    // end.
    xdg_.set(xdg);
    EXPECT_EQ(unprotect(protect("k")), "k");
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".config" / "velka-ti" / "protection.key"))
        << xdg.value_or("<unset>");
  }
}

TEST_F(DataProtection, ConcurrentFirstUsesAgreeOnOneKey) {
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // is reallocated.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i)
    threads.emplace_back([&sealed, i] { sealed[i] = protect("k" + std::to_string(i)); });
  for (auto& t : threads) t.join();
  // Had two threads kept different keys, the texts sealed with the key that lost would fail here.
  for (std::size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(unprotect(sealed[i]), "k" + std::to_string(i));
}

}  // namespace
}  // namespace velka::platform
