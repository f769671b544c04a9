// The ".env" of start-up is read only when it is a small regular file that
// this user owns and no one else can write; any other is skipped with one
// line, and start-up goes on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/support.h"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
// Must differ from the user running the tests; the cases that use it run as root, uid 0.
constexpr uid_t kOtherUser = 65534;

// A ".env" that sets VT_API_KEY, padded with a comment line to `size` bytes.
std::string dotenv_of_size(std::size_t size) {
  std::string text = "VT_API_KEY=from-dotenv\n#";
  // The text so far is 24 bytes and the final line break takes one, so size 100 appends 75
  // fillers. A size below 25 would wrap the unsigned subtraction.
  text.append(size - text.size() - 1, 'x');
  return text + "\n";
}

TEST(Dotenv, OnlyATrustedRegularFileIsRead) {
  Installation inst;
  const fs::path dotenv = inst.work_dir() / ".env";
  const fs::path target = inst.root() / "target.env";
  const auto plain = [&](std::size_t size, fs::perms perms) {
    // The file is made when its case runs, after the clean-up, not while the table is built.
    // `size` and `perms` are captured by copy because the parameters are gone by then.
    return [&, size, perms] {
      write_file(dotenv, dotenv_of_size(size));
      // Sets the exact mode, whatever the umask left on the new file.
      fs::permissions(dotenv, perms);
    };
  };
  const auto mine = fs::perms::owner_read | fs::perms::owner_write;
  static const char* kNotRegular = "not a regular file";
  static const char* kOther = "owned by another user";
  static const char* kWritable = "writable by group or others";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* why;  // nullptr: the file is used
    bool needs_root;
  } cases[] = {
      {"own file", plain(100, mine), nullptr, false},
      {"exactly 1 MiB", plain(kMiB, mine | fs::perms::group_read | fs::perms::others_read), nullptr, false},
      {"a link to an own file", [&] {
         write_file(target, dotenv_of_size(100));
         fs::permissions(target, mine);
         fs::create_symlink(target, dotenv);
       }, nullptr, false},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(dotenv.c_str(), 0600), 0); }, kNotRegular, false},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", dotenv); }, kNotRegular, false},
      {"1 MiB and a byte", plain(kMiB + 1, mine), "larger than 1 MiB", false},
      {"group-writable", plain(100, mine | fs::perms::group_write), kWritable, false},
      {"world-writable", plain(100, mine | fs::perms::others_write), kWritable, false},
      {"another user's file", [&] {
         plain(100, mine)();
         // A failed ASSERT inside a lambda leaves just the lambda; the checks of the case still
         // run.
         ASSERT_EQ(::chown(dotenv.c_str(), kOtherUser, kOtherUser), 0);
       }, kOther, true},
      {"another user's link to an own file", [&] {
         write_file(target, dotenv_of_size(100));
         fs::permissions(target, mine);
         fs::create_symlink(target, dotenv);
         // lchown changes the link itself; chown would follow it and give away the target. The
         // target stays ours, so the link's own owner decides this case.
         ASSERT_EQ(::lchown(dotenv.c_str(), kOtherUser, kOtherUser), 0);
       }, kOther, true},
  };
  const fs::path secrets = inst.config_dir() / "secrets.json";
  // Resolves the folder alone. Resolving the whole path would follow a linked .env and name its
  // target instead.
  const std::string shown_path = (fs::canonical(inst.work_dir()) / ".env").string();
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
    // Removes a link, not what it points to. A leftover link would make the next create_symlink
    // fail or send a write through to the target.
    fs::remove(dotenv);
    fs::remove(target);
    fs::remove(secrets);
    c.make();
    ProgramRun r = inst.run({"stats"});
    EXPECT_EQ(r.exit_status, 0) << c.name << "\n" << r.err;
    // The secrets file was removed before the run, so finding it now shows that this run stored a
    // key from .env.
    const bool used = fs::exists(secrets) && read_file(secrets).find("vt_api_key") != std::string::npos;
    if (c.why == nullptr) {
      EXPECT_TRUE(used) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      EXPECT_FALSE(used) << c.name;
      EXPECT_EQ(r.err, std::string(".env skipped (") + c.why + "): " + shown_path + "\n") << c.name;
    }
  }
  fs::remove(dotenv);
}

}  // namespace
}  // namespace velka::test
