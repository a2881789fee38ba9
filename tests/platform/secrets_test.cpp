/*
 * Checks that protect_secret and unprotect_secret round-trip text, refuse damaged or foreign
 * values and look after the key file. The fixture points XDG_CONFIG_HOME at a temporary folder,
 * and both functions find their key below it, so changing the variable in mid-test stands for
 * switching to another user. The first protect_secret call creates the key, while reading alone
 * creates nothing. The variable belongs to the whole process, so it must be restored after each
 * test.
 */
#include "platform/secrets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/text/base64.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

// Points the key file at a fresh folder for one test and puts the variable
// back afterwards.
class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string because the pointer from getenv may stop being valid once
    // setenv runs. An unset variable stays nullopt, so TearDown can remove it again instead of
    // leaving it set to an empty string.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
    use_config_home(m_config.path());
  }
  void TearDown() override {
    if (m_old) {
      ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  static void use_config_home(const fs::path& p) { ::setenv("XDG_CONFIG_HOME", p.c_str(), 1); }
  fs::path key_file() const { return m_config.path() / "com.merquelia.desktop.offline" / "secret.key"; }

  // Uses EXPECT because ASSERT cannot return from a function that yields a string. After a failure
  // the caller goes on with an empty string.
  std::string protect(const std::string& plain) {
    auto stored = protect_secret(plain);
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : stored.error().message);
    return stored.ok() ? *stored : std::string();
  }

  testing::TempDir m_config;
  std::optional<std::string> m_old;
};

TEST_F(SecretsTest, ProtectedValuesReadBackAndHideTheSecret) {
  const std::string secrets[] = {"eyJhbGciOi.payload.sig", "", "  con blancos  ", "contraseña ñ €",
                                 std::string(5000, 'x')};
  for (const auto& plain : secrets) {
    SCOPED_TRACE(plain.substr(0, 20));
    const std::string stored = protect(plain);
    EXPECT_TRUE(stored.starts_with("mqsec1:"));
    // find("") answers 0, never npos, so the empty secret has to be left out of this check.
    if (plain.size() > 3) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(unprotect_secret(stored), plain);
  }
  // A fresh nonce each time: the same secret never gives the same text.
  EXPECT_NE(protect("a.b"), protect("a.b"));
}

TEST_F(SecretsTest, ClearValuesFromEarlierVersionsReadBackUnchanged) {
  // The last two entries show that the prefix must match exactly: one lacks the colon and the
  // other is in capitals, so both pass for clear text.
  for (const char* clear : {"eyJ.abc.def", "", " token con blancos ", "mqsec1", "MQSEC1:abc"}) {
    SCOPED_TRACE(clear);
    EXPECT_EQ(unprotect_secret(clear), std::string(clear));
  }
  // Reading clear values needs no key and creates none.
  EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(SecretsTest, UnreadableProtectedValuesCountAsAbsent) {
  const std::string stored = protect("eyJ.token.firma");
  // Drops the seven characters of "mqsec1:" to leave the base64 text alone.
  const std::string body = stored.substr(7);
  auto sealed = text::base64_decode(body);
  ASSERT_TRUE(sealed.has_value());
  // Each alteration changes one bit in its own copy, so sealed stays whole for the shortened cases
  // below.
  auto flipped = *sealed;
  flipped[flipped.size() / 2] ^= 0x01;
  auto bad_tag = *sealed;
  bad_tag.back() ^= 0x80;

  struct Case { const char* label; std::string stored; };
  // A bare prefix is absent rather than an empty secret: a protected empty secret reads back as
  // "", so its stored text must hold more than the prefix.
  const Case cases[] = {
      {"ciphertext altered", "mqsec1:" + text::base64_encode(flipped)},
      {"tag altered", "mqsec1:" + text::base64_encode(bad_tag)},
      {"cut short", "mqsec1:" + text::base64_encode(std::span(sealed->data(), sealed->size() - 4))},
      {"shorter than nonce and tag", "mqsec1:" + text::base64_encode(std::span(sealed->data(), 20))},
      {"not base64", "mqsec1:" + body.substr(1)},
      {"prefix only", "mqsec1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(unprotect_secret(c.stored), std::nullopt);
  }
  EXPECT_EQ(unprotect_secret(stored), "eyJ.token.firma");  // the original still reads
}

TEST_F(SecretsTest, AnotherUsersKeyCannotReadTheValue) {
  const std::string stored = protect("eyJ.token.firma");
  testing::TempDir other_user;
  // From here both functions look in a folder without a key file. The value sealed under m_config
  // can be read only after the variable points back there.
  use_config_home(other_user.path());
  // No key at all for this user yet.
  EXPECT_EQ(unprotect_secret(stored), std::nullopt);
  // A key of its own does not help.
  const std::string own = protect("otro.token");
  EXPECT_EQ(unprotect_secret(stored), std::nullopt);
  EXPECT_EQ(unprotect_secret(own), "otro.token");
  // Going back shows that the key follows the current folder on each call: one remembered from the
  // other folder would fail to read this value.
  use_config_home(m_config.path());
  EXPECT_EQ(unprotect_secret(stored), "eyJ.token.firma");
}

TEST_F(SecretsTest, KeyFileIsPrivateAndKeptAcrossCalls) {
  protect("a.b");
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key_file().parent_path().c_str(), &st), 0);
  // The mask covers the group and other bits only, so the owner's own permissions are not checked
  // here.
  EXPECT_EQ(st.st_mode & 0077, 0u);  // nobody else may list or enter the folder

  // An unchanged write time shows that the second protect call used the existing key without
  // writing the file again.
  const auto before = fs::last_write_time(key_file());
  const std::string stored = protect("c.d");
  EXPECT_EQ(fs::last_write_time(key_file()), before);
  EXPECT_EQ(unprotect_secret(stored), "c.d");
}

TEST_F(SecretsTest, DamagedKeyFileIsNeverReplaced) {
  fs::create_directories(key_file().parent_path());
  { std::FILE* f = std::fopen(key_file().c_str(), "wb"); std::fputs("corta", f); std::fclose(f); }
  // The file holds 5 bytes where a key has 32. The call has to fail, since a new key in its place
  // would make values sealed with the old one unreadable.
  auto stored = protect_secret("a.b");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "La clave de protección de secretos no es válida: " + key_file().string());
  EXPECT_EQ(fs::file_size(key_file()), 5u);  // values protected before stay recoverable
}

TEST_F(SecretsTest, ConcurrentFirstUsesEndWithOneKey) {
  constexpr int kThreads = 8;
  // Releases all eight threads together, so that several can find the key file missing and try to
  // create it at once.
  std::barrier start(kThreads);
  // Sized before the threads start, so each one writes its own element without a lock and the
  // vector never reallocates.
  std::vector<std::string> stored(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      auto s = protect_secret("token." + std::to_string(i));
      // A failed call leaves the element empty. That reads back as "", which differs from
      // "token.<i>", so the failure shows in the comparison after the joins.
      if (s.ok()) stored[i] = *s;
    });
  }
  for (auto& t : threads) t.join();
  // Every value was sealed with the same key, and no temporary file is left.
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(unprotect_secret(stored[i]), "token." + std::to_string(i));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(key_file().parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"secret.key"});
}

}  // namespace
}  // namespace mq::platform
