// The support-key store on its own file: the empty store, unreadable files
// left byte for byte as they were, the rewritten form, company keys as text,
// and the key kept out of the file in clear.
#include "remote_support/support_keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace mq::remote_support {
namespace {

namespace fs = std::filesystem;

// Exercises the support-key store through its functions and through the raw text of its JSON file.
// Tests plant a file or store entries, call the read, store or check operation, then compare both
// the returned entries and the bytes on disk. The fixture gives each test its own data folder and
// points XDG_CONFIG_HOME at a temporary folder, putting the old value back afterwards. The two
// keys are long runs of one letter, so a search of the file text shows at once whether a key was
// written in clear.
constexpr const char* kKeyA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kKeyB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

class SupportKeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before the setenv below, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old_config = old;
    ::setenv("XDG_CONFIG_HOME", (m_home.path() / "config").c_str(), 1);
  }
  // Tells a variable that was unset from one that was set but empty, so that later tests in this
  // process find the environment as it was.
  void TearDown() override {
    if (m_old_config) {
      ::setenv("XDG_CONFIG_HOME", m_old_config->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  fs::path data() const { return m_home.path() / "data"; }
  fs::path file() const { return data() / "support-keys.json"; }
  std::string file_text() const { return testing::file_text(file()); }
  // Goes round the store's own writer, so malformed text can be put on disk. The temporary stream
  // closes at the end of its statement, so the bytes are written before the test reads them.
  void plant(const std::string& text) const {
    fs::create_directories(data());
    std::ofstream(file(), std::ios::binary) << text;
  }
  static Entry entry(const char* key, bool confirmed = false) {
    return Entry{key, "device-1", "https://cloud.test/api/", "2026-01-31T14:05:09+00:00", confirmed};
  }

  testing::TempDir m_home;
  std::optional<std::string> m_old_config;
};

TEST_F(SupportKeyStoreTest, WithoutAFileNothingIsFoundAndTheCheckWritesTheEmptyStore) {
  auto found = support_key_for_company(data(), 1);
  // A missing file is not an error: the read succeeds with no entry, unlike the unreadable files
  // of the next test.
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(*found);
  EXPECT_FALSE(single_support_key(data()));
  // Neither read creates the file; the check below is what writes it.
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(check_support_key_store(data()).ok());
  EXPECT_EQ(file_text(), R"({"version":1,"companies":{}})");
}

TEST_F(SupportKeyStoreTest, AnUnreadableFileFailsEveryOperationAndKeepsItsBytes) {
  // The last "}" of the third text is followed by stray characters, and the seventh hides an
  // invalid UTF-8 byte in a member the store does not know. Leaving out "confirmed" is accepted
  // elsewhere in these tests, but a value that is not a boolean is refused.
  const char* cases[] = {
      R"({"version":2,"companies":{}})",
      R"({"version":1,"companies":{"5":{"key":"k","device_id":"d","base_url":"b"}}})",  // no registered_at
      R"({"version":1,"companies":{}} x)",
      R"({"version":1,"companies":{"5":{"key":"k","device_id":"d","base_url":"b","registered_at":"r","confirmed":"yes"}}})",
      R"({"version":256,"companies":{}})",
      R"({"companies":{}})",
      "{\"version\":1,\"companies\":{},\"x\":\"\xff\"}",
      R"({"version":1,"companies":[]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    plant(text);
    EXPECT_FALSE(support_key_for_company(data(), 5).ok());
    // This function returns a plain optional, so a failed read looks the same as a store without a
    // single key.
    EXPECT_FALSE(single_support_key(data()));
    // Storing has to fail as well: writing a new file over one that could not be read would lose
    // whatever it held.
    EXPECT_FALSE(store_support_key(data(), 5, entry(kKeyA)).ok());
    EXPECT_FALSE(check_support_key_store(data()).ok());
    EXPECT_EQ(file_text(), text);
  }
}

TEST_F(SupportKeyStoreTest, TheCheckRewritesTheFileInItsCurrentForm) {
  // Every part that the check has to put right is here: company 9 before 10, "version" last,
  // members out of order, two unknown members, clear keys, and no "confirmed" for company 9.
  plant(R"({"extra":1,"companies":{"9":{"base_url":"https://b/","key":")" + std::string(kKeyA) +
        R"(","device_id":"d9","registered_at":"r9","note":"x"},"10":{"key":")" + std::string(kKeyB) +
        R"(","device_id":"d10","base_url":"https://c","registered_at":"r10","confirmed":true}},"version":1})");
  ASSERT_TRUE(check_support_key_store(data()).ok());
  const std::string text = file_text();
  // Entries in byte order of their company text, members in their order,
  // `confirmed` written out, unknown members gone, keys no longer in clear.
  EXPECT_EQ(text.find(kKeyA), std::string::npos);
  EXPECT_EQ(text.find(kKeyB), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"version":1,"companies":{"10":{"key":"mqsec1:)")) << text;
  EXPECT_NE(text.find(R"(","device_id":"d9","base_url":"https://b/","registered_at":"r9","confirmed":false}}})"),
            std::string::npos)
      << text;
  // Company numbers are compared as text: "10" comes before "9" because '1' sorts below '9'.
  EXPECT_LT(text.find(R"("10":)"), text.find(R"("9":)"));

  auto nine = support_key_for_company(data(), 9);
  ASSERT_TRUE(nine.ok() && *nine);
  // Reading gives back the clear key although the file now holds its "mqsec1:" form.
  EXPECT_EQ((*nine)->key, kKeyA);
  EXPECT_EQ((*nine)->base_url, "https://b/");
  EXPECT_FALSE((*nine)->confirmed);
  auto ten = support_key_for_company(data(), 10);
  ASSERT_TRUE(ten.ok() && *ten);
  EXPECT_EQ((*ten)->key, kKeyB);
  EXPECT_TRUE((*ten)->confirmed);
  // Two companies are stored, so there is no single key to return.
  EXPECT_FALSE(single_support_key(data()));
}

// The check at every start rewrites only a file that is not yet in its
// current form: one already checked keeps its bytes and is not written.
TEST_F(SupportKeyStoreTest, ACheckedFileIsNotWrittenAgain) {
  plant(R"({"companies":{"9":{"key":")" + std::string(kKeyA) +
        R"(","device_id":"d9","base_url":"https://b/","registered_at":"r9"}},"version":1})");
  // This first check does rewrite the file, because its key is in clear and "confirmed" is
  // missing.
  ASSERT_TRUE(check_support_key_store(data()).ok());
  const std::string checked = file_text();
  EXPECT_EQ(checked.find(kKeyA), std::string::npos);
  // A time far in the past makes any later write visible, even one that puts back the same bytes
  // within the clock's resolution.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(file(), long_ago);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(check_support_key_store(data()).ok());
  EXPECT_EQ(file_text(), checked);
  EXPECT_EQ(fs::last_write_time(file()), long_ago);
}

TEST_F(SupportKeyStoreTest, StoringReplacesOneCompanyAndKeepsTheOthers) {
  // A negative company number is valid and becomes the text "-3" in the file.
  ASSERT_TRUE(store_support_key(data(), -3, entry(kKeyA)).ok());
  EXPECT_EQ(file_text().find(kKeyA), std::string::npos);
  EXPECT_NE(file_text().find(R"("-3":{"key":"mqsec1:)"), std::string::npos) << file_text();
  auto single = single_support_key(data());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->first, -3);
  EXPECT_EQ(single->second.key, kKeyA);

  ASSERT_TRUE(store_support_key(data(), 4, entry(kKeyA)).ok());
  // Replaces both the key and the confirmation of company -3; company 4 must keep its own key.
  ASSERT_TRUE(store_support_key(data(), -3, entry(kKeyB, true)).ok());
  auto minus_three = support_key_for_company(data(), -3);
  ASSERT_TRUE(minus_three.ok() && *minus_three);
  EXPECT_EQ((*minus_three)->key, kKeyB);
  EXPECT_TRUE((*minus_three)->confirmed);
  auto four = support_key_for_company(data(), 4);
  ASSERT_TRUE(four.ok() && *four);
  EXPECT_EQ((*four)->key, kKeyA);
  EXPECT_FALSE(single_support_key(data()));
}

TEST_F(SupportKeyStoreTest, OnlyAWholeNumberIsTheSingleCompany) {
  // A leading letter, a trailing space, no digits at all, and twenty digits, which is more than 64
  // bits can hold.
  const char* cases[] = {"x5", "5 ", "", "99999999999999999999"};
  for (const char* company : cases) {
    SCOPED_TRACE(company);
    plant(std::string(R"({"version":1,"companies":{")") + company +
          R"(":{"key":"k","device_id":"d","base_url":"b","registered_at":"r"}}})");
    EXPECT_FALSE(single_support_key(data()));
  }
  // A leading "+" is accepted, so "+7" gives company 7.
  plant(R"({"version":1,"companies":{"+7":{"key":"plain","device_id":"d","base_url":"b","registered_at":"r"}}})");
  auto single = single_support_key(data());
  ASSERT_TRUE(single);
  EXPECT_EQ(single->first, 7);
  EXPECT_EQ(single->second.key, "plain");  // an earlier version's clear key is still read
}

TEST_F(SupportKeyStoreTest, ALeftoverTemporaryFileIsNeitherReadNorRemoved) {
  fs::create_directories(data());
  const fs::path leftover = data() / ".support-keys-0b7f.tmp";
  // Not JSON, so a store that read this file by mistake would fail in the calls below.
  std::ofstream(leftover) << "not json";
  ASSERT_TRUE(store_support_key(data(), 1, entry(kKeyA)).ok());
  ASSERT_TRUE(check_support_key_store(data()).ok());
  EXPECT_TRUE(fs::exists(leftover));
  auto found = support_key_for_company(data(), 1);
  ASSERT_TRUE(found.ok() && *found);
}

}  // namespace
}  // namespace mq::remote_support
